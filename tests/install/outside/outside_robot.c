/* A trading robot written from the installed guide (robot-guide.md) and its
 * examples alone, built against the installed package:
 *   - it provokes each failure of a wrong or missing setting the
 *     guide lists, from copies of its settings file each with one setting
 *     changed, and reads back each failure's code and text (the text names
 *     the setting and the file);
 *   - it connects, books its tables, places a sell far above the market and
 *     withdraws it, buys at a price that crosses the market (a trade), and
 *     feeds the margin library from the client library's limits;
 *   - it reads every event's two words as keldaapi.h names them: each event
 *     kind raised during the run is checked against its description, and an
 *     event kind the robot does not know fails the run;
 *   - it survives a restart of the server: it says so on its output
 *     ("waiting for the server's restart"), sees the link lost
 *     (KELAPI_EVENT_NEWSTATUS, wparam 1), connects again until the server
 *     answers, books again and goes on trading.
 *
 *   outside_robot [--settings-failures] SETTINGS_FILE WORK_FOLDER USER PASSWORD
 *
 * (--settings-failures: only the failures of wrong settings, in a process
 * of their own; without it every other step.)
 *
 * Exit status 0 when every step did what it should; each failure is named. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <keldaapi/keldaapi.h>
#include <margin/kelda_margin.h>

static int g_failures;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "outside_robot: FAILED: %s\n", what);
    ++g_failures;
  }
}

static int check_result(KelapiResult r, const char* what) {
  if (r != KELAPI_OK) {
    char text[256] = "";
    KelapiGetErrorDesc(text, r);
    fprintf(stderr, "outside_robot: FAILED: %s: 0x%08X %s\n", what, (unsigned)r, text);
    ++g_failures;
  }
  return r == KELAPI_OK;
}

static void sleep_ms(long ms) {
  const struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

/* ---- The events ------------------------------------------------------- */

/* The callback runs on a library thread with the library's lock held: it
 * checks what a pointer in the event points to at once (the record lives
 * only during the call) and keeps the two words of the others, which the
 * main thread checks through the Get exports. */
enum { kCodes = 64, kKept = 4096 };
static atomic_int g_count[kCodes];
static atomic_uintptr_t g_wparam[kCodes];
static atomic_uintptr_t g_lparam[kCodes];
struct Kept {
  uint32_t event;
  uintptr_t wparam, lparam;
};
static struct Kept g_kept[kKept];
static atomic_int g_kept_count;
static atomic_int g_callback_failures;
static char g_callback_failure[256];
static atomic_int g_unknown_event;
static atomic_int g_lost_links;
static char g_lost_reason[257];

static atomic_uint g_reply_trans_id;
static atomic_int g_reply_status;
static atomic_int g_replies;
static char g_reply_text[257];

static void callback_failed(const char* what) {
  if (atomic_fetch_add(&g_callback_failures, 1) == 0) snprintf(g_callback_failure, sizeof g_callback_failure, "%s", what);
}

static int text_fits(const char* text, size_t most) { return text != NULL && strlen(text) <= most; }

