// The shipped providers ask the person during a connect of the client
// library: the channel's provider for its key base when its rings cannot be
// read, the signing provider for the key carrier's password. The question
// runs on the user-interface thread while the library's worker holds the
// library for the connect. Inside it, the filter timer falls due, a menu
// command books the trades and another connects, and another thread may
// disconnect; then the person answers or cancels. Every call of the
// user-interface thread returns within a second (the sanitizer's slowdown
// allowed) with one of its own answers, the question ends, and the connect
// ends, a failed one with its reason.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "keldaapi/keldaapi.h"
#include "pki.h"
#include "platform/sync.h"
#include "platform/time.h"
#include "sekura32/sekura32.h"
#include "server_double/sekura_channel.h"
#include "server_double/server_double.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"
#include "ui/loop.h"
#include "ui/testing.h"

namespace sd = kelda::server_double;
namespace fs = std::filesystem;
using kelda::sigprov::testing::pki;

namespace {

const uint32_t kCallLimitMs = 1000 * kelda::test::kSanitizerSlowdown;

enum class Question { key_base, signing_password };

struct Case {
  const char* what;
  Question question;
  bool calls;       // the timer's and the menu's calls inside the question
  bool disconnect;  // another thread disconnects while it is open
  bool answer;      // the person answers (the password), else cancels
};

void write_lines(const fs::path& file, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  kelda::test::write_file_bytes(file, text);
}

// One settings file for the program: the network stack keeps the providers
// of its first connect's file for the process.
fs::path write_settings(Question question, uint16_t port) {
  const fs::path dir = kelda::test::program_dir() / "provider-questions";
  fs::create_directories(dir);
  const fs::path carrier = pki().make_carrier(dir, "user");
  const fs::path provider_ini = dir / "signalcom.ini";
  // No password in the settings: the provider asks for it.
  write_lines(provider_ini, {"[signal_com_message_pro_common_settings]", "CAs_path=" + pki().ca_dir.string(),
                             "CRLs_path=" + pki().crl_dir.string(), "[signal_com_message_pro_sign_settings]",
                             "pse_path=" + carrier.string()});
  const fs::path settings = dir / "KeldaMobile.txt";
  write_lines(settings, {"[connect]", "trade-server-ip-address=127.0.0.1", "port=" + std::to_string(port),
                         "auth-name=KeldaServer", "[CryptoProviders]", "NullCipher=1", "Sekura32=1",
                         "SignalComMessagePro=1", "[NullCipher]", "Module=NullCipher.DLL", "IniFile=", "[Sekura32]",
                         "Module=Sekura32_Pr.DLL", "IniFile=", "[SignalComMessagePro]", "Module=Sigprov.DLL",
                         "IniFile=" + provider_ini.string(), "[CryptoProvidersSettings]",
                         question == Question::key_base ? "CipherCryptoProvider=Sekura32"
                                                        : "CipherCryptoProvider=NullCipher",
                         "SignCryptoProvider=SignalComMessagePro"});
  return settings;
}

// A call of the user-interface thread, timed.
struct Timed {
  KelapiResult result = KELAPI_OK;
  uint32_t took_ms = 0;
};
template <typename Call>
Timed timed(Call call) {
  const uint32_t began = kelda::platform::tick_count();
  Timed t;
  t.result = call();
  t.took_ms = kelda::platform::tick_count() - began;
  return t;
}

TEST(ProviderQuestions, EveryCallOfTheUserInterfaceThreadIsAnsweredWhileAQuestionIsOpen) {
  const Case cases[] = {
      {"key base, cancelled", Question::key_base, false, false, false},
      {"key base, calls inside, cancelled", Question::key_base, true, false, false},
      {"key base, calls and a disconnect inside, cancelled", Question::key_base, true, true, false},
      {"password, calls inside, answered", Question::signing_password, true, false, true},
      {"password, calls inside, cancelled", Question::signing_password, true, false, false},
      {"password, calls and a disconnect inside, answered", Question::signing_password, true, true, true},
  };
  kelda::ui::HeadlessUi ui;  // this thread is the user-interface thread
  sd::ServerDouble server;
  // A call that waits inside the question for good ends the program with
  // what it was, rather than leaving it waiting.
  kelda::platform::Event over_all{kelda::platform::Event::Reset::manual};
  std::thread watchdog([&] {
    kelda::platform::Waitable* done[] = {&over_all};
    if (kelda::platform::wait_any(done, 4 * kelda::test::patience_ms()).status ==
        kelda::platform::WaitStatus::signaled) {
      return;
    }
    std::fprintf(stderr, "provider questions: the user-interface thread hangs inside a provider's question\n");
    std::abort();
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path work = kelda::test::test_dir() / "work";
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path settings = write_settings(c.question, server.port());
    if (c.question == Question::key_base) {
      // Rings that cannot be read: they lie under a file.
      const fs::path file = kelda::test::test_dir() / "not-a-folder";
      kelda::test::write_file_bytes(file, "");
      sd::set_library_setting(SK_SETTING_SECRET_RING, (file / "secring.txk").string());
      sd::set_library_setting(SK_SETTING_PUBLIC_RING, (file / "pubring.txk").string());
    }
    ASSERT_EQ(KelapiInitializeEx3(1, work.c_str(), settings.c_str(), 0), KELAPI_OK);
    if (c.question == Question::signing_password) {
      const fs::path provider_ini = settings.parent_path() / "signalcom.ini";
      ASSERT_EQ(KelapiSetTransSignMode(1, provider_ini.c_str()), KELAPI_OK);
    }

    Timed timer, booking, second_connect;
    char second_error[256] = "untouched";
    std::thread stopper;
    bool asked = false;
    const kelda::ui::ResourceName question = c.question == Question::key_base
                                                 ? kelda::ui::ResourceName(1502)
                                                 : kelda::ui::ResourceName(u"PASSWORD_DIALOG_0X09_0X01");
    ui.script().on_dialog(question, [&](kelda::ui::DialogDriver& d) {
      asked = true;
      if (c.disconnect) stopper = std::thread([] { KelapiDisconnect(); });
      if (c.calls) {
        timer = timed([] { return KelapiSetClassFilterEx(1, 0, nullptr, 0, nullptr); });
        booking = timed([] { return KelapiBookTrades(); });
        second_connect = timed([&] { return KelapiConnect("trader", "secret", second_error); });
      }
      if (c.answer) {
        d.set_text(1002, u"secret");
        d.click(kelda::ui::id::ok);
      } else {
        d.click(kelda::ui::id::cancel);
      }
    });
    ui.script().answer_message_box(kelda::ui::id::ok, u"");

    std::atomic<bool> over{false};
    std::thread serving([&] {
      std::unique_ptr<sd::Session> s;
      while (!s && !over.load()) s = server.accept(100);
      if (!s) return;
      sd::HandshakeScript script;
      script.permissions = 0xC000;
      s->handshake(script);
      while (!over.load() && !s->wait_closed(100)) {
      }
    });
    char error[256] = "untouched";
    const KelapiResult result = KelapiConnect("trader", "secret", error);
    if (stopper.joinable()) stopper.join();
    EXPECT_TRUE(asked) << "the provider asked";
    if (c.answer && !c.disconnect) {
      EXPECT_EQ(result, KELAPI_OK) << error;
    } else if (c.answer && result == KELAPI_OK) {
      // The disconnect landed after the connect had returned.
    } else {
      EXPECT_EQ(result, KELAPI_E_CONNECT_FAILED);
      EXPECT_NE(std::string(error), "untouched");
      EXPECT_NE(std::string(error), "") << "a failed connect says why";
    }
    if (c.calls) {
      EXPECT_EQ(timer.result, KELAPI_E_NOT_CONNECTED);
      EXPECT_EQ(booking.result, KELAPI_E_NOT_CONNECTED);
      EXPECT_EQ(second_connect.result, KELAPI_E_CONNECT_FAILED);
      EXPECT_STREQ(second_error, "A connection attempt is already under way.");
      for (const Timed& t : {timer, booking, second_connect}) EXPECT_LT(t.took_ms, kCallLimitMs);
    }
    KelapiDisconnect();
    EXPECT_EQ(KelapiUninitialize(), KELAPI_OK);
    over.store(true);
    serving.join();
    kelda::ui::process_pending();
  }
  over_all.set();
  watchdog.join();
}

}  // namespace
