// The keyboard cases' two tests (typed_text_keys.h), and the order window's
// fields typed through a keyboard: the order window shown on a real X
// server under Qt's X platform, each text of the table that a keyboard can
// type given to the focused field as key presses and sent with the Return
// key. The field then holds what a paste of the same text puts there, and
// what the dialog accepts the client library is handed as the field held it
// (typed_text_order_check.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "order_entry_fixture.h"
#include "typed_text_cases.h"
#include "typed_text_keys.h"
#include "typed_text_order_check.h"
#include "ui/scripted_services.h"
#include "ui/window.h"

namespace kelda::test {
namespace keys {

TEST_P(TypedTextKeys, InXSession) {
  const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
  run_in_x_session(std::string(self->test_suite_name()) + ".DISABLED_Typed/" + GetParam().name);
}

TEST_P(TypedTextKeys, DISABLED_Typed) {
  if (!in_session()) GTEST_SKIP() << "runs in the X session of its InXSession twin";
  GetParam().run();
}

}  // namespace keys

namespace {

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

// Types the keyboard's texts of the table into the order window's field.
void type_into_order_field(const OrderField& f) {
  keys::KeysDesk desk;
  ASSERT_TRUE(desk.has_keyboard()) << "the window never had the keyboard";
  const FieldEntry typing = desk.typing(std::string("order_") + f.name);
  auto t = std::make_unique<OrderTerminal>(desk.script());
  const ui::DialogDriver d(t->open(f.mode != OrderMode::plain).hwnd());
  if (f.mode == OrderMode::linked) d.click(terminal::order_id::linked);
  if (f.mode == OrderMode::take_profit) d.click(terminal::order_id::take_profit);
  int sent_cases = 0;
  for (const TypedText& text : keys::keyboard_texts(order_texts())) {
    if (::testing::Test::HasFailure()) break;  // one failure tells; the rest would wait as long
    if (check_order_text(d, f, text, desk.script(), t->client, typing) == OrderOutcome::sent) ++sent_cases;
  }
  EXPECT_GE(sent_cases, 1);
  t->app->frame()->view().close_active_window();
  t.reset();
}

// Every field the pasting test walks, each in a session of its own.
std::vector<keys::KeysCase> order_key_cases() {
  std::vector<keys::KeysCase> cases;
  for (const OrderField& f : order_fields()) cases.push_back({f.name, [f] { type_into_order_field(f); }});
  return cases;
}

}  // namespace

namespace keys {
INSTANTIATE_TEST_SUITE_P(OrderWindow, TypedTextKeys, ::testing::ValuesIn(order_key_cases()), keys_case_name);
}  // namespace keys

}  // namespace kelda::test
