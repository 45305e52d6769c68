// Every text a person types into a field that lands in a file or on the
// wire, driven through the field's own dialog with the texts of
// typed_text_cases.h. For each text either the field refuses it with a
// message that names the field, or every reader of the file gives back what
// the field held, and no other key or section of the file changes.
//
// Fields: the login (name, password: settings file and the connect), the
// connection list (description, address, port, key: the server list), the
// proxy settings dialog (name, password: settings file, read back by the
// network stack) and the proxy's name and password dialog (name, password:
// handed to the negotiation on the wire).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fake_client.h"
#include "kit/codepage.h"
#include "kit/ini.h"
#include "proxy.h"
#include "proxy_dialogs.h"
#include "terminal/login_dialog.h"
#include "terminal/profile.h"
#include "terminal/server_list.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "terminal_dialogs/connection_list_dialog.h"
#include "testsupport/test_dir.h"
#include "typed_text_cases.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/window.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"

namespace kelda::test {
namespace {

using ui::DialogDriver;
using Kind = ui::ScriptedServices::Asked::Kind;

std::u16string from_1251(std::string_view bytes) { return kit::decode(kit::CodePage::cp1251, bytes); }

std::string printable(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char code[12];
      std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
      out += code;
    }
  }
  return out;
}

std::u16string without_outer_blanks(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return std::u16string(text);
}

// Puts the text into the field as a paste does (typed, a line break or an
// escape would be the Enter or Escape key of the dialog): the field takes
// what it takes of it (up to a line break, up to its limit).
void paste(const DialogDriver& d, int id, const std::u16string& text) {
  const ui::Hwnd field = d.item(id);
  ui::set_focus(field);
  ui::send_message(field, ui::em::set_sel, 0, -1);
  ui::send_message(field, ui::em::replace_sel, 1, reinterpret_cast<LPARAM>(text.c_str()));
  ui::process_pending();
}

// The settings file every case starts from, and the values in it that no
// typed text may change, as both readers of the file see them.
constexpr char kSettings[] =
    "[connect]\nsave=1\nname=trader\npassword=old\ntrade-server-ip-address=10.0.0.1\nport=7000\n"
    "auth-name=k\n\n[settings]\nautoreconnect=1\nfontsize=24\n\n[proxy]\nuse-proxy=1\nproxy-protocol=3\n"
    "proxy-server-ip-address=127.0.0.1\nproxy-port=3128\nget-password-mode=1\nproxy-user-name=before\n"
    "proxy-user-password=before\n\n[CryptoProviders]\nSignalComMessagePro=1\nIniFile=/providers/x.ini\n";

struct Kept {
  const char* section;
  const char* key;
  const char* value;
};
constexpr Kept kKept[] = {
    {"connect", "trade-server-ip-address", "10.0.0.1"},
    {"connect", "port", "7000"},
    {"settings", "autoreconnect", "1"},
    {"settings", "fontsize", "24"},
    {"proxy", "use-proxy", "1"},
    {"proxy", "proxy-port", "3128"},
    {"proxy", "proxy-server-ip-address", "127.0.0.1"},
    {"CryptoProviders", "SignalComMessagePro", "1"},
    {"CryptoProviders", "IniFile", "/providers/x.ini"},
};

// Every kept value as the terminal's reader and the kit's reader give it.
void expect_kept(const std::string& ini, std::string_view skip_section = {}, std::string_view skip_key = {}) {
  const std::u16string path = from_1251(ini);
  for (const Kept& k : kKept) {
    if (k.section == skip_section && k.key == skip_key) continue;
    SCOPED_TRACE(std::string(k.section) + "/" + k.key);
    EXPECT_EQ(terminal::profile_get_string(k.section, k.key, "<missing>", ini), k.value);
    char16_t value[256];
    kit::ini_read_string(from_1251(k.section).c_str(), from_1251(k.key).c_str(), u"<missing>", value, 256,
                         path.c_str());
    EXPECT_EQ(std::u16string(value), from_1251(k.value));
  }
}

// The boxes asked since `from`, and whether one of them names the field.
bool a_box_names(const ui::ScriptedServices& script, std::size_t from, std::u16string_view label) {
  const auto boxes = script.asked(Kind::message_box);
  for (std::size_t i = from; i < boxes.size(); ++i) {
    if (boxes[i].text.find(u"\"" + std::u16string(label) + u"\"") != std::u16string::npos) return true;
  }
  return false;
}

// ---- the proxy settings dialog ----

class ProxyFields : public ::testing::Test {
 protected:
  ui::HeadlessUi session;
  ui::ScriptedServices& script = session.script();
  const std::string ini = (test_dir() / "KeldaMobile.txt").string();
};

