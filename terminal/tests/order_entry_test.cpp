// The order window: the margin client code, the stop-order kinds and text,
// stepping and the keypad on their own; then the dialog over the fake
// client: prefills, the checks before sending, the confirmations, what the
// client library is asked to send and how a refusal is shown; the window's
// hold on the arrow keys and its place in the saved layout. What the form
// refuses and what arrives while its boxes are open: order_refusals_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "order_entry_fixture.h"
#include "ui/controls.h"
#include "ui/screen.h"
#include "ui/loop.h"
#include "ui/services.h"

namespace kelda::terminal {
namespace {

TEST(TerminalOrderPieces, MarginClientCodeStopKindsAndStepping) {
  struct CodeCase {
    const char* typed;
    uint32_t flags;
    const char* code;
  };
  for (const CodeCase& c : {CodeCase{"ABC/1", 0, "ABC"}, CodeCase{"ABC/1", 0x8, "ABC/1"}, CodeCase{"ABC/", 0, "ABC"},
                            CodeCase{"ABC/", 0x8, "ABC"}, CodeCase{"ABC/1/2", 0x8, "ABC/1"},
                            CodeCase{"ABC comment/x", 0x8, "ABC"}, CodeCase{"", 0, ""}}) {
    EXPECT_EQ(margin_client_code(c.typed, c.flags), c.code) << c.typed << " " << c.flags;
  }
  EXPECT_EQ(stop_order_kind(false, false, true, 0), 1);   // buy ">="
  EXPECT_EQ(stop_order_kind(false, false, false, 1), 1);  // sell "<="
  EXPECT_EQ(stop_order_kind(false, false, true, 1), 2);
  EXPECT_EQ(stop_order_kind(true, true, true, 0), 3);
  EXPECT_EQ(stop_order_kind(false, true, false, 0), 6);

  struct StepCase {
    const char* text;
    int delta, decimals;
    const char* result;
  };
  for (const StepCase& c : {StepCase{"0.01", 1, 2, "0.00"}, StepCase{"0.00", 1, 2, "0.00"},
                            StepCase{"12,5", -1, 1, "12.6"}, StepCase{"x", -1, 2, "0.01"}, StepCase{"7", -3, 0, "10"},
                            StepCase{"", 1, 0, "0"}}) {
    EXPECT_EQ(step_number(c.text, c.delta, c.decimals), c.result) << c.text;
  }

  const std::vector<KeypadKey> keys = layout_keypad(240, 300, 1.0, 1.0);
  ASSERT_EQ(keys.size(), 13u);
  EXPECT_EQ(keys[0].rect.left, 240 - 72);
  EXPECT_EQ(keys[0].rect.top, 300 - 44 - 63);
  EXPECT_EQ(keys[4].rect.right, 240 - 72 + 5 * 14);
  EXPECT_EQ(keys[12].code, -1);
  EXPECT_EQ(keys[12].rect.right - keys[12].rect.left, 28);
  EXPECT_EQ(keys[12].rect.top, 300 - 44 - 21);
}

TEST(TerminalOrderPieces, StopOrderTexts) {
  StopOrderFields f;
  f.kind = 2;
  f.account = "L01";
  f.class_code = "TQBR";
  f.security_code = "SBER";
  f.stop_price = "101.5";
  f.price = "102";
  f.quantity = "3";
  f.client_code = "C1";
  f.linked_price = "99";
  EXPECT_EQ(stop_order_text(f),
            "STOPORDERTYPE=2|EXPIREDDATE=-1|ACCOUNT=L01|BUYSELL=B|CONDITION=4|STOPPRICE=101.5|TRANSFLAGS=37|"
            "SECBOARD=TQBR|SECCODE=SBER|CO_SECCODE=SBER|CO_SECBOARD=TQBR|PRICE=102|QUANTITY=3|BROKERREF=C1|"
            "STOP_CO_PRICE=|OFFSET=|SPREAD=|ORDERNUM=0");
  f.kind = 6;
  f.buy = false;
  f.price.clear();
  f.offset = "1";
  f.spread = "0.5";
  f.expiry = 20240131;
  EXPECT_EQ(stop_order_text(f),
            "STOPORDERTYPE=6|EXPIREDDATE=20240131|ACCOUNT=L01|BUYSELL=S|CONDITION=4|STOPPRICE=101.5|TRANSFLAGS=5|"
            "SECBOARD=TQBR|SECCODE=SBER|CO_SECCODE=|CO_SECBOARD=|PRICE=|QUANTITY=3|BROKERREF=C1|"
            "STOP_CO_PRICE=|OFFSET=1|SPREAD=0.5|ORDERNUM=0");
}

TEST_F(TerminalOrderEntry, APrefilledPlainOrderIsCheckedConfirmedAndSent) {
  OrderDlg& dlg = open(sber("250.5", "10"));
  const ui::DialogDriver d(dlg.hwnd());
  EXPECT_EQ(d.text(order_id::class_list), u"Акции");
  EXPECT_EQ(d.text(order_id::security), u"Сбербанк");
  EXPECT_EQ(d.text(order_id::account), u"L02");
  EXPECT_EQ(ui::ComboBoxControl{d.item(order_id::account)}.count(), 2) << "only the class's firm";
  EXPECT_EQ(d.text(order_id::stop_price), u"250.5") << "the price goes into the stop price too";
  EXPECT_TRUE(d.enabled(ui::id::ok));
  // The fields are named, the "Макс" figure's button among them.
  for (const std::u16string_view name : {u"Код", u"Цена", u"Кол-во", u"Макс"}) {
    const std::vector<ui::Hwnd> children = ui::child_windows(d.dialog());
    EXPECT_TRUE(std::any_of(children.begin(), children.end(), [&](ui::Hwnd c) {
      return ui::get_window_text(c) == name && ui::is_window_visible(c);
    })) << to_narrow(name);
  }

  // A price with three places is refused by the check: nothing is sent.
  d.set_text(order_id::price, u"250.555");
  ui.script().answer_message_box(ui::id::ok, u"знаков после запятой");
  d.click(ui::id::ok);
  d.set_text(order_id::price, u"250.55");
  d.set_text(order_id::quantity, u"1.5");
  ui.script().answer_message_box(ui::id::ok, u"целым числом");
  d.click(ui::id::ok);
  EXPECT_TRUE(app_client->sent.empty());

  d.set_text(order_id::quantity, u"10");
  d.click(order_id::sell);
  ui.script().answer_message_box(ui::id::no, u"[ПРОДАЖА], цена [250.55], кол-во [10], клиент [C1]");
  d.click(ui::id::ok);
  EXPECT_TRUE(app_client->sent.empty()) << "a refused confirmation sends nothing";
  ui.script().answer_message_box(ui::id::yes, u"класс [Акции], бумага [Сбербанк], счет [L02]");
  d.click(ui::id::ok);
  ASSERT_EQ(app_client->sent.size(), 1u);
  EXPECT_EQ(app_client->sent[0].trans_id, 1u);
  EXPECT_EQ(app_client->sent[0].class_code, "TQBR");
  EXPECT_EQ(app_client->sent[0].text, "SBER|L02|250.55|10|C1");
  EXPECT_EQ(app_client->sent[0].kind_or_options, 0x10Eu);

  // A refusal shows the library's text and keeps the dialog's contents.
  app_client->refuse = KELAPI_E_INVALIDARG;
  d.click(order_id::buy);
  ui.script().answer_message_box(ui::id::yes, u"[ПОКУПКА]");
  ui.script().answer_message_box(ui::id::ok, u"Not enough money");
  d.click(ui::id::ok);
  EXPECT_EQ(app_client->sent.back().kind_or_options, 0x10Fu);
  EXPECT_EQ(d.text(order_id::price), u"250.55");
  EXPECT_TRUE(ui.script().all_used());
  EXPECT_TRUE(ui.script().problems().empty());
}

// Switching the open window to another instrument: a row's prefill (an
// order-book level) brings its own price and quantity; a prefill of class and
// security only (a tap below the book's last row) and a choice in the
// security list change the instrument and keep what the user typed.
TEST_F(TerminalOrderEntry, AnotherInstrumentsRowBringsItsPriceWhileAPlainSwitchKeepsTheTypedOne) {
  OrderDlg& dlg = open(sber("250.5", "10"));
  const ui::DialogDriver d(dlg.hwnd());
  OrderPrefill level;
  level.set_class("TQOB");
  level.set_security("SU26");
  copy_text(level.price, "99.1234");
  copy_text(level.quantity, "3");
  level.flags |= prefill::price | prefill::quantity;
  ASSERT_TRUE(open_order_window(level));
  EXPECT_EQ(d.text(order_id::security), u"ОФЗ 26");
  EXPECT_EQ(d.text(order_id::account), u"B01") << "the accounts of the new class's firm";
  EXPECT_EQ(d.text(order_id::price), u"99.1234");
  EXPECT_EQ(d.text(order_id::quantity), u"3");
  EXPECT_TRUE(d.enabled(ui::id::ok));

  OrderPrefill bare;
  bare.set_class("TQBR");
  bare.set_security("GAZP");
  ASSERT_TRUE(open_order_window(bare));
  EXPECT_EQ(d.text(order_id::security), u"Газпром");
  EXPECT_EQ(d.text(order_id::price), u"99.1234");
  d.choose(order_id::security, u"Сбербанк");
  EXPECT_EQ(d.text(order_id::price), u"99.1234");
  EXPECT_EQ(app->frame()->view().open_count(), 1) << "one order window throughout";
}

TEST_F(TerminalOrderEntry, UnmatchedPrefillsLeaveSubmitDisabledAndSteppingFollowsTheDecimals) {
  OrderPrefill p = sber("1", "1");
  copy_text(p.security_code, "NONE");
  OrderDlg& dlg = open(p);
  const ui::DialogDriver d(dlg.hwnd());
  EXPECT_EQ(ui::ComboBoxControl{d.item(order_id::security)}.cur_sel(), -1);
  EXPECT_FALSE(d.enabled(ui::id::ok));

  OrderPrefill q = sber("0.01", "3");
  copy_text(q.account, "NONE");
  dlg.apply_prefill(q);
  EXPECT_EQ(d.text(order_id::security), u"Сбербанк");
  EXPECT_EQ(ui::ComboBoxControl{d.item(order_id::account)}.cur_sel(), -1);
  EXPECT_FALSE(d.enabled(ui::id::ok));
  d.choose(order_id::account, u"L01");
  EXPECT_TRUE(d.enabled(ui::id::ok));

  auto spin = [&](int id, int delta) {
    ui::UpDownNotify n;
    n.hdr.from = d.item(id);
    n.hdr.id_from = static_cast<uintptr_t>(id);
    n.hdr.code = ui::udn::delta_pos;
    n.delta = delta;
    ui::send_message(d.dialog(), ui::wm::notify, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&n));
  };
  spin(order_id::price_spin, 1);
  EXPECT_EQ(d.text(order_id::price), u"0.00");
  spin(order_id::price_spin, 1);
  EXPECT_EQ(d.text(order_id::price), u"0.00");
  spin(order_id::quantity_spin, -1);
  EXPECT_EQ(d.text(order_id::quantity), u"4") << "quantity steps by whole units";
  d.choose(order_id::class_list, u"Облигации");
  d.set_text(order_id::price, u"99");
  spin(order_id::price_spin, -1);
  EXPECT_EQ(d.text(order_id::price), u"99.0001");
  // "Макс" without a margin row shows 0 and copies it.
  d.click(order_id::max);
  EXPECT_EQ(d.text(order_id::quantity), u"0");
}

TEST_F(TerminalOrderEntry, StopOrdersChooseTheirKindAndSendTheirText) {
  OrderPrefill p = sber("250", "5");
  p.set_stop_price(249, 2);
  OrderDlg& dlg = open(p);
  const ui::DialogDriver d(dlg.hwnd());
  ASSERT_TRUE(dlg.stop_order());
  EXPECT_EQ(d.text(order_id::stop_price), u"249.00");
  // The label before the toggle reads the toggle's condition.
  const auto label_follows = [&] { EXPECT_EQ(d.text(order_id::condition_label), u"цена " + d.text(order_id::condition)); };
  EXPECT_EQ(d.text(order_id::condition), u">=");
  label_follows();
  d.click(order_id::sell);
  EXPECT_EQ(d.text(order_id::condition), u"<=") << "the direction resets the condition";
  label_follows();
  d.click(order_id::buy);
  label_follows();
  d.click(order_id::condition);  // buy with "<=": the reversed kind
  EXPECT_EQ(d.text(order_id::condition), u"<=");
  label_follows();
  d.set_text(order_id::quantity, u"6");
  EXPECT_EQ(d.text(order_id::condition), u"<=") << "a text change keeps the user's condition";
  ui.script().answer_message_box(ui::id::yes, u"с условием [<=], клиент [C1], срок [СЕГОДНЯ]");
  d.click(ui::id::ok);
  ASSERT_EQ(app_client->sent.size(), 1u);
  EXPECT_EQ(app_client->sent[0].trans_id, 2u);
  EXPECT_EQ(app_client->sent[0].kind_or_options, 8192u);
  EXPECT_NE(app_client->sent[0].text.find("STOPORDERTYPE=2|EXPIREDDATE=-1|ACCOUNT=L02|BUYSELL=B|"),
            std::string::npos);
  EXPECT_NE(app_client->sent[0].text.find("|CO_SECCODE=SBER|CO_SECBOARD=TQBR|PRICE=250|QUANTITY=6|"),
            std::string::npos);

  // Expiry on, then the linked box: it clears expiry and take-profit and
  // restores the direction's condition.
  d.click(order_id::expiry);
  d.click(order_id::take_profit);
  EXPECT_EQ(d.checked(order_id::expiry), 1) << "take-profit keeps the expiry";
  d.click(order_id::linked);
  EXPECT_EQ(d.checked(order_id::take_profit), 0);
  EXPECT_EQ(d.checked(order_id::expiry), 0);
  EXPECT_EQ(d.text(order_id::condition), u">=");
  EXPECT_FALSE(d.enabled(ui::id::ok)) << "a linked order needs its price";
  d.set_text(order_id::linked_price, u"251");
  ui.script().answer_message_box(ui::id::yes, u"цена связ. заявки [251]");
  d.click(ui::id::ok);
  EXPECT_NE(app_client->sent.back().text.find("STOPORDERTYPE=3|"), std::string::npos);
  EXPECT_NE(app_client->sent.back().text.find("|STOP_CO_PRICE=251|"), std::string::npos);

  // Take-profit with an empty price; a client code with "|" is refused.
  d.set_text(order_id::price, u"");
  d.click(order_id::take_profit);
  d.click(order_id::expiry);
  d.set_text(order_id::offset, u"1");
  d.set_text(order_id::spread, u"0.5");
  EXPECT_FALSE(d.enabled(order_id::price));
  d.set_text(order_id::client, u"C1|ORDERNUM=5");
  ui.script().answer_message_box(ui::id::ok, u"Код");
  d.click(ui::id::ok);
  EXPECT_EQ(app_client->sent.size(), 2u);
  d.set_text(order_id::client, u"C1");
  ui.script().answer_message_box(ui::id::yes, u"Take-Profit");
  d.click(ui::id::ok);
  ASSERT_EQ(app_client->sent.size(), 3u);
  const std::string& tp = app_client->sent.back().text;
  EXPECT_NE(tp.find("STOPORDERTYPE=6|EXPIREDDATE=20240105|"), std::string::npos) << tp;
  EXPECT_NE(tp.find("|TRANSFLAGS=5|"), std::string::npos);
  EXPECT_NE(tp.find("|PRICE=|"), std::string::npos);
  EXPECT_NE(tp.find("|OFFSET=1|SPREAD=0.5|"), std::string::npos);
  EXPECT_TRUE(ui.script().all_used());
  EXPECT_TRUE(ui.script().problems().empty());
}

// A row's direction (a stop order of the table opened again, an order-book
// level) counts as a change of direction: the condition becomes the
// direction's own, also over one the user chose before; a prefill that
// names no direction keeps the user's condition.
TEST_F(TerminalOrderEntry, APrefilledDirectionSetsItsOwnStopCondition) {
  struct Case {
    const char* name;
    bool reverse_first;  // the user turns the condition round before the prefill
    int direction;       // -1: the prefill names none; 0 sell; 1 buy
    const char16_t* condition;
    const char* sent;  // the start of the text sent
  };
  const Case cases[] = {
      {"a sell row", false, 0, u"<=", "STOPORDERTYPE=1|EXPIREDDATE=-1|ACCOUNT=L02|BUYSELL=S|"},
      {"a buy row over the user's reversed condition", true, 1, u">=",
       "STOPORDERTYPE=1|EXPIREDDATE=-1|ACCOUNT=L02|BUYSELL=B|"},
      {"a sell row over the user's reversed condition", true, 0, u"<=",
       "STOPORDERTYPE=1|EXPIREDDATE=-1|ACCOUNT=L02|BUYSELL=S|"},
      {"no direction", true, -1, u"<=", "STOPORDERTYPE=2|EXPIREDDATE=-1|ACCOUNT=L02|BUYSELL=B|"},
  };
  OrderPrefill first = sber("250", "5");
  first.set_stop_price(249, 2);
  first.set_direction(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderDlg& dlg = open(first);
    const ui::DialogDriver d(dlg.hwnd());
    ASSERT_EQ(d.text(order_id::condition), u">=");
    if (c.reverse_first) d.click(order_id::condition);
    OrderPrefill row = sber("251", "3");
    row.set_stop_price(250, 2);
    if (c.direction >= 0) row.set_direction(c.direction == 1);
    open(row);
    EXPECT_EQ(d.text(order_id::condition), c.condition);
    const std::size_t before = app_client->sent.size();
    ui.script().answer_message_box(ui::id::yes, u"Подать стоп-заявку");
    d.click(ui::id::ok);
    ASSERT_EQ(app_client->sent.size(), before + 1);
    EXPECT_EQ(app_client->sent.back().text.rfind(c.sent, 0), 0u) << app_client->sent.back().text;
  }
  EXPECT_TRUE(ui.script().all_used());
}

// The confirmation's message box runs a message loop: a reconnect handled
// inside it clears the tables the dialog's lists point into. What the user
// confirmed is sent all the same, read before the box, never from the freed
// records; the emptied lists then leave nothing to submit.
TEST_F(TerminalOrderEntry, TablesClearedDuringTheConfirmationSendWhatWasConfirmed) {
  class ClearingBox : public ui::Services {
   public:
    explicit ClearingBox(DataFeedManager& m) : m_(m) {}
    int message_box(const ui::MessageBoxRequest& request) override {
      texts.push_back(request.text);
      m_.clear_tables();
      return ui::id::yes;
    }
    std::optional<ui::FileDialogResult> file_dialog(const ui::FileDialogRequest&) override { return {}; }
    void run_modal(ui::ModalSession&) override {}
    UINT track_popup_menu(const ui::PopupMenuRequest&) override { return 0; }
    std::vector<std::u16string> texts;

   private:
    DataFeedManager& m_;
  };
  struct Case {
    bool stop;
    const char* sent;
  };
  for (const Case& c : {Case{false, "SBER|L02|250.5|10|C1"},
                        Case{true, "STOPORDERTYPE=1|EXPIREDDATE=-1|ACCOUNT=L02|BUYSELL=B|CONDITION=4|STOPPRICE=249.00|"
                                   "TRANSFLAGS=37|SECBOARD=TQBR|SECCODE=SBER|CO_SECCODE=|CO_SECBOARD=|PRICE=250.5|"
                                   "QUANTITY=10|BROKERREF=C1|STOP_CO_PRICE=|OFFSET=|SPREAD=|ORDERNUM=0"}}) {
    SCOPED_TRACE(c.stop ? "stop order" : "plain order");
    if (m().tables().classes.empty()) fill_tables();
    OrderPrefill p = sber("250.5", "10");
    if (c.stop) p.set_stop_price(249, 2);
    OrderDlg& dlg = open(p);
    const ui::DialogDriver d(dlg.hwnd());
    ASSERT_TRUE(d.enabled(ui::id::ok));
    app_client->sent.clear();
    const auto box = std::make_shared<ClearingBox>(m());
    const std::shared_ptr<ui::Services> old = ui::set_services(box);
    d.click(ui::id::ok);
    ui::set_services(old);
    ASSERT_EQ(box->texts.size(), 1u);
    EXPECT_NE(box->texts[0].find(u"класс [Акции], бумага [Сбербанк], счет [L02]"), std::u16string::npos);
    ASSERT_EQ(app_client->sent.size(), 1u);
    EXPECT_EQ(app_client->sent[0].class_code, "TQBR");
    EXPECT_EQ(app_client->sent[0].text, c.sent);
    EXPECT_EQ(ui::ComboBoxControl{d.item(order_id::class_list)}.count(), 0);
    EXPECT_FALSE(d.enabled(ui::id::ok));
    ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::close_window);
  }
}

