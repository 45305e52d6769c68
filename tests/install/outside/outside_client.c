/* An outside program's walk through the three installed libraries, built
 * from the installed headers and libraries alone:
 *   - the client library: connects to the trading server its settings file
 *     names (the demo server), books the tables, reads the quotes and an
 *     order book, places a sell far above the market and withdraws it,
 *     reads a one-minute data line;
 *   - the chart library: a chart of that data line's bars with a moving
 *     average and Bollinger bands, parameters set through the header's blocks;
 *   - the margin library: a class, a firm's rules and a portfolio row with
 *     one money limit, its figures calculated;
 *   - the client library's firm, money limit and futures tables, a limit
 *     change answered by request id;
 *   - for each library a failure provoked on purpose and its code read
 *     through the installed interface.
 *
 *   outside_client WORK_FOLDER SETTINGS_FILE USER PASSWORD
 *
 * Exit status 0 when every step did what it should; each failure is named. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chart/kelda_chart.h>
#include <keldaapi/keldaapi.h>
#include <margin/kelda_margin.h>

int installed_headers_compiled(void);

/* What the library's threads report, read by the main thread. */
enum { kEventCodes = 128 };
static atomic_int g_events[kEventCodes];
static atomic_uintptr_t g_last_lparam[kEventCodes];
static atomic_uintptr_t g_last_wparam[kEventCodes];

/* The reply to a transaction on the default flags, read as keldaapi.h
 * names its words: the caller's trans_id above bit 16 of wparam, the status
 * in its low 16 bits, the text in lparam (copied: it lives during the call). */
static atomic_uint g_reply_trans_id;
static atomic_int g_reply_status;
static char g_reply_text[257];

static int on_event(uint32_t event, uintptr_t wparam, uintptr_t lparam) {
  if (event == KELAPI_EVENT_TRANSREPLY) {
    snprintf(g_reply_text, sizeof g_reply_text, "%s", (const char*)lparam);
    atomic_store(&g_reply_status, (int)(wparam & 0xFFFF));
    atomic_store(&g_reply_trans_id, (unsigned)(wparam >> 16));
  }
  if (event < kEventCodes) {
    atomic_store(&g_last_wparam[event], wparam);
    atomic_store(&g_last_lparam[event], lparam);
    atomic_fetch_add(&g_events[event], 1);
  }
  return 0;
}

/* The bars of the data line, copied by its callback. */
enum { kMaxBars = 4096 };
static KelapiDataLineBar g_bars[kMaxBars];
static atomic_int g_bar_count;

static int on_bar(int32_t line_id, const KelapiDataLineBar* bar, uintptr_t context, const void* registration) {
  (void)line_id;
  (void)context;
  (void)registration;
  const int n = atomic_load(&g_bar_count);
  if (n < kMaxBars) {
    g_bars[n] = *bar;
    atomic_store(&g_bar_count, n + 1);
  }
  return 0;
}

static int g_failures;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "outside_client: FAILED: %s\n", what);
    ++g_failures;
  }
}

static int check_result(KelapiResult r, const char* what) {
  if (r != KELAPI_OK) {
    char text[256] = "";
    KelapiGetErrorDesc(text, r);
    fprintf(stderr, "outside_client: FAILED: %s: 0x%08X %s\n", what, (unsigned)r, text);
    ++g_failures;
  }
  return r == KELAPI_OK;
}

/* Waits up to 60 seconds for the count to reach `at_least`. */
static int wait_for(atomic_int* count, int at_least, const char* what) {
  const struct timespec tick = {0, 20 * 1000 * 1000};
  for (int i = 0; i < 60 * 50; ++i) {
    if (atomic_load(count) >= at_least) return 1;
    nanosleep(&tick, NULL);
  }
  fprintf(stderr, "outside_client: FAILED: no %s within 60 s\n", what);
  ++g_failures;
  return 0;
}

static int wait_event(uint32_t event, int at_least, const char* what) {
  return wait_for(&g_events[event], at_least, what);
}

/* A calendar date and time of day as a FILETIME (100 ns since 1601). */
static FILETIME to_filetime(uint32_t date, uint32_t time_of_day) {
  int y = (int)(date / 10000), m = (int)(date / 100 % 100), d = (int)(date % 100);
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days_since_1970 = (long long)era * 146097 + doe - 719468;
  const long long seconds = (days_since_1970 + 134774) * 86400LL + (time_of_day / 10000) * 3600LL +
                            (time_of_day / 100 % 100) * 60LL + time_of_day % 100;
  const unsigned long long ticks = (unsigned long long)seconds * 10000000ULL;
  FILETIME t = {(uint32_t)ticks, (uint32_t)(ticks >> 32)};
  return t;
}