static int on_event(uint32_t event, uintptr_t wparam, uintptr_t lparam) {
  switch (event) {
    case KELAPI_EVENT_START: {
      const KelapiStartInfo* start = (const KelapiStartInfo*)wparam;
      if (start == NULL || lparam != 0 || start->trade_date < 20000101u || start->trade_date > 21001231u)
        callback_failed("KELAPI_EVENT_START: wparam a KelapiStartInfo with the session's date, lparam 0");
      break;
    }
    case KELAPI_EVENT_NEWSTATUS:
      if (wparam == 1) {
        if (!text_fits((const char*)lparam, 1024)) callback_failed("KELAPI_EVENT_NEWSTATUS 1: lparam the reason's text");
        else snprintf(g_lost_reason, sizeof g_lost_reason, "%s", (const char*)lparam);
        atomic_fetch_add(&g_lost_links, 1);
      } else if (wparam != 2) {
        callback_failed("KELAPI_EVENT_NEWSTATUS: wparam 1 or 2");
      }
      break;
    case KELAPI_EVENT_TRANSREPLY:
      /* wparam: the caller's trans_id above bit 16, the status in the low
       * 16 bits; lparam: the reply's text. */
      if (!text_fits((const char*)lparam, 256) || (wparam & 0xFFFF) > 12)
        callback_failed("KELAPI_EVENT_TRANSREPLY: a status of 0 to 12 and a text of at most 256 characters");
      atomic_store(&g_reply_trans_id, (unsigned)(wparam >> 16));
      atomic_store(&g_reply_status, (int)(wparam & 0xFFFF));
      if (lparam != 0) snprintf(g_reply_text, sizeof g_reply_text, "%s", (const char*)lparam);
      atomic_fetch_add(&g_replies, 1);
      break;
    case KELAPI_EVENT_LIMITREPLY: {
      const KelapiLimitReply* reply = (const KelapiLimitReply*)lparam;
      if (reply == NULL || (uintptr_t)(uint32_t)reply->request_id != wparam)
        callback_failed("KELAPI_EVENT_LIMITREPLY: wparam the request id, lparam a KelapiLimitReply of that id");
      break;
    }
    case KELAPI_EVENT_KILLMONEYLIMIT:
      if (wparam == 0 || (uintptr_t)((const KelapiMoneyLimitRecord*)wparam)->number != lparam)
        callback_failed("KELAPI_EVENT_KILLMONEYLIMIT: wparam the record of number lparam");
      break;
    case KELAPI_EVENT_KILLDEPOLIMIT:
      if (wparam == 0 || (uintptr_t)((const KelapiDepoLimitRecord*)wparam)->number != lparam)
        callback_failed("KELAPI_EVENT_KILLDEPOLIMIT: wparam the record of number lparam");
      break;
    case KELAPI_EVENT_NEWTRADER: {
      const KelapiTraderRecord* trader = (const KelapiTraderRecord*)wparam;
      const uint32_t* change = (const uint32_t*)lparam;
      if (trader == NULL || change == NULL || change[0] > 1 || change[1] != trader->trader_id)
        callback_failed("KELAPI_EVENT_NEWTRADER: wparam the trader, lparam the change (0 or 1) and its id");
      break;
    }
    case KELAPI_EVENT_NEWTRADERMSG:
      if (wparam == 0 || ((const KelapiTraderMsgRecord*)wparam)->message_id != lparam)
        callback_failed("KELAPI_EVENT_NEWTRADERMSG: wparam the message, lparam its id");
      break;
    case KELAPI_EVENT_SERVERMESSAGE:
      if (wparam != 0 || lparam == 0) callback_failed("KELAPI_EVENT_SERVERMESSAGE: wparam 0, lparam the message");
      break;
    case KELAPI_EVENT_DATABLOCK:
      if (wparam != 0 || lparam == 0) callback_failed("KELAPI_EVENT_DATABLOCK: wparam 0, lparam the block");
      break;
    case KELAPI_EVENT_NEWNEWS:
      if (wparam > 1 || lparam == 0) callback_failed("KELAPI_EVENT_NEWNEWS: wparam 0 or 1, lparam the item");
      break;
    case KELAPI_EVENT_DLIFILE:
      /* Checked by the main thread: the request number in the low 16 bits. */
      if ((wparam >> 16 & 1u) != 0 && lparam != 0 && !text_fits((const char*)lparam, 4096))
        callback_failed("KELAPI_EVENT_DLIFILE: a refusal's lparam is the server's text");
      if ((wparam >> 16 & 1u) == 0 && lparam != 0) callback_failed("KELAPI_EVENT_DLIFILE: lparam 0 for a whole file");
      break;
    case KELAPI_EVENT_NEWDATA:
    case KELAPI_EVENT_NEWTRADE:
    case KELAPI_EVENT_NEWORDER:
    case KELAPI_EVENT_NEWALLTRADE:
    case KELAPI_EVENT_NEWTRDACCOUNT:
    case KELAPI_EVENT_NEWFIRM:
    case KELAPI_EVENT_NEWTRANSACTION:
    case KELAPI_EVENT_NEWMONEYLIMIT:
    case KELAPI_EVENT_NEWDEPOLIMIT:
    case KELAPI_EVENT_LIMITRESULT:
    case KELAPI_EVENT_NEWFUTURESLIMIT:
    case KELAPI_EVENT_KILLFUTURESLIMIT:
    case KELAPI_EVENT_NEWFUTURESHOLDING:
    case KELAPI_EVENT_NEWTRANSACTIONSTOP:
    case KELAPI_EVENT_NEWCLASS:
    case KELAPI_EVENT_NEWPRICE:
    case KELAPI_EVENT_NEWSTOPORDER:
    case KELAPI_EVENT_NEWQUOTESPRICE:
    case KELAPI_EVENT_NEWMINUTES:
    case KELAPI_EVENT_NEWQUOTE: {
      const int n = atomic_fetch_add(&g_kept_count, 1);
      if (n < kKept) {
        g_kept[n].event = event;
        g_kept[n].wparam = wparam;
        g_kept[n].lparam = lparam;
      }
      break;
    }
    default:
      /* Every other event of the header passes a record this robot does
       * not ask for (it sets none of the flags that bring them). */
      atomic_store(&g_unknown_event, (int)event);
      break;
  }
  if (event < kCodes) {
    atomic_store(&g_wparam[event], wparam);
    atomic_store(&g_lparam[event], lparam);
    atomic_fetch_add(&g_count[event], 1);
  }
  return 0;
}

static int wait_count(atomic_int* count, int at_least, const char* what) {
  for (int i = 0; i < 60 * 50; ++i) {
    if (atomic_load(count) >= at_least) return 1;
    sleep_ms(20);
  }
  fprintf(stderr, "outside_robot: FAILED: no %s within 60 s\n", what);
  ++g_failures;
  return 0;
}

static int wait_event(uint32_t event, int at_least, const char* what) { return wait_count(&g_count[event], at_least, what); }

/* The kept events from `from` on, each read back through its Get export as
 * keldaapi.h names its words; returns where the next check starts. */
static int g_checked_kinds[kCodes];