// The keypad types into the focused field: a tap on a key sends its
// character, "Bks" a backspace and "Del" the Delete key; a press released on
// another key sends nothing.
TEST_F(TerminalOrderEntry, TheKeypadTypesIntoTheFocusedField) {
  OrderDlg& dlg = open(sber("250.5", "10"));
  const ui::DialogDriver d(dlg.hwnd());
  const std::vector<KeypadKey>& keys = dlg.keypad();
  ASSERT_EQ(keys.size(), 13u);
  auto key = [&](std::string_view label) -> const KeypadKey& {
    for (const KeypadKey& k : keys) {
      if (label == k.label) return k;
    }
    ADD_FAILURE() << label;
    return keys[0];
  };
  auto centre = [](const KeypadKey& k) {
    return ui::make_lparam((k.rect.left + k.rect.right) / 2, (k.rect.top + k.rect.bottom) / 2);
  };
  auto tap = [&](std::string_view down, std::string_view up) {
    ui::send_message(d.dialog(), ui::wm::lbutton_down, 0, centre(key(down)));
    ui::send_message(d.dialog(), ui::wm::lbutton_up, 0, centre(key(up)));
  };
  const ui::Hwnd price = d.item(order_id::price);
  ui::set_focus(price);
  ui::EditControl{price}.set_sel(5, 5);
  tap("7", "7");
  EXPECT_EQ(d.text(order_id::price), u"250.57");
  tap("1", "2");
  EXPECT_EQ(d.text(order_id::price), u"250.57") << "released on another key";
  tap("Bks", "Bks");
  EXPECT_EQ(d.text(order_id::price), u"250.5");
  ui::EditControl{price}.set_sel(0, 0);
  tap("Del", "Del");
  EXPECT_EQ(d.text(order_id::price), u"50.5");
  tap(".", ".");
  EXPECT_EQ(d.text(order_id::price), u".50.5");
}

