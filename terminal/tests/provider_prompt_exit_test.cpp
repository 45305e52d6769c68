// A provider's question asked for a connect (on the client library's
// worker, which holds the library's lock meanwhile) does not keep the
// terminal from ending the attempt: the disconnect command or an exit signal
// that comes while the question is open ends it as cancelled, the connect
// returns at once, the library is uninitialised as on every exit (its
// tables saved), and after a disconnect the next connect may ask again.
// Each question on the way is taken through the real plug-in that asks it.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <string>

#include "keldaapi/keldaapi.h"
#include "pki.h"
#include "sekura32/sekura32.h"
#include "server_double/sekura_channel.h"
#include "server_double/server_double.h"
#include "terminal/exit_signals.h"
#include "terminal/login_dialog.h"
#include "terminal/main_frame.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"
#include "ui/loop.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

namespace fs = std::filesystem;
using Kind = ui::ScriptedServices::Asked::Kind;

enum class Question { key_base, signing_password };
enum class Ending { disconnect_command, exit_signal };

struct Case {
  Question question;
  Ending ending;
};

std::string name_of(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.question == Question::key_base ? "KeyBase" : "SigningPassword") +
         (info.param.ending == Ending::disconnect_command ? "Disconnect" : "ExitSignal");
}

// The settings of a terminal whose connect asks the question: the key base
// of the channel's provider cannot be read (its rings lie under a file), or
// transaction signing is on with a key carrier whose password is asked.
void write_settings(Question question, uint16_t port) {
  const fs::path dir = test::test_dir();
  std::string crypto;
  if (question == Question::key_base) {
    test::write_file_bytes(dir / "not-a-folder", "");
    server_double::set_library_setting(SK_SETTING_SECRET_RING, (dir / "not-a-folder" / "secring.txk").string());
    server_double::set_library_setting(SK_SETTING_PUBLIC_RING, (dir / "not-a-folder" / "pubring.txk").string());
    crypto = "[CryptoProviders]\nSekura32=1\n\n[Sekura32]\nModule=Sekura32_Pr.DLL\nIniFile=\n\n"
             "[CryptoProvidersSettings]\nCipherCryptoProvider=Sekura32\n";
  } else {
    using sigprov::testing::pki;
    const fs::path carrier = pki().make_carrier(dir, "user");
    const fs::path provider_ini = dir / "signalcom.ini";
    test::write_file_bytes(provider_ini, "[signal_com_message_pro_common_settings]\nCAs_path=" +
                                             pki().ca_dir.string() + "\nCRLs_path=" + pki().crl_dir.string() +
                                             "\n[signal_com_message_pro_sign_settings]\npse_path=" +
                                             carrier.string() + "\n");
    crypto = "[CryptoProviders]\nNullCipher=1\nSignalComMessagePro=1\nIniFile=" + provider_ini.string() +
             "\n\n[NullCipher]\nModule=NullCipher.DLL\nIniFile=\n\n[SignalComMessagePro]\nModule=Sigprov.DLL\n"
             "IniFile=" + provider_ini.string() +
             "\n\n[CryptoProvidersSettings]\nCipherCryptoProvider=NullCipher\nSignCryptoProvider=SignalComMessagePro\n";
  }
  const std::string p = std::to_string(port);
  test::write_file_bytes(dir / "KeldaMobile.txt", "[connect]\nname=demo\ntrade-server-ip-address=127.0.0.1\nport=" +
                                                      p + "\nauth-name=KeldaServer\n\n[settings]\n\n" + crypto);
  test::write_file_bytes(dir / "IP.CFG", "Demo market [127.0.0.1:" + p + ":]\n");
}

class ProviderQuestion : public ::testing::TestWithParam<Case> {};

TEST_P(ProviderQuestion, EndsAsCancelledWhenTheTerminalEndsTheConnect) {
  const Case c = GetParam();
  server_double::ServerDouble server;  // listens; the question comes before the link
  write_settings(c.question, server.port());
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  reset_log();
  ui::HeadlessUi ui;
  TerminalApp app;
  ASSERT_TRUE(app.init_instance());
  DataFeedManager& m = app.data();
  const ui::Hwnd frame = app.frame()->hwnd();
  const auto login = [&] {
    ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) {
      d.set_text(login_id::password, u"demo");
      d.click(ui::id::ok);
    });
  };
  const ui::ResourceName question = c.question == Question::key_base
                                        ? ui::ResourceName(1502)
                                        : ui::ResourceName(u"PASSWORD_DIALOG_0X09_0X01");
  std::chrono::steady_clock::time_point ended;
  ui.script().on_dialog(question, [&](ui::DialogDriver&) {
    // The user's command, or the system's signal, while the question is open.
    ended = std::chrono::steady_clock::now();
    if (c.ending == Ending::disconnect_command) {
      ui::send_message(frame, ui::wm::command, cmd::disconnect);
    } else {
      ui::send_message(frame, kExitSignalMessage, SIGTERM, 0);
    }
  });
  login();
  ui::send_message(frame, ui::wm::command, cmd::connect);
  const auto took = std::chrono::steady_clock::now() - ended;
  // A connect left to its own time-out would take minutes: the bound only
  // stands above what a loaded machine adds.
  EXPECT_LT(took, std::chrono::milliseconds(test::patience_ms(std::chrono::milliseconds(5000))))
      << "the connect returns once the question has ended";
  EXPECT_FALSE(m.connected());
  const auto asked = ui.script().asked(Kind::modal_dialog);
  ASSERT_EQ(asked.size(), 2u) << "the login, then the question";
  EXPECT_EQ(asked[1].answer, ui::id::cancel);
  EXPECT_TRUE(ui.script().problems().empty()) << ui.script().problems().front();
  const std::string log = test::read_file_bytes(test::test_dir() / "infolog.txt");
  EXPECT_NE(log.find("Ending the connection attempt under way."), std::string::npos) << log;
  EXPECT_EQ(KelapiUninitialize(), KELAPI_E_NOT_INITIALIZED) << "the terminal uninitialised the library";

  if (c.ending == Ending::exit_signal) {
    EXPECT_FALSE(ui::is_window(frame));
    EXPECT_TRUE(fs::exists(test::test_dir() / "pdainfo.awf")) << "the layout was saved as on every exit";
    return;
  }
  // The next connect may ask again; cancelled by the user this time.
  login();
  ui.script().on_dialog(question, [](ui::DialogDriver& d) { d.click(ui::id::cancel); });
  ui.script().answer_message_box(ui::id::ok, u"");
  ui::send_message(frame, ui::wm::command, cmd::connect);
  EXPECT_EQ(ui.script().asked(Kind::modal_dialog).size(), 4u);
  EXPECT_FALSE(m.connected());
}

INSTANTIATE_TEST_SUITE_P(OnTheConnectRoad, ProviderQuestion,
                         ::testing::Values(Case{Question::key_base, Ending::disconnect_command},
                                           Case{Question::key_base, Ending::exit_signal},
                                           Case{Question::signing_password, Ending::disconnect_command},
                                           Case{Question::signing_password, Ending::exit_signal}),
                         name_of);

}  // namespace
}  // namespace kelda::terminal
