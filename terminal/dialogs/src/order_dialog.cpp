// The order-entry dialog: its lists, direction, enabling, prefill, stepping,
// keypad and the "Макс" figure. Sending lives in order_send.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "terminal/data_feed_manager.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/text_log.h"
#include "terminal_dialogs/order_entry.h"
#include "ui/canvas.h"
#include "ui/controls.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace kelda::terminal {
namespace {

// Backgrounds for the chosen direction's button: green for buy, red for sell.
constexpr COLORREF kRed = 0x000000FF;
constexpr COLORREF kGreen = 0x0000C800;

// The edits whose text change re-evaluates the enabling.
constexpr int kWatchedEdits[] = {order_id::price,  order_id::quantity, order_id::stop_price,
                                 order_id::linked_price, order_id::offset, order_id::spread};

// Links an up-down control to the edit it steps. step() looks up the pair by the up-down's id.
struct SpinPair {
  int spin;
  int edit;
  bool whole;  // steps by whole units
};
// Quantity is the only whole-unit edit. The others step at the selected security's decimals.
constexpr SpinPair kSpins[] = {{order_id::price_spin, order_id::price, false},
                               {order_id::stop_price_spin, order_id::stop_price, false},
                               {order_id::spread_spin, order_id::spread, false},
                               {order_id::linked_spin, order_id::linked_price, false},
                               {order_id::offset_spin, order_id::offset, false},
                               {order_id::quantity_spin, order_id::quantity, true}};

DataFeedManager* data() { return manager(); }

}  // namespace

// The brushes are owned by the dialog because window_proc hands them out for control colouring, so
// they must live as long as the dialog does.
OrderDlg::OrderDlg() : ui::Dialog("", kOrderDialogId) {
  set_orientation_templates(kOrderDialogId, kOrderDialogLandscapeId);
  red_ = std::make_unique<ui::Brush>(ui::Brush::solid(kRed));
  green_ = std::make_unique<ui::Brush>(ui::Brush::solid(kGreen));
}

OrderDlg::~OrderDlg() = default;

bool OrderDlg::on_init_dialog() {
  // Unlike the settings dialog, this dialog's fields take typing, so the keyboard button is turned
  // on.
  if (DataFeedManager* m = data()) m->input_panel_button = true;
  defer_sip_button_update(hwnd());
  return true;
}

std::u16string OrderDlg::text(int id) const { return ui::get_window_text(item(id)); }

void OrderDlg::set_text(int id, std::string_view text8) const { ui::set_window_text(item(id), to_wide(text8)); }

void OrderDlg::set_check(int id, bool on) const { ui::check_dlg_button(hwnd(), id, on ? 1 : 0); }

// The item data holds the ClassRecord pointer stored when the class was listed. Returns null when
// nothing is selected.
ClassRecord* OrderDlg::selected_class() const {
  const ui::ComboBoxControl c{item(order_id::class_list)};
  const int at = c.cur_sel();
  return at < 0 ? nullptr : reinterpret_cast<ClassRecord*>(c.item_data(at));
}

// Same as selected_class, for the security list.
SecurityRecord* OrderDlg::selected_security() const {
  const ui::ComboBoxControl c{item(order_id::security)};
  const int at = c.cur_sel();
  return at < 0 ? nullptr : reinterpret_cast<SecurityRecord*>(c.item_data(at));
}

// The account list takes typing, and its choice stays behind while the
// user types: the account is the listed one whose code the field shows.
const KelapiTrdAccountRecord* OrderDlg::selected_account() const {
  // The current selection is kept only if its text equals what the field shows. Otherwise the
  // first entry with that text is used. If the user types "A2" while "A1" stays selected, the "A2"
  // entry is found. Returns null if the typed code matches no entry.
  const ui::ComboBoxControl c{item(order_id::account)};
  const std::u16string shown = text(order_id::account);
  int at = c.cur_sel();
  if (at >= 0 && c.text(at) != shown) at = -1;
  for (int i = 0; at < 0 && i < c.count(); ++i) {
    if (c.text(i) == shown) at = i;
  }
  return at < 0 ? nullptr : reinterpret_cast<const KelapiTrdAccountRecord*>(c.item_data(at));
}