TEST_F(ProxyFields, ANameOrPasswordComesBackAsTheFieldHeldItOrIsRefusedByName) {
  struct Field {
    int id;
    const char16_t* label;
    const char* key;
  };
  const Field fields[] = {{dtcp::proxy_ids::user_name, u"User name", "proxy-user-name"},
                          {dtcp::proxy_ids::password, u"Password", "proxy-user-password"}};
  for (const Field& f : fields) {
    for (const TypedText& t : typed_texts(dtcp::kMaxProxyField)) {
      SCOPED_TRACE(std::string(f.key) + ": " + t.what + ": " + printable(t.text));
      write_file_bytes(ini, kSettings);
      const std::string before = read_file_bytes(ini);
      const std::size_t boxes = script.asked(Kind::message_box).size();
      std::u16string held;
      bool refused = false;
      script.on_dialog(u"PROXY_CFG_DIALOG_0X09_0X01", [&](DialogDriver& d) {
        paste(d, f.id, t.text);
        held = d.text(f.id);
        EXPECT_LE(held.size(), dtcp::kMaxProxyField);
        d.click(ui::id::ok);
        if (!d.open()) return;
        refused = true;
        d.click(ui::id::cancel);
      });
      const int32_t saved = dtcp::config_proxy_settings(0, ini, nullptr, dtcp::Locale{});
      if (refused) {
        EXPECT_EQ(saved, 0);
        EXPECT_TRUE(a_box_names(script, boxes, f.label)) << "refused without naming the field";
        EXPECT_EQ(read_file_bytes(ini), before);
        continue;
      }
      ASSERT_EQ(saved, 1) << "the dialog closed, but the settings were not stored";
      zn_proxy_params stored{};
      dtcp::read_proxy_settings(ini, stored);
      const char* back = f.id == dtcp::proxy_ids::user_name ? stored.user_name : stored.password;
      EXPECT_EQ(printable(from_1251(back)), printable(held));
      expect_kept(ini);
    }
  }
}

// The name and password asked at the connection go on the wire only: what
// the dialog hands over is what the field held, or the field refuses it.
TEST_F(ProxyFields, TheNameAndPasswordAskedAtTheConnectionAreHandedOverAsHeldOrRefusedByName) {
  struct Field {
    int id;
    const char16_t* label;
  };
  const Field fields[] = {{dtcp::proxy_ids::login_name, u"User name"},
                          {dtcp::proxy_ids::login_password, u"Password"}};
  for (const Field& f : fields) {
    for (const TypedText& t : typed_texts(dtcp::kMaxProxyField)) {
      SCOPED_TRACE(std::to_string(f.id) + ": " + t.what + ": " + printable(t.text));
      zn_proxy_params proxy{1, 1, 0x0100007F, 3128, dtcp::kProxySocks5Login, 0, {}, {}};
      const std::size_t boxes = script.asked(Kind::message_box).size();
      std::u16string held;
      bool refused = false;
      script.on_dialog(u"PROXY_NAME_PASSWORD_DIALOG_0X09_0X01", [&](DialogDriver& d) {
        paste(d, f.id, t.text);
        held = d.text(f.id);
        EXPECT_LE(held.size(), dtcp::kMaxProxyField);
        d.click(ui::id::ok);
        if (!d.open()) return;
        refused = true;
        d.click(ui::id::cancel);
      });
      const bool taken = dtcp::run_proxy_login_dialog(proxy, 0, dtcp::Locale{});
      if (refused) {
        EXPECT_FALSE(taken);
        EXPECT_TRUE(a_box_names(script, boxes, f.label)) << "refused without naming the field";
        continue;
      }
      ASSERT_TRUE(taken);
      const char* back = f.id == dtcp::proxy_ids::login_name ? proxy.user_name : proxy.password;
      EXPECT_EQ(printable(from_1251(back)), printable(held));
    }
  }
}

// ---- the login dialog ----

// The client library as the login reaches it: what the connect sent.
class RecordingClient : public terminal::FakeClient {
 public:
  std::string sent_user;
  std::string sent_password;
  KelapiResult connect(const char* user, const char* password, char* error) override {
    sent_user = user;
    sent_password = password;
    return FakeClient::connect(user, password, error);
  }
};

class LoginFields : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KELDAMOBILE_HOME", test_dir().c_str(), 1);
    terminal::reset_log();
    write_file_bytes(ini, kSettings);
    write_file_bytes(test_dir() / "IP.CFG", "Main [10.0.0.1:7000:k]\n");
    app = std::make_unique<terminal::TerminalApp>(client);
    ASSERT_TRUE(app->init_instance());
  }
  ui::HeadlessUi ui;
  RecordingClient client;
  std::unique_ptr<terminal::TerminalApp> app;
  const std::string ini = (test_dir() / "KeldaMobile.txt").string();
};