// After a reset the lists follow what arrives. The window held an order
// (Сбербанк on L02 at 250.5 x 10): the same class, security and account are
// chosen again as they come back, whatever comes first, with the price and
// quantity typed for them, and nothing can be sent until all three are back.
// A window that held nothing chooses the first class that comes, its first
// security and the first account of its firm.
TEST_F(TerminalOrderEntry, ClassesAndAccountsArriveAfterAReset) {
  MainView& view = app->frame()->view();
  auto account = [&](uint32_t number, const char* firm, const char* code) {
    add_account(number, firm, code);
    return reinterpret_cast<WPARAM>(m().tables().accounts.back().get());
  };
  struct Case {
    const char* name;
    bool held;
    const char16_t* security;
    const char16_t* account_before;  // before L02 is back
    const char16_t* account_after;
  };
  for (const Case& c : {Case{"an order held", true, u"Сбербанк", u"", u"L02"},
                        Case{"nothing held", false, u"Газпром", u"L01", u"L01"}}) {
    SCOPED_TRACE(c.name);
    if (m().tables().classes.empty()) fill_tables();
    OrderPrefill p = sber("250.5", "10");
    if (!c.held) p.flags &= ~prefill::class_code;
    OrderDlg& dlg = open(p);
    const ui::DialogDriver d(dlg.hwnd());
    const ui::Hwnd window = view.slot(view.active_slot())->hwnd();
    ASSERT_EQ(d.enabled(ui::id::ok), c.held);
    m().clear_tables();
    EXPECT_EQ(ui::ComboBoxControl{d.item(order_id::class_list)}.count(), 0);
    EXPECT_EQ(ui::ComboBoxControl{d.item(order_id::security)}.count(), 0);
    EXPECT_EQ(ui::ComboBoxControl{d.item(order_id::account)}.count(), 0);
    EXPECT_FALSE(d.enabled(ui::id::ok));

    EXPECT_EQ(ui::send_message(window, UM_ORDERDATA, account(1, "F1", "L01")), 0) << "no class chosen yet";
    ClassRecord& bonds = add_class(2, "TQOB", "Облигации", "F2");
    add_security(bonds, 20, "SU26", "ОФЗ 26", 4);
    ClassRecord& shares = add_class(1, "TQBR", "Акции", "F1");
    add_security(shares, 10, "SBER", "Сбербанк", 2);
    add_security(shares, 11, "GAZP", "Газпром", 2);
    if (c.held) {
      view.broadcast_new_class(bonds);
      EXPECT_EQ(d.text(order_id::class_list), u"") << "not the class held";
      EXPECT_FALSE(d.enabled(ui::id::ok));
    }
    view.broadcast_new_class(shares);
    if (!c.held) view.broadcast_new_class(bonds);
    EXPECT_EQ(d.text(order_id::class_list), u"Акции") << "a later class leaves the choice";
    EXPECT_EQ(d.text(order_id::security), c.security);
    EXPECT_EQ(d.text(order_id::account), c.account_before);
    EXPECT_EQ(ui::ComboBoxControl{d.item(order_id::class_list)}.count(), 2);
    EXPECT_EQ(d.text(order_id::price), u"250.5");
    EXPECT_EQ(d.text(order_id::quantity), u"10");
    EXPECT_EQ(d.enabled(ui::id::ok), !c.held) << "the held account is not back yet";

    EXPECT_EQ(ui::send_message(window, UM_ORDERDATA, account(2, "F2", "B01")), 0) << "another firm's";
    EXPECT_EQ(ui::send_message(window, UM_ORDERDATA, account(3, "F1", "L02")), 1);
    EXPECT_EQ(ui::ComboBoxControl{d.item(order_id::account)}.count(), 2);
    EXPECT_EQ(d.text(order_id::account), c.account_after);
    EXPECT_TRUE(d.enabled(ui::id::ok));
    m().clear_tables();
  }
}