// Lists the manager's classes and selects the first. class_selected then fills the securities and
// accounts. The radio buttons follow direction_, and a date of 0 asks for the trade date. The
// timer makes recompute_max run periodically.
void OrderDlg::initialise() {
  const ui::ComboBoxControl classes{item(order_id::class_list)};
  if (DataFeedManager* m = data()) {
    for (const auto& [code, cls] : m->tables().classes) {
      const int at = classes.add(to_wide(field_text(cls->record.name)));
      classes.set_item_data(at, reinterpret_cast<LPARAM>(cls.get()));
    }
  }
  if (classes.count() > 0) classes.set_cur_sel(0);
  class_selected();
  refresh_clients();
  const ui::ComboBoxControl clients{item(order_id::client)};
  if (clients.count() > 0 && clients.cur_sel() < 0) clients.set_cur_sel(0);
  set_check(direction_ == 0 ? order_id::buy : order_id::sell, true);
  set_check(direction_ == 0 ? order_id::sell : order_id::buy, false);
  set_check(order_id::stop, stop_);
  set_date(0);
  update_enabling();
  ui::set_timer(hwnd(), kMarginTimer, kMarginPeriodMs);
  recompute_max();
}

void OrderDlg::add_class(ClassRecord& cls) {
  // Classes come once the server has started the day: the trade date is
  // known by then.
  take_trade_date();
  const ui::ComboBoxControl classes{item(order_id::class_list)};
  // The same record added twice is listed only once.
  for (int i = 0; i < classes.count(); ++i) {
    if (reinterpret_cast<ClassRecord*>(classes.item_data(i)) == &cls) return;
  }
  const int at = classes.add(to_wide(field_text(cls.record.name)));
  classes.set_item_data(at, reinterpret_cast<LPARAM>(&cls));
  // While holding, a class other than the held one is listed but not selected.
  if (holding_) {
    // Only the held class is chosen again; another one waits for a choice.
    if (field_text(cls.record.code) == held_class_) {
      classes.set_cur_sel(at);
      // Resets class_id_ so that class_selected rebuilds the lists instead of returning early on
      // an unchanged class number.
      class_id_ = -1;
      class_selected();
    }
    return;
  }
  if (classes.count() > 0 && classes.cur_sel() < 0) {
    classes.set_cur_sel(0);
    class_selected();
  }
}

// Returns false if no class is selected or the account's code2 differs from the selected class's
// code2. Returns true otherwise, including when the account is already listed.
bool OrderDlg::add_account(const KelapiTrdAccountRecord& account) {
  const ClassRecord* cls = selected_class();
  if (cls == nullptr || field_text(account.code2) != field_text(cls->record.code2)) return false;
  const ui::ComboBoxControl accounts{item(order_id::account)};
  for (int i = 0; i < accounts.count(); ++i) {
    if (reinterpret_cast<const KelapiTrdAccountRecord*>(accounts.item_data(i)) == &account) return true;
  }
  const int at = accounts.add(to_wide(field_text(account.code)));
  accounts.set_item_data(at, reinterpret_cast<LPARAM>(&account));
  // While waiting for a held account, only that account is selected. Selecting it may end the hold
  // through restore_held.
  if (holding_ && !held_account_.empty()) {
    if (field_text(account.code) == held_account_) {
      accounts.set_cur_sel(at);
      restore_held();
      update_enabling();
    }
    return true;
  }
  if (accounts.count() > 0 && accounts.cur_sel() < 0) {
    accounts.set_cur_sel(0);
    update_enabling();
  }
  return true;
}

