// The terminal worked from the keyboard alone on an X desktop, no pointer
// event given: every kind of window opened from the menu by its letters
// (Alt and the title's letter, then the items' letters, typed at the keys'
// places under the English and then the Russian layout), an order placed in
// the order window, chosen in the orders table and withdrawn from its row's
// menu (Shift+F10, the Menu key), and a news item chosen and read. Each step
// waits for what the terminal shows: a new caption in the header, a change
// in the window below it, the order's state at the demo desk, the text of
// the news item.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/deadline.h"
#include "x_session.h"
#include "x_terminal.h"

namespace kelda::terminal::x_desktop {
namespace {

// The keys (X key codes) at the places of the Cyrillic letters the menus
// mark, whatever layout is on.
namespace walk_key {
constexpr const char* ghe = "30";    // Г (U)
constexpr const char* o = "44";      // О (J)
constexpr const char* en = "29";     // Н (Y)
constexpr const char* te = "57";     // Т (N)
constexpr const char* ka = "27";     // К (R)
constexpr const char* es = "54";     // С (C)
constexpr const char* ze = "33";     // З (P)
constexpr const char* pe = "42";     // П (G)
constexpr const char* el = "45";     // Л (K)
constexpr const char* be = "59";     // Б (,)
constexpr const char* ef = "38";     // Ф (A)
constexpr const char* er = "43";     // Р (H)
constexpr const char* digit0 = "19";
constexpr const char* digit1 = "10";
constexpr const char* digit3 = "12";
}  // namespace walk_key

std::string walk_with_alt(const char* code) { return std::string("alt+") + code; }

// A picture of the terminal's window, read for a check (not kept).
QImage walk_window_now(XSession& x, const std::string& window) {
  const std::filesystem::path xwd = test::test_dir() / "walk_now.xwd";
  if (x.run({"xwd", "-id", window, "-silent", "-out", xwd.string()}) != 0) return {};
  return decode_xwd(read_file(xwd));
}

// The left of the header's caption field, below the title band with the
// clock: the caption of the window shown.
const QRect kWalkCaption(2, 29, 100, 10);
// Below the header and above the menu bar: the window shown, with what
// opens over it.
const QRect kWalkBelowHeader = kBelowHeader;

// Types `keys` (each a key or a combination, as xdotool names them) in one
// go and waits until the window's part `area` differs from what it was
// before them: the keys' work shown. False when nothing changed in time.
bool keys_then_change(XSession& x, const std::string& window, const std::vector<std::string>& keys,
                      const QRect& area) {
  const QImage before = walk_window_now(x, window);
  if (before.isNull()) return false;
  std::vector<std::string> args = {"xdotool", "key", "--clearmodifiers"};
  args.insert(args.end(), keys.begin(), keys.end());
  if (x.run(args) != 0) return false;
  return test::eventually([&] {
    const QImage now = walk_window_now(x, window);
    return !now.isNull() && now.copy(area) != before.copy(area);
  });
}

// Waits until a box is open (`open`) or none is.
bool box_becomes(XSession& x, const std::string& window, bool open) {
  return test::eventually([&] {
    const QImage now = walk_window_now(x, window);
    return !now.isNull() && box_shown(now) == open;
  });
}

struct WalkKind {
  const char* name;
  std::vector<std::string> letters;  // in "Окно" > "Новое", then a picker's answer
};

TEST(XKeyboardWalk, EveryWindowAnOrderPlacedAndWithdrawnAndANewsItemReadWithoutThePointer) {
  DemoTerminalOnX t;
  bool skip = false;
  const std::string failed = t.start("keyboard_walk", skip);
  if (skip) GTEST_SKIP() << failed;
  ASSERT_EQ(failed, "");
  XSession& x = *t.x;
  const bool layouts = !find_tool("setxkbmap").empty();
  if (layouts) {
    ASSERT_EQ(x.run({"setxkbmap", "us"}), 0);
  }
  ASSERT_TRUE(t.log_in()) << "no trading day after the log-in\n" << t.logs();

  // Every kind, from "Окно" (Alt+О) > "Новое" (Н) by the item's letter; the
  // order book, the chart and the current parameters first ask which
  // instrument, and Enter takes the first offered. Half under the English
  // layout, half under the Russian one: the same keys.
  const WalkKind kinds[] = {
      {"quotes", {walk_key::ka}},
      {"chart", {walk_key::ghe}},
      {"current_parameters", {walk_key::te}},
      {"trades", {walk_key::es}},
      {"orders", {walk_key::ze}},
      {"stop_orders", {walk_key::pe}},
      {"money_limits", {walk_key::el}},
      {"securities_limits", {walk_key::be}},
      {"futures_limits", {walk_key::ef, walk_key::o}},
      {"futures_holdings", {walk_key::ef, walk_key::pe}},
      {"portfolio", {walk_key::er}},
      {"news", {walk_key::o}},
  };
  constexpr int kAsking = 3;  // the first three ask for their instrument
  int opened = 0;
  for (const WalkKind& k : kinds) {
    SCOPED_TRACE(k.name);
    if (layouts && opened == 7) {
      ASSERT_EQ(x.run({"setxkbmap", "ru"}), 0);
    }
    std::vector<std::string> typed = {walk_with_alt(walk_key::o), walk_key::en};
    typed.insert(typed.end(), k.letters.begin(), k.letters.end());
    if (opened < kAsking) {
      ASSERT_TRUE(keys_then_change(x, t.window, typed, kWalkBelowHeader)) << "no question which instrument";
      ASSERT_TRUE(box_becomes(x, t.window, true));
      photograph(x, std::string("walk_asks_") + k.name, t.window);
      typed = {"Return"};
    }
    EXPECT_TRUE(keys_then_change(x, t.window, typed, kWalkCaption)) << "no new window in the header";
    photograph(x, std::string("walk_window_") + k.name, t.window);
    ++opened;
  }
  if (layouts) {
    ASSERT_EQ(x.run({"setxkbmap", "us"}), 0);
  }

  // An order: "Главное" (Alt+Г) > "Новая заявка" (Н); Tab goes from the
  // class on to the instrument, the account, the client code and the price
  // (a buy at 1.00, far below the market: it rests); on through the
  // maximum's button to the quantity; Enter sends, Enter confirms.
  ASSERT_TRUE(keys_then_change(x, t.window, {walk_with_alt(walk_key::ghe), walk_key::en}, kWalkCaption))
      << "no order window";
  ASSERT_EQ(x.run({"xdotool", "key", "--clearmodifiers", "Tab", "Tab", "Tab", "Tab", walk_key::digit1,
                   walk_key::digit0, walk_key::digit0, "Tab", "Tab", walk_key::digit3}),
            0);
  photograph(x, "walk_order_typed", t.window);
  ASSERT_TRUE(keys_then_change(x, t.window, {"Return"}, kWalkBelowHeader)) << "no question before the order went";
  photograph(x, "walk_order_question", t.window);
  ASSERT_EQ(x.run({"xdotool", "key", "--clearmodifiers", "Return"}), 0);
  ASSERT_TRUE(test::eventually([&] { return !t.server->orders().empty(); }))
      << "no order reached the desk\n" << t.logs();
  const server_double::DemoOrder placed = t.server->orders().front();
  ASSERT_NE(placed.flags & 0x1, 0u) << "the order did not rest at the desk (price " << placed.price << ")";
  // The desk's answer in a box; Enter closes it.
  ASSERT_TRUE(box_becomes(x, t.window, true)) << "no answer of the desk shown";
  photograph(x, "walk_order_answer", t.window);
  ASSERT_EQ(x.run({"xdotool", "key", "--clearmodifiers", "Return"}), 0);
  ASSERT_TRUE(box_becomes(x, t.window, false)) << "Enter left the answer open";

  // The orders table (its item again: the one open is shown), its row
  // chosen with Down; Shift+F10 opens the row's menu, Escape closes it; the
  // Menu key opens it again and С chooses "Снять заявку"; Enter answers the
  // question "Да".
  ASSERT_TRUE(keys_then_change(x, t.window, {walk_with_alt(walk_key::o), walk_key::en, walk_key::ze}, kWalkCaption))
      << "the orders table was not shown";
  ASSERT_TRUE(test::eventually([&] {
    // The order's row comes with the desk's answer.
    return keys_then_change(x, t.window, {"Down"}, kWalkBelowHeader);
  })) << "Down chose no row";
  photograph(x, "walk_order_row_chosen", t.window);
  ASSERT_TRUE(keys_then_change(x, t.window, {"shift+F10"}, kWalkBelowHeader)) << "Shift+F10 opened no menu";
  photograph(x, "walk_order_row_menu", t.window);
  ASSERT_TRUE(keys_then_change(x, t.window, {"Escape"}, kWalkBelowHeader)) << "Escape left the menu open";
  ASSERT_TRUE(keys_then_change(x, t.window, {"Menu"}, kWalkBelowHeader)) << "the Menu key opened no menu";
  ASSERT_TRUE(keys_then_change(x, t.window, {walk_key::es}, kWalkBelowHeader)) << "С chose nothing";
  ASSERT_TRUE(box_becomes(x, t.window, true)) << "no question before the withdrawal";
  photograph(x, "walk_order_withdraw_question", t.window);
  ASSERT_EQ(x.run({"xdotool", "key", "--clearmodifiers", "Return"}), 0);
  ASSERT_TRUE(test::eventually([&] {
    const std::vector<server_double::DemoOrder> orders = t.server->orders();
    return !orders.empty() && (orders.front().flags & 0x2) != 0;
  })) << "the order was not withdrawn\n" << t.logs();
  ASSERT_TRUE(box_becomes(x, t.window, true)) << "no answer of the desk shown";
  photograph(x, "walk_order_withdrawal_answer", t.window);
  ASSERT_EQ(x.run({"xdotool", "key", "--clearmodifiers", "Return"}), 0);
  const bool closed = box_becomes(x, t.window, false);
  photograph(x, "walk_order_withdrawn", t.window);
  ASSERT_TRUE(closed) << "Enter left the answer open";
  ASSERT_NE(t.close(), -1) << t.logs();
  EXPECT_EQ(t.sanitizer_report(), "");
}

// The news come from the market with the client's news (one every 100 ms):
// "Окно" > "Новое" > "Новости" (О), Down chooses the first headline, Enter
// asks for its text, which then shows below the headlines.
TEST(XKeyboardWalk, ANewsItemIsChosenAndReadWithoutThePointer) {
  DemoTerminalOnX t;
  bool skip = false;
  const std::string failed = t.start("keyboard_walk_news", skip, DemoTerminalOnX::Server::news);
  if (skip) GTEST_SKIP() << failed;
  ASSERT_EQ(failed, "");
  XSession& x = *t.x;
  ASSERT_TRUE(t.log_in()) << "no trading day after the log-in\n" << t.logs();
  ASSERT_TRUE(keys_then_change(x, t.window, {walk_with_alt(walk_key::o), walk_key::en, walk_key::o}, kWalkCaption))
      << "no news window";
  // The text's box: below the headlines (the top 30 % of the window under
  // the header), white until a text is shown.
  const QRect text(4, 125, 200, 60);
  const QImage empty = walk_window_now(x, t.window);
  ASSERT_FALSE(empty.isNull());
  EXPECT_LE(colours_in(empty, text), 1) << "a text shown before one was chosen";
  ASSERT_EQ(x.run({"xdotool", "key", "--clearmodifiers", "Down", "Return"}), 0);
  EXPECT_TRUE(test::eventually([&] {
    const QImage now = walk_window_now(x, t.window);
    return !now.isNull() && colours_in(now, text) >= 2;
  })) << "the chosen item's text was not shown\n" << t.logs();
  photograph(x, "walk_news_read", t.window);
  ASSERT_NE(t.close(), -1) << t.logs();
  EXPECT_EQ(t.sanitizer_report(), "");
}

}  // namespace
}  // namespace kelda::terminal::x_desktop