static int check_kept(int from) {
  const int to = atomic_load(&g_kept_count) < kKept ? atomic_load(&g_kept_count) : kKept;
  for (int i = from; i < to; ++i) {
    const struct Kept k = g_kept[i];
    const int number = (int)k.lparam;
    char what[160];
    int ok = 1;
    switch (k.event) {
      case KELAPI_EVENT_NEWDATA: {
        uint32_t cls = 0, security = 0, at = 0;
        static KelapiValueRecord values[64];
        ok = k.wparam >= 1 && k.wparam <= 64 &&
             KelapiGetDataEx((uint32_t)k.lparam, &cls, &security, &at, values) == KELAPI_OK && cls > 0 && security > 0;
        break;
      }
      case KELAPI_EVENT_NEWTRADE: {
        KelapiTradeRecord r;
        ok = KelapiGetTradeEx6((uint32_t)number, &r, 344) == KELAPI_OK && r.row_number == (uint32_t)number;
        break;
      }
      case KELAPI_EVENT_NEWORDER: {
        KelapiOrderRecord r;
        ok = KelapiGetOrderEx6((uint32_t)number, &r, sizeof r) == KELAPI_OK && r.row_number == (uint32_t)number;
        break;
      }
      case KELAPI_EVENT_NEWALLTRADE: {
        KelapiAllTradeRecord r;
        ok = KelapiGetAllTradeEx((uint32_t)number, &r, sizeof r) == KELAPI_OK && r.record_number == (uint32_t)number;
        break;
      }
      case KELAPI_EVENT_NEWTRDACCOUNT: {
        KelapiTrdAccountRecord r;
        ok = KelapiGetTrdAccount((uint32_t)number, &r) == KELAPI_OK && r.account_number == (uint32_t)number;
        break;
      }
      case KELAPI_EVENT_NEWFIRM: {
        KelapiFirmRecordEx2 r;
        ok = KelapiGetFirmEx2(number, &r, sizeof r) == KELAPI_OK && r.number == number;
        break;
      }
      case KELAPI_EVENT_NEWTRANSACTION: {
        KelapiTransactionRecord r;
        ok = KelapiGetTransaction((uint32_t)number, &r) == KELAPI_OK && r.kind_number == (uint16_t)number;
        break;
      }
      case KELAPI_EVENT_NEWMONEYLIMIT: {
        KelapiMoneyLimitRecordEx r;
        ok = KelapiGetMoneyLimitEx(number, &r, sizeof r) == KELAPI_OK && r.number == number;
        break;
      }
      case KELAPI_EVENT_NEWDEPOLIMIT: {
        KelapiDepoLimitRecordEx r;
        ok = KelapiGetDepoLimitEx(number, &r, 120) == KELAPI_OK && r.number == number;
        break;
      }
      case KELAPI_EVENT_NEWFUTURESLIMIT: {
        KelapiFuturesLimitRecordEx r;
        ok = KelapiGetFuturesLimitEx(number, &r, sizeof r) == KELAPI_OK && r.number == number;
        break;
      }
      case KELAPI_EVENT_NEWFUTURESHOLDING: {
        KelapiFuturesHoldingRecordEx r;
        ok = KelapiGetFuturesHoldingEx(number, &r, sizeof r) == KELAPI_OK && r.number == number;
        break;
      }
      case KELAPI_EVENT_NEWTRANSACTIONSTOP:
      case KELAPI_EVENT_NEWCLASS: {
        KelapiClassRecord r;
        ok = KelapiGetClassEx3((uint32_t)number, &r, sizeof r) == KELAPI_OK && r.class_number == (uint32_t)number;
        break;
      }
      case KELAPI_EVENT_NEWSTOPORDER: {
        KelapiStopOrderRecord r;
        ok = KelapiGetStopOrderEx4((uint32_t)number, &r, sizeof r) == KELAPI_OK && r.row_number == (uint32_t)number;
        break;
      }
      case KELAPI_EVENT_NEWQUOTE: {
        KelapiQuoteRecord r;
        ok = KelapiGetQuoteEx((uint32_t)number, &r, sizeof r) == KELAPI_OK && r.record_number == (uint32_t)number;
        break;
      }
      case KELAPI_EVENT_NEWQUOTESPRICE: {
        uint16_t count = 0;
        KelapiQuotesPriceRecord* levels = NULL;
        ok = KelapiGetQuotesPriceEx((uint32_t)k.wparam, (uint32_t)k.lparam, &count, &levels) == KELAPI_OK;
        KelapiFree(levels);
        break;
      }
      case KELAPI_EVENT_NEWPRICE:
      case KELAPI_EVENT_NEWMINUTES: {
        KelapiClassRecord r;
        ok = KelapiGetClassEx3((uint32_t)k.wparam, &r, sizeof r) == KELAPI_OK && k.lparam >= 1 &&
             k.lparam <= r.security_count + 64u;
        break;
      }
      default:
        break; /* the server's result words, the futures limit's removal */
    }
    if (!ok) {
      snprintf(what, sizeof what, "event %u (wparam %lu, lparam %lu) does not read back as keldaapi.h names it",
               (unsigned)k.event, (unsigned long)k.wparam, (unsigned long)k.lparam);
      check(0, what);
    }
    if (k.event < kCodes) g_checked_kinds[k.event] = 1;
  }
  return to;
}

/* ---- Failures of the settings -------------------------------------------- */