// The records the lists point into go with the tables; what they showed is
// held, so that a reconnect brings the same order back, not the first class's
// security at the price typed for another.
void OrderDlg::clear_lists() {
  const ClassRecord* cls = selected_class();
  const SecurityRecord* sec = selected_security();
  // Only the first clear records the held order. Further clears before the hold ends keep those
  // values. If no account matched the typed text, the held account code is empty and any account
  // will do.
  if (!holding_ && cls != nullptr && sec != nullptr) {
    const KelapiTrdAccountRecord* account = selected_account();
    held_class_ = field_text(cls->record.code);
    held_security_ = field_text(sec->record.code);
    held_account_ = account != nullptr ? std::string(field_text(account->code)) : std::string();
    holding_ = true;
  }
  ui::ComboBoxControl{item(order_id::class_list)}.reset();
  ui::ComboBoxControl{item(order_id::security)}.reset();
  ui::ComboBoxControl{item(order_id::account)}.reset();
  // Resetting class_id_ makes the next class_selected rebuild the lists, and holding_ keeps OK
  // disabled until the order is back.
  class_id_ = -1;
  decimals_ = 0;
  update_enabling();
}

// With no class selected, the security and account lists are cleared. If the class number equals
// class_id_, nothing is done. Otherwise the securities are listed first, because security_selected
// needs the selection to set decimals_. Only accounts with the class's code2 are then listed.
void OrderDlg::class_selected() {
  const ui::ComboBoxControl securities{item(order_id::security)};
  const ui::ComboBoxControl accounts{item(order_id::account)};
  ClassRecord* cls = selected_class();
  if (cls == nullptr) {
    securities.reset();
    accounts.reset();
    decimals_ = 0;
    class_id_ = -1;
    update_enabling();
    return;
  }
  if (static_cast<int32_t>(cls->record.class_number) == class_id_) return;
  class_id_ = static_cast<int32_t>(cls->record.class_number);
  // The held codes take precedence over a prefill's. The prefill's codes apply only while
  // apply_prefill is running and the record's flag is set.
  const bool held = holding_ && field_text(cls->record.code) == held_class_;
  const bool by_security = held || (prefilling_ && (prefill_.flags & prefill::security) != 0);
  const bool by_account = (held && !held_account_.empty()) || (prefilling_ && (prefill_.flags & prefill::account) != 0);
  const std::string want_security(held ? held_security_ : std::string(field_text(prefill_.security_code)));
  const std::string want_account(held ? held_account_ : std::string(field_text(prefill_.account)));
  securities.reset();
  for (const auto& [code, sec] : cls->securities) {
    const int at = securities.add(to_wide(field_text(sec->record.name)));
    securities.set_item_data(at, reinterpret_cast<LPARAM>(sec.get()));
  }
  if (by_security) {
    // The prefill's security, or none when no code matches.
    securities.set_cur_sel(-1);
    for (int i = 0; i < securities.count(); ++i) {
      const auto* sec = reinterpret_cast<const SecurityRecord*>(securities.item_data(i));
      // If several entries share the code, the last match is selected.
      if (field_text(sec->record.code) == want_security) securities.set_cur_sel(i);
    }
  } else if (securities.cur_sel() < 0 && securities.count() > 0) {
    securities.set_cur_sel(0);
  }
  security_selected();
  accounts.reset();
  if (DataFeedManager* m = data()) {
    for (const auto& account : m->tables().accounts) {
      if (field_text(account->code2) != field_text(cls->record.code2)) continue;
      const int at = accounts.add(to_wide(field_text(account->code)));
      accounts.set_item_data(at, reinterpret_cast<LPARAM>(account.get()));
    }
  }
  // As with securities, a wanted code that matches no account leaves none selected, which keeps OK
  // disabled.
  if (by_account) {
    accounts.set_cur_sel(-1);
    for (int i = 0; i < accounts.count(); ++i) {
      const auto* a = reinterpret_cast<const KelapiTrdAccountRecord*>(accounts.item_data(i));
      if (field_text(a->code) == want_account) accounts.set_cur_sel(i);
    }
  } else if (accounts.cur_sel() < 0 && accounts.count() > 0) {
    accounts.set_cur_sel(0);
  }
  restore_held();
  update_enabling();
}

