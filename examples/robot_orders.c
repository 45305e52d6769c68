/* A trading robot over the client library (KeldaApi): it connects to the
 * trading server its settings file names, books the orders, places a limit
 * order far from the market, reads the server's reply and the order's row,
 * withdraws the order, and shows how a refused transaction says why.
 *
 *   robot_orders SETTINGS_FILE WORK_FOLDER USER PASSWORD [CLASS SECURITY ACCOUNT]
 *
 * (the demo server's market: class TQBR, security SBER, account L01-00000F00, the
 * demo firm's trading account for shares: KelapiBookTrdAccounts lists it).
 * Build: see CMakeLists.txt beside this file, or
 *   cc robot_orders.c $(pkg-config --cflags --libs keldaapi) -o robot_orders
 * Exit status 0 when every step worked. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <keldaapi/keldaapi.h>

/* The callback runs on the library's threads with its lock held: it copies
 * what it needs (records passed with an event live only during the call)
 * and never waits for the main thread. */
enum { kEvents = 64 };
static atomic_int g_count[kEvents];
static atomic_uintptr_t g_lparam[kEvents];

static atomic_uint g_reply_trans_id;   /* KELAPI_EVENT_TRANSREPLY, default flags */
static atomic_int g_reply_status;
static char g_reply_text[257];
static atomic_int g_replies;

static int on_event(uint32_t event, uintptr_t wparam, uintptr_t lparam) {
  if (event == KELAPI_EVENT_TRANSREPLY) {
    /* wparam: the caller's trans_id above bit 16, the status in the low 16
     * bits; lparam: the reply's text. */
    atomic_store(&g_reply_trans_id, (unsigned)(wparam >> 16));
    atomic_store(&g_reply_status, (int)(wparam & 0xFFFF));
    snprintf(g_reply_text, sizeof g_reply_text, "%s", (const char*)lparam);
    atomic_fetch_add(&g_replies, 1);
  }
  if (event < kEvents) {
    atomic_store(&g_lparam[event], lparam);
    atomic_fetch_add(&g_count[event], 1);
  }
  return 0;
}

/* Waits up to 30 seconds for the event's count to reach at_least. */
static int wait_event(uint32_t event, int at_least) {
  const struct timespec tick = {0, 20 * 1000 * 1000};
  for (int i = 0; i < 30 * 50; ++i) {
    if (atomic_load(&g_count[event]) >= at_least) return 1;
    nanosleep(&tick, NULL);
  }
  fprintf(stderr, "robot_orders: event %u did not come within 30 s\n", (unsigned)event);
  return 0;
}

static int wait_replies(int at_least) {
  const struct timespec tick = {0, 20 * 1000 * 1000};
  for (int i = 0; i < 30 * 50; ++i) {
    if (atomic_load(&g_replies) >= at_least) return 1;
    nanosleep(&tick, NULL);
  }
  fprintf(stderr, "robot_orders: no transaction reply within 30 s\n");
  return 0;
}

/* A failed call: its code, the code's text, and for a transaction the
 * description of the last one tried, whose result text names the argument
 * refused. */
static int failed(const char* what, KelapiResult r) {
  char text[256] = "";
  KelapiGetErrorDesc(text, r);
  fprintf(stderr, "robot_orders: %s: 0x%08X %s\n", what, (unsigned)r, text);
  return 1;
}

static void show_last_transaction(void) {
  KelapiLastTransDescEx* last = malloc(sizeof *last);
  if (last != NULL && KelapiGetLastTransDescEx(last, sizeof *last) == KELAPI_OK)
    printf("robot_orders: last transaction: result 0x%08X, \"%s\"\n", (unsigned)last->result, last->result_text);
  free(last);
}

