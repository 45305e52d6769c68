/* A robot's margin figures: the margin library (KeldaMargin) fed from the
 * client library (KeldaApi). It connects, reads a class and its firm (the
 * class record's code2), asks for the firm's rule file and hands it to
 * MargoSetDliniFile, asks for the current values of the class's securities
 * (KelapiSetClassFilterEx: without it no price comes) and answers the
 * library's price callbacks from them, books the money and depository
 * limits and gives them to the library through its limit callbacks, and
 * prints the figures of each client's portfolio row and of a planned trade
 * in each security the client holds. Each figure that can be worked by hand
 * from the limits and prices it fed (the long positions' value, the
 * working quantity, its value, the quantities that may be bought and sold)
 * is worked so and compared.
 *
 *   robot_margin SETTINGS_FILE WORK_FOLDER USER PASSWORD [CLASS]
 *
 * Build: see CMakeLists.txt beside this file, or
 *   cc robot_margin.c $(pkg-config --cflags --libs keldaapi keldamargin) -lm -o robot_margin
 * Exit status 0 when a row was calculated and every figure agreed with its
 * hand-worked one. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <keldaapi/keldaapi.h>
#include <margin/kelda_margin.h>

enum { kEvents = 64, kMaxLimits = 256, kMaxSecurities = 256 };
static atomic_int g_count[kEvents];
static atomic_uintptr_t g_wparam[kEvents];
/* The limits' numbers, as their events carry them. */
static atomic_int g_money_numbers[kMaxLimits], g_money_count;
static atomic_int g_depo_numbers[kMaxLimits], g_depo_count;

static void remember(atomic_int* numbers, atomic_int* count, uintptr_t number) {
  const int n = atomic_load(count);
  for (int i = 0; i < n; ++i)
    if (atomic_load(&numbers[i]) == (int)number) return;
  if (n < kMaxLimits) {
    atomic_store(&numbers[n], (int)number);
    atomic_store(count, n + 1);
  }
}

/* The numbers of the current-value entries, as KELAPI_EVENT_NEWDATA carries
 * them (read with KelapiGetDataEx outside the callback). */
enum { kMaxEntries = 4096 };
static atomic_uint g_entries[kMaxEntries];
static atomic_int g_entry_count;

static int on_event(uint32_t event, uintptr_t wparam, uintptr_t lparam) {
  if (event == KELAPI_EVENT_NEWDATA) {
    const int n = atomic_load(&g_entry_count);
    if (n < kMaxEntries) {
      atomic_store(&g_entries[n], (unsigned)lparam);
      atomic_store(&g_entry_count, n + 1);
    }
  }
  if (event == KELAPI_EVENT_NEWMONEYLIMIT) remember(g_money_numbers, &g_money_count, lparam);
  if (event == KELAPI_EVENT_NEWDEPOLIMIT) remember(g_depo_numbers, &g_depo_count, lparam);
  if (event < kEvents) {
    atomic_store(&g_wparam[event], wparam);
    atomic_fetch_add(&g_count[event], 1);
  }
  return 0;
}

static int wait_for(atomic_int* count, int at_least, const char* what) {
  const struct timespec tick = {0, 20 * 1000 * 1000};
  for (int i = 0; i < 30 * 50; ++i) {
    if (atomic_load(count) >= at_least) return 1;
    nanosleep(&tick, NULL);
  }
  fprintf(stderr, "robot_margin: no %s within 30 s\n", what);
  return 0;
}

/* The limits as the margin library reads them. Its find callbacks answer,
 * in *position, a lower bound in the caller's order, and the library walks
 * on from there while the records match:
 *   - findMoneyLimit(firm, client, "", "", position): the first money limit
 *     whose (firm, client) is not below the one given (the row's walk);
 *   - findDepoLimit(firm, client, "", "", position): the same over the
 *     depository limits (the row's walk takes every security);
 *   - findDepoLimit(firm, client, security, "", position): the first
 *     depository limit whose (firm, client, security) is not below the one
 *     given (a planned trade's walk takes that security's limits only, and
 *     stops at the first limit of another security).
 * So the depository limits are kept sorted by firm, client and security.
 * The return value (the index of an exact match, or -1) is not read. */