// The person chooses while the window waits for the held order: the choice
// is the order, sent as chosen.
TEST_F(TerminalOrderEntry, AChoiceMadeWhileTheHeldOrderIsAwayEndsTheWait) {
  OrderDlg& dlg = open(sber("250.5", "10"));
  const ui::DialogDriver d(dlg.hwnd());
  MainView& view = app->frame()->view();
  m().clear_tables();
  fill_tables();
  view.broadcast_new_class(*m().tables().find_class("TQOB"));
  EXPECT_EQ(d.text(order_id::class_list), u"");
  ASSERT_TRUE(d.choose(order_id::class_list, u"Облигации"));
  EXPECT_EQ(d.text(order_id::security), u"ОФЗ 26");
  EXPECT_EQ(d.text(order_id::account), u"B01");
  ASSERT_TRUE(d.enabled(ui::id::ok));
  app_client->sent.clear();
  ui.script().answer_message_box(ui::id::yes, u"класс [Облигации], бумага [ОФЗ 26], счет [B01]");
  d.click(ui::id::ok);
  ASSERT_EQ(app_client->sent.size(), 1u);
  EXPECT_EQ(app_client->sent[0].text, "SU26|B01|250.5|10|C1");
}

// With the link down a tap on "Подать заявку" says so, in the terminal's
// words, before any check or confirmation, and sends nothing.
TEST_F(TerminalOrderEntry, NoConnectionIsSaidBeforeTheConfirmation) {
  OrderDlg& dlg = open(sber("250.5", "10"));
  const ui::DialogDriver d(dlg.hwnd());
  m().disconnect();
  app_client->sent.clear();
  ui.script().answer_message_box(ui::id::ok, u"Нет соединения с сервером");
  d.click(ui::id::ok);
  EXPECT_TRUE(ui.script().all_used());
  const auto boxes = ui.script().asked(ui::ScriptedServices::Asked::Kind::message_box);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Ошибка");
  EXPECT_TRUE(app_client->sent.empty());
  EXPECT_EQ(d.text(order_id::price), u"250.5");
}