// Ends the hold only when the class, security and account selected are all present and match the
// held codes. An empty held account code still requires some account to be selected.
void OrderDlg::restore_held() {
  if (!holding_) return;
  const ClassRecord* cls = selected_class();
  const SecurityRecord* sec = selected_security();
  const KelapiTrdAccountRecord* account = selected_account();
  if (cls != nullptr && sec != nullptr && account != nullptr && field_text(cls->record.code) == held_class_ &&
      field_text(sec->record.code) == held_security_ &&
      (held_account_.empty() || field_text(account->code) == held_account_)) {
    holding_ = false;
  }
}

void OrderDlg::security_selected() {
  const SecurityRecord* sec = selected_security();
  // A scale of 12 gives 10 decimals and a negative scale gives 0. With no security, decimals is 0.
  decimals_ = sec == nullptr ? 0 : std::clamp<int>(sec->record.scale, 0, 10);
}

// 0 means buy and any other value means sell. Both buttons are invalidated so that the colouring
// in window_proc repaints with the new brush.
void OrderDlg::set_direction(int direction) {
  direction_ = direction;
  set_check(order_id::buy, direction == 0);
  set_check(order_id::sell, direction != 0);
  ui::invalidate_rect(item(order_id::buy), nullptr, true);
  ui::invalidate_rect(item(order_id::sell), nullptr, true);
}

// 0 means the server's trade date. If the date is not known yet, the picker's current value is
// remembered so that take_trade_date can tell whether the user has since picked a date. Other
// values split as year = value / 10000, month = value / 100 % 100 and day = value % 100. An
// out-of-range part leaves the picker unchanged, and any day up to 31 is accepted whatever the
// month.
void OrderDlg::set_date(int32_t yyyymmdd) {
  date_pending_ = false;
  if (yyyymmdd == 0) {
    uint32_t date = 0;
    if (DataFeedManager* m = data(); m != nullptr && m->client().get_trade_date(&date) == KELAPI_OK) {
      yyyymmdd = static_cast<int32_t>(date);
    }
    if (yyyymmdd == 0) {
      date_pending_ = true;
      pending_shown_ = date_value();
      return;
    }
  }
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(yyyymmdd / 10000);
  st.wMonth = static_cast<WORD>(yyyymmdd / 100 % 100);
  st.wDay = static_cast<WORD>(yyyymmdd % 100);
  if (st.wYear < 1601 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > 31) return;
  ui::DatePickerControl{item(order_id::expiry_date)}.set_date(st);
}

// Runs only while a trade date is pending. If the picker still shows the remembered value, it
// tries the trade date again, and that attempt may leave it pending once more.
void OrderDlg::take_trade_date() {
  if (!date_pending_) return;
  if (date_value() != pending_shown_) {
    date_pending_ = false;  // the person chose a date meanwhile
    return;
  }
  set_date(0);
}

// Returns -1 when the picker holds no date. Otherwise it packs the date back into the yyyymmdd
// form that set_date reads.
int32_t OrderDlg::date_value() const {
  const std::optional<SYSTEMTIME> st = ui::DatePickerControl{item(order_id::expiry_date)}.date();
  if (!st) return -1;
  return (static_cast<int32_t>(st->wYear) * 100 + st->wMonth) * 100 + st->wDay;
}