static MargoMoneyLimit g_money[kMaxLimits];
static int g_money_n;
static MargoDepoLimit g_depo[kMaxLimits];
static int g_depo_n;

static int by_firm_client(const char* firm_a, const char* client_a, const char* firm_b, const char* client_b) {
  const int f = strncmp(firm_a, firm_b, 13);
  return f != 0 ? f : strncmp(client_a, client_b, 13);
}
static int money_order(const void* a, const void* b) {
  const MargoMoneyLimit *x = a, *y = b;
  return by_firm_client(x->firmId, x->clientCode, y->firmId, y->clientCode);
}
/* A depository limit against (firm, client, security); an empty security
 * compares below every code, so it finds the client's first limit. */
static int depo_against(const MargoDepoLimit* d, const char* firm, const char* client, const char* security) {
  const int c = by_firm_client(d->firmId, d->clientCode, firm, client);
  return c != 0 ? c : strncmp(d->securityCode, security, 13);
}
static int depo_order(const void* a, const void* b) {
  const MargoDepoLimit* y = b;
  return depo_against(a, y->firmId, y->clientCode, y->securityCode);
}

static int32_t find_money(const char* firm, const char* client, const char* tag, const char* currency,
                          int32_t* position) {
  (void)tag;
  (void)currency;
  int32_t i = 0;
  while (i < g_money_n && by_firm_client(g_money[i].firmId, g_money[i].clientCode, firm, client) < 0) ++i;
  *position = i;
  return i < g_money_n && by_firm_client(g_money[i].firmId, g_money[i].clientCode, firm, client) == 0 ? i : -1;
}
static const MargoMoneyLimit* get_money(int32_t i) { return i >= 0 && i < g_money_n ? &g_money[i] : NULL; }
static int32_t find_depo(const char* firm, const char* client, const char* security, const char* account,
                         int32_t* position) {
  (void)account; /* passed empty */
  int32_t i = 0;
  while (i < g_depo_n && depo_against(&g_depo[i], firm, client, security) < 0) ++i;
  *position = i;
  return i < g_depo_n && depo_against(&g_depo[i], firm, client, security) == 0 ? i : -1;
}
static const MargoDepoLimit* get_depo(int32_t i) { return i >= 0 && i < g_depo_n ? &g_depo[i] : NULL; }

/* Prices: the four parameters the library asks for by name (OFFER, BID,
 * PREVPRICE, LAST), answered from the current values the server sends for
 * the securities of the class filter (KelapiSetClassFilterEx). */
static const char* const kPriceNames[] = {"OFFER", "BID", "PREVPRICE", "LAST"};
enum { kOffer, kBid, kPrevPrice, kLast, kPrices };
static uint32_t g_class_number;
static double g_price[kMaxSecurities][kPrices];
static int32_t param_index(const char* name) {
  for (int i = 0; i < kPrices; ++i)
    if (strcmp(name, kPriceNames[i]) == 0) return i;
  return -1;
}
static double param_value(int32_t class_id, int32_t security_id, int32_t index) {
  if ((uint32_t)class_id != g_class_number || security_id <= 0 || security_id >= kMaxSecurities || index < 0 ||
      index >= kPrices)
    return 0.0;
  return g_price[security_id][index];
}

/* Applies the current-value entries from `from` on, in the order they came:
 * each holds the parameters that changed. Returns the count read. */
static int read_values(int from) {
  const int n = atomic_load(&g_entry_count);
  for (int i = from; i < n; ++i) {
    uint32_t class_number = 0, security = 0, time = 0;
    KelapiValueRecord values[64]; /* one written per parameter of the entry */
    memset(values, 0, sizeof values);
    if (KelapiGetDataEx(atomic_load(&g_entries[i]), &class_number, &security, &time, values) != KELAPI_OK ||
        class_number != g_class_number || security >= kMaxSecurities)
      continue;
    for (int v = 0; v < 64 && values[v].db_name[0] != '\0'; ++v) {
      const int32_t p = param_index(values[v].db_name);
      if (p >= 0) g_price[security][p] = values[v].value;
    }
  }
  return n;
}

