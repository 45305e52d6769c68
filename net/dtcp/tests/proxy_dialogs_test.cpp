// The proxy settings dialog and the name and password dialog, driven by
// scripted input on a headless user-interface session: what they show, which
// controls they enable, what they refuse, and what lands in the settings file.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/codepage.h"
#include "proxy.h"
#include "proxy_dialogs.h"
#include "testsupport/test_dir.h"
#include "ui/controls.h"
#include "ui/ip_address.h"
#include "ui/testing.h"

namespace kelda::dtcp::testing {
namespace {

namespace ids = proxy_ids;
using ui::DialogDriver;
using Kind = ui::ScriptedServices::Asked::Kind;

// Template names for the default Locale{}; the Russian test opens the 0X19 names for a Locale
// whose first field is 0x19, so the suffix follows the locale passed in.
const char16_t* const kSettings = u"PROXY_CFG_DIALOG_0X09_0X01";
const char16_t* const kLogin = u"PROXY_NAME_PASSWORD_DIALOG_0X09_0X01";
// Protocol list texts, matched exactly against the combo box when a case chooses or checks a
// protocol.
const char16_t* const kHttpLogin =
    u"CONNECT through HTTP port with identification by name and password";
const char16_t* const kSocksLogin = u"SOCKS5 protocol with identification by name and password";
const char16_t* const kSocks = u"SOCKS5 protocol without user identification";
const char16_t* const kHttp = u"CONNECT through HTTP port of proxy server";

// Builds a record with its first field fixed at 1. Name and password go through set_proxy_field
// into the fixed arrays, and both are empty by default.
zn_proxy_params record(uint32_t use, uint32_t address, uint32_t port, uint32_t protocol,
                       uint32_t mode, std::string_view name = "", std::string_view password = "") {
  zn_proxy_params p{1, use, address, port, protocol, mode, {}, {}};
  set_proxy_field(p.user_name, name);
  set_proxy_field(p.password, password);
  return p;
}

// Each test gets a fresh headless session and a settings path in the test directory. `script` is
// initialised from `session`, so it must stay declared after it.
class ProxyDialogs : public ::testing::Test {
 protected:
  ui::HeadlessUi session;
  ui::ScriptedServices& script = session.script();
  const std::string ini = (test::test_dir() / "KeldaMobile.txt").string();
};

TEST_F(ProxyDialogs, OpensWithTheSettingsAndStoresWhatTheUserChose) {
  // Mode 0 shows as the "ask" radio checked, and mode 1 as "stored" (see the expected record
  // below). 0x0100007F is how this record keeps 127.0.0.1.
  zn_proxy_params proxy = record(1, 0x0100007F, 3128, kProxyHttpLogin, 0, "alice", "pw");
  script.on_dialog(kSettings, [](DialogDriver& d) {
    EXPECT_EQ(ui::get_window_text(d.dialog()), u"Internet connection");
    EXPECT_EQ(d.checked(ids::use_proxy), ui::bst::checked);
    EXPECT_EQ(ui::get_class_name(d.item(ids::address)), ui::class_name::ip_address);
    EXPECT_EQ(d.text(ids::address), u"127.0.0.1");
    EXPECT_EQ(d.text(ids::port), u"3128");
    EXPECT_EQ(d.text(ids::protocol), kHttpLogin);
    EXPECT_EQ(d.checked(ids::ask), ui::bst::checked);
    EXPECT_EQ(d.text(ids::user_name), u"alice");
    // The list is sorted, each item carrying its protocol.
    const ui::Hwnd list = d.item(ids::protocol);
    // Four protocols, sorted by text. Their item data therefore runs 1, 4, 3, 2 rather than in
    // numeric order.
    ASSERT_EQ(ui::send_message(list, ui::cb::get_count), 4);
    for (int i = 0; i < 4; ++i) {
      const uint32_t protocol = static_cast<uint32_t>(ui::send_message(list, ui::cb::get_item_data, i));
      EXPECT_EQ(protocol, std::vector<uint32_t>({1, 4, 3, 2})[i]);
    }

    d.set_text(ids::address, u"10.0.0.5");
    d.set_text(ids::port, u"1080");
    ASSERT_TRUE(d.choose(ids::protocol, kSocksLogin));
    d.click(ids::stored);
    // A Cyrillic name has to survive the trip into the single-byte text the settings file keeps;
    // the raw-file check below sees it.
    d.set_text(ids::user_name, u"Иван");
    d.set_text(ids::password, std::u16string(70, u'p'));  // the edit takes 63
    d.click(ui::id::ok);
    // Valid fields plus OK close the dialog, so no message box is expected here.
    EXPECT_FALSE(d.open());
  });
  // Returns 1 on a save. The record passed in is updated in place and the file is written.
  ASSERT_EQ(config_proxy_settings(0, ini, &proxy, Locale{}), 1);

  const zn_proxy_params expected =
      record(1, 0x0500000A, 1080, kProxySocks5Login, 1, "\xC8\xE2\xE0\xED", std::string(63, 'p'));
  // The comparison is bytewise over the whole record, so the unused tail of each text array must
  // also match the zeroed tail that record() builds.
  EXPECT_EQ(std::memcmp(&proxy, &expected, sizeof proxy), 0);
  zn_proxy_params stored{};
  // true here because use_proxy is 1; with the proxy off the same read returns false but still
  // fills the record (see the next test).
  EXPECT_TRUE(read_proxy_settings(ini, stored));
  EXPECT_EQ(std::memcmp(&stored, &expected, sizeof stored), 0);
  // Checks the raw file line: the name is written as single-byte text ending in CRLF.
  EXPECT_NE(test::read_file_bytes(ini).find("proxy-user-name=\xC8\xE2\xE0\xED\r\n"), std::string::npos);
}

TEST_F(ProxyDialogs, EnablingFollowsTheBoxTheProtocolAndTheMode) {
  struct Case {
    bool use;
    const char16_t* protocol;
    bool stored;
    // The expected enabled state of the three control groups once a case's clicks are done.
    bool server, modes, login;  // address/port/protocol, radios, name/password
  };
  const Case cases[] = {
      {false, kHttpLogin, true, false, false, false}, {true, kHttp, true, true, false, false},
      {true, kSocks, true, true, false, false},       {true, kSocksLogin, false, true, true, false},
      {true, kSocksLogin, true, true, true, true},    {true, kHttpLogin, true, true, true, true},
  };
  // use 0 opens the dialog with the box unchecked, so every setting starts disabled.
  zn_proxy_params proxy = record(0, 0, 0, kProxySocks5, 0);
  script.on_dialog(kSettings, [&](DialogDriver& d) {
    // Opened unchecked: only the box and the buttons take input.
    for (int id : {ids::address, ids::port, ids::protocol, ids::ask, ids::stored, ids::user_name,
                   ids::password}) {
      EXPECT_FALSE(d.enabled(id)) << id;
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(i);
      const Case& k = cases[i];
      // Each case starts with the box checked, because the protocol list can only be used while it
      // is enabled.
      if (d.checked(ids::use_proxy) != ui::bst::checked) d.click(ids::use_proxy);
      ASSERT_TRUE(d.choose(ids::protocol, k.protocol));
      // The "ask" radio is clicked first and "stored" only for stored cases. With ask selected, a
      // login protocol enables the radios but not name and password, since those are asked at
      // connect time.
      d.click(ids::ask);
      if (k.stored) d.click(ids::stored);
      // Unchecking the box last must disable every group whatever protocol and mode were chosen.
      if (!k.use) d.click(ids::use_proxy);
      for (int id : {ids::address, ids::port, ids::protocol}) EXPECT_EQ(d.enabled(id), k.server);
      // The mode radios are enabled only for the two login protocols.
      for (int id : {ids::ask, ids::stored}) EXPECT_EQ(d.enabled(id), k.modes);
      for (int id : {ids::user_name, ids::password}) EXPECT_EQ(d.enabled(id), k.login);
      // OK stays enabled in every state; bad input is refused when OK is pressed, not by disabling
      // the button.
      EXPECT_TRUE(d.enabled(ui::id::ok));
    }
    d.click(ui::id::cancel);
  });
  // Cancel returns 0. With an empty path no file is involved.
  EXPECT_EQ(config_proxy_settings(0, "", &proxy, Locale{}), 0);
}

TEST_F(ProxyDialogs, MissingOrBadFieldsAreShownAndTheDialogStaysOpen) {
  struct Case {
    std::u16string address;
    std::u16string port;
    std::u16string message;
    int focus;
  };
  const Case cases[] = {
      {u"", u"", u"Не указан IP-адрес прокси - сервера.\nНе указан IP-порт прокси - сервера.\n",
       ids::address},
      {u"10.0.0.1", u"", u"Не указан IP-порт прокси - сервера.\n", ids::port},
      {u"10.0.0", u"80", u"Неверно указан IP-адрес прокси - сервера.\n", ids::address},
      {u"..1", u"80", u"Неверно указан IP-адрес прокси - сервера.\n", ids::address},
      {u"10.0.0.1", u"70000", u"Неверно указан IP-порт прокси - сервера.\n", ids::port},
      {u"10.0.0.1", u"0", u"Неверно указан IP-порт прокси - сервера.\n", ids::port},
  };
  zn_proxy_params proxy = record(1, 0, 0, kProxySocks5, 0);
  script.on_dialog(kSettings, [&](DialogDriver& d) {
    for (const Case& k : cases) {
      d.set_text(ids::address, k.address);
      d.set_text(ids::port, k.port);
      d.click(ui::id::ok);
      // Every refusal leaves the dialog open with focus on the offending field, ready for the next
      // case.
      EXPECT_TRUE(d.open());
      EXPECT_EQ(ui::get_focus(), d.item(k.focus));
    }
    d.set_text(ids::address, u"192.168.1.1");
    d.set_text(ids::port, u"8080");
    d.click(ui::id::ok);
  });
  ASSERT_EQ(config_proxy_settings(0, ini, &proxy, Locale{}), 1);
  EXPECT_EQ(proxy.address, 0x0101A8C0u);
  EXPECT_EQ(proxy.port, 8080u);

  // Exactly one error box per refused OK, in case order, each with the caption and the error icon.
  const auto boxes = script.asked(Kind::message_box);
  ASSERT_EQ(boxes.size(), std::size(cases));
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].text, cases[i].message);
    EXPECT_EQ(boxes[i].caption, u"Ошибка");
    EXPECT_EQ(boxes[i].type & ui::mb::icon_mask, ui::mb::icon_error);
  }
}

