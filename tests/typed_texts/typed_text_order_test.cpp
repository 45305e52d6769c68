// The order window's typed fields (price, quantity, client code; the stop
// price, the linked order's price, the take-profit's offset and spread), given
// the texts of typed_text_cases.h through the dialog's own edits and "Подать
// заявку", the confirmation answered "Да". For each text either a box names
// the field and nothing is sent, or the client library is handed the text
// the field held as that field's value, every other value as it was.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "order_entry_fixture.h"
#include "typed_text_cases.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/window.h"

namespace kelda::test {
namespace {

namespace oid = terminal::order_id;
using Kind = ui::ScriptedServices::Asked::Kind;

// The text into the field (a combo box's edit) as a paste puts it.
void paste(ui::Hwnd field, const std::u16string& text) {
  if (ui::Hwnd inner = ui::get_window(field, ui::gw::child)) field = inner;
  ui::set_focus(field);
  ui::send_message(field, ui::em::set_sel, 0, -1);
  ui::send_message(field, ui::em::replace_sel, 1, reinterpret_cast<LPARAM>(text.c_str()));
  ui::process_pending();
}

enum class Mode { plain, stop, linked, take_profit };

struct OrderField {
  const char* name;
  Mode mode;
  int id;
  const char16_t* label;  // as the refusal names it
  const char* key;        // the transaction text's key (stop orders)
  int part;               // the new-order call's argument (plain orders)
};

void PrintTo(const OrderField& field, std::ostream* out) { *out << field.name; }

// The "KEY=value" pairs of a stop order's transaction text.
std::map<std::string, std::string> pairs_of(const std::string& text) {
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('|', at);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(at, end - at);
    const std::size_t eq = pair.find('=');
    out[pair.substr(0, eq)] = eq == std::string::npos ? "<no =>" : pair.substr(eq + 1);
    at = end + 1;
  }
  return out;
}

class OrderFields : public terminal::TerminalOrderEntry, public ::testing::WithParamInterface<OrderField> {};

TEST_P(OrderFields, ATypedTextIsSentAsTheFieldHeldItOrRefusedByName) {
  const OrderField& f = GetParam();
  terminal::OrderPrefill p = sber("250", "5");
  if (f.mode != Mode::plain) p.set_stop_price(249, 2);
  terminal::OrderDlg& dlg = open(p);
  const ui::DialogDriver d(dlg.hwnd());
  if (f.mode == Mode::linked) d.click(terminal::order_id::linked);
  if (f.mode == Mode::take_profit) d.click(terminal::order_id::take_profit);
  // The values every case starts from, and what the library is handed for
  // them.
  const std::map<int, std::u16string> start = {{oid::price, u"250"},      {oid::quantity, u"5"},  {oid::client, u"C1"},
                                               {oid::stop_price, u"249"}, {oid::linked_price, u"251"},
                                               {oid::offset, u"1"},       {oid::spread, u"0.5"}};
  std::vector<TypedText> texts = typed_texts(terminal::kQuantityDigits + 1);
  // Numbers as people type them, and what only looks like one.
  for (const char16_t* number : {u"250", u" 250", u"250 ", u"2,5", u"-5", u"+5", u"1e3", u"0x1A", u"250.", u".5",
                                 u"00250", u"2 500", u"\uFF15", u"\u0665", u"250\t", u"0", u"0.00", u"999999999",
                                 u"1000000000", u"12345678.9", u"1.123456789"}) {
    texts.push_back({"number", number});
  }
  int sent_cases = 0;
  for (const TypedText& t : texts) {
    SCOPED_TRACE(std::string(t.what) + ": " + shown(t.text));
    for (const auto& [id, value] : start) {
      if (d.enabled(id)) paste(d.item(id), value);
    }
    paste(d.item(f.id), t.text);
    const std::u16string held = d.text(f.id);
    if (!d.enabled(ui::id::ok)) {
      // "Подать заявку" waits for the fields an order needs.
      EXPECT_EQ(held.find_first_not_of(u' '), std::u16string::npos) << "a text in the field, and no way to send it";
      continue;
    }
    const std::size_t boxes = ui.script().asked(Kind::message_box).size();
    const std::size_t sent = app_client->sent.size();
    // A confirmation is answered "Да"; a refusal's box takes the answer
    // "Да" too, as a box with only OK does.
    ui.script().answer_message_box(ui::id::yes);
    d.click(ui::id::ok);
    const auto asked = ui.script().asked(Kind::message_box);
    if (app_client->sent.size() == sent) {
      ASSERT_GT(asked.size(), boxes) << "nothing sent and nothing said";
      const std::u16string& box = asked[boxes].text;
      EXPECT_NE(box.find(u"\"" + std::u16string(f.label) + u"\""), std::u16string::npos)
          << "refused without naming the field: " << shown(box);
      continue;
    }
    ASSERT_EQ(app_client->sent.size(), sent + 1);
    ++sent_cases;
    const terminal::OrderClient::Sent& out = app_client->sent.back();
    const std::string value = terminal::to_narrow(held);
    if (f.mode == Mode::plain) {
      std::vector<std::string> parts;
      for (std::size_t at = 0;;) {
        const std::size_t end = out.text.find('|', at);
        parts.push_back(out.text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
      }
      ASSERT_EQ(parts.size(), 5u) << out.text;
      EXPECT_EQ(shown(terminal::to_wide(parts[static_cast<std::size_t>(f.part)])), shown(held));
      for (int i = 2; i < 5; ++i) {
        if (i == f.part) continue;
        const int other = i == 2 ? oid::price : i == 3 ? oid::quantity : oid::client;
        EXPECT_EQ(shown(terminal::to_wide(parts[static_cast<std::size_t>(i)])), shown(start.at(other)));
      }
    } else {
      const auto sent_pairs = pairs_of(out.text);
      EXPECT_EQ(sent_pairs.size(), 18u) << "the text has other keys: " << out.text;
      ASSERT_TRUE(sent_pairs.contains(f.key)) << out.text;
      EXPECT_EQ(shown(terminal::to_wide(sent_pairs.at(f.key))), shown(held)) << out.text;
      const std::pair<const char*, int> others[] = {{"PRICE", oid::price},         {"QUANTITY", oid::quantity},
                                                    {"BROKERREF", oid::client},    {"STOPPRICE", oid::stop_price},
                                                    {"STOP_CO_PRICE", oid::linked_price}, {"OFFSET", oid::offset},
                                                    {"SPREAD", oid::spread}};
      for (const auto& [key, id] : others) {
        if (id == f.id || !sent_pairs.contains(key) || sent_pairs.at(key).empty()) continue;
        EXPECT_EQ(shown(terminal::to_wide(sent_pairs.at(key))), shown(start.at(id))) << key;
      }
    }
  }
  // The plain number among the texts goes out: the walk reached the sending.
  EXPECT_GE(sent_cases, 1);
}

INSTANTIATE_TEST_SUITE_P(
    OrderWindow, OrderFields,
    ::testing::Values(OrderField{"price", Mode::plain, oid::price, u"Цена", "", 2},
                      OrderField{"quantity", Mode::plain, oid::quantity, u"Кол-во", "", 3},
                      OrderField{"client", Mode::plain, oid::client, u"Код", "", 4},
                      OrderField{"stop_price", Mode::stop, oid::stop_price, u"Стоп-цена", "STOPPRICE", 0},
                      OrderField{"stop_client", Mode::stop, oid::client, u"Код", "BROKERREF", 0},
                      OrderField{"stop_quantity", Mode::stop, oid::quantity, u"Кол-во", "QUANTITY", 0},
                      OrderField{"linked_price", Mode::linked, oid::linked_price, u"Цена связанной заявки",
                                 "STOP_CO_PRICE", 0},
                      OrderField{"offset", Mode::take_profit, oid::offset, u"Отступ", "OFFSET", 0},
                      OrderField{"spread", Mode::take_profit, oid::spread, u"Спрэд", "SPREAD", 0}),
    [](const ::testing::TestParamInfo<OrderField>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelda::test