/* The securities' current values: the class's parameter numbers of the
 * four prices, then the class filter with those parameters and every
 * security; the server answers with a snapshot of each, then changes. */
static int ask_for_prices(const KelapiClassRecord* cls, const KelapiSecurityRecord* securities) {
  static KelapiClassParamRecord params[256];
  if (cls->param_count <= 0 || cls->param_count > 256 || KelapiGetClassParamsEx(cls->class_number, params) != KELAPI_OK)
    return 0;
  int16_t wanted[kPrices];
  uint32_t count = 0;
  for (int i = 0; i < cls->param_count; ++i)
    if (param_index(params[i].db_name) >= 0) wanted[count++] = (int16_t)params[i].param_number;
  uint32_t chosen[kMaxSecurities];
  for (uint32_t i = 0; i < cls->security_count; ++i) chosen[i] = securities[i].security_number;
  return KelapiSetClassFilterEx(cls->class_number, count, wanted, cls->security_count, chosen) == KELAPI_OK;
}

/* Whether every security of the client's depository limits has a bid, an
 * offer and a last or previous price. */
static int prices_known(const MargoSecurity* securities, int count) {
  for (int d = 0; d < g_depo_n; ++d)
    for (int i = 0; i < count; ++i) {
      if (strncmp(securities[i].securityCode, g_depo[d].securityCode, 13) != 0) continue;
      const double* p = g_price[securities[i].securityId];
      if (!(p[kBid] > 0 && p[kOffer] > 0 && (p[kLast] > 0 || p[kPrevPrice] > 0))) return 0;
    }
  return 1;
}

static int32_t whole(double value) { return (int32_t)lround(value); }

/* The client library's limit records, in the margin library's form (see
 * kelda_margin.h at MargoMoneyLimit and MargoDepoLimit). */
static void read_limits(void) {
  for (int i = 0; i < atomic_load(&g_money_count) && g_money_n < kMaxLimits; ++i) {
    KelapiMoneyLimitRecordEx r;
    if (KelapiGetMoneyLimitEx(atomic_load(&g_money_numbers[i]), &r, sizeof r) != KELAPI_OK) continue;
    MargoMoneyLimit* m = &g_money[g_money_n++];
    memset(m, 0, sizeof *m);
    memcpy(m->currency, r.currency, sizeof m->currency);
    memcpy(m->boardTag, r.tag, sizeof m->boardTag);
    memcpy(m->firmId, r.firm, sizeof m->firmId);
    memcpy(m->clientCode, r.client, sizeof m->clientCode);
    m->amountA = r.opening_balance * 100;
    m->amountB = r.opening_limit * 100;
    m->amountC = r.current_balance * 100;
    m->amountD = r.current_limit * 100;
    m->amountE = r.locked * 100;
    m->amountF = r.amount6 * 100;
    m->leveragePercent = whole(r.leverage * 100);
  }
  for (int i = 0; i < atomic_load(&g_depo_count) && g_depo_n < kMaxLimits; ++i) {
    KelapiDepoLimitRecordEx r;
    if (KelapiGetDepoLimitEx(atomic_load(&g_depo_numbers[i]), &r, 120) != KELAPI_OK) continue;
    MargoDepoLimit* d = &g_depo[g_depo_n++];
    memset(d, 0, sizeof *d);
    memcpy(d->securityCode, r.security, sizeof d->securityCode);
    memcpy(d->tradeAccount, r.account, sizeof d->tradeAccount);
    memcpy(d->firmId, r.firm, sizeof d->firmId);
    memcpy(d->clientCode, r.client, sizeof d->clientCode);
    d->openingQuantity = whole(r.quantity1);
    d->quantity1 = whole(r.quantity2);
    d->currentQuantity = whole(r.quantity3);
    d->quantity2 = whole(r.quantity4);
    d->quantity3 = whole(r.quantity5);
    d->quantity4 = whole(r.quantity6);
    d->amountG = r.amount1 * 100;
    d->amountH = r.amount2 * 100;
  }
  qsort(g_money, (size_t)g_money_n, sizeof g_money[0], money_order);
  qsort(g_depo, (size_t)g_depo_n, sizeof g_depo[0], depo_order);
}