TEST_F(TerminalOrderEntry, TheWindowHoldsTheArrowKeysAndComesBackAfterARestart) {
  for (const auto& [k, command] : {std::pair{kind::trades, cmd::trades}, std::pair{kind::orders, cmd::orders}}) {
    register_window_kind({k, command, true, "w" + std::to_string(k), {},
                          [k = k] { return std::make_unique<TerminalWindow>(k); }});
  }
  MainView& view = app->frame()->view();
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::trades);
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::orders);
  ui::scripted::press_key(ui::vk::right);
  ASSERT_EQ(view.active_slot(), 0) << "the arrows switch windows";

  // Open, the order window keeps the arrows for its fields: no switching.
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::new_order);
  ASSERT_EQ(view.active_slot(), 2);
  ui::scripted::press_key(ui::vk::left);
  ui::scripted::press_key(ui::vk::right);
  EXPECT_EQ(view.active_slot(), 2);

  // Saved with the others and restored in its place after a restart, where
  // it takes the arrows again.
  view.save_window_layout(false);
  const std::string awf = test::read_file_bytes(test::test_dir() / "pdainfo.awf");
  EXPECT_NE(awf.find("num=3\nactive=3\n"), std::string::npos) << awf;
  EXPECT_NE(awf.find("[ActiveWnd3]\ntype=10\ncaption=" + cp1251("Новая заявка") + "\n\n"), std::string::npos) << awf;
  app->frame()->destroy();
  ui::run_message_loop();  // the first run's loop ends with the frame's quit
  auto second = std::make_unique<CMainFrame>();
  ASSERT_TRUE(second->create_frame());
  MainView& again = second->view();
  again.activate_restored_window();
  ASSERT_EQ(again.open_count(), 3);
  ASSERT_NE(dynamic_cast<OrderEntryWnd*>(again.slot(2)), nullptr);
  EXPECT_EQ(again.active_slot(), 2);
  EXPECT_EQ(again.header_caption(), u"Новая заявка");
  ui::scripted::press_key(ui::vk::right);
  EXPECT_EQ(again.active_slot(), 2);

  // Closed, it gives them back.
  ui::send_message(second->hwnd(), ui::wm::command, cmd::close_window);
  ASSERT_EQ(again.active_slot(), 1);
  ui::scripted::press_key(ui::vk::right);
  EXPECT_EQ(again.active_slot(), 0);
  ui::scripted::press_key(ui::vk::left);
  EXPECT_EQ(again.active_slot(), 1);
}