void OrderDlg::update_enabling() {
  // After a change of direction, the condition follows it: buy gives 0 (">=") and sell gives 1
  // ("<=").
  if (direction_changed_) {
    condition_ = direction_ != 0 ? 1 : 0;
    direction_changed_ = false;
  }
  show_condition();
  auto filled = [this](int id) { return !text(id).empty(); };
  const bool tp = stop_ && take_profit_;
  // OK needs no held order, a class, a security, an account and a quantity, plus a price unless
  // the order is a take-profit stop. A stop also needs its stop price, a linked price if linked,
  // and an offset and spread if take-profit.
  bool ok = !holding_ && selected_class() != nullptr && selected_security() != nullptr && selected_account() != nullptr &&
            filled(order_id::quantity) && (tp || filled(order_id::price));
  if (stop_) {
    ok = ok && filled(order_id::stop_price) && (!linked_ || filled(order_id::linked_price)) &&
         (!take_profit_ || (filled(order_id::offset) && filled(order_id::spread)));
  }
  ui::enable_window(item(ui::id::ok), ok);
  const auto enable = [this](std::initializer_list<int> ids, bool on) {
    for (const int id : ids) ui::enable_window(item(id), on);
  };
  // For example, with stop and take-profit both on, the price and the condition toggle are
  // disabled while offset and spread are enabled.
  enable({order_id::condition}, stop_ && !linked_ && !take_profit_);
  enable({order_id::condition_label, order_id::stop_price, order_id::stop_price_spin, order_id::linked,
          order_id::take_profit},
         stop_);
  enable({order_id::expiry}, stop_ && !linked_);
  enable({order_id::expiry_date}, stop_ && !linked_ && expiry_);
  enable({order_id::linked_price, order_id::linked_spin}, stop_ && linked_);
  enable({order_id::offset, order_id::offset_spin, order_id::spread, order_id::spread_spin, order_id::offset_label,
          order_id::spread_label},
         tp);
  enable({order_id::price, order_id::price_spin}, !tp);
}

// The toggle and the label before it read the same condition.
void OrderDlg::show_condition() const {
  // A condition of 0 reads ">=" and 1 reads "<=".
  ui::set_window_text(item(order_id::condition), condition_ == 0 ? u">=" : u"<=");
  ui::set_window_text(item(order_id::condition_label), condition_ == 0 ? u"цена >=" : u"цена <=");
}

// Linked and take-profit exclude each other, and turning linked on or off also clears the expiry.
// Both of them set direction_changed_, so the following update_enabling resets the condition to
// the direction's own.
void OrderDlg::on_stop_click(int id) {
  switch (id) {
    case order_id::stop:
      stop_ = !stop_;
      set_check(order_id::stop, stop_);
      break;
    case order_id::linked:
      linked_ = !linked_;
      set_check(order_id::linked, linked_);
      take_profit_ = false;
      expiry_ = false;
      set_check(order_id::take_profit, false);
      set_check(order_id::expiry, false);
      direction_changed_ = true;
      break;
    case order_id::take_profit:
      take_profit_ = !take_profit_;
      set_check(order_id::take_profit, take_profit_);
      linked_ = false;
      set_check(order_id::linked, false);
      direction_changed_ = true;
      break;
    case order_id::expiry:
      expiry_ = !expiry_;
      set_check(order_id::expiry, expiry_);
      break;
    case order_id::condition:
      // Only the state and the label: the next re-evaluation keeps it.
      condition_ = condition_ == 0 ? 1 : 0;
      show_condition();
      return;
    default:
      return;
  }
  update_enabling();
}

// step_number applies delta at the edit's decimals, which are 0 for quantity. An unknown up-down
// id changes nothing.
void OrderDlg::step(int spin_id, int delta) {
  for (const SpinPair& s : kSpins) {
    if (s.spin != spin_id) continue;
    const std::string now = to_narrow(text(s.edit));
    set_text(s.edit, step_number(now, delta, s.whole ? 0 : decimals_));
    return;
  }
}

// The typed client code is remembered, the list is rebuilt from the margin rows, and the matching
// row is selected again. If nothing matched and the field was empty, the first client is chosen.
// Otherwise the typed text is put back.
void OrderDlg::refresh_clients() {
  const ui::ComboBoxControl clients{item(order_id::client)};
  const std::u16string remembered = text(order_id::client);
  clients.reset();
  if (DataFeedManager* m = data()) {
    for (int i = 0; i < m->margin().row_count(); ++i) {
      if (const MargoMarginalRow* row = m->margin().row(i)) {
        const int at = clients.add(to_wide(field_text(row->clientCode)));
        if (to_wide(field_text(row->clientCode)) == remembered) clients.set_cur_sel(at);
      }
    }
  }
  if (clients.count() > 0 && clients.cur_sel() < 0 && remembered.empty()) {
    clients.set_cur_sel(0);
  } else if (clients.cur_sel() < 0) {
    ui::set_window_text(item(order_id::client), remembered);
  }
  recompute_max();
}