/* The class by its code: its record (code2 is its firm) and its securities. */
static int find_class(const char* code, KelapiClassRecord* cls, KelapiSecurityRecord* securities) {
  for (uint32_t n = 1; n <= (uint32_t)atomic_load(&g_count[KELAPI_EVENT_NEWCLASS]) + 8; ++n) {
    if (KelapiGetClassEx3(n, cls, sizeof *cls) != KELAPI_OK || strcmp(cls->code, code) != 0) continue;
    if (cls->security_count > kMaxSecurities) return 0;
    return KelapiGetClassSecuritiesEx3(n, securities, sizeof *securities) == KELAPI_OK;
  }
  return 0;
}

/* The long factor of a security in the firm's rules: its line of section
 * [SECURITYWEIGHT] ("CODE=long,short"), else 1. */
static char g_rules[1 << 16];
static double long_factor(const char* code) {
  const char* section = strstr(g_rules, "[SECURITYWEIGHT]");
  if (section == NULL) return 1.0;
  const size_t length = strlen(code);
  for (const char* line = strchr(section, '\n'); line != NULL && line[1] != '['; line = strchr(line + 1, '\n')) {
    if (strncmp(line + 1, code, length) != 0 || line[1 + length] != '=') continue;
    const double w = strtod(line + 2 + length, NULL);
    return w >= 0.0 && w <= 1.0 ? w : 1.0;
  }
  return 1.0;
}

static int same(double a, double b) { return fabs(a - b) <= 1e-6 * (fabs(b) > 1.0 ? fabs(b) : 1.0); }

/* A planned trade in one security at the market's prices, and the same
 * figures worked by hand from the depository limits, the prices and the
 * row's figures (the rules of kelda_margin.h's planned trades, for the cases
 * a robot of the demo meets: a margin and asset security of a credit-lag-2
 * client without debts, or any security of another client). Adds the
 * position's weighted value to *longs. Returns 0 when a figure differs. */