// A row's order with every slot taken by other windows: the view says it can
// open no more windows, and nothing else happens (no order window, no other
// window shown, no further box).
TEST_F(TerminalOrderEntry, ARowsOrderWithEverySlotTakenByOtherWindowsIsRefusedWithTheMessageAlone) {
  static constexpr int kOther = 99;
  constexpr UINT kOtherCommand = 39990;
  register_window_kind({kOther, kOtherCommand, false, "other", {},
                        [] { return std::make_unique<TerminalWindow>(kOther); }});
  MainView& view = app->frame()->view();
  for (int i = 0; i < kSlotCount; ++i) ASSERT_EQ(view.create_window_for_command(kOtherCommand), i);
  view.activate_slot(4);
  ui.script().answer_message_box(ui::id::ok, u"Невозможно открыть больше окон. Закройте одно и повторите попытку.");
  EXPECT_FALSE(open_order_window(sber("250.5", "10")));
  EXPECT_TRUE(ui.script().all_used());
  const auto boxes = ui.script().asked(ui::ScriptedServices::Asked::Kind::message_box);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Ошибка");
  EXPECT_EQ(view.open_count(), kSlotCount);
  EXPECT_EQ(view.active_slot(), 4);
  for (int i = 0; i < kSlotCount; ++i) EXPECT_EQ(view.slot(i)->kind(), kOther) << i;
  EXPECT_TRUE(ui.script().problems().empty());
  unregister_window_kind(kOther);
}

