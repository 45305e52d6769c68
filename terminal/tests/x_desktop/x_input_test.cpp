// The keyboard and the mouse of an X desktop reaching the terminal's fields
// and tables: keys given by their place on the keyboard under an English and
// a Russian layout switched while the terminal runs, Tab through the order
// window's fields, the wheel over a table; the typed texts read back where
// the terminal keeps them (the settings file, the order the demo server
// received), the wheel's work from pictures of the window.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/deadline.h"
#include "x_session.h"
#include "x_terminal.h"

namespace kelda::terminal::x_desktop {
namespace {

// Key codes of a PC keyboard (the X server's evdev numbering): what each
// types depends on the layout (ru: the same keys give "п", "ё", "т", "р";
// Shift+3 gives "№").
namespace key {
constexpr const char* k3 = "12";
constexpr const char* k5 = "14";
constexpr const char* k7 = "16";
constexpr const char* k9 = "18";
constexpr const char* k0 = "19";
constexpr const char* k1 = "10";
constexpr const char* grave = "49";  // ё
constexpr const char* a = "38";
constexpr const char* g = "42";  // п
constexpr const char* h = "43";  // р
constexpr const char* i = "31";
constexpr const char* n = "57";  // т
constexpr const char* v = "55";
constexpr const char* x = "53";
constexpr const char* space = "65";
}  // namespace key

std::string shifted(const char* code) { return std::string("shift+") + code; }

// The text a field shows is the text typed when it comes back from the
// settings file, in its code page (1251).
TEST(XDesktopInput, TextsTypedAcrossALayoutSwitchArriveAsTypedAndTabFollowsTheOrderWindowsFields) {
  DemoTerminalOnX t;
  bool skip = false;
  if (find_tool("setxkbmap").empty()) GTEST_SKIP() << "setxkbmap is not installed";
  const std::string failed = t.start("typing", skip);
  if (skip) GTEST_SKIP() << failed;
  ASSERT_EQ(failed, "");
  XSession& x = *t.x;
  ASSERT_EQ(x.run({"setxkbmap", "us"}), 0);
  // In the log-in dialog: Shift+Tab from the password to the name (its text
  // chosen, so typing replaces it); "Ivan 7" in the English layout, then the
  // layout switched to Russian while the terminal runs and the same keys'
  // places give "Пётр№3", then back to English, "x9".
  const auto type_name = [&] {
    if (!keys(x, {"shift+Tab", shifted(key::i), key::v, key::a, key::n, key::space, key::k7})) return false;
    if (x.run({"setxkbmap", "ru"}) != 0) return false;
    if (!keys(x, {shifted(key::g), key::grave, key::n, key::h, shifted(key::k3), key::k3})) return false;
    if (x.run({"setxkbmap", "us"}) != 0) return false;
    if (!keys(x, {key::x, key::k9, "Tab"})) return false;
    photograph(x, "typed_name_in_the_log_in", t.window);
    return true;
  };
  ASSERT_TRUE(t.log_in(type_name)) << "no trading day after the log-in\n" << t.logs();
  const std::string settings = read_file(t.home / "KeldaMobile.txt");
  EXPECT_NE(settings.find("name=Ivan 7\xCF\xB8\xF2\xF0\xB9" "3x9\n"), std::string::npos)
      << "the name typed is not the name kept:\n" << settings;

  // The order window from the keyboard ("Главное" > "Новая заявка": F10
  // opens the menu at the disconnect, Down goes on to the new order): its
  // first field, the class, has the keyboard; Tab goes to the instrument,
  // the account, the client code, the price; the price typed in the Russian
  // layout (its digits are the English ones); Tab to the maximum's button,
  // Tab to the quantity; Enter sends, Enter confirms.
  ASSERT_TRUE(keys(x, {"F10", "Down", "Return"}));
  ASSERT_TRUE(keys(x, {"Tab", "Tab", "Tab", "Tab"}));
  ASSERT_EQ(x.run({"setxkbmap", "ru"}), 0);
  ASSERT_TRUE(keys(x, {key::k1, key::k0, key::k9, key::k0, key::k5, key::k0}));
  ASSERT_EQ(x.run({"setxkbmap", "us"}), 0);
  ASSERT_TRUE(keys(x, {"Tab", "Tab", key::k3}));
  photograph(x, "order_typed_through_tab", t.window);
  ASSERT_TRUE(keys(x, {"Return"}));
  photograph(x, "order_confirmation", t.window);
  ASSERT_TRUE(keys(x, {"Return"}));
  ASSERT_TRUE(test::eventually([&] { return !t.server->orders().empty(); }))
      << "no order reached the server\n" << t.logs();
  const server_double::DemoOrder order = t.server->orders().front();
  EXPECT_EQ(order.price, 109050);
  EXPECT_EQ(order.quantity, 3);
  const int status = t.close();
  ASSERT_NE(status, -1) << t.logs();
}

}  // namespace
}  // namespace kelda::terminal::x_desktop