TEST_F(LoginFields, ANameOrPasswordComesBackAsTheFieldHeldItOrIsRefusedByName) {
  using namespace terminal;
  struct Field {
    int id;
    const char16_t* label;
  };
  const Field fields[] = {{login_id::name, u"Имя"}, {login_id::password, u"Пароль"}};
  for (const Field& f : fields) {
    for (const TypedText& t : typed_texts(63)) {
      SCOPED_TRACE(std::string(f.id == login_id::name ? "name: " : "password: ") + t.what + ": " +
                   printable(t.text));
      const std::size_t boxes = ui.script().asked(Kind::message_box).size();
      std::u16string held;
      bool refused = false;
      ui.script().on_dialog(kLoginDialogId, [&](DialogDriver& d) {
        paste(d, f.id, t.text);
        held = d.text(f.id);
        EXPECT_LE(held.size(), 63u);
        if (d.checked(login_id::save) != ui::bst::checked) d.click(login_id::save);
        d.click(ui::id::ok);
        if (!d.open()) return;
        refused = true;
        d.click(ui::id::cancel);
      });
      const bool connected = app->data().connect_to_server(false);
      if (refused) {
        EXPECT_FALSE(connected);
        EXPECT_TRUE(a_box_names(ui.script(), boxes, f.label)) << "refused without naming the field";
        continue;
      }
      ASSERT_TRUE(connected);
      app->data().disconnect();
      const std::string sent = f.id == login_id::name ? client.sent_user : client.sent_password;
      EXPECT_EQ(printable(from_1251(sent)), printable(held)) << "the connect sent another text";
      // The next start reads the settings file afresh.
      DataFeedManager next(client);
      const std::string back =
          f.id == login_id::name ? next.settings().user_name : next.settings().password;
      EXPECT_EQ(printable(from_1251(back)), printable(held)) << "the next start reads another text";
      expect_kept(ini);
    }
  }
}

// ---- the connection list ----

struct ConnectionField {
  const char* name;
  int id;
  const char16_t* label;
  std::size_t max_length;
};

void PrintTo(const ConnectionField& field, std::ostream* out) { *out << field.name; }

class ConnectionFields : public ::testing::TestWithParam<ConnectionField> {
 protected:
  void SetUp() override {
    ::setenv("KELDAMOBILE_HOME", test_dir().c_str(), 1);
    terminal::register_connection_dialogs();
  }
  ui::HeadlessUi ui;
};

// The dialog takes each part without its outer blanks, as the file gives it
// back, and shows it so in the list before it is stored.
TEST_P(ConnectionFields, EachPartComesBackAsTheFieldHeldItOrIsRefusedByName) {
  using namespace terminal;
  const ConnectionField& f = GetParam();
  const std::string before = "S1 [10.0.0.1:7001:k1]\nS2 [10.0.0.2:7002:]\n";
  for (const TypedText& t : typed_texts(f.max_length)) {
    SCOPED_TRACE(std::string(t.what) + ": " + printable(t.text));
    write_file_bytes(test_dir() / "IP.CFG", before);
    const std::size_t boxes = ui.script().asked(Kind::message_box).size();
    std::u16string held;
    bool refused = false;
    ui.script().on_dialog(kConnectionEditDialogId, [&](DialogDriver& d) {
      paste(d, connection_id::description, u"New");
      paste(d, connection_id::address, u"10.1.1.1");
      paste(d, connection_id::port, u"9000");
      paste(d, connection_id::key, u"nk");
      paste(d, f.id, t.text);
      held = d.text(f.id);
      EXPECT_LE(held.size(), f.max_length);
      d.click(ui::id::ok);
      if (!d.open()) return;
      refused = true;
      d.click(ui::id::cancel);
    });
    ui.script().on_dialog(kConnectionListDialogId, [](DialogDriver& d) {
      d.click(connection_id::add);
      d.click(ui::id::ok);
    });
    ConnectionListDlg dialog;
    dialog.do_modal(ui::Hwnd{});
    std::vector<ConnectionRecord> back;
    ASSERT_TRUE(load_server_list(back));
    if (refused) {
      EXPECT_TRUE(a_box_names(ui.script(), boxes, f.label)) << "refused without naming the field";
      EXPECT_EQ(read_file_bytes(test_dir() / "IP.CFG"), before);
      continue;
    }
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(field_text(back[0].key), "k1");
    EXPECT_EQ(field_text(back[1].description), "S2");
    const ConnectionRecord& added = back[2];
    const char* fields_back[] = {added.description, added.address, added.port, added.key};
    const int ids[] = {connection_id::description, connection_id::address, connection_id::port,
                       connection_id::key};
    const char16_t* others[] = {u"New", u"10.1.1.1", u"9000", u"nk"};
    for (int i = 0; i < 4; ++i) {
      const std::u16string expected = ids[i] == f.id ? without_outer_blanks(held) : others[i];
      EXPECT_EQ(printable(from_1251(fields_back[i])), printable(expected)) << "part " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    ServerList, ConnectionFields,
    ::testing::Values(ConnectionField{"description", terminal::connection_id::description, u"Описание", 63},
                      ConnectionField{"address", terminal::connection_id::address, u"IP-адрес", 29},
                      ConnectionField{"port", terminal::connection_id::port, u"Порт", 19},
                      ConnectionField{"key", terminal::connection_id::key, u"Ключ сервера", 19}),
    [](const ::testing::TestParamInfo<ConnectionField>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelda::test