TEST_F(ProxyDialogs, TurningTheProxyOffKeepsTheOtherSettingsAndCancelChangesNothing) {
  const zn_proxy_params original = record(1, 0x0100007F, 3128, kProxyHttp, 1, "bob", "pw");
  ASSERT_TRUE(write_proxy_settings(ini, original));
  script.on_dialog(kSettings, [](DialogDriver& d) {
    // The expected record keeps port 3128, so the 9999 typed before turning the proxy off is not
    // saved.
    d.set_text(ids::port, u"9999");  // typed, then the proxy is turned off
    d.click(ids::use_proxy);
    d.click(ui::id::ok);
  });
  // nullptr record: the dialog opens from the file's settings and writes back to it.
  ASSERT_EQ(config_proxy_settings(0, ini, nullptr, Locale{}), 1);
  zn_proxy_params stored{};
  // false because the proxy is now off. The other fields are still read and must equal the
  // original's.
  EXPECT_FALSE(read_proxy_settings(ini, stored));
  zn_proxy_params expected = original;
  expected.use_proxy = 0;
  EXPECT_EQ(std::memcmp(&stored, &expected, sizeof stored), 0);

  // A byte snapshot of the file, to prove that Cancel writes nothing.
  const std::string before = test::read_file_bytes(ini);
  script.on_dialog(kSettings, [](DialogDriver& d) {
    d.click(ids::use_proxy);
    d.set_text(ids::port, u"1");
    d.click(ids::help);  // does nothing
    EXPECT_TRUE(d.open());
    d.click(ui::id::cancel);
  });
  zn_proxy_params untouched = original;
  // Cancel returns 0 and leaves both the record and the file as they were, despite the edits made
  // in the dialog.
  EXPECT_EQ(config_proxy_settings(0, ini, &untouched, Locale{}), 0);
  EXPECT_EQ(std::memcmp(&untouched, &original, sizeof untouched), 0);
  EXPECT_EQ(test::read_file_bytes(ini), before);

  // Neither a record nor a file: nothing to edit, no dialog.
  EXPECT_EQ(config_proxy_settings(0, "", nullptr, Locale{}), 0);
  // Only the two earlier calls opened a dialog; the third returned 0 without asking for one.
  EXPECT_EQ(script.asked(Kind::modal_dialog).size(), 2u);
}

