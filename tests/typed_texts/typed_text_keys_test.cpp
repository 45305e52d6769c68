// The typed texts through a keyboard: the order window shown on a real X
// server under Qt's X platform, each text of the table that a keyboard can
// type given to the focused field as key presses (typed_text_keys.h) and
// sent with the Return key. The field then holds what a paste of the same
// text puts there (every character typed arrives as itself, the field's
// limit cuts it alike), and what the dialog accepts the client library is
// handed as the field held it (typed_text_order_check.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "order_entry_fixture.h"
#include "typed_text_cases.h"
#include "typed_text_keys.h"
#include "typed_text_order_check.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/services.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"

namespace kelda::test {
namespace {

// The field's text replaced as a paste does it.
void paste_order(ui::Hwnd field, const std::u16string& text) {
  if (ui::Hwnd inner = ui::get_window(field, ui::gw::child)) field = inner;
  ui::set_focus(field);
  ui::send_message(field, ui::em::set_sel, 0, -1);
  ui::send_message(field, ui::em::replace_sel, 1, reinterpret_cast<LPARAM>(text.c_str()));
  ui::process_pending();
}

// The terminal over the recording client, connected, with a class, its
// securities and accounts, on the screen the test shows.
struct OrderTerminal {
  OrderTerminal(ui::ScriptedServices& script) {
    ::setenv("KELDAMOBILE_HOME", test_dir().c_str(), 1);
    terminal::reset_log();
    app = std::make_unique<terminal::TerminalApp>(client);
    EXPECT_TRUE(app->init_instance());
    terminal::register_order_window();
    script.on_dialog(terminal::kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
    EXPECT_TRUE(app->data().connect_to_server(false));
    auto& tables = app->data().tables();
    auto shares = std::make_unique<terminal::ClassRecord>();
    shares->record.class_number = 1;
    terminal::copy_text(shares->record.code, std::string("TQBR"));
    terminal::copy_text(shares->record.code2, std::string("F1"));
    auto sber = std::make_unique<terminal::SecurityRecord>();
    sber->record.security_number = 10;
    sber->record.scale = 2;
    terminal::copy_text(sber->record.code, std::string("SBER"));
    shares->security_by_number[10] = sber.get();
    shares->securities["SBER"] = std::move(sber);
    tables.class_by_number[1] = shares.get();
    tables.classes["TQBR"] = std::move(shares);
    for (const auto& [number, code] : {std::pair<uint32_t, const char*>{1, "L01"}, {2, "L02"}}) {
      auto a = std::make_unique<KelapiTrdAccountRecord>();
      a->account_number = number;
      terminal::copy_text(a->code2, std::string("F1"));
      terminal::copy_text(a->code, std::string(code));
      tables.account_by_number[number] = a.get();
      tables.accounts.push_back(std::move(a));
    }
  }
  ~OrderTerminal() {
    app.reset();
    for (const int k : {terminal::kind::order_entry, terminal::kind::trades, terminal::kind::orders})
      terminal::unregister_window_kind(k);
  }
  terminal::OrderDlg& open(bool stop) {
    terminal::OrderPrefill p;
    p.set_class("TQBR");
    p.set_security("SBER");
    p.set_account("L02");
    p.set_client("C1");
    terminal::copy_text(p.price, "250");
    terminal::copy_text(p.quantity, "5");
    p.flags |= terminal::prefill::price | terminal::prefill::quantity;
    if (stop) p.set_stop_price(249, 2);
    EXPECT_TRUE(terminal::open_order_window(p));
    terminal::MainView& view = app->frame()->view();
    return dynamic_cast<terminal::OrderEntryWnd*>(view.slot(view.active_slot()))->dialog();
  }
  terminal::OrderClient client{10};
  std::unique_ptr<terminal::TerminalApp> app;
};

// Types the table's texts into the order window's field `name`.
void type_into_order_field(std::string_view name) {
  ui::QtUiOptions options;
  options.title = keys::kTitle;
  ui::QtUi qt(options);
  const auto script = std::make_shared<ui::ScriptedServices>();
  const auto old_services = ui::set_services(script);
  ASSERT_TRUE(keys::wait_for_keyboard(keys::kTitle)) << "the window never had the keyboard";
  keys::Typist typist;
  const std::vector<TypedText> texts = keys::keyboard_texts(order_texts());
  auto t = std::make_unique<OrderTerminal>(*script);
  for (const OrderField& f : order_fields()) {
    if (name != f.name) continue;
    SCOPED_TRACE(f.name);
    const ui::DialogDriver d(t->open(f.mode != OrderMode::plain).hwnd());
    if (f.mode == OrderMode::linked) d.click(terminal::order_id::linked);
    if (f.mode == OrderMode::take_profit) d.click(terminal::order_id::take_profit);
    int sent_cases = 0;
    bool pictured = false;
    for (const TypedText& text : texts) {
      SCOPED_TRACE(std::string(text.what) + ": " + shown(text.text));
      for (const auto& [id, value] : order_start_values()) {
        if (d.enabled(id)) paste_order(d.item(id), value);
      }
      // What a paste of the text leaves in the field; then the field
      // emptied and focused, and the text typed.
      paste_order(d.item(f.id), text.text);
      const std::u16string pasted = d.text(f.id);
      paste_order(d.item(f.id), u"");
      ASSERT_TRUE(typist.type(text.text));
      EXPECT_TRUE(keys::arrives([&] { return d.text(f.id) == pasted; }))
          << "typed, the field holds " << shown(d.text(f.id)) << ", pasted " << shown(pasted);
      if (!pictured && std::string_view(text.what) == "Cyrillic") {
        qt.save_screenshot((keys::screenshot_dir() / (std::string(f.name) + ".png")).string());
        pictured = true;
      }
      const OrderOutcome outcome = send_and_check(d, f, *script, t->client, [&] {
        // The press asks for a confirmation or says why not.
        const std::size_t boxes = script->asked().size();
        ASSERT_TRUE(typist.key("Return"));
        EXPECT_TRUE(keys::arrives([&] { return script->asked().size() > boxes; })) << "Return did nothing";
      });
      if (outcome == OrderOutcome::sent) ++sent_cases;
    }
    EXPECT_GE(sent_cases, 1);
    t->app->frame()->view().close_active_window();
  }
  t.reset();
  ui::set_services(old_services);
}

// A field of each format, each in a session of its own: a number handed to
// the new-order call, a free text in a stop order's "KEY=value|" pairs (the
// pasting test walks every field).
TEST(TypedTextKeys, OrderWindowPrice) { keys::run_in_x_session("TypedTextKeysInX.DISABLED_OrderWindowPrice"); }
TEST(TypedTextKeys, OrderWindowStopClient) {
  keys::run_in_x_session("TypedTextKeysInX.DISABLED_OrderWindowStopClient");
}

TEST(TypedTextKeysInX, DISABLED_OrderWindowPrice) {
  if (!keys::in_session()) GTEST_SKIP() << "runs in the X session of TypedTextKeys.OrderWindowPrice";
  type_into_order_field("price");
}
TEST(TypedTextKeysInX, DISABLED_OrderWindowStopClient) {
  if (!keys::in_session()) GTEST_SKIP() << "runs in the X session of TypedTextKeys.OrderWindowStopClient";
  type_into_order_field("stop_client");
}

}  // namespace
}  // namespace kelda::test
