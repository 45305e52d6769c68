// The order window's typed fields and the check that follows a text put into
// one of them: "Подать заявку" pressed, a confirmation answered "Да". Either
// the button waits (the field holds no text, the account field no account of
// its list), or a box names the field and nothing is sent, or the client
// library is handed the text the field held as that field's value, every
// other value as it was. Shared by the tests that paste the texts and the
// one that types them through a keyboard.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "order_entry_fixture.h"
#include "typed_text_cases.h"
#include "typed_text_entry.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/window.h"

namespace kelda::test {

enum class OrderMode { plain, stop, linked, take_profit };

struct OrderField {
  const char* name;
  OrderMode mode;
  int id;
  const char16_t* label;  // as the refusal names it
  const char* key;        // the transaction text's key (stop orders)
  int part;               // the new-order call's argument (plain orders)
  bool listed = false;    // takes only an item of its list (the accounts)
};

inline void PrintTo(const OrderField& field, std::ostream* out) { *out << field.name; }

inline std::vector<OrderField> order_fields() {
  namespace oid = terminal::order_id;
  return {
      OrderField{"account", OrderMode::plain, oid::account, u"Счет", "", 1, true},
      OrderField{"price", OrderMode::plain, oid::price, u"Цена", "", 2},
      OrderField{"quantity", OrderMode::plain, oid::quantity, u"Кол-во", "", 3},
      OrderField{"client", OrderMode::plain, oid::client, u"Код", "", 4},
      OrderField{"stop_price", OrderMode::stop, oid::stop_price, u"Стоп-цена", "STOPPRICE", 0},
      OrderField{"stop_client", OrderMode::stop, oid::client, u"Код", "BROKERREF", 0},
      OrderField{"stop_quantity", OrderMode::stop, oid::quantity, u"Кол-во", "QUANTITY", 0},
      OrderField{"stop_account", OrderMode::stop, oid::account, u"Счет", "ACCOUNT", 0, true},
      OrderField{"linked_price", OrderMode::linked, oid::linked_price, u"Цена связанной заявки", "STOP_CO_PRICE", 0},
      OrderField{"offset", OrderMode::take_profit, oid::offset, u"Отступ", "OFFSET", 0},
      OrderField{"spread", OrderMode::take_profit, oid::spread, u"Спрэд", "SPREAD", 0}};
}

// The values every case starts from, and what the library is handed for them.
inline const std::map<int, std::u16string>& order_start_values() {
  namespace oid = terminal::order_id;
  static const std::map<int, std::u16string> start = {
      {oid::account, u"L02"},      {oid::price, u"250"}, {oid::quantity, u"5"},   {oid::client, u"C1"},
      {oid::stop_price, u"249"},   {oid::linked_price, u"251"}, {oid::offset, u"1"}, {oid::spread, u"0.5"}};
  return start;
}

// The texts of the table for the order fields, with numbers as people type
// them and what only looks like one.
inline std::vector<TypedText> order_texts() {
  std::vector<TypedText> texts = typed_texts(terminal::kQuantityDigits + 1);
  for (const char16_t* number :
       {u"250",   u" 250", u"250 ", u"2,5",       u"-5",         u"+5",         u"1e3",
        u"0x1A",  u"250.", u".5",   u"00250",     u"2 500",      u"\uFF15",     u"\u0665",
        u"250\t", u"0",    u"0.00", u"999999999", u"1000000000", u"12345678.9", u"1.123456789"}) {
    texts.push_back({"number", number});
  }
  // An account of the list, and one only in other letters.
  texts.push_back({"account", u"L01"});
  texts.push_back({"account in small letters", u"l01"});
  return texts;
}

// The "KEY=value" pairs of a stop order's transaction text.
inline std::map<std::string, std::string> pairs_of(const std::string& text) {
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

enum class OrderOutcome { waits, refused, sent };

// Presses "Подать заявку" (`press`) with field `f` holding what it holds
// and the others their start values, and checks what came of it.
inline OrderOutcome send_and_check(const ui::DialogDriver& d, const OrderField& f, ui::ScriptedServices& script,
                                   terminal::OrderClient& client, const std::function<void()>& press) {
  namespace oid = terminal::order_id;
  using Kind = ui::ScriptedServices::Asked::Kind;
  const std::map<int, std::u16string>& start = order_start_values();
  const std::u16string held = d.text(f.id);
  // The accounts of the list, as the terminal has them.
  const bool an_account = held == u"L01" || held == u"L02";
  if (!d.enabled(ui::id::ok)) {
    // "Подать заявку" waits for the fields an order needs: a text in a
    // field, an account of the list.
    if (f.listed) {
      EXPECT_FALSE(an_account) << "an account of the list, and no way to send it";
    } else {
      EXPECT_EQ(held.find_first_not_of(u' '), std::u16string::npos) << "a text in the field, and no way to send it";
    }
    return OrderOutcome::waits;
  }
  // A text that is no account of the list leaves nothing to send it to.
  if (f.listed) {
    EXPECT_TRUE(an_account) << "the button is there for an account that is not";
  }
  const std::size_t boxes = script.asked(Kind::message_box).size();
  const std::size_t sent = client.sent.size();
  // A confirmation is answered "Да"; a refusal's box takes the answer "Да"
  // too, as a box with only OK does.
  script.answer_message_box(ui::id::yes);
  press();
  const auto asked = script.asked(Kind::message_box);
  if (client.sent.size() == sent) {
    EXPECT_GT(asked.size(), boxes) << "nothing sent and nothing said";
    if (asked.size() > boxes) {
      const std::u16string& box = asked[boxes].text;
      EXPECT_NE(box.find(u"\"" + std::u16string(f.label) + u"\""), std::u16string::npos)
          << "refused without naming the field: " << shown(box);
    }
    return OrderOutcome::refused;
  }
  EXPECT_EQ(client.sent.size(), sent + 1);
  const terminal::OrderClient::Sent& out = client.sent.back();
  if (f.mode == OrderMode::plain) {
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
      const std::size_t end = out.text.find('|', at);
      parts.push_back(out.text.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    EXPECT_EQ(parts.size(), 5u) << out.text;
    if (parts.size() != 5u) return OrderOutcome::sent;
    EXPECT_EQ(shown(terminal::to_wide(parts[static_cast<std::size_t>(f.part)])), shown(held));
    for (int i = 1; i < 5; ++i) {
      if (i == f.part) continue;
      const int other = i == 1 ? oid::account : i == 2 ? oid::price : i == 3 ? oid::quantity : oid::client;
      EXPECT_EQ(shown(terminal::to_wide(parts[static_cast<std::size_t>(i)])), shown(start.at(other)));
    }
  } else {
    const auto sent_pairs = pairs_of(out.text);
    EXPECT_EQ(sent_pairs.size(), 18u) << "the text has other keys: " << out.text;
    EXPECT_TRUE(sent_pairs.contains(f.key)) << out.text;
    if (!sent_pairs.contains(f.key)) return OrderOutcome::sent;
    EXPECT_EQ(shown(terminal::to_wide(sent_pairs.at(f.key))), shown(held)) << out.text;
    const std::pair<const char*, int> others[] = {
        {"PRICE", oid::price},          {"QUANTITY", oid::quantity},          {"BROKERREF", oid::client},
        {"STOPPRICE", oid::stop_price}, {"STOP_CO_PRICE", oid::linked_price}, {"OFFSET", oid::offset},
        {"SPREAD", oid::spread},        {"ACCOUNT", oid::account}};
    for (const auto& [key, id] : others) {
      if (id == f.id || !sent_pairs.contains(key) || sent_pairs.at(key).empty()) continue;
      EXPECT_EQ(shown(terminal::to_wide(sent_pairs.at(key))), shown(start.at(id))) << key;
    }
  }
  return OrderOutcome::sent;
}

// Sets every field to its start value, puts `t` into field `f` and presses
// "Подать заявку", as `entry` does it.
inline OrderOutcome check_order_text(const ui::DialogDriver& d, const OrderField& f, const TypedText& t,
                                     ui::ScriptedServices& script, terminal::OrderClient& client,
                                     const FieldEntry& entry = {}) {
  SCOPED_TRACE(std::string(t.what) + ": " + shown(t.text));
  for (const auto& [id, value] : order_start_values()) {
    if (d.enabled(id)) paste_text(d.item(id), value);
  }
  entry.put(d, f.id, u"", t.text);
  return send_and_check(d, f, script, client, [&] { entry.press(d, ui::id::ok); });
}

}  // namespace kelda::test