// A name or password typed in the settings dialog is stored so that the
// network stack reads it back as typed (outer blanks, quotes, brackets
// included), or refused at its field with a message naming the field when
// the settings file and the wire cannot carry it.
TEST_F(ProxyDialogs, ATypedNameAndPasswordComeBackAsTypedOrAreRefusedAtTheirField) {
  struct Case {
    std::u16string name;
    std::u16string password;
    std::u16string refused;  // the message, empty when stored
    int focus;
  };
  const Case cases[] = {
      {u" alice", u"  secret", u"", 0},
      {u"bob ", u"pw  ", u"", 0},
      {u"\"quoted\"", u"\"", u"", 0},
      {u"x[proxy]", u"[CryptoProviders]", u"", 0},
      {u"Иван", u"a=b;c#d|e", u"", 0},
      {u"Jürgen", u"pw", u"Поле \"User name\" содержит недопустимые символы.\n", ids::user_name},
      {u"alice", u"€ß", u"Поле \"Password\" содержит недопустимые символы.\n", ids::password},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.name.begin(), k.name.end()));
    // Message boxes pile up over the whole session, so the count before this case is kept in order
    // to look only at its own.
    const std::size_t boxes_before = script.asked(Kind::message_box).size();
    zn_proxy_params proxy = record(1, 0x0100007F, 3128, kProxySocks5Login, 1, "before", "before");
    // Each case starts from a known file, so a refused case can be checked by comparing bytes.
    ASSERT_TRUE(write_proxy_settings(ini, proxy));
    const std::string before = test::read_file_bytes(ini);
    script.on_dialog(kSettings, [&](DialogDriver& d) {
      d.set_text(ids::user_name, k.name);
      d.set_text(ids::password, k.password);
      d.click(ui::id::ok);
      // An accepted case closes on OK, leaving nothing more for the driver to do.
      if (k.refused.empty()) return;
      EXPECT_TRUE(d.open());
      EXPECT_EQ(ui::get_focus(), d.item(k.focus));
      d.click(ui::id::cancel);
    });
    const int32_t saved = config_proxy_settings(0, ini, nullptr, Locale{});
    auto boxes = script.asked(Kind::message_box);
    // Drops the boxes left by earlier cases.
    boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(boxes_before));
    if (!k.refused.empty()) {
      EXPECT_EQ(saved, 0);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, k.refused);
      // A refused save leaves the file byte for byte as it was.
      EXPECT_EQ(test::read_file_bytes(ini), before);
      continue;
    }
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(boxes.empty());
    zn_proxy_params stored{};
    EXPECT_TRUE(read_proxy_settings(ini, stored));
    // Decoding the stored bytes through cp1251 must give exactly the typed text.
    EXPECT_EQ(kit::decode(kit::CodePage::cp1251, stored.user_name), k.name);
    EXPECT_EQ(kit::decode(kit::CodePage::cp1251, stored.password), k.password);
    // The port from the file is untouched by a name or password edit.
    EXPECT_EQ(stored.port, 3128u);
  }
}