void OrderDlg::recompute_max() {
  // Sets the text only when it changes, so the timer does not rewrite an unchanged figure.
  auto show = [this](const std::u16string& figure) {
    if (text(order_id::max) != figure) ui::set_window_text(item(order_id::max), figure);
  };
  // "0" is shown whenever any input is missing: a manager, a class with a code2, a security, or a
  // positive price.
  DataFeedManager* m = data();
  const ClassRecord* cls = selected_class();
  const SecurityRecord* sec = selected_security();
  double price = 0;
  if (m == nullptr || cls == nullptr || sec == nullptr || field_text(cls->record.code2).empty() ||
      !parse_number_w(text(order_id::price), price) || price <= 0) {
    return show(u"0");
  }
  // The margin row is found by the class's code2 and the client code, which margin_client_code
  // adjusts by the class's flags. The row must be bound and must calculate before the activity is
  // set up.
  const std::string client = margin_client_code(to_narrow(text(order_id::client)), cls->record.flags);
  const int index = m->margin().find_row(std::string(field_text(cls->record.code2)), client);
  MargoMarginalRow* row = m->margin().row(index);
  if (row == nullptr || row->binding == 0 || !MargoCalcMarginalRow(row)) return show(u"0");
  MargoActivity activity{};
  activity.size = 48;
  activity.classId = static_cast<int32_t>(cls->record.class_number);
  activity.securityId = static_cast<int32_t>(sec->record.security_number);
  if (activity.classId == -1 || activity.securityId == -1 || !MargoInitMarginalActv(row, &activity) ||
      !MargoCalcMarginalActv(row, &activity, price)) {
    return show(u"0");
  }
  // The figure is the sell quantity for a sell and the buy quantity for a buy.
  show(to_wide(max_quantity_text(direction_ != 0 ? activity.sellQuantity : activity.buyQuantity)));
}

// prefilling_ makes class_selected choose the security and account by the record's codes.
// Resetting class_id_ forces the rebuild even for the same class. Without the class flag, the
// class selection is removed, so class_selected clears both lists.
void OrderDlg::apply_prefill(const OrderPrefill& record) {
  holding_ = false;  // a row's order replaces the one held
  prefill_ = record;
  prefilling_ = true;
  const uint32_t f = record.flags;
  const ui::ComboBoxControl classes{item(order_id::class_list)};
  if ((f & prefill::class_code) != 0) {
    for (int i = 0; i < classes.count(); ++i) {
      const auto* cls = reinterpret_cast<const ClassRecord*>(classes.item_data(i));
      if (field_text(cls->record.code) == field_text(record.class_code)) {
        classes.set_cur_sel(i);
        break;
      }
    }
  } else {
    classes.set_cur_sel(-1);
  }
  class_id_ = -1;
  class_selected();
  if ((f & prefill::price) != 0) set_text(order_id::price, field_text(record.price));
  if ((f & prefill::quantity) != 0) set_text(order_id::quantity, field_text(record.quantity));
  // For a non-stop record, the price is also copied into the stop price field. The linked,
  // take-profit and expiry states are left as they were.
  stop_ = (f & prefill::stop) != 0;
  if (stop_) set_text(order_id::stop_price, field_text(record.stop_price));
  else if ((f & prefill::price) != 0) set_text(order_id::stop_price, field_text(record.price));
  set_check(order_id::stop, stop_);
  if (stop_) {
    linked_ = (f & prefill::linked) != 0;
    take_profit_ = (f & prefill::take_profit) != 0;
    expiry_ = (f & prefill::expiry) != 0;
    if (linked_) set_text(order_id::linked_price, field_text(record.linked_price));
    if (take_profit_) {
      set_text(order_id::offset, field_text(record.offset));
      set_text(order_id::spread, field_text(record.spread));
    }
    if (expiry_) set_date(record.expiry_date);
    set_check(order_id::linked, linked_);
    set_check(order_id::take_profit, take_profit_);
    set_check(order_id::expiry, expiry_);
  } else {
    set_text(order_id::linked_price, "");
    set_text(order_id::offset, "");
    set_text(order_id::spread, "");
    set_date(0);
  }
  // A row's direction counts as a change of direction: the condition becomes
  // the direction's own (a sell stop at ">=" is almost never what was meant;
  // the record carries no condition of its own).
  if ((f & prefill::direction) != 0) {
    // record.buy of 0 gives a sell, direction 1.
    set_direction(record.buy == 0 ? 1 : 0);
    direction_changed_ = true;
  }
  if ((f & prefill::client) != 0) set_text(order_id::client, field_text(record.client_code));
  // Cleared before update_enabling so that later list changes no longer follow the record.
  prefilling_ = false;
  update_enabling();
}