/* The settings file read whole; copies of it with one line changed. */
static char g_settings[8192];

static int read_settings(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return 0;
  const size_t n = fread(g_settings, 1, sizeof g_settings - 1, f);
  fclose(f);
  g_settings[n] = '\0';
  return n > 0;
}

/* Writes the settings with the line that starts with `key` replaced by
 * `line` (removed when `line` is empty; added at the end when no line
 * starts so). */
static int write_variant(const char* path, const char* key, const char* line) {
  FILE* f = fopen(path, "wb");
  if (f == NULL) return 0;
  int replaced = 0;
  const char* p = g_settings;
  while (*p != '\0') {
    const char* end = strchr(p, '\n');
    const size_t length = end != NULL ? (size_t)(end - p) + 1 : strlen(p);
    if (strncmp(p, key, strlen(key)) == 0) {
      if (line[0] != '\0') fprintf(f, "%s\n", line);
      replaced = 1;
    } else {
      fwrite(p, 1, length, f);
    }
    p += length;
  }
  if (!replaced && line[0] != '\0') fprintf(f, "%s\n", line);
  return fclose(f) == 0;
}

struct SettingFailure {
  const char* what;
  const char* key;   /* the line changed */
  const char* line;  /* its new text ("" removes it) */
  int sign;          /* signing on */
  const char* start; /* the text's first words */
  const char* named; /* the setting the text names, with the file */
};

static void provoke_setting_failures(const char* folder, const char* user, const char* password) {
  /* The network stack keeps the providers, and the choice of the file it
   * was first started with, for the process (keldaapi.h, settings): the
   * case without a cipher provider comes first, so that no earlier file
   * chooses one for it. */
  static const struct SettingFailure cases[] = {
      {"no cipher provider", "CipherCryptoProvider=", "", 0, "User or server key not found",
       "(no CipherCryptoProvider in [CryptoProvidersSettings] of \""},
      {"no server address", "trade-server-ip-address=", "", 0, "INI-file \"",
       "Can't read trade server IP address"},
      {"an address that is not dotted", "trade-server-ip-address=", "trade-server-ip-address=localhost", 0,
       "INI-file \"", "Not valid trade server IP address set: \"localhost\""},
      {"no port", "port=", "port=", 0, "INI-file \"", "Can't read trade server port"},
      {"a provider section not listed", "CipherCryptoProvider=", "CipherCryptoProvider=Nowhere", 0,
       "Can't initialize crypto provider \"Nowhere\" because it not installed", ""},
      {"signing on, no signing provider", "SignCryptoProvider=", "", 1, "Crypto context usage mode '1' not supported",
       "(no SignCryptoProvider in [CryptoProvidersSettings] of \""},
  };
  char path[1024];
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const struct SettingFailure* c = &cases[i];
    snprintf(path, sizeof path, "%s/variant-%zu.ini", folder, i + 1);
    if (!write_variant(path, c->key, c->line)) {
      check(0, "a copy of the settings file");
      continue;
    }
    if (!check_result(KelapiInitializeEx3(0, folder, path, 0), "KelapiInitializeEx3 with a changed setting")) continue;
    if (c->sign) check_result(KelapiSetTransSignMode(1, path), "KelapiSetTransSignMode");
    char error[256] = "";
    const KelapiResult r = KelapiConnect(user, password, error);
    char code_text[256] = "";
    KelapiGetErrorDesc(code_text, r);
    const int ok = r == KELAPI_E_CONNECT_FAILED && code_text[0] != '\0' &&
                   strncmp(error, c->start, strlen(c->start)) == 0 && strstr(error, c->named) != NULL &&
                   (c->named[0] == '\0' || strstr(error, path) != NULL);
    if (!ok) {
      fprintf(stderr, "outside_robot: %s: 0x%08X \"%s\": \"%s\"\n", c->what, (unsigned)r, code_text, error);
      check(0, "a connect with a wrong setting fails with KELAPI_E_CONNECT_FAILED, the setting and the file named");
    } else {
      printf("outside_robot: %s: 0x%08X %s\n", c->what, (unsigned)r, error);
    }
    if (c->sign) KelapiSetTransSignMode(0, "");
    check_result(KelapiUninitialize(), "KelapiUninitialize after a failed connect");
  }
}

/* ---- Trading ------------------------------------------------------------- */

static int send_and_wait(uint32_t trans_id, const char* text) {
  const int replies = atomic_load(&g_replies);
  if (!check_result(KelapiDoTransactionEx(trans_id, "TQBR", KELAPI_TRANS_NEW_ORDER, text), "a new order")) return 0;
  if (!wait_count(&g_replies, replies + 1, "transaction reply")) return 0;
  check(atomic_load(&g_reply_trans_id) == trans_id && atomic_load(&g_reply_status) == 3 && g_reply_text[0] != '\0',
        "the reply names the transaction, its status 3 (accepted) and a text");
  return 1;
}

/* The newest active sell at `price`; 0 when none. */
static uint32_t resting_sell(double price, KelapiOrderRecord* order) {
  for (uint32_t row = (uint32_t)atomic_load(&g_count[KELAPI_EVENT_NEWORDER]) + 64; row >= 1; --row)
    if (KelapiGetOrderEx6(row, order, sizeof *order) == KELAPI_OK && (order->flags & 5u) == 5u &&
        fabs(order->price - price) < 1e-6)
      return row;
  return 0;
}

