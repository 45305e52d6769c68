// The trades, orders and stop-orders windows.
#include "terminal/trade_windows.h"

#include <cstdio>

#include "terminal/data_feed_manager.h"
#include "terminal/table_cells.h"
#include "terminal/tables.h"
#include "terminal/text_log.h"
#include "ui/services.h"

namespace kelda::terminal {
namespace {

// The column codes of the three kinds. They are the codes the window-table
// file keeps, so their values never change.
// Trades.
namespace trade_column {
// Each name after number takes the previous value plus one (number 1, time 2 … comment 9), so a
// new code must be appended at the end; inserting one in the middle would renumber every later
// code. The order shown on screen comes from the constructor's column list, not from these values.
enum : int32_t { number = 1, time, security, operation, price, quantity, value, account, comment };
}  // namespace trade_column

// Orders.
namespace order_column {
// Same rule: number 1 through state 11; balance sits between quantity and value, so all orders
// codes from balance on differ from the trades codes with the same names.
enum : int32_t { number = 1, time, security, operation, price, quantity, balance, value, account, comment, state };
}  // namespace order_column

// Stop orders.
namespace stop_column {
// Stop-order codes run from number 1 to expiry 19; the constructor shows them in another order
// (kind third, expiry last), which is why the switch in cell_text matches by code rather than by
// position.
enum : int32_t { number = 1, time, security, operation, stop_price, price, quantity, account, comment, placed_order,
    state, balance, filled, linked_order, linked_price, offset, spread, kind, expiry };
}  // namespace stop_column

// Row colours in the Windows COLORREF 0x00BBGGRR layout: active rows red, cancelled black, all
// other rows (filled) blue.
constexpr COLORREF kActiveColor = 0x0000FF;
constexpr COLORREF kCancelledColor = 0x000000;
constexpr COLORREF kFilledColor = 0xFF0000;
// kActive, kCancelled and kSell are tested on a record's flags; kPercentOffset, kPercentSpread and
// kNoExpiry are tested on a stop order's options.
constexpr uint32_t kActive = 0x1;
constexpr uint32_t kCancelled = 0x2;
constexpr uint32_t kSell = 0x4;
constexpr uint32_t kPercentOffset = 0x8;
constexpr uint32_t kPercentSpread = 0x10;
constexpr uint32_t kNoExpiry = 0x20;

// A Russian literal as 8-bit text, converted once.
#define KELDA_TEXT(name, utf8)                  \
  const std::string& name() {                   \
    static const std::string text = cp1251(utf8); \
    return text;                                \
  }
// Each macro use defines a function holding a function-local static, so the conversion runs on the
// first call only and the returned reference stays valid for the rest of the program.
KELDA_TEXT(sell_text, "Продажа")
KELDA_TEXT(buy_text, "Покупка")
KELDA_TEXT(active_text, "Активна")
KELDA_TEXT(cancelled_text, "Снята")
KELDA_TEXT(filled_text, "Исполнена")
KELDA_TEXT(till_cancelled_text, "До отмены")
#undef KELDA_TEXT

const std::string& direction(bool sell) { return sell ? sell_text() : buy_text(); }

// Active wins over cancelled, and a record with neither bit reads as filled: flags
// kActive|kCancelled gives active_text(), flags 0 gives filled_text(). row_color uses the same
// precedence.
const std::string& state_text(uint32_t flags) {
  return (flags & kActive) != 0 ? active_text() : (flags & kCancelled) != 0 ? cancelled_text() : filled_text();
}

// Holds the class and security a record refers to; it tests true only when both were found.
struct Instrument {
  const ClassRecord* cls = nullptr;
  const SecurityRecord* sec = nullptr;
  explicit operator bool() const { return cls != nullptr && sec != nullptr; }
};

// With no data manager both pointers stay null; a known class without the security leaves sec
// null; either way the result tests false.
Instrument instrument(uint32_t class_number, uint32_t security_number) {
  Instrument i;
  if (DataFeedManager* m = manager()) {
    i.cls = m->tables().find_class(class_number);
    i.sec = i.cls != nullptr ? i.cls->find_security(security_number) : nullptr;
  }
  return i;
}

// Maps the stop-order kind number to a fixed English label; these texts are not run through
// cp1251, and any number not listed (4, 5, 9 …) reads "Unknown".
const char* stop_kind_text(int32_t kind) {
  switch (kind) {
    case 1: return "Limit";
    case 2: return "OtherSec";
    case 3: return "WithOrder";
    case 6: return "TakeProfit";
    case 7: return "Limit on Order";
    case 8: return "TakeProfit on Order";
    default: return "Unknown";
  }
}

// What trades and orders hand the order window: instrument, account, client,
// price, quantity and direction.
bool plain_prefill(uint32_t class_number, uint32_t security_number, std::string_view account,
                   std::string_view client, double price, int64_t quantity, bool buy, OrderPrefill& out) {
  // An unknown class or security returns false before any setter runs, so out is left exactly as
  // the caller passed it.
  const Instrument in = instrument(class_number, security_number);
  if (!in) return false;
  out.set_class(in.cls->code());
  out.set_security(field_text(in.sec->record.code));
  out.set_account(account);
  out.set_client(client);
  // The price is written with the security's own number of decimals, the same count the price
  // column uses.
  out.set_price(price, price_decimals(*in.sec));
  out.set_quantity(quantity);
  out.set_direction(buy);
  // Replaces the flags rather than adding to them; StopOrdersWnd::prefill_of later overwrites this
  // value again and then ORs in its own bits.
  out.flags = 0xEF;
  return true;
}

}  // namespace

// ---- trades ----

TradesWnd::TradesWnd()
    : TableWnd(kind::trades,
               {column(trade_column::number, false, "N Сделки"), column(trade_column::time, false, "Время"),
                column(trade_column::security, false, "Бумага"), column(trade_column::operation, false, "Операция"),
                column(trade_column::price, true, "Цена"), column(trade_column::quantity, true, "Кол-во"),
                column(trade_column::value, true, "Объем"), column(trade_column::account, false, "Счет"),
                column(trade_column::comment, false, "Комментарий")}) {}

// Trades whose class or security is not in the tables get no row. The row keeps the record's
// address as its LPARAM, and cell_text dereferences it later, so the record must outlive the row.
void TradesWnd::on_trade(const KelapiTradeRecord& trade) {
  if (!instrument(trade.class_number, trade.security_number)) return;
  append_row(reinterpret_cast<LPARAM>(&trade));
}

// The instrument is looked up again for every cell, so a class or security missing at paint time
// leaves every column of that row empty instead of dereferencing null.
std::string TradesWnd::cell_text(LPARAM record, int code) const {
  const auto& t = *reinterpret_cast<const KelapiTradeRecord*>(record);
  const Instrument in = instrument(t.class_number, t.security_number);
  if (!in) return {};
  switch (code) {
    case trade_column::number: return cell_number(t.trade_number);
    case trade_column::time: return cell_time(t.time);
    case trade_column::security: return cell_security(*in.cls, *in.sec);
    case trade_column::operation: return direction(t.sell != 0);
    case trade_column::price: return cell_real(t.price, price_decimals(*in.sec));
    case trade_column::quantity: return cell_integer(t.quantity);
    // The value column always shows two decimals, unlike price, which follows the security.
    case trade_column::value: return cell_real(t.value, 2);
    case trade_column::account: return std::string(field_text(t.account));
    case trade_column::comment: return std::string(field_text(t.comment));
    default: return {};
  }
}

// Walks the trade table in its stored order and hands each trade to on_trade, which appends one
// row per call without checking for an existing row.
void TradesWnd::refill() {
  if (DataFeedManager* m = manager()) {
    for (const auto& t : m->tables().trades) on_trade(*t);
  }
}

// Opens the order window with the trade's instrument, price, quantity and direction: sell == 0
// becomes buy = true. The trade's comment is passed in the client-code slot.
void TradesWnd::on_double_tap() {
  const LPARAM record = selected_record();
  if (record == 0) return;
  const auto& t = *reinterpret_cast<const KelapiTradeRecord*>(record);
  OrderPrefill p;
  if (plain_prefill(t.class_number, t.security_number, field_text(t.account), field_text(t.comment), t.price,
                    t.quantity, t.sell == 0, p)) {
    open_order_window(p);
  }
}

// ---- orders and stop orders ----

void OrderRowsWnd::add_or_update(LPARAM record) {
  // Rows are matched by key.id through row_of_: a known id rewrites that row's cells in place, an
  // unknown one appends a row and records its index. For example, a second record with row_number
  // 7 replaces row 7's text instead of adding a row.
  const RowKey key = key_of(record);
  if (!instrument(key.class_number, key.security_number)) return;
  const auto it = row_of_.find(key.id);
  const bool existed = it != row_of_.end();
  int row = -1;
  if (existed) {
    row = it->second;
    set_row_cells(row, record);
  } else {
    row = append_row(record);
    // A failed append records nothing, so the next record with this id tries to append again.
    if (row < 0) return;
    row_of_.emplace(key.id, row);
  }
  // Every add or update scrolls the list to the touched row.
  list().ensure_visible(row);
  // Beeps only when an existing row changes to a record that is neither active nor cancelled (the
  // filled state), and only when beeps() allows; a newly appended row never beeps.
  if (beeps() && existed && (key.flags & (kActive | kCancelled)) == 0) ui::message_beep(ui::mb::icon_exclamation);
}

// The index map is emptied together with the list so no stale index can point at a row appended
// later.
void OrderRowsWnd::clear_rows() {
  row_of_.clear();
  TableWnd::clear_rows();
}

COLORREF OrderRowsWnd::row_color(LPARAM record) const {
  if (record == 0) return ui::kDefaultColor;
  const uint32_t flags = key_of(record).flags;
  return (flags & kActive) != 0 ? kActiveColor : (flags & kCancelled) != 0 ? kCancelledColor : kFilledColor;
}

// The kill entry is always added but is greyed unless there is a manager that is connected and
// started, a row is selected, and that row's record is active.
void OrderRowsWnd::add_menu_entries(ui::Hmenu menu) {
  const DataFeedManager* m = manager();
  const LPARAM record = selected_record();
  const bool can_kill =
      m != nullptr && m->connected() && m->started() && record != 0 && (key_of(record).flags & kActive) != 0;
  ui::append_menu(menu, ui::mf::string | (can_kill ? 0 : ui::mf::grayed), kKillOrderCommand,
                  to_wide(cp1251(kill_entry())));
}

void OrderRowsWnd::on_menu_command(UINT command) {
  if (command != kKillOrderCommand) return;
  const LPARAM record = selected_record();
  DataFeedManager* m = manager();
  if (record == 0 || m == nullptr) return;
  const RowKey key = key_of(record);
  const ClassRecord* cls = m->tables().find_class(key.class_number);
  if (cls == nullptr) return;
  // Codes, not the records: the question runs the message loop, in which the
  // tables may be cleared (a reconnect).
  const std::string class_code = cls->code();
  // The same number text is shown in the question and passed to kill, so the order the user
  // confirms is the one named in the call.
  const std::string number = cell_number(key.number);
  char question[256];
  // The kill prompt is used as the format with the number as its only argument; snprintf cuts the
  // result at 255 characters plus the terminator.
  std::snprintf(question, sizeof question, cp1251(kill_prompt()).c_str(), number.c_str());
  // A window closed while the question was open (an exit signal) cancels
  // nothing.
  if (ui::message_box(hwnd(), to_wide(question), u"Подтверждение", ui::mb::yes_no | ui::mb::icon_question) !=
          ui::id::yes ||
      !hwnd()) {
    return;
  }
  // A zero result means the call was accepted and nothing is shown; any other result is described
  // by the client library.
  const KelapiResult result = kill(class_code.c_str(), number.c_str());
  if (result == 0) return;
  char error[1024] = {};
  m->client().get_error_desc(error, result);
  // Forces a terminator in case the description fills the whole buffer.
  error[sizeof error - 1] = '\0';
  ui::message_box(hwnd(), to_wide(error), u"Ошибка", ui::mb::ok | ui::mb::icon_error);
}

// Nothing opens without a selection or when the subclass cannot build a prefill (unknown
// instrument).
void OrderRowsWnd::on_double_tap() {
  const LPARAM record = selected_record();
  OrderPrefill p;
  if (record != 0 && prefill_of(record, p)) open_order_window(p);
}

OrdersWnd::OrdersWnd()
    : OrderRowsWnd(kind::orders,
                   {column(order_column::number, false, "N Заявки"), column(order_column::time, false, "Время"),
                    column(order_column::security, false, "Бумага"), column(order_column::operation, false, "Операция"),
                    column(order_column::price, true, "Цена"), column(order_column::quantity, true, "Кол-во"),
                    column(order_column::balance, true, "Остаток"), column(order_column::value, true, "Объем"),
                    column(order_column::account, false, "Счет"), column(order_column::comment, false, "Комментарий"),
                    column(order_column::state, false, "Состояние")}) {}

// The row identity is the record's row_number; order_number is the number shown and used for
// killing.
OrderRowsWnd::RowKey OrdersWnd::key_of(LPARAM record) const {
  const auto& o = *reinterpret_cast<const KelapiOrderRecord*>(record);
  return {o.row_number, o.flags, o.class_number, o.security_number, o.order_number};
}

std::string OrdersWnd::cell_text(LPARAM record, int code) const {
  const auto& o = *reinterpret_cast<const KelapiOrderRecord*>(record);
  const Instrument in = instrument(o.class_number, o.security_number);
  if (!in) return {};
  switch (code) {
    case order_column::number: return cell_number(o.order_number);
    case order_column::time: return cell_time(o.time);
    case order_column::security: return cell_security(*in.cls, *in.sec);
    case order_column::operation: return direction((o.flags & kSell) != 0);
    case order_column::price: return cell_real(o.price, price_decimals(*in.sec));
    case order_column::quantity: return cell_integer(o.quantity);
    case order_column::balance: return cell_integer(o.balance);
    case order_column::value: return cell_real(o.value, 2);
    case order_column::account: return std::string(field_text(o.account));
    case order_column::comment: return std::string(field_text(o.comment));
    case order_column::state: return state_text(o.flags);
    default: return {};
  }
}

// refill_from_start runs before the orders are replayed; each order then goes through on_order.
void OrdersWnd::refill() {
  refill_from_start();
  if (DataFeedManager* m = manager()) {
    for (const auto& o : m->tables().orders) on_order(*o);
  }
}

// With no manager this reports KELAPI_OK, so on_menu_command shows no error box.
KelapiResult OrdersWnd::kill(const char* class_code, const char* number) const {
  DataFeedManager* m = manager();
  return m != nullptr ? m->client().kill_order(class_code, number) : KELAPI_OK;
}

// Direction comes from the kSell flag bit: clear means buy.
bool OrdersWnd::prefill_of(LPARAM record, OrderPrefill& out) const {
  const auto& o = *reinterpret_cast<const KelapiOrderRecord*>(record);
  return plain_prefill(o.class_number, o.security_number, field_text(o.account), field_text(o.comment), o.price,
                       o.quantity, (o.flags & kSell) == 0, out);
}

StopOrdersWnd::StopOrdersWnd()
    : OrderRowsWnd(
          kind::stop_orders,
          {column(stop_column::number, false, "N Стоп-заявки"), column(stop_column::time, false, "Время"),
           column(stop_column::kind, false, "Тип"), column(stop_column::security, false, "Бумага"),
           column(stop_column::operation, false, "Операция"), column(stop_column::stop_price, true, "Цена усл."),
           column(stop_column::price, true, "Цена"), column(stop_column::quantity, true, "Кол-во"),
           column(stop_column::balance, true, "Остаток"), column(stop_column::filled, true, "Исполн. кол-во"),
           column(stop_column::account, false, "Счет"), column(stop_column::comment, false, "Комментарий"),
           column(stop_column::placed_order, false, "N Заявки"),
           column(stop_column::linked_price, true, "Цена связ. заявки"),
           column(stop_column::linked_order, false, "N Связ. заявки"), column(stop_column::offset, true, "Отступ"),
           column(stop_column::spread, true, "Спрэд"), column(stop_column::state, false, "Состояние"),
           column(stop_column::expiry, false, "Срок")}) {}

// Stop orders are matched by row_number too, while stop_order_number is what is shown and killed.
OrderRowsWnd::RowKey StopOrdersWnd::key_of(LPARAM record) const {
  const auto& s = *reinterpret_cast<const KelapiStopOrderRecord*>(record);
  return {s.row_number, s.flags, s.class_number, s.security_number, s.stop_order_number};
}

std::string StopOrdersWnd::cell_text(LPARAM record, int code) const {
  const auto& s = *reinterpret_cast<const KelapiStopOrderRecord*>(record);
  const Instrument in = instrument(s.class_number, s.security_number);
  if (!in) return {};
  // Computed once so that every price-like column of the row uses the security's decimals.
  const int decimals = price_decimals(*in.sec);
  switch (code) {
    case stop_column::number: return cell_number(s.stop_order_number);
    case stop_column::time: return cell_time(s.time);
    case stop_column::security: return cell_security(*in.cls, *in.sec);
    case stop_column::operation: return direction((s.flags & kSell) != 0);
    case stop_column::stop_price: return cell_real(s.stop_price, decimals);
    case stop_column::price: return cell_real(s.price, decimals);
    case stop_column::quantity: return cell_integer(s.quantity);
    case stop_column::account: return std::string(field_text(s.account));
    case stop_column::comment: return std::string(field_text(s.comment));
    case stop_column::placed_order: return cell_number(s.placed_order);
    case stop_column::state: return state_text(s.flags);
    case stop_column::balance: return cell_integer(s.balance);
    case stop_column::filled: return cell_integer(s.filled);
    // The linked order number and price are shown only for kind 3 and are blank for every other
    // kind.
    case stop_column::linked_order: return s.kind == 3 ? cell_number(s.linked_order) : std::string();
    case stop_column::linked_price: return s.kind == 3 ? cell_real(s.linked_price, decimals) : std::string();
    case stop_column::offset:
      // Offset and spread are shown only for kind 6; each gets a trailing "%" when its own option
      // bit is set, so one can be a percentage while the other is not.
      return s.kind == 6 ? cell_real(s.offset, decimals) + ((s.options & kPercentOffset) != 0 ? "%" : "")
                         : std::string();
    case stop_column::spread:
      return s.kind == 6 ? cell_real(s.spread, decimals) + ((s.options & kPercentSpread) != 0 ? "%" : "")
                         : std::string();
    case stop_column::kind: return stop_kind_text(s.kind);
    // An expiry date of 0 reads as till_cancelled_text(); prefill_of decides expiry from the
    // kNoExpiry option instead.
    case stop_column::expiry: return s.expiry_date != 0 ? cell_date(s.expiry_date) : till_cancelled_text();
    default: return {};
  }
}

void StopOrdersWnd::refill() {
  refill_from_start();
  if (DataFeedManager* m = manager()) {
    for (const auto& s : m->tables().stop_orders) on_stop_order(*s);
  }
}

// Starts from the plain prefill (instrument, account, comment as client, price, quantity,
// direction) and adds the stop price and the parts of the kind.
bool StopOrdersWnd::prefill_of(LPARAM record, OrderPrefill& out) const {
  const auto& s = *reinterpret_cast<const KelapiStopOrderRecord*>(record);
  if (!plain_prefill(s.class_number, s.security_number, field_text(s.account), field_text(s.comment), s.price,
                     s.quantity, (s.flags & kSell) == 0, out)) {
    return false;
  }
  // plain_prefill has already succeeded, so the instrument is found again here and sec is not
  // null.
  const int decimals = price_decimals(*instrument(s.class_number, s.security_number).sec);
  out.set_stop_price(s.stop_price, decimals);
  // Overwrites plain_prefill's flags before the kind and expiry bits are ORed in.
  out.flags = 0xFF;
  // Kind 3 carries the linked price, kind 6 the offset and spread; other kinds add neither,
  // matching the columns that cell_text fills.
  if (s.kind == 3) {
    out.flags |= prefill::linked;
    format_prefill_number(out.linked_price, sizeof out.linked_price, s.linked_price, decimals);
  } else if (s.kind == 6) {
    out.flags |= prefill::take_profit;
    format_prefill_number(out.offset, sizeof out.offset, s.offset, decimals);
    format_prefill_number(out.spread, sizeof out.spread, s.spread, decimals);
  }
  // The expiry date is passed on only when kNoExpiry is clear in the options.
  if ((s.options & kNoExpiry) == 0) {
    out.flags |= prefill::expiry;
    out.expiry_date = s.expiry_date;
  }
  return true;
}

// Same contract as OrdersWnd::kill, but the stop order is cancelled through kill_stop_order.
KelapiResult StopOrdersWnd::kill(const char* class_code, const char* number) const {
  DataFeedManager* m = manager();
  return m != nullptr ? m->client().kill_stop_order(class_code, number) : KELAPI_OK;
}

}  // namespace kelda::terminal