bool OrderDlg::on_command(UINT id, UINT code, ui::Hwnd control) {
  switch (id) {
    // A list chosen by the person ends the wait for the held order.
    case order_id::class_list:
      if (code == ui::cbn::sel_change) {
        drop_hold();
        class_selected();
        recompute_max();
      }
      return true;
    case order_id::security:
      if (code == ui::cbn::sel_change) {
        drop_hold();
        security_selected();
        update_enabling();
        recompute_max();
      }
      return true;
    case order_id::account:
      if (code == ui::cbn::sel_change) drop_hold();
      // Typing in the account field also re-evaluates OK, because selected_account matches the
      // typed text.
      if (code == ui::cbn::sel_change || code == ui::cbn::edit_change) update_enabling();
      return true;
    case order_id::client:
      if (code == ui::cbn::sel_change || code == ui::cbn::edit_change) recompute_max();
      return true;
    case order_id::buy:
    case order_id::sell:
      if (code != ui::bn::clicked) return true;
      set_direction(id == order_id::buy ? 0 : 1);
      direction_changed_ = true;
      update_enabling();
      recompute_max();
      return true;
    case order_id::stop:
    case order_id::linked:
    case order_id::take_profit:
    case order_id::expiry:
    case order_id::condition:
      if (code == ui::bn::clicked) on_stop_click(static_cast<int>(id));
      return true;
    case order_id::max:
      // The figure for the price in the field, not the one of the last tick.
      if (code == ui::bn::clicked) {
        recompute_max();
        // The quantity field takes the figure just computed.
        ui::set_window_text(item(order_id::quantity), text(order_id::max));
      }
      return true;
    default:
      break;
  }
  // Changes to any watched edit re-evaluate OK. Only a price change also recomputes the figure.
  if (code == ui::en::change && std::find(std::begin(kWatchedEdits), std::end(kWatchedEdits), static_cast<int>(id)) !=
                                    std::end(kWatchedEdits)) {
    update_enabling();
    if (id == order_id::price) recompute_max();
    return true;
  }
  return ui::Dialog::on_command(id, code, control);
}

bool OrderDlg::on_notify(ui::NotifyHeader& header, LRESULT& result) {
  if (header.code == ui::udn::delta_pos) {
    // id_from is the up-down's id, which step() looks up in kSpins.
    step(static_cast<int>(header.id_from), reinterpret_cast<const ui::UpDownNotify&>(header).delta);
    result = 1;  // the edit is written here, not by the up-down
    return true;
  }
  return ui::Dialog::on_notify(header, result);
}

void OrderDlg::on_ok() { send_order(); }

// A child dialog is never closed by Escape: the window closes it.
void OrderDlg::on_cancel() {}

// Lays the keypad out against the view's right edge. Its bottom is the view's bottom, or the menu
// bar's top if that is higher. With no view there are no keys.
void OrderDlg::rebuild_keypad() {
  DataFeedManager* m = data();
  MainView* view = m != nullptr ? m->view() : nullptr;
  if (view == nullptr) {
    keys_.clear();
    return;
  }
  const RECT v = ui::get_window_rect(view->hwnd());
  int anchor = v.bottom;
  if (const ui::Hwnd bar = ui::find_menu_bar(m->frame())) anchor = std::min<int>(anchor, ui::get_window_rect(bar).top);
  keys_ = layout_keypad(v.right, anchor, ui::scale_x(), ui::scale_y());
}