/* The newest order row of a buy at `price` that traded whole; 0 when none. */
static uint32_t filled_buy(double price, KelapiOrderRecord* order) {
  for (uint32_t row = (uint32_t)atomic_load(&g_count[KELAPI_EVENT_NEWORDER]) + 64; row >= 1; --row)
    if (KelapiGetOrderEx6(row, order, sizeof *order) == KELAPI_OK && (order->flags & 7u) == 0 &&
        order->balance == 0 && fabs(order->price - price) < 1e-6)
      return row;
  return 0;
}

/* A sell far above the market rests and is withdrawn; a buy above the best
 * offer trades: its order row shows it filled, and a trade row comes unless
 * the server repeats a trade the library holds (trade_event 0: the demo
 * server restarted with its day afresh numbers its trades as before). */
static void trade(const char* round, int trade_event) {
  char text[256];
  snprintf(text, sizeof text, "CLASSCODE=TQBR|SECCODE=SBER|ACCOUNT=ACC1|OPERATION=S|TYPE=L|PRICE=9000|QUANTITY=2");
  const int orders = atomic_load(&g_count[KELAPI_EVENT_NEWORDER]);
  if (!send_and_wait(11, text) || !wait_event(KELAPI_EVENT_NEWORDER, orders + 1, "new order row")) return;
  KelapiOrderRecord order;
  const uint32_t row = resting_sell(9000.0, &order);
  check(row != 0 && order.balance == 2 && order.quantity == 2, "the sell rests, active, two lots");
  if (row == 0) return;
  char number[32];
  snprintf(number, sizeof number, "%.0f", order.order_number);
  const int replies = atomic_load(&g_replies);
  if (check_result(KelapiDoTransactionKillOrder(12, "TQBR", number), "the withdrawal") &&
      wait_count(&g_replies, replies + 1, "reply to the withdrawal")) {
    check(atomic_load(&g_reply_trans_id) == 12, "the withdrawal's reply carries trans_id 12");
    for (int i = 0; i < 60 * 50 && (KelapiGetOrderEx6(row, &order, sizeof order) != KELAPI_OK || (order.flags & 2u) == 0);
         ++i)
      sleep_ms(20);
    check((order.flags & 2u) != 0, "the withdrawn order is cancelled");
  }

  const int trades = atomic_load(&g_count[KELAPI_EVENT_NEWTRADE]);
  const int orders_before_buy = atomic_load(&g_count[KELAPI_EVENT_NEWORDER]);
  /* A quantity of its own each round: after the demo server's restart the
   * buy takes the row number of the first round's buy, and a row that
   * comes again unchanged is not announced again. */
  const int lots = trade_event ? 1 : 3;
  snprintf(text, sizeof text, "CLASSCODE=TQBR|SECCODE=SBER|ACCOUNT=ACC1|OPERATION=B|TYPE=L|PRICE=9000|QUANTITY=%d",
           lots);
  if (!send_and_wait(13, text) || !wait_event(KELAPI_EVENT_NEWORDER, orders_before_buy + 1, "the buy's order row"))
    return;
  for (int i = 0; i < 60 * 50 && (filled_buy(9000.0, &order) == 0 || order.quantity != lots); ++i) sleep_ms(20);
  check(filled_buy(9000.0, &order) != 0 && order.quantity == lots, "the buy's order row shows it filled");
  if (trade_event && wait_event(KELAPI_EVENT_NEWTRADE, trades + 1, "trade")) {
    KelapiTradeRecord t;
    const uint32_t number = (uint32_t)atomic_load(&g_lparam[KELAPI_EVENT_NEWTRADE]);
    check(KelapiGetTradeEx7(number, &t, sizeof t) == KELAPI_OK && t.sell == 0 && t.quantity == 1 && t.price > 0.0,
          "the buy traded one lot");
  }
  printf("outside_robot: %s: an order rested and was withdrawn, a buy traded\n", round);
}

/* ---- Margin figures from the client's limits ----------------------------- */

enum { kLimits = 256 };
static MargoMoneyLimit g_money[kLimits];
static int g_money_n;
static MargoDepoLimit g_depo[kLimits];
static int g_depo_n;
static double g_price;