TEST_F(ProxyDialogs, SettingsThatCannotBeStoredAreNotReportedAsSaved) {
  // The directory does not exist, so writing the settings fails.
  const std::string unwritable = (test::test_dir() / "missing" / "KeldaMobile.txt").string();
  script.on_dialog(kSettings, [](DialogDriver& d) {
    d.set_text(ids::port, u"8080");
    d.click(ui::id::ok);
  });
  const zn_proxy_params original = record(1, 0x0100007F, 3128, kProxyHttp, 1);
  zn_proxy_params proxy = original;
  // A valid OK still returns 0 when the file cannot be written, and the record keeps its old
  // values rather than the typed port.
  EXPECT_EQ(config_proxy_settings(0, unwritable, &proxy, Locale{}), 0);
  EXPECT_EQ(std::memcmp(&proxy, &original, sizeof proxy), 0);
}

TEST_F(ProxyDialogs, RussianTemplatesOpenForRussian) {
  const Locale russian{0x19, 0x01, 0x01};
  zn_proxy_params proxy = record(0, 0x0100007F, 0, kProxySocks5, 0);
  script.on_dialog(u"PROXY_CFG_DIALOG_0X19_0X01", [](DialogDriver& d) {
    EXPECT_EQ(ui::get_window_text(d.dialog()), u"Подключение к Интернету");
    EXPECT_EQ(d.text(ids::protocol), u"Протокол SOCKS5 без идентификации пользователя");
    EXPECT_EQ(ui::get_class_name(d.item(ids::address)), ui::class_name::ip_address);
    EXPECT_EQ(d.text(ids::address), u"127.0.0.1");
    d.click(ui::id::cancel);
  });
  // Cancel makes the dialog runner return false.
  EXPECT_FALSE(run_proxy_settings_dialog(proxy, 0, russian));
  script.on_dialog(u"PROXY_NAME_PASSWORD_DIALOG_0X19_0X01", [](DialogDriver& d) { d.click(ui::id::cancel); });
  EXPECT_FALSE(run_proxy_login_dialog(proxy, 0, russian));
  // Both scripted dialogs were opened, which shows that both Russian templates exist under these
  // names.
  EXPECT_TRUE(script.all_used());
}

