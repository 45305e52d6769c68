// The order window's dialog tests: a terminal over a fake client that
// records what the dialog asks the client library to send (and answers a
// chosen refusal), with two classes, their securities and three trading
// accounts of two firms in the tables.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "terminal/login_dialog.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/window_kinds.h"
#include "terminal_dialogs/order_entry.h"

namespace kelda::terminal {

// Records what the dialog sends; a non-zero `refuse` is answered instead.
class OrderClient : public FakeClient {
 public:
  using FakeClient::FakeClient;
  struct Sent {
    uint32_t trans_id;
    std::string class_code, text;
    uint32_t kind_or_options;
  };
  std::vector<Sent> sent;
  KelapiResult refuse = KELAPI_OK;
  // Whether the library knows the trade date (not before the day started).
  bool day_known = true;
  KelapiResult get_trade_date(uint32_t* d) override {
    return day_known ? FakeClient::get_trade_date(d) : KELAPI_E_NOT_CONNECTED;
  }
  KelapiResult do_transaction_new_order(uint32_t id, const char* cls, const char* sec, const char* account,
                                        const char* price, const char* quantity, const char* client,
                                        uint32_t options) override {
    sent.push_back({id, cls, std::string(sec) + "|" + account + "|" + price + "|" + quantity + "|" + client, options});
    return refuse;
  }
  KelapiResult do_transaction_ex(uint32_t id, const char* cls, uint32_t kind, const char* text) override {
    sent.push_back({id, cls, text, kind});
    return refuse;
  }
  KelapiResult get_error_desc(char* buffer, KelapiResult code) override {
    std::strcpy(buffer, code == KELAPI_E_NOT_CONNECTED ? "KeldaApi not connected to server." : "Not enough money");
    return 0;
  }
};

class TerminalOrderEntry : public DialogFixture {
 protected:
  void SetUp() override {
    app_client = std::make_unique<OrderClient>(10);
    ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
    reset_log();
    app = std::make_unique<TerminalApp>(*app_client);
    ASSERT_TRUE(app->init_instance());
    register_order_window();
    // Connected, as a person who sends orders is.
    ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
    ASSERT_TRUE(m().connect_to_server(false));
    fill_tables();
  }
  void fill_tables() {
    ClassRecord& shares = add_class(1, "TQBR", "Акции", "F1");
    add_security(shares, 10, "SBER", "Сбербанк", 2);
    add_security(shares, 11, "GAZP", "Газпром", 2);
    ClassRecord& bonds = add_class(2, "TQOB", "Облигации", "F2");
    add_security(bonds, 20, "SU26", "ОФЗ 26", 4);
    add_account(1, "F1", "L01");
    add_account(2, "F1", "L02");
    add_account(3, "F2", "B01");
  }
  void TearDown() override {
    app.reset();
    for (const int k : {kind::order_entry, kind::trades, kind::orders}) unregister_window_kind(k);
  }
  OrderDlg& open(const OrderPrefill& record) {
    EXPECT_TRUE(open_order_window(record));
    MainView& view = app->frame()->view();
    auto* w = dynamic_cast<OrderEntryWnd*>(view.slot(view.active_slot()));
    return w->dialog();
  }
  static OrderPrefill sber(const char* price, const char* quantity) {
    OrderPrefill p;
    p.set_class("TQBR");
    p.set_security("SBER");
    p.set_account("L02");
    p.set_client("C1");
    copy_text(p.price, price);
    copy_text(p.quantity, quantity);
    p.flags |= prefill::price | prefill::quantity;
    return p;
  }
  std::unique_ptr<OrderClient> app_client;
};

}  // namespace kelda::terminal