// Opened from the menu, the window gives the keyboard to its first field,
// and Tab walks its fields in their order (through the account and client
// code, whose typing fields are inside their combo boxes) to the price, the
// maximum's button and the quantity, which take what is typed.
TEST_F(TerminalOrderEntry, OpenedFromTheMenuTheKeyboardReachesTheFieldsInTheirOrder) {
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::new_order);
  MainView& view = app->frame()->view();
  auto* w = dynamic_cast<OrderEntryWnd*>(view.slot(view.active_slot()));
  ASSERT_NE(w, nullptr);
  const ui::DialogDriver d(w->dialog().hwnd());
  EXPECT_EQ(ui::get_focus(), d.item(order_id::class_list)) << "the keyboard reaches no field";
  struct Stop {
    int id;
    const char16_t* typed;
  };
  const Stop stops[] = {{order_id::security, nullptr}, {order_id::account, nullptr}, {order_id::client, nullptr},
                        {order_id::price, u"250.5"}, {order_id::max, nullptr},      {order_id::quantity, u"7"}};
  for (const Stop& s : stops) {
    ui::scripted::press_key(ui::vk::tab);
    const ui::Hwnd focus = ui::get_focus();
    EXPECT_TRUE(focus == d.item(s.id) || ui::get_parent(focus) == d.item(s.id)) << "Tab to field " << s.id;
    if (s.typed != nullptr) ui::scripted::type_text(s.typed);
  }
  EXPECT_EQ(d.text(order_id::price), u"250.5");
  EXPECT_EQ(d.text(order_id::quantity), u"7");
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::close_window);
}