int main(int argc, char** argv) {
  if (argc != 5 && argc != 8) {
    fprintf(stderr, "usage: robot_orders SETTINGS_FILE WORK_FOLDER USER PASSWORD [CLASS SECURITY ACCOUNT]\n");
    return 2;
  }
  const char* settings = argv[1];
  const char* folder = argv[2];
  const char* class_code = argc == 8 ? argv[5] : "TQBR";
  const char* security = argc == 8 ? argv[6] : "SBER";
  const char* account = argc == 8 ? argv[7] : "L01-00000F00";

  KelapiSetEventCallback(on_event);
  KelapiResult r = KelapiInitializeEx3(0, folder, settings, 0);
  if (r != KELAPI_OK) return failed("KelapiInitializeEx3", r);
  char error[256] = "";
  r = KelapiConnect(argv[3], argv[4], error);
  if (r != KELAPI_OK) {
    /* The text says which setting is missing or wrong (the address or port
     * of [connect], the provider of [CryptoProvidersSettings], a plug-in's
     * Module path) and in which file. */
    fprintf(stderr, "robot_orders: cannot connect: %s\n", error);
    KelapiUninitialize();
    return failed("KelapiConnect", r);
  }
  int status = 1;
  if (!wait_event(KELAPI_EVENT_START, 1)) goto done;
  if ((r = KelapiBookOrders()) != KELAPI_OK || (r = KelapiBookTransactions()) != KELAPI_OK) {
    failed("booking", r);
    goto done;
  }

  /* A sell far above the market rests in the order book. */
  char text[256];
  snprintf(text, sizeof text, "CLASSCODE=%s|SECCODE=%s|ACCOUNT=%s|OPERATION=S|TYPE=L|PRICE=9000|QUANTITY=2",
           class_code, security, account);
  const int orders = atomic_load(&g_count[KELAPI_EVENT_NEWORDER]);
  if ((r = KelapiDoTransactionEx(7, class_code, KELAPI_TRANS_NEW_ORDER, text)) != KELAPI_OK) {
    failed("new order", r);
    show_last_transaction();
    goto done;
  }
  if (!wait_replies(1) || !wait_event(KELAPI_EVENT_NEWORDER, orders + 1)) goto done;
  printf("robot_orders: reply to transaction %u: status %d, \"%s\"\n", atomic_load(&g_reply_trans_id),
         atomic_load(&g_reply_status), g_reply_text);
  KelapiOrderRecord order;
  const uint32_t row = (uint32_t)atomic_load(&g_lparam[KELAPI_EVENT_NEWORDER]);
  if ((r = KelapiGetOrderEx6(row, &order, sizeof order)) != KELAPI_OK) {
    failed("KelapiGetOrderEx6", r);
    goto done;
  }
  printf("robot_orders: order %.0f: %d at %.2f, %s\n", order.order_number, order.quantity, order.price,
         (order.flags & 1u) != 0 ? "active" : "not active");

  /* Withdrawn by its number. */
  char number[32];
  snprintf(number, sizeof number, "%.0f", order.order_number);
  if ((r = KelapiDoTransactionKillOrder(8, class_code, number)) != KELAPI_OK) {
    failed("withdrawal", r);
    show_last_transaction();
    goto done;
  }
  if (!wait_replies(2) || !wait_event(KELAPI_EVENT_NEWORDER, orders + 2)) goto done;
  KelapiGetOrderEx6(row, &order, sizeof order);
  printf("robot_orders: reply to transaction %u: status %d; the order is %s\n", atomic_load(&g_reply_trans_id),
         atomic_load(&g_reply_status), (order.flags & 2u) != 0 ? "withdrawn" : "still there");

  /* A refusal names the argument it refused. */
  r = KelapiDoTransactionNewOrder(9, class_code, "NOSUCH", account, "1", "1", "", 0x2);
  failed("an order for an unknown security (refused on purpose)", r);
  show_last_transaction();
  status = (order.flags & 2u) != 0 ? 0 : 1;

done:
  KelapiDisconnect();
  KelapiUninitialize();
  return status;
}
