// The order window's refusals and its re-entry: texts that would change the
// transaction are refused before the confirmation, the account sent is the
// one the field shows, and what a message box's loop delivers (a reply, a
// broken link, the window closed) leaves the form as it was and the dialog
// untouched once it is gone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "order_entry_fixture.h"
#include "pumping_boxes.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/services.h"

namespace kelda::terminal {
namespace {

// Texts typed into the form that would change what goes on the wire are
// refused with a message naming the field, before the confirmation: the
// client code with a delimiter of the transaction text ("|", "=") or of the
// description that goes along with it (";", a line break), or with a
// character the 8-bit text cannot carry; and the price a take-profit keeps
// in its disabled field. Nothing is sent and the form keeps what was typed.
TEST_F(TerminalOrderEntry, TextsThatWouldChangeTheTransactionAreRefusedBeforeTheConfirmation) {
  struct Case {
    const char* name;
    bool stop;
    bool take_profit;
    std::u16string client;  // typed
    const char* row_client;  // brought by a row instead (typing cannot give control characters)
    std::u16string price;
    const char16_t* message;  // in the refusal
  };
  const Case cases[] = {
      {"a bar in the client code", false, false, u"C1|ORDERNUM=5", nullptr, u"250", u"\"Код\""},
      {"an equals sign in the client code", true, false, u"C1=2", nullptr, u"250", u"\"Код\""},
      {"a semicolon in the client code", false, false, u"C1;X", nullptr, u"250", u"\"Код\""},
      {"a character the code page lacks", true, false, u"C1\u30A2", nullptr, u"250", u"\"Код\""},
      {"a line break in a row's client code", false, false, u"", "C1\r\nX", u"250", u"\"Код\""},
      {"a tab in a row's client code", true, false, u"", "C1\tX", u"250", u"\"Код\""},
      {"a take-profit's kept price with a bar", true, true, u"C1", nullptr, u"1|ORDERNUM=5", u"\"Цена\""},
      {"a take-profit's kept price with three places", true, true, u"C1", nullptr, u"250.555", u"\"Цена\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderPrefill p = sber("250", "5");
    if (c.stop) p.set_stop_price(249, 2);
    if (c.row_client != nullptr) p.set_client(c.row_client);
    OrderDlg& dlg = open(p);
    const ui::DialogDriver d(dlg.hwnd());
    d.set_text(order_id::price, c.price);
    if (c.take_profit) {
      d.click(order_id::take_profit);
      d.set_text(order_id::offset, u"1");
      d.set_text(order_id::spread, u"0.5");
    }
    if (!c.client.empty()) d.set_text(order_id::client, c.client);
    const std::u16string client = d.text(order_id::client);
    ASSERT_TRUE(d.enabled(ui::id::ok));
    app_client->sent.clear();
    ui.script().answer_message_box(ui::id::ok, c.message);
    d.click(ui::id::ok);
    EXPECT_TRUE(app_client->sent.empty());
    EXPECT_TRUE(ui.script().all_used()) << "one refusal, no confirmation";
    EXPECT_EQ(d.text(order_id::client), client);
    EXPECT_EQ(d.text(order_id::price), c.price);
    EXPECT_TRUE(ui.script().problems().empty());
    if (c.take_profit) d.click(order_id::take_profit);
  }

  // A take-profit with its price left empty, and one whose kept price is a
  // number, go as typed.
  for (const std::u16string price : {u"", u"250,5"}) {
    OrderPrefill p = sber("250", "5");
    p.set_stop_price(249, 2);
    OrderDlg& dlg = open(p);
    const ui::DialogDriver d(dlg.hwnd());
    d.set_text(order_id::price, price);
    d.click(order_id::take_profit);
    d.set_text(order_id::offset, u"1");
    d.set_text(order_id::spread, u"0.5");
    app_client->sent.clear();
    ui.script().answer_message_box(ui::id::yes, u"Take-Profit");
    d.click(ui::id::ok);
    ASSERT_EQ(app_client->sent.size(), 1u);
    EXPECT_NE(app_client->sent[0].text.find("|PRICE=" + to_narrow(price) + "|"), std::string::npos)
        << app_client->sent[0].text;
    d.click(order_id::take_profit);
  }
  EXPECT_TRUE(ui.script().all_used());
}

// The trading account's list takes typing: what goes out is the account the
// field shows. A typed code that names a listed account sends that account;
// any other leaves no account chosen, so the form cannot be submitted.
TEST_F(TerminalOrderEntry, TheAccountSentIsTheOneTheFieldShows) {
  OrderDlg& dlg = open(sber("250", "5"));
  const ui::DialogDriver d(dlg.hwnd());
  ASSERT_EQ(d.text(order_id::account), u"L02");
  d.set_text(order_id::account, u"L99");
  EXPECT_FALSE(d.enabled(ui::id::ok)) << "no such account";
  dlg.send_order();  // the default button's Enter
  EXPECT_TRUE(app_client->sent.empty());

  d.set_text(order_id::account, u"L01");
  EXPECT_TRUE(d.enabled(ui::id::ok));
  ui.script().answer_message_box(ui::id::yes, u"счет [L01]");
  d.click(ui::id::ok);
  ASSERT_EQ(app_client->sent.size(), 1u);
  EXPECT_EQ(app_client->sent[0].text, "SBER|L01|250|5|C1");

  // A stop order likewise.
  d.click(order_id::stop);
  d.set_text(order_id::stop_price, u"249");
  d.set_text(order_id::account, u"B01");
  EXPECT_FALSE(d.enabled(ui::id::ok)) << "another firm's account is not in the list";
  d.choose(order_id::account, u"L02");
  ui.script().answer_message_box(ui::id::yes, u"счет [L02]");
  d.click(ui::id::ok);
  ASSERT_EQ(app_client->sent.size(), 2u);
  EXPECT_NE(app_client->sent[1].text.find("|ACCOUNT=L02|"), std::string::npos);
  EXPECT_TRUE(ui.script().all_used());
  EXPECT_TRUE(ui.script().problems().empty());
}

// While the confirmation is open its loop delivers the server's reply to an
// earlier order, shown in its own box, and the link breaks: the confirmed
// order is then refused by the library, whose text is shown, and the form
// keeps its contents to be sent again.
TEST_F(TerminalOrderEntry, AReplyAndABrokenLinkDuringTheConfirmation) {
  OrderDlg& dlg = open(sber("250", "5"));
  const ui::DialogDriver d(dlg.hwnd());
  const auto boxes = std::make_shared<PumpingBoxes>();
  const std::shared_ptr<ui::Services> old = ui::set_services(boxes);
  const std::string reply = "Order 7 registered";
  boxes->while_open = [&] {
    DataFeedManager::on_client_event(KELAPI_EVENT_TRANSREPLY, 1u << 16, reinterpret_cast<uintptr_t>(reply.c_str()));
    ui::process_pending();
    app_client->refuse = KELAPI_E_NOT_CONNECTED;
  };
  boxes->answer_message_box(ui::id::ok, u"Order 7 registered");
  boxes->answer_message_box(ui::id::yes, u"Подать заявку");
  boxes->answer_message_box(ui::id::ok, u"KeldaApi not connected to server.");
  d.click(ui::id::ok);
  EXPECT_TRUE(boxes->all_used());
  EXPECT_TRUE(boxes->problems().empty());
  const std::vector<ui::ScriptedServices::Asked> asked = boxes->asked(ui::ScriptedServices::Asked::Kind::message_box);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].caption, u"Результат транзакции");
  EXPECT_EQ(asked[2].caption, u"Ошибка");
  ASSERT_EQ(app_client->sent.size(), 1u);
  EXPECT_EQ(d.text(order_id::price), u"250");
  EXPECT_EQ(d.text(order_id::quantity), u"5");
  EXPECT_EQ(d.text(order_id::client), u"C1");
  EXPECT_TRUE(d.enabled(ui::id::ok));