// The order window takes typing: a box over it that puts the keyboard button
// away (the about box) gives it back when it closes, and the field that had
// the focus has it again.
TEST_F(TerminalOrderEntry, TheKeyboardButtonComesBackToTheOrderWindowAfterABox) {
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::new_order);
  MainView& view = app->frame()->view();
  auto* w = dynamic_cast<OrderEntryWnd*>(view.slot(view.active_slot()));
  ASSERT_NE(w, nullptr);
  const ui::DialogDriver d(w->dialog().hwnd());
  ui::set_focus(d.item(order_id::quantity));
  const ui::Hwnd field = ui::get_focus();
  ui.advance(200);
  ASSERT_TRUE(ui::is_window_visible(ui::sip_button()));
  bool hidden = false;
  ui.script().on_dialog(kAboutDialogId, [&](ui::DialogDriver& about) {
    ui.advance(200);
    hidden = !ui::is_window_visible(ui::sip_button());
    about.click(ui::id::ok);
  });
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::about);
  ui.advance(200);
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(ui::is_window_visible(ui::sip_button()));
  EXPECT_EQ(ui::get_focus(), field);
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::close_window);
}

// An order window opened before the trade date is known (one restored at
// start-up opens before the log-in) shows the clock's date until the day's
// classes come, and the trade date from then on; a date the person chose
// meanwhile stays.
TEST_F(TerminalOrderEntry, AWindowOpenedBeforeTheDayTakesTheTradeDateWhenTheDayStarts) {
  MainView& view = app->frame()->view();
  const auto picked = [](const ui::DialogDriver& d) {
    const std::optional<SYSTEMTIME> st = ui::DatePickerControl{d.item(order_id::expiry_date)}.date();
    return st ? (st->wYear * 100 + st->wMonth) * 100 + st->wDay : -1;
  };
  struct Case {
    const char* name;
    int chosen;  // yyyymmdd the person sets before the day starts, or 0
    int shown;
    const char16_t* confirmed;
  };
  for (const Case& c : {Case{"untouched", 0, 20240105, u"срок [05.01.2024]"},
                        Case{"chosen by the person", 20240301, 20240301, u"срок [01.03.2024]"}}) {
    SCOPED_TRACE(c.name);
    app_client->day_known = false;
    OrderPrefill p = sber("250", "5");
    p.set_stop_price(249, 2);
    OrderDlg& dlg = open(p);
    const ui::DialogDriver d(dlg.hwnd());
    EXPECT_NE(picked(d), 20240105) << "the clock's date, not the trade date, before the day";
    if (c.chosen != 0) {
      SYSTEMTIME st{};
      st.wYear = static_cast<WORD>(c.chosen / 10000);
      st.wMonth = static_cast<WORD>(c.chosen / 100 % 100);
      st.wDay = static_cast<WORD>(c.chosen % 100);
      ui::DatePickerControl{d.item(order_id::expiry_date)}.set_date(st);
    }
    app_client->day_known = true;
    view.broadcast_new_class(*m().tables().classes.begin()->second);
    EXPECT_EQ(picked(d), c.shown);
    d.click(order_id::expiry);
    ui.script().answer_message_box(ui::id::yes, c.confirmed);
    d.click(ui::id::ok);
    EXPECT_TRUE(ui.script().all_used());
    view.close_active_window();
  }
}

}  // namespace
}  // namespace kelda::terminal