TEST_F(ProxyDialogs, LoginDialogNamesTheProxyAndTakesTheTypedLogin) {
  zn_proxy_params proxy = record(1, 0x0100007F, 3128, kProxyHttpLogin, 0, "stored", "old");
  script.on_dialog(kLogin, [](DialogDriver& d) {
    const std::u16string title = ui::get_window_text(d.dialog());
    // The title is some text followed by the proxy's address and port in brackets.
    EXPECT_TRUE(title.ends_with(u" [127.0.0.1:3128]")) << std::string(title.begin(), title.end());
    EXPECT_GT(title.size(), std::u16string(u" [127.0.0.1:3128]").size());
    EXPECT_EQ(d.text(ids::login_name), u"stored");
    // The name opens prefilled from the record, but the password field opens empty even though the
    // record holds one.
    EXPECT_EQ(d.text(ids::login_password), u"");
    d.set_text(ids::login_name, u"Пётр");
    d.set_text(ids::login_password, u"s3cret");
    d.click(ui::id::ok);
  });
  ASSERT_TRUE(run_proxy_login_dialog(proxy, 0, Locale{}));
  // The typed name is stored in its single-byte form; the ASCII password is kept as typed.
  EXPECT_STREQ(proxy.user_name, "\xCF\xB8\xF2\xF0");
  EXPECT_STREQ(proxy.password, "s3cret");

  script.on_dialog(kLogin, [](DialogDriver& d) {
    d.set_text(ids::login_name, u"other");
    d.click(ui::id::cancel);
  });
  // Cancel returns false and keeps the name saved by the previous OK, not the text typed this
  // time.
  EXPECT_FALSE(run_proxy_login_dialog(proxy, 0, Locale{}));
  EXPECT_STREQ(proxy.user_name, "\xCF\xB8\xF2\xF0");
}

// A name or password typed at the connection that the wire cannot carry as
// typed is refused at its field; the dialog stays open.
TEST_F(ProxyDialogs, LoginDialogRefusesATextTheWireCannotCarry) {
  struct Case {
    std::u16string name;
    std::u16string password;
    std::u16string message;
  };
  const Case cases[] = {
      {u"Jürgen", u"pw", u"Поле \"User name\" содержит недопустимые символы."},
      {u"alice", u"€ß", u"Поле \"Password\" содержит недопустимые символы."},
  };
  for (const Case& k : cases) {
    zn_proxy_params proxy = record(1, 0x0100007F, 3128, kProxyHttpLogin, 0, "stored", "old");
    const std::size_t boxes_before = script.asked(Kind::message_box).size();
    script.on_dialog(kLogin, [&](DialogDriver& d) {
      d.set_text(ids::login_name, k.name);
      d.set_text(ids::login_password, k.password);
      d.click(ui::id::ok);
      EXPECT_TRUE(d.open());
      d.click(ui::id::cancel);
    });
    EXPECT_FALSE(run_proxy_login_dialog(proxy, 0, Locale{}));
    // After a refusal and Cancel, the record still holds the name it had before the dialog.
    EXPECT_STREQ(proxy.user_name, "stored");
    const auto boxes = script.asked(Kind::message_box);
    ASSERT_EQ(boxes.size(), boxes_before + 1);
    EXPECT_EQ(boxes.back().text, k.message);
  }
}

}  // namespace
}  // namespace kelda::dtcp::testing