  app_client->refuse = KELAPI_OK;
  boxes->answer_message_box(ui::id::yes, u"Подать заявку");
  d.click(ui::id::ok);
  ASSERT_EQ(app_client->sent.size(), 2u);
  EXPECT_EQ(app_client->sent[1].text, "SBER|L02|250|5|C1");
  ui::set_services(old);
}

// A refusal's message box runs a message loop, and the check of a number
// shows it with no owner, so the frame stays usable: the order window may be
// closed before the box is answered. The refusal then ends the sending
// without touching the closed window; a confirmation whose window went is
// not taken as a yes.
TEST_F(TerminalOrderEntry, TheWindowClosedDuringARefusalIsLeftAlone) {
  class ClosingBox : public ui::Services {
   public:
    explicit ClosingBox(ui::Hwnd frame) : frame_(frame) {}
    int message_box(const ui::MessageBoxRequest& request) override {
      captions.push_back(request.caption);
      ui::send_message(frame_, ui::wm::command, cmd::close_window);
      return ui::id::ok;
    }
    std::optional<ui::FileDialogResult> file_dialog(const ui::FileDialogRequest&) override { return {}; }
    void run_modal(ui::ModalSession&) override {}
    UINT track_popup_menu(const ui::PopupMenuRequest&) override { return 0; }
    std::vector<std::u16string> captions;

   private:
    ui::Hwnd frame_;
  };
  struct Case {
    const char* name;
    bool stop;
    const char16_t* price;
    const char16_t* client;
    const char16_t* caption;
  };
  for (const Case& c : {Case{"a plain order's price", false, u"250.555", u"C1", u"Цена"},
                        Case{"a stop order's price", true, u"x", u"C1", u"Цена"},
                        Case{"a client code", false, u"250", u"C1;X", u"Код"},
                        Case{"the confirmation", true, u"250", u"C1", u"Подтверждение"}}) {
    SCOPED_TRACE(c.name);
    OrderPrefill p = sber("250", "5");
    if (c.stop) p.set_stop_price(249, 2);
    OrderDlg& dlg = open(p);
    const ui::DialogDriver d(dlg.hwnd());
    d.set_text(order_id::price, c.price);
    d.set_text(order_id::client, c.client);
    MainView& view = app->frame()->view();
    ASSERT_EQ(view.open_count(), 1);
    const auto box = std::make_shared<ClosingBox>(app->frame()->hwnd());
    const std::shared_ptr<ui::Services> old = ui::set_services(box);
    d.click(ui::id::ok);
    ui::set_services(old);
    ASSERT_EQ(box->captions.size(), 1u);
    EXPECT_EQ(box->captions[0], c.caption);
    EXPECT_EQ(view.open_count(), 0);
    EXPECT_TRUE(app_client->sent.empty());
    ui::process_pending();
  }
}

}  // namespace
}  // namespace kelda::terminal
