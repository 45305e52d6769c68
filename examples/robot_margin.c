/* A robot's margin figures: the margin library (KeldaMargin) fed from the
 * client library (KeldaApi). It connects, reads a class and its firm (the
 * class record's code2), asks for the firm's rule file and hands it to
 * MargoSetDliniFile, books the money and depository limits and gives them to
 * the margin library through its limit callbacks, with prices from the
 * order books, and prints the figures of each client's portfolio row.
 *
 *   robot_margin SETTINGS_FILE WORK_FOLDER USER PASSWORD [CLASS]
 *
 * Build: see CMakeLists.txt beside this file, or
 *   cc robot_margin.c $(pkg-config --cflags --libs keldaapi keldamargin) -o robot_margin
 * Exit status 0 when a row was calculated. */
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

static int on_event(uint32_t event, uintptr_t wparam, uintptr_t lparam) {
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

/* The limits as the margin library reads them, sorted by firm and client
 * (its find callbacks answer the first position of a firm and client). */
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
static int depo_order(const void* a, const void* b) {
  const MargoDepoLimit *x = a, *y = b;
  return by_firm_client(x->firmId, x->clientCode, y->firmId, y->clientCode);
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
  (void)security;
  (void)account;
  int32_t i = 0;
  while (i < g_depo_n && by_firm_client(g_depo[i].firmId, g_depo[i].clientCode, firm, client) < 0) ++i;
  *position = i;
  return i < g_depo_n && by_firm_client(g_depo[i].firmId, g_depo[i].clientCode, firm, client) == 0 ? i : -1;
}
static const MargoDepoLimit* get_depo(int32_t i) { return i >= 0 && i < g_depo_n ? &g_depo[i] : NULL; }

/* Prices: the four parameters the library asks for (OFFER, BID, PREVPRICE,
 * LAST), here all from the order book's first level; a robot takes them
 * from the current parameters (KelapiGetDataEx). */
static uint32_t g_class_number;
static double g_price[kMaxSecurities];
static int32_t param_index(const char* name) {
  (void)name;
  return 1;
}
static double param_value(int32_t class_id, int32_t security_id, int32_t index) {
  (void)index;
  if ((uint32_t)class_id != g_class_number || security_id <= 0 || security_id >= kMaxSecurities) return 0.0;
  return g_price[security_id];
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
  KelapiFree(name);
  KelapiFree(rules);

  /* The class and its securities, with prices from their order books. */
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
    KelapiBookQuotesPriceEx(cls.class_number, securities[i].security_number);
  }
  wait_for(&g_count[KELAPI_EVENT_NEWQUOTESPRICE], (int)cls.security_count, "order books");
  for (uint32_t i = 0; i < cls.security_count; ++i) {
    uint16_t count = 0;
    KelapiQuotesPriceRecord* levels = NULL;
    const uint32_t n = securities[i].security_number;
    if (n < kMaxSecurities &&
        KelapiGetQuotesPriceEx(cls.class_number, n, &count, &levels) == KELAPI_OK && count > 0)
      g_price[n] = levels[count / 2].price;
    KelapiFree(levels);
  }
  if (!MargoAddClass(&margo_class, margo_securities)) goto done;

  /* The limits, then one portfolio row per client with a money limit. */
  wait_for(&g_money_count, 1, "money limit");
  wait_for(&g_depo_count, 1, "depository limit");
  read_limits();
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
      continue;
    }
    printf("robot_margin: firm %s client %s: free money %.2f, portfolio %.2f, buying power %.2f, margin level "
           "%.2f\n",
           row.firmId, row.clientCode, row.freeMoney, row.portfolioValue, row.buyingPower, row.marginLevel);
    status = 0;
  }
  MargoCleanup();

done:
  KelapiDisconnect();
  KelapiUninitialize();
  return status;
}