static int by_owner(const char* firm_a, const char* client_a, const char* firm_b, const char* client_b) {
  const int f = strncmp(firm_a, firm_b, 13);
  return f != 0 ? f : strncmp(client_a, client_b, 13);
}
static int money_order(const void* a, const void* b) {
  const MargoMoneyLimit *x = a, *y = b;
  return by_owner(x->firmId, x->clientCode, y->firmId, y->clientCode);
}
static int depo_order(const void* a, const void* b) {
  const MargoDepoLimit *x = a, *y = b;
  return by_owner(x->firmId, x->clientCode, y->firmId, y->clientCode);
}
static int32_t find_money(const char* firm, const char* client, const char* tag, const char* currency, int32_t* at) {
  (void)tag;
  (void)currency;
  int32_t i = 0;
  while (i < g_money_n && by_owner(g_money[i].firmId, g_money[i].clientCode, firm, client) < 0) ++i;
  *at = i;
  return i < g_money_n && by_owner(g_money[i].firmId, g_money[i].clientCode, firm, client) == 0 ? i : -1;
}
static const MargoMoneyLimit* get_money(int32_t i) { return i >= 0 && i < g_money_n ? &g_money[i] : NULL; }
static int32_t find_depo(const char* firm, const char* client, const char* security, const char* account, int32_t* at) {
  (void)security;
  (void)account;
  int32_t i = 0;
  while (i < g_depo_n && by_owner(g_depo[i].firmId, g_depo[i].clientCode, firm, client) < 0) ++i;
  *at = i;
  return i < g_depo_n && by_owner(g_depo[i].firmId, g_depo[i].clientCode, firm, client) == 0 ? i : -1;
}
static const MargoDepoLimit* get_depo(int32_t i) { return i >= 0 && i < g_depo_n ? &g_depo[i] : NULL; }
static int32_t param_index(const char* name) {
  (void)name;
  return 1;
}
static double param_value(int32_t class_id, int32_t security_id, int32_t index) {
  (void)class_id;
  (void)security_id;
  (void)index;
  return g_price;
}

static void margin(void) {
  KelapiClassRecord cls;
  static KelapiSecurityRecord securities[256];
  uint32_t class_number = 0;
  for (uint32_t n = 1; n <= 16 && class_number == 0; ++n)
    if (KelapiGetClassEx3(n, &cls, sizeof cls) == KELAPI_OK && strcmp(cls.code, "TQBR") == 0) class_number = n;
  if (class_number == 0 || cls.security_count > 256 ||
      !check_result(KelapiGetClassSecuritiesEx3(class_number, securities, sizeof securities[0]),
                    "KelapiGetClassSecuritiesEx3")) {
    check(0, "class TQBR and its securities");
    return;
  }
  /* The firm of the class is its record's code2: its rule file. */
  uint16_t request = 0;
  const int files = atomic_load(&g_count[KELAPI_EVENT_DLIFILE]);
  if (!check_result(KelapiBookDliFile(cls.code2, &request), "KelapiBookDliFile") ||
      !wait_event(KELAPI_EVENT_DLIFILE, files + 1, "rule file"))
    return;
  const uintptr_t word = atomic_load(&g_wparam[KELAPI_EVENT_DLIFILE]);
  check((word & 0xFFFF) == request && (word >> 16 & 1u) == 0, "KELAPI_EVENT_DLIFILE: the request number, not refused");
  char firm[13] = "", *name = NULL, *rules = NULL;
  if (!check_result(KelapiGetDliFile(request, firm, &name, &rules), "KelapiGetDliFile")) return;
  check(strcmp(firm, cls.code2) == 0, "the rule file is the class's firm's");

  check(MargoSetLimitCallbacks(find_money, get_money, find_depo, get_depo), "MargoSetLimitCallbacks");
  check(MargoSetParamCallbacks(param_index, param_value), "MargoSetParamCallbacks");
  check(MargoInitEx(2, MARGO_MONEY_LIMIT_SIZE_TYPE2, MARGO_DEPO_LIMIT_SIZE_TYPE2), "MargoInitEx");
  check(MargoSetDliniFile(firm, rules), "MargoSetDliniFile with the firm's rule file");
  KelapiFree(name);
  KelapiFree(rules);

  static MargoSecurity margo_securities[256];
  MargoClass margo_class;
  memset(&margo_class, 0, sizeof margo_class);
  margo_class.classId = (int32_t)class_number;
  margo_class.securityCount = (int32_t)cls.security_count;
  memcpy(margo_class.classCode, cls.code, sizeof margo_class.classCode);
  for (uint32_t i = 0; i < cls.security_count; ++i) {
    memset(&margo_securities[i], 0, sizeof margo_securities[i]);
    margo_securities[i].securityId = (int32_t)securities[i].security_number;
    margo_securities[i].lotSize = securities[i].trading_unit;
    memcpy(margo_securities[i].securityCode, securities[i].code, sizeof securities[i].code);
  }
  check(MargoAddClass(&margo_class, margo_securities), "MargoAddClass");
  uint16_t count = 0;
  KelapiQuotesPriceRecord* levels = NULL;
  if (KelapiGetQuotesPriceEx(class_number, 2, &count, &levels) == KELAPI_OK && count > 0)
    g_price = levels[count / 2].price;
  KelapiFree(levels);

  /* The limits, in the margin library's form (kelda_margin.h); a limit's
   * event comes again with each change, its latest values are read once. */
  static char seen_money[4096], seen_depo[4096];
  memset(seen_money, 0, sizeof seen_money);
  memset(seen_depo, 0, sizeof seen_depo);
  for (int i = 0; i < atomic_load(&g_kept_count) && i < kKept; ++i) {
    const int number = (int)g_kept[i].lparam;
    if (g_kept[i].event == KELAPI_EVENT_NEWMONEYLIMIT && g_money_n < kLimits && number > 0 && number < 4096 &&
        !seen_money[number]) {
      seen_money[number] = 1;
      KelapiMoneyLimitRecordEx r;
      if (KelapiGetMoneyLimitEx(number, &r, sizeof r) != KELAPI_OK) continue;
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
      m->leveragePercent = (int32_t)lround(r.leverage * 100);
    }
  }
  for (int i = 0; i < atomic_load(&g_kept_count) && i < kKept; ++i) {
    const int number = (int)g_kept[i].lparam;
    if (g_kept[i].event != KELAPI_EVENT_NEWDEPOLIMIT || g_depo_n >= kLimits || number <= 0 || number >= 4096 ||
        seen_depo[number])
      continue;
    seen_depo[number] = 1;
    KelapiDepoLimitRecordEx r;
    if (KelapiGetDepoLimitEx(number, &r, 120) != KELAPI_OK) continue;
    MargoDepoLimit* d = &g_depo[g_depo_n++];
    memset(d, 0, sizeof *d);
    memcpy(d->securityCode, r.security, sizeof d->securityCode);
    memcpy(d->tradeAccount, r.account, sizeof d->tradeAccount);
    memcpy(d->firmId, r.firm, sizeof d->firmId);
    memcpy(d->clientCode, r.client, sizeof d->clientCode);
    d->openingQuantity = (int32_t)lround(r.quantity1);
    d->quantity1 = (int32_t)lround(r.quantity2);
    d->currentQuantity = (int32_t)lround(r.quantity3);
    d->quantity2 = (int32_t)lround(r.quantity4);
    d->quantity3 = (int32_t)lround(r.quantity5);
    d->quantity4 = (int32_t)lround(r.quantity6);
    d->amountG = r.amount1 * 100;
    d->amountH = r.amount2 * 100;
  }
  qsort(g_money, (size_t)g_money_n, sizeof g_money[0], money_order);
  qsort(g_depo, (size_t)g_depo_n, sizeof g_depo[0], depo_order);
  check(g_money_n > 0 && g_depo_n > 0, "money and depository limits from the client library");
  if (g_money_n == 0) return;
  MargoMarginalRow row;
  memset(&row, 0, sizeof row);
  row.size = (int32_t)sizeof row;
  memcpy(row.firmId, g_money[0].firmId, sizeof row.firmId);
  memcpy(row.clientCode, g_money[0].clientCode, sizeof row.clientCode);
  MargoSetLastError(0);
  check(MargoInitMarginalRow(&row) && MargoCalcMarginalRow(&row) && MargoGetLastError() == MARGO_ERROR_SUCCESS,
        "the client's portfolio row is calculated");
  check(isfinite(row.freeMoney) && isfinite(row.buyingPower) && row.buyingPower > 0.0,
        "the row's figures are numbers, its buying power positive");
  printf("outside_robot: margin: firm %s client %s, free money %.2f, buying power %.2f\n", row.firmId, row.clientCode,
         row.freeMoney, row.buyingPower);
  MargoCleanup();
}