/* The firm, money limit and futures tables: rows read by the numbers their
 * events carry, a limit change answered by its request id, and the reads'
 * and requests' refusals. */
static void accounts_walk(void) {
  check_result(KelapiBookFirms(), "KelapiBookFirms");
  check_result(KelapiBookLimits(), "KelapiBookLimits");
  check_result(KelapiBookFutures(), "KelapiBookFutures");
  check_result(KelapiBookNegDeals(), "KelapiBookNegDeals");
  if (wait_event(KELAPI_EVENT_NEWFIRM, 1, "firm")) {
    KelapiFirmRecordEx2 firm;
    const int number = (int)atomic_load(&g_last_lparam[KELAPI_EVENT_NEWFIRM]);
    if (check_result(KelapiGetFirmEx2(number, &firm, sizeof firm), "KelapiGetFirmEx2"))
      check(firm.text != NULL && firm.text[0] == '|', "the firm's text, its items each after a |");
    check(KelapiGetFirmEx2(number, &firm, 3) == KELAPI_E_STRUCT_SIZE, "a firm record of 3 bytes is refused");
  }
  char client[13] = "", firm_code[13] = "";
  if (wait_event(KELAPI_EVENT_NEWMONEYLIMIT, 1, "money limit")) {
    KelapiMoneyLimitRecordEx limit;
    const int number = (int)atomic_load(&g_last_lparam[KELAPI_EVENT_NEWMONEYLIMIT]);
    if (check_result(KelapiGetMoneyLimitEx(number, &limit, sizeof limit), "KelapiGetMoneyLimitEx")) {
      check(limit.number == number && strcmp(limit.currency, "SUR") == 0 && limit.leverage == -1.0,
            "the money limit: its number, currency and no leverage (-1.0)");
      memcpy(client, limit.client, sizeof client);
      memcpy(firm_code, limit.firm, sizeof firm_code);
    }
    check(KelapiGetMoneyLimitEx(number, &limit, 88) == KELAPI_E_STRUCT_SIZE,
          "a money limit read with another record's size is refused");
    check(KelapiGetMoneyLimit(number + 1000, (KelapiMoneyLimitRecord*)&limit) == KELAPI_E_NOT_EXIST,
          "a number no money limit has is refused");
  }
  check(KelapiSetMoneyLimitR(4, "RUBLE", "EQTV", client, firm_code, 1.0, 2.0) == KELAPI_E_INVALID_LENGTH,
        "a currency code longer than 4 characters is refused");
  if (check_result(KelapiSetMoneyLimitR(5, "SUR", "EQTV", client, firm_code, 100.0, 200.0), "KelapiSetMoneyLimitR") &&
      wait_event(KELAPI_EVENT_LIMITREPLY, 1, "limit reply"))
    check(atomic_load(&g_last_wparam[KELAPI_EVENT_LIMITREPLY]) == 5, "the limit reply carries request id 5");
  if (wait_event(KELAPI_EVENT_NEWFUTURESHOLDING, 1, "futures holding")) {
    check(KelapiFuturesClientHoldingOpenPosCorrection("XXXXXXXXXXXXX", "ACC", firm_code, 1.0) ==
              KELAPI_E_INVALID_LENGTH,
          "an open-position correction with a 13-character code is refused");
  }
  KelapiNegDealRecord deal;
  check(KelapiGetNegDealEx6(1, &deal, sizeof deal) == KELAPI_E_INVALIDARG,
        "a negotiated deal read before the table has a row is refused");
  printf("outside_client: client library: a firm, a money limit changed by request, the futures tables\n");
}