static int planned_trade(const MargoMarginalRow* row, const MargoSecurity* security, double unit, double* longs) {
  MargoActivity a;
  memset(&a, 0, sizeof a);
  a.size = (int32_t)sizeof a;
  a.classId = (int32_t)g_class_number;
  a.securityId = security->securityId;
  MargoSetLastError(0);
  if (!MargoInitMarginalActv(row, &a) || !MargoCalcMarginalActv(row, &a, 0.0)) {
    fprintf(stderr, "robot_margin: %s: error %u\n", security->securityCode, (unsigned)MargoGetLastError());
    return 0;
  }
  /* The client's limits in the security (every account counts). */
  long long cq = 0, q1 = 0, q2 = 0, q3 = 0, q4 = 0;
  for (int d = 0; d < g_depo_n; ++d) {
    if (depo_against(&g_depo[d], row->firmId, row->clientCode, security->securityCode) != 0) continue;
    cq += g_depo[d].currentQuantity;
    q1 += g_depo[d].quantity1;
    q2 += g_depo[d].quantity2;
    q3 += g_depo[d].quantity3;
    q4 += g_depo[d].quantity4;
  }
  const double* p = g_price[security->securityId];
  const double current = p[kLast] > 0 ? p[kLast] : p[kOffer] > 0 ? p[kOffer] : p[kPrevPrice];
  const long long working = row->lag2 ? cq : cq + q2 - q1;
  const double value = (double)working * current * unit;
  if (working > 0 && a.isAsset) *longs += (double)working * p[kBid] * unit * long_factor(security->securityCode);
  long long buy = -1, sell = -1;
  const long long base = cq - q3 > 0 ? cq - q3 : 0;
  if (!row->lag2) {
    buy = (long long)((a.isMargin ? row->purchaseLimit : row->nonMarginPurchaseLimit) / (unit * p[kOffer]));
    sell = cq + q2 - q3 > 0 ? cq + q2 - q3 : 0;
  } else if (a.isMargin && a.isAsset && !a.isShortRestricted && cq >= 0 && q4 >= 0 &&
             strstr(g_rules, "CHECKMAXCREDIT=1") == NULL) {
    const double room = row->purchaseLimit / unit > 0 ? row->purchaseLimit / unit : 0.0;
    buy = (long long)(room / p[kOffer]);
    const double n = p[kBid] * unit;
    const double short_free = row->shortValue + row->freeMoney < 0 ? -(row->shortValue + row->freeMoney) : 0.0;
    const double k = short_free / n < (double)cq ? short_free / n : (double)cq;
    double z = row->availableLimitCopy / n + k;
    if (!(z > 0)) z = 0;
    sell = (long long)(z + (double)base);
    if (sell < base) sell = base;
  }
  if (buy < 0) buy = 0;
  int agree = a.workingQuantity == working && same(a.currentValue, value);
  printf("robot_margin: %s: working %d (value %.2f), may buy %d, may sell %d; as worked by hand: %lld (%.2f)",
         security->securityCode, a.workingQuantity, a.currentValue, a.buyQuantity, a.sellQuantity, working, value);
  if (sell >= 0) {
    printf(", %lld, %lld\n", buy, sell);
    agree = agree && a.buyQuantity == buy && a.sellQuantity == sell;
  } else {
    printf(" (quantities not worked by hand)\n");
  }
  if (!agree) fprintf(stderr, "robot_margin: %s: the library's figures differ from the hand-worked ones\n",
                      security->securityCode);
  return agree;
}

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: robot_margin SETTINGS_FILE WORK_FOLDER USER PASSWORD [CLASS]\n");
    return 2;
  }
  const char* class_code = argc == 6 ? argv[5] : "TQBR";
  KelapiSetEventCallback(on_event);
  if (KelapiInitializeEx3(0, argv[2], argv[1], 0) != KELAPI_OK) return 1;
  char error[256] = "";
  if (KelapiConnect(argv[3], argv[4], error) != KELAPI_OK) {
    fprintf(stderr, "robot_margin: cannot connect: %s\n", error);
    KelapiUninitialize();
    return 1;
  }
  int status = 1;
  static KelapiSecurityRecord securities[kMaxSecurities];
  KelapiClassRecord cls;
  if (!wait_for(&g_count[KELAPI_EVENT_START], 1, "start event")) goto done;
  KelapiBookClasses();
  KelapiBookLimits();
  wait_for(&g_count[KELAPI_EVENT_NEWCLASS], 1, "class");
  if (!find_class(class_code, &cls, securities)) {
    fprintf(stderr, "robot_margin: no class %s\n", class_code);
    goto done;
  }
  g_class_number = cls.class_number;

  /* The firm's rule file. */
  uint16_t request = 0;
  const int files = atomic_load(&g_count[KELAPI_EVENT_DLIFILE]);
  if (KelapiBookDliFile(cls.code2, &request) != KELAPI_OK ||
      !wait_for(&g_count[KELAPI_EVENT_DLIFILE], files + 1, "rule file"))
    goto done;
  if ((atomic_load(&g_wparam[KELAPI_EVENT_DLIFILE]) >> 16 & 1u) != 0) {
    fprintf(stderr, "robot_margin: the server has no rule file for firm %s\n", cls.code2);
    goto done;
  }
  char firm[13] = "", *name = NULL, *rules = NULL;
  if (KelapiGetDliFile(request, firm, &name, &rules) != KELAPI_OK) goto done;

  MargoSetLimitCallbacks(find_money, get_money, find_depo, get_depo);
  MargoSetParamCallbacks(param_index, param_value);
  if (!MargoInitEx(2, MARGO_MONEY_LIMIT_SIZE_TYPE2, MARGO_DEPO_LIMIT_SIZE_TYPE2)) goto done;
  const int rules_set = MargoSetDliniFile(firm, rules);
  printf("robot_margin: firm %s, rule file %s (%zu bytes)%s\n", firm, name, strlen(rules),
         rules_set ? "" : ": refused");
  snprintf(g_rules, sizeof g_rules, "%s", rules);
  KelapiFree(name);
  KelapiFree(rules);

  /* The class and its securities. */
  static MargoSecurity margo_securities[kMaxSecurities];
  MargoClass margo_class;
  memset(&margo_class, 0, sizeof margo_class);
  margo_class.classId = (int32_t)cls.class_number;
  margo_class.securityCount = (int32_t)cls.security_count;
  memcpy(margo_class.classCode, cls.code, sizeof margo_class.classCode);
  for (uint32_t i = 0; i < cls.security_count; ++i) {
    MargoSecurity* s = &margo_securities[i];
    memset(s, 0, sizeof *s);
    s->securityId = (int32_t)securities[i].security_number;
    s->lotSize = securities[i].trading_unit;
    memcpy(s->securityCode, securities[i].code, sizeof securities[i].code);
  }
  if (!MargoAddClass(&margo_class, margo_securities)) goto done;

  /* The limits, then the prices of the securities they hold: the current
   * values of the class filter, applied as they come until each security
   * held has its prices; from then on the callbacks answer those. */
  wait_for(&g_money_count, 1, "money limit");
  wait_for(&g_depo_count, 1, "depository limit");
  read_limits();
  if (!ask_for_prices(&cls, securities)) {
    fprintf(stderr, "robot_margin: the class filter was refused\n");
    goto done;
  }
  int read = 0;
  const struct timespec tick = {0, 20 * 1000 * 1000};
  for (int i = 0; i < 30 * 50 && !prices_known(margo_securities, (int)cls.security_count); ++i) {
    nanosleep(&tick, NULL);
    read = read_values(read);
  }
  if (!prices_known(margo_securities, (int)cls.security_count)) {
    fprintf(stderr, "robot_margin: no prices within 30 s\n");
    goto done;
  }

  /* One portfolio row per client with a money limit, and a planned trade in
   * each security of the client's depository limits. */
  int agree = 1, rows = 0;
  const double lots = MargoIsLimitsInLots(firm) ? 1.0 : 0.0;
  for (int i = 0; i < g_money_n; ++i) {
    if (i > 0 && by_firm_client(g_money[i].firmId, g_money[i].clientCode, g_money[i - 1].firmId,
                                g_money[i - 1].clientCode) == 0)
      continue;
    MargoMarginalRow row;
    memset(&row, 0, sizeof row);
    row.size = (int32_t)sizeof row;
    memcpy(row.firmId, g_money[i].firmId, sizeof row.firmId);
    memcpy(row.clientCode, g_money[i].clientCode, sizeof row.clientCode);
    MargoSetLastError(0);
    if (!MargoInitMarginalRow(&row) || !MargoCalcMarginalRow(&row)) {
      fprintf(stderr, "robot_margin: client %s: error %u\n", row.clientCode, (unsigned)MargoGetLastError());
      agree = 0;
      continue;
    }
    ++rows;
    printf("robot_margin: firm %s client %s: free money %.2f, portfolio %.2f, buying power %.2f, margin level "
           "%.2f\n",
           row.firmId, row.clientCode, row.freeMoney, row.portfolioValue, row.buyingPower, row.marginLevel);
    double longs = 0.0;
    for (uint32_t s = 0; s < cls.security_count; ++s) {
      const MargoSecurity* security = &margo_securities[s];
      int held = 0;
      for (int d = 0; d < g_depo_n && !held; ++d)
        held = depo_against(&g_depo[d], row.firmId, row.clientCode, security->securityCode) == 0;
      if (!held) continue;
      const double unit = lots > 0 && security->lotSize > 0 ? (double)security->lotSize : 1.0;
      agree = planned_trade(&row, security, unit, &longs) && agree;
    }
    printf("robot_margin: long positions %.2f, as worked by hand %.2f\n", row.longAssetValue, longs);
    if (!same(row.longAssetValue, longs) || !same(row.portfolioValue, row.shortValue + longs + row.freeMoney)) {
      fprintf(stderr, "robot_margin: client %s: the row's figures differ from the hand-worked ones\n",
              row.clientCode);
      agree = 0;
    }
  }
  status = rows > 0 && agree ? 0 : 1;
  MargoCleanup();

done:
  KelapiDisconnect();
  KelapiUninitialize();
  return status;
}
