// The order window's typed fields (trading account, price, quantity, client
// code; in a stop order also the stop price, the linked order's price, the
// take-profit's offset and spread), given
// the texts of typed_text_cases.h through the dialog's own edits and "Подать
// заявку", the confirmation answered "Да". For each text either a box names
// the field and nothing is sent, or the client library is handed the text
// the field held as that field's value, every other value as it was
// (typed_text_order_check.h).
#include <gtest/gtest.h>

#include <string>

#include "order_entry_fixture.h"
#include "typed_text_cases.h"
#include "typed_text_order_check.h"

namespace kelda::test {
namespace {

class OrderFields : public terminal::TerminalOrderEntry, public ::testing::WithParamInterface<OrderField> {};

TEST_P(OrderFields, ATypedTextIsSentAsTheFieldHeldItOrRefusedByName) {
  const OrderField& f = GetParam();
  terminal::OrderPrefill p = sber("250", "5");
  if (f.mode != OrderMode::plain) p.set_stop_price(249, 2);
  terminal::OrderDlg& dlg = open(p);
  const ui::DialogDriver d(dlg.hwnd());
  if (f.mode == OrderMode::linked) d.click(terminal::order_id::linked);
  if (f.mode == OrderMode::take_profit) d.click(terminal::order_id::take_profit);
  int sent_cases = 0;
  for (const TypedText& t : order_texts()) {
    if (check_order_text(d, f, t, ui.script(), *app_client) == OrderOutcome::sent) ++sent_cases;
  }
  // The plain number among the texts goes out: the walk reached the sending.
  EXPECT_GE(sent_cases, 1);
}

INSTANTIATE_TEST_SUITE_P(OrderWindow, OrderFields, ::testing::ValuesIn(order_fields()),
                         [](const ::testing::TestParamInfo<OrderField>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelda::test