/* The client library: returns the number of data-line bars read. */
static int client_walk(const char* folder, const char* settings, const char* user, const char* password) {
  char version[64] = "";
  check_result(KelapiGetVersion(version), "KelapiGetVersion");
  /* A failure before anything else: not initialised, with its text. */
  KelapiResult r = KelapiBookOrders();
  char text[256] = "";
  KelapiGetErrorDesc(text, r);
  check(r == KELAPI_E_NOT_INITIALIZED && text[0] != '\0', "KelapiBookOrders before initialising is refused with a text");

  if (!check_result(KelapiSetEventCallback(on_event), "KelapiSetEventCallback")) return 0;
  if (!check_result(KelapiInitializeEx3(0, folder, settings, 0), "KelapiInitializeEx3")) return 0;
  char error[256] = "";
  if (!check_result(KelapiConnect(user, password, error), "KelapiConnect")) {
    fprintf(stderr, "outside_client: %s\n", error);
    KelapiUninitialize();
    return 0;
  }
  int bars = 0;
  if (wait_event(KELAPI_EVENT_START, 1, "start event")) {
    check(KelapiConnect(user, password, error) == KELAPI_E_ALREADY_CONNECTED, "a second connect is refused");

    /* The tables. SBER is security 2 of class 1 of the demo market. */
    check_result(KelapiBookQuotes(), "KelapiBookQuotes");
    check_result(KelapiBookQuotesPriceEx(1, 2), "KelapiBookQuotesPriceEx");
    check_result(KelapiBookOrders(), "KelapiBookOrders");
    check_result(KelapiBookTrades(), "KelapiBookTrades");
    check_result(KelapiBookTransactions(), "KelapiBookTransactions");
    check(KelapiBookOrders() == KELAPI_E_ALREADY_BOOKED, "booking the orders twice is refused");

    if (wait_event(KELAPI_EVENT_NEWQUOTE, 1, "quote")) {
      KelapiQuoteRecord quote;
      check_result(KelapiGetQuoteEx((uint32_t)atomic_load(&g_last_lparam[KELAPI_EVENT_NEWQUOTE]), &quote,
                                    sizeof quote),
                   "KelapiGetQuoteEx");
      check(KelapiGetQuoteEx(1, &quote, 3) == KELAPI_E_STRUCT_SIZE, "a quote record of 3 bytes is refused");
    }
    if (wait_event(KELAPI_EVENT_NEWQUOTESPRICE, 1, "order book")) {
      uint16_t count = 0;
      KelapiQuotesPriceRecord* levels = NULL;
      if (check_result(KelapiGetQuotesPriceEx(1, 2, &count, &levels), "KelapiGetQuotesPriceEx")) {
        check(count > 0 && levels != NULL && levels[0].price > 0.0, "the order book has priced levels");
        KelapiFree(levels);
      }
    }

    /* A sell far above the market rests; withdrawing it cancels it. */
    const int orders_before = atomic_load(&g_events[KELAPI_EVENT_NEWORDER]);
    if (check_result(KelapiDoTransactionEx(
                         7, "TQBR", 4, "CLASSCODE=TQBR|SECCODE=SBER|ACCOUNT=ACC1|OPERATION=S|TYPE=L|PRICE=9000|QUANTITY=2"),
                     "KelapiDoTransactionEx (new order)") &&
        wait_event(KELAPI_EVENT_NEWORDER, orders_before + 1, "new order row")) {
      if (wait_event(KELAPI_EVENT_TRANSREPLY, 1, "transaction reply"))
        check(atomic_load(&g_reply_trans_id) == 7 && atomic_load(&g_reply_status) >= 1 &&
                  atomic_load(&g_reply_status) <= 12 && g_reply_text[0] != '\0',
              "the reply carries trans_id 7, a status of 1 to 12 and a text");
      KelapiOrderRecord order;
      const uint32_t row = (uint32_t)atomic_load(&g_last_lparam[KELAPI_EVENT_NEWORDER]);
      if (check_result(KelapiGetOrderEx6(row, &order, sizeof order), "KelapiGetOrderEx6")) {
        check((order.flags & 1u) != 0 && order.balance == 2, "the sell rests, active");
        char number[32];
        snprintf(number, sizeof number, "%.0f", order.order_number);
        check_result(KelapiDoTransactionKillOrder(8, "TQBR", number), "KelapiDoTransactionKillOrder");
        if (wait_event(KELAPI_EVENT_NEWORDER, orders_before + 2, "withdrawn order row")) {
          check_result(KelapiGetOrderEx6(row, &order, sizeof order), "KelapiGetOrderEx6 after the withdrawal");
          check((order.flags & 2u) != 0, "the order is cancelled");
        }
      }
    }

    /* A transaction refused before it is sent names the argument refused. */
    check(KelapiDoTransactionNewOrder(9, "TQBR", "NOSUCH", "ACC1", "1", "1", "", 0x2) == KELAPI_E_INVALIDARG,
          "an order for an unknown security is refused");
    static KelapiLastTransDescEx last;
    check(KelapiGetLastTransDescEx(&last, sizeof last) == KELAPI_OK &&
              strstr(last.result_text, "Argument security_code \"NOSUCH\"") != NULL,
          "the refusal's text names the security code refused");

    /* A one-minute data line: the archive's bars come first. */
    int32_t line = 0;
    if (check_result(KelapiRegisterDataLine(1, 2, 1, on_bar, 0, &line), "KelapiRegisterDataLine") &&
        check_result(KelapiDataLineStart(line), "KelapiDataLineStart")) {
      wait_for(&g_bar_count, 5, "five data-line bars");
      check_result(KelapiUnregisterDataLine(line), "KelapiUnregisterDataLine");
    }
    bars = atomic_load(&g_bar_count);
    accounts_walk();
  }
  check_result(KelapiDisconnect(), "KelapiDisconnect");
  check_result(KelapiUninitialize(), "KelapiUninitialize");
  printf("outside_client: client library %s: quotes, order book, an order placed and withdrawn, %d bars\n",
         version, bars);
  return bars;
}