/* ---- The run --------------------------------------------------------- */

static int book(void) {
  int ok = check_result(KelapiBookClasses(), "KelapiBookClasses");
  ok = check_result(KelapiBookOrders(), "KelapiBookOrders") && ok;
  ok = check_result(KelapiBookTrades(), "KelapiBookTrades") && ok;
  ok = check_result(KelapiBookTransactions(), "KelapiBookTransactions") && ok;
  ok = check_result(KelapiBookLimits(), "KelapiBookLimits") && ok;
  ok = check_result(KelapiBookQuotesPriceEx(1, 2), "KelapiBookQuotesPriceEx") && ok;
  /* Tables a robot reads besides, each with the events of its rows. */
  ok = check_result(KelapiBookQuotes(), "KelapiBookQuotes") && ok;
  ok = check_result(KelapiBookStopOrders(), "KelapiBookStopOrders") && ok;
  ok = check_result(KelapiBookTrdAccounts(), "KelapiBookTrdAccounts") && ok;
  ok = check_result(KelapiBookFirms(), "KelapiBookFirms") && ok;
  ok = check_result(KelapiBookFutures(), "KelapiBookFutures") && ok;
  ok = check_result(KelapiBookAllTrades(0), "KelapiBookAllTrades") && ok;
  ok = check_result(KelapiBookPriceEx(1, 2), "KelapiBookPriceEx") && ok;
  ok = check_result(KelapiBookMinutesEx(1, 2), "KelapiBookMinutesEx") && ok;
  return ok;
}