// The pressed key is drawn inverted: black with white text. The table font is used when the
// manager has one.
void OrderDlg::paint_keypad() {
  ui::PaintSession paint(hwnd());
  ui::Canvas& c = paint.canvas();
  const ui::Brush black = ui::Brush::solid(0);
  const ui::Brush white = ui::Brush::solid(0x00FFFFFF);
  if (DataFeedManager* m = data(); m != nullptr && m->table_font() != nullptr) c.select_font(m->table_font());
  c.set_bk_mode(ui::bk::transparent);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const KeypadKey& k = keys_[i];
    const bool pressed = static_cast<int>(i) == pressed_;
    RECT r = k.rect;
    c.fill_rect(r, pressed ? black : white);
    c.frame_rect(r, black);
    c.set_text_color(pressed ? 0x00FFFFFF : 0);
    c.draw_text(to_wide(field_text(k.label)), r, ui::dt::center | ui::dt::vcenter | ui::dt::single_line);
  }
}

// A point is inside a key when left <= x < right and top <= y < bottom. If keys overlap, the last
// one wins. A press outside every key is ignored. On release, a key is sent to the focused control
// only if it is the key that was pressed: code -1 becomes a Delete key press and release, and any
// other code is sent as a character. pressed_ is cleared on every release.
void OrderDlg::stylus(bool down, POINT p) {
  int hit = -1;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const RECT& r = keys_[i].rect;
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) hit = static_cast<int>(i);
  }
  if (down) {
    if (hit < 0) return;
    pressed_ = hit;
  } else {
    if (hit >= 0 && hit == pressed_) {
      const ui::Hwnd focus = ui::get_focus();
      const int32_t code = keys_[static_cast<std::size_t>(hit)].code;
      if (code == -1) {
        ui::send_message(focus, ui::wm::key_down, ui::vk::del, 0);
        ui::send_message(focus, ui::wm::key_up, ui::vk::del, 0);
      } else {
        ui::send_message(focus, ui::wm::character, static_cast<WPARAM>(code), 0);
      }
    }
    pressed_ = -1;
  }
  ui::invalidate_rect(hwnd(), nullptr, false);
}

LRESULT OrderDlg::window_proc(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case ui::wm::ctl_color_static:
    // Only the button of the current direction gets a coloured background. The other one keeps the
    // default.
    case ui::wm::ctl_color_button: {
      const ui::Hwnd control{static_cast<uintptr_t>(lparam)};
      const bool buy = control == item(order_id::buy) && direction_ == 0;
      const bool sell = control == item(order_id::sell) && direction_ != 0;
      if (buy || sell) {
        reinterpret_cast<ui::Canvas*>(wparam)->set_bk_mode(ui::bk::transparent);
        return reinterpret_cast<LRESULT>(buy ? green_.get() : red_.get());
      }
      break;
    }
    case ui::wm::paint:
      paint_keypad();
      return 0;
    case ui::wm::lbutton_down:
    case ui::wm::lbutton_up:
      // The coordinates are read as signed 16-bit values, so points left of or above the dialog
      // come out negative and match no key.
      stylus(msg == ui::wm::lbutton_down,
             POINT{static_cast<int16_t>(ui::lo_word(static_cast<uintptr_t>(lparam))),
                   static_cast<int16_t>(ui::hi_word(static_cast<uintptr_t>(lparam)))});
      return 0;
    case ui::wm::timer:
      if (wparam == kMarginTimer) {
        recompute_max();
        return 0;
      }
      break;
    case ui::wm::size: {
      // The keypad is rebuilt and the message then still goes on to the base window procedure.
      rebuild_keypad();
      break;
    }
    case ui::wm::set_focus:
      // The keyboard button is turned on again whenever the dialog gets focus.
      if (DataFeedManager* m = data()) m->input_panel_button = true;
      show_sip_button();
      break;
    case ui::wm::destroy:
      ui::kill_timer(hwnd(), kMarginTimer);
      break;
    default:
      break;
  }
  return ui::Dialog::window_proc(msg, wparam, lparam);
}

}  // namespace kelda::terminal