/* The chart library over the data line's bars. */
static void chart_walk(int bars) {
  const RECT rect = {0, 0, 640, 480};
  VizorChart chart = VizorCreateChart(0, &rect, NULL, NULL);
  if (chart == NULL) {
    check(0, "VizorCreateChart");
    return;
  }
  const int32_t security = VizorAddGraphData(chart);
  const int32_t pane = VizorAddPane(chart);
  check(security > 0 && pane > 0, "a security series and a pane");
  for (int i = 0; i < bars; ++i) {
    const KelapiDataLineBar* b = &g_bars[i];
    const FILETIME t = to_filetime(b->date, b->time);
    check(VizorAddOHLCV(chart, security, &t, b->open, b->high, b->low, b->close, b->volume, i + 1 == bars),
          "VizorAddOHLCV");
  }
  const int32_t price = VizorAddGraph(chart, security, VIZOR_GRAPH_PRICE, pane);
  const int32_t average = VizorAddGraph(chart, security, VIZOR_GRAPH_MA, pane);
  const int32_t bands = VizorAddGraph(chart, security, VIZOR_GRAPH_BOLLINGER, pane);
  check(price > 0 && average > 0 && bands > 0, "price, moving average and Bollinger graphs");

  VizorGraphParams graph;
  VizorMaParams ma;
  if (VizorGetGraphParams(chart, average, &graph, &ma, (int32_t)sizeof ma)) {
    check(ma.period == 9 && ma.method == 2 && ma.field == 4, "the moving average's defaults");
    ma.period = 3;
    ma.method = 1;
    graph.levelLines = NULL;
    graph.levelLineCount = 0;
    check(VizorSetGraphParams(chart, average, &graph, &ma, (int32_t)sizeof ma), "VizorSetGraphParams");
  } else {
    check(0, "VizorGetGraphParams of the moving average");
  }
  int32_t lines = 0;
  check(VizorGetLineCount(chart, bands, &lines) && lines == 3, "the bands have three lines");
  if (bars > 0) {
    const FILETIME last = to_filetime(g_bars[bars - 1].date, g_bars[bars - 1].time);
    double open = 0, high = 0, low = 0, close = 0, volume = 0;
    check(VizorGetCandle(chart, security, last.dwLowDateTime, last.dwHighDateTime, &open, &high, &low, &close,
                         &volume) &&
              fabs(close - g_bars[bars - 1].close) < 1e-9,
          "the last bar reads back");
  }

  /* Failures, read through the chart's own last-error calls. */
  VizorSetLastError(0);
  check(VizorAddGraph(chart, security, 14, pane) == 0 && VizorGetLastError() == VIZOR_ERROR_INVALID_PARAMETER,
        "an unknown graph type is refused with 87");
  VizorSetLastError(0);
  check(VizorAddPane(NULL) == 0 && VizorGetLastError() == VIZOR_ERROR_INVALID_HANDLE,
        "a null chart is refused with 6");
  check(VizorDestroyChart(chart), "VizorDestroyChart");
  printf("outside_client: chart of %d bars with a moving average and Bollinger bands\n", bars);
}

/* The margin library's callbacks: one money limit of firm F1, client C1. */
static MargoMoneyLimit g_money;