int main(int argc, char** argv) {
  const int failures_only = argc == 6 && strcmp(argv[1], "--settings-failures") == 0;
  if (argc != 5 && !failures_only) {
    fprintf(stderr, "usage: outside_robot [--settings-failures] SETTINGS_FILE WORK_FOLDER USER PASSWORD\n");
    return 2;
  }
  argv += failures_only;
  const char *settings = argv[1], *folder = argv[2], *user = argv[3], *password = argv[4];
  setvbuf(stdout, NULL, _IOLBF, 0);
  check_result(KelapiSetEventCallback(on_event), "KelapiSetEventCallback");
  if (failures_only) {
    /* A process of its own: the network stack keeps the providers of the
     * first settings file it was started with for the process. */
    if (!read_settings(settings)) {
      fprintf(stderr, "outside_robot: cannot read %s\n", settings);
      return 2;
    }
    provoke_setting_failures(folder, user, password);
    if (g_failures != 0) {
      fprintf(stderr, "outside_robot: %d step(s) failed\n", g_failures);
      return 1;
    }
    printf("outside_robot: every wrong setting was named with its file\n");
    return 0;
  }

  if (!check_result(KelapiInitializeEx3(0, folder, settings, 0), "KelapiInitializeEx3")) return 1;
  char error[256] = "";
  if (!check_result(KelapiConnect(user, password, error), "KelapiConnect")) {
    fprintf(stderr, "outside_robot: %s\n", error);
    return 1;
  }
  int checked = 0;
  if (wait_event(KELAPI_EVENT_START, 1, "start event") && book()) {
    wait_event(KELAPI_EVENT_NEWTRANSACTION, 1, "the transaction kinds");
    wait_event(KELAPI_EVENT_NEWQUOTESPRICE, 1, "order book");
    trade("first link", 1);
    wait_event(KELAPI_EVENT_NEWDEPOLIMIT, 1, "depository limit");
    margin();
    /* A limit change by request: its reply names the request. */
    if (g_money_n > 0) {
      const int replies = atomic_load(&g_count[KELAPI_EVENT_LIMITREPLY]);
      char currency[5], tag[5], client[13], firm[13];
      memcpy(currency, g_money[0].currency, sizeof currency);
      memcpy(tag, g_money[0].boardTag, sizeof tag);
      memcpy(client, g_money[0].clientCode, sizeof client);
      memcpy(firm, g_money[0].firmId, sizeof firm);
      if (check_result(KelapiSetMoneyLimitR(21, currency, tag, client, firm, 1000000.0, 1000000.0),
                       "KelapiSetMoneyLimitR") &&
          wait_event(KELAPI_EVENT_LIMITREPLY, replies + 1, "limit reply"))
        check(atomic_load(&g_wparam[KELAPI_EVENT_LIMITREPLY]) == 21, "the limit reply carries request id 21");
    }
  }
  checked = check_kept(checked);

  /* The server goes away and comes back on the same address: the library
   * reports the lost link; the robot connects again until the server
   * answers, waits for the start event and books its tables again. */
  const int starts = atomic_load(&g_count[KELAPI_EVENT_START]);
  printf("outside_robot: waiting for the server's restart\n");
  if (wait_count(&g_lost_links, 1, "lost link (KELAPI_EVENT_NEWSTATUS 1)")) {
    printf("outside_robot: the link was lost: %s\n", g_lost_reason);
    /* As the guide says: the rows stay readable, a transaction is refused. */
    KelapiOrderRecord kept;
    check(KelapiGetOrderEx6(1, &kept, sizeof kept) == KELAPI_OK && kept.row_number == 1,
          "an order row read before the link was lost stays readable");
    check(KelapiDoTransactionEx(14, "TQBR", KELAPI_TRANS_NEW_ORDER,
                                "CLASSCODE=TQBR|SECCODE=SBER|ACCOUNT=ACC1|OPERATION=S|TYPE=L|PRICE=9000|QUANTITY=1") ==
              KELAPI_E_NOT_CONNECTED,
          "a transaction while the link is down answers KELAPI_E_NOT_CONNECTED");
    KelapiResult r = KELAPI_E_CONNECT_FAILED;
    int attempts = 0;
    for (; attempts < 120 && r != KELAPI_OK; ++attempts) {
      r = KelapiConnect(user, password, error);
      if (r != KELAPI_OK) {
        check(r == KELAPI_E_CONNECT_FAILED && error[0] != '\0', "a connect while the server is away fails with a text");
        if (attempts == 0) printf("outside_robot: a connect while the server is away: 0x%08X %s\n", (unsigned)r, error);
        sleep_ms(250);
      }
    }
    if (check_result(r, "KelapiConnect after the server's restart") &&
        wait_event(KELAPI_EVENT_START, starts + 1, "start event after the restart")) {
      check(attempts > 1, "the first connect, while the server was away, failed");
      printf("outside_robot: connected again after %d attempt(s)\n", attempts);
      if (book()) {
        wait_event(KELAPI_EVENT_NEWQUOTESPRICE, 2, "order book after the restart");
        trade("after the restart", 0);
      }
    }
  }
  check_kept(checked);
  check(atomic_load(&g_callback_failures) == 0, g_callback_failure);
  if (atomic_load(&g_unknown_event) != 0) {
    fprintf(stderr, "outside_robot: event %d is not one this robot reads\n", atomic_load(&g_unknown_event));
    check(0, "every event raised is one keldaapi.h describes and the robot checks");
  }
  printf("outside_robot: event kinds raised and checked:");
  for (int e = 1; e < kCodes; ++e)
    if (atomic_load(&g_count[e]) > 0) printf(" %d", e);
  printf("\n");

  check_result(KelapiDisconnect(), "KelapiDisconnect");
  check_result(KelapiUninitialize(), "KelapiUninitialize");
  if (g_failures != 0) {
    fprintf(stderr, "outside_robot: %d step(s) failed\n", g_failures);
    return 1;
  }
  printf("outside_robot: every step passed\n");
  return 0;
}