static int32_t find_money(const char* firm, const char* client, const char* tag, const char* currency, int32_t* p) {
  (void)firm;
  (void)client;
  (void)tag;
  (void)currency;
  *p = 0;
  return 0;
}
static const MargoMoneyLimit* get_money(int32_t index) { return index == 0 ? &g_money : NULL; }
static int32_t find_depo(const char* firm, const char* client, const char* code, const char* account, int32_t* p) {
  (void)firm;
  (void)client;
  (void)code;
  (void)account;
  *p = 0;
  return -1;
}
static const MargoDepoLimit* get_depo(int32_t index) {
  (void)index;
  return NULL;
}
static int32_t param_index(const char* name) {
  (void)name;
  return 1;
}
static double param_value(int32_t class_id, int32_t security_id, int32_t index) {
  (void)class_id;
  (void)security_id;
  (void)index;
  return 250.0;
}

static void margin_walk(void) {
  MargoSetLastError(0);
  MargoMarginalRow unbound;
  memset(&unbound, 0, sizeof unbound);
  unbound.size = (int32_t)sizeof unbound;
  check(!MargoCalcMarginalRow(&unbound) && MargoGetLastError() == MARGO_ERROR_STATE,
        "a calculation before initialising is refused with 1");
  check(MargoSetLimitCallbacks(find_money, get_money, find_depo, get_depo), "MargoSetLimitCallbacks");
  check(MargoSetParamCallbacks(param_index, param_value), "MargoSetParamCallbacks");
  check(MargoInitEx(2, MARGO_MONEY_LIMIT_SIZE_TYPE2, MARGO_DEPO_LIMIT_SIZE_TYPE2), "MargoInitEx");

  MargoClass cls;
  memset(&cls, 0, sizeof cls);
  cls.classId = 1;
  cls.securityCount = 1;
  strcpy(cls.classCode, "TQBR");
  MargoSecurity sber;
  memset(&sber, 0, sizeof sber);
  sber.securityId = 2;
  sber.lotSize = 10;
  strcpy(sber.securityCode, "SBER");
  MargoSetLastError(0);
  check(MargoAddClass(&cls, &sber) && MargoGetLastError() == MARGO_ERROR_SUCCESS, "MargoAddClass");
  /* The same class again answers 1 and adds nothing: only the error says so. */
  check(MargoAddClass(&cls, &sber) && MargoGetLastError() == MARGO_ERROR_CLASS_PRESENT,
        "a class added twice reports error 4");
  check(MargoSetDliniFile("F1", "[GENERAL]\nLIMITSINLOTS=1\n"), "MargoSetDliniFile");
  MargoSetLastError(0);
  check(MargoIsLimitsInLots("F1") && MargoGetLastError() == MARGO_ERROR_SUCCESS, "firm F1 counts in lots");
  check(MargoIsLimitsInLots("NOFIRM") && MargoGetLastError() == MARGO_ERROR_UNKNOWN_FIRM,
        "an unknown firm answers 1 with error 5");

  memset(&g_money, 0, sizeof g_money);
  strcpy(g_money.firmId, "F1");
  strcpy(g_money.clientCode, "C1");
  g_money.amountA = 100000.0 * 100;
  g_money.amountC = 100000.0 * 100;
  g_money.leveragePercent = -1;
  MargoMarginalRow row;
  memset(&row, 0, sizeof row);
  row.size = (int32_t)sizeof row;
  strcpy(row.firmId, "F1");
  strcpy(row.clientCode, "C1");
  check(MargoInitMarginalRow(&row), "MargoInitMarginalRow");
  check(MargoCalcMarginalRow(&row) && MargoGetLastError() == MARGO_ERROR_SUCCESS, "MargoCalcMarginalRow");
  check(isfinite(row.freeMoney) && isfinite(row.buyingPower), "the row's figures are numbers");
  printf("outside_client: margin row: free money %.2f, buying power %.2f, margin level %.2f\n", row.freeMoney,
         row.buyingPower, row.marginLevel);
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: outside_client WORK_FOLDER SETTINGS_FILE USER PASSWORD\n");
    return 2;
  }
  check(installed_headers_compiled(), "the installed headers");
  const int bars = client_walk(argv[1], argv[2], argv[3], argv[4]);
  chart_walk(bars);
  margin_walk();
  if (g_failures != 0) {
    fprintf(stderr, "outside_client: %d step(s) failed\n", g_failures);
    return 1;
  }
  printf("outside_client: the walk through the three libraries passed\n");
  return 0;
}
