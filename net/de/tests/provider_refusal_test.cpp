// A cipher provider that refuses a step of the session without giving a
// reason: the link ends, and the reason the caller reads when it closes (the
// one the client library hands to the person who connects) names the
// provider and the step, through the shipped libraries and the dispatcher.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server_double/server_double.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"
#include "zn_de/zn_de.h"

namespace sd = kelda::server_double;

namespace {

// A 32-bit layout and an empty layout, shared by the registry below; the registry's list ends at
// the entry with id 0 and a null layout.
MessageLayout g_int32[] = {0, ZN_FIELD_INT32, 0};
MessageLayout g_empty[] = {0, 0};
MessageLayoutEntry g_registry[] = {{SN_PERMS, g_int32, 0},
                                   {ZN_MSG_PING, g_empty, 0},
                                   {ZN_MSG_PONG, g_empty, 0},
                                   {ZN_MSG_LOGOUT, g_empty, 0},
                                   {0, nullptr, 0}};
// Holds only the terminating entry, so no message of these tests reaches a handler.
MessageHandlerEntry g_handlers[] = {{0, nullptr}};

// The connection's last error as read inside its closed event.
struct ClosingReason {
  std::mutex mutex;
  std::condition_variable cv;
  // Assigned by the test while it holds the mutex around zn_connect_ex, so a closed event that
  // comes before zn_connect_ex returns blocks in the callback until the handle is stored.
  zn_connection* connection = nullptr;
  std::optional<std::string> text;

  // Only the closed event is acted on; every other event returns 0 and changes nothing.
  static int32_t callback(uintptr_t user, int32_t event, int32_t*, void*, uint32_t, const void*,
                          uint32_t) {
    if (event != ZN_EVENT_CLOSED) return 0;
    auto* self = reinterpret_cast<ClosingReason*>(user);
    zn_connection* c = nullptr;
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      c = self->connection;
    }
    // The mutex is released before the library call, so only the read of the handle and the write
    // of the text are guarded.
    char text[1024] = "";
    zn_get_last_error(c, text, sizeof text);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->text = text;
    self->cv.notify_all();
    return 0;
  }
  std::optional<std::string> wait() {
    std::unique_lock<std::mutex> lock(mutex);
    // Returns once a text has been stored or when patience() runs out; in the second case the
    // optional is empty and the caller's assertion reports that the link never closed.
    cv.wait_for(lock, kelda::test::patience(), [&] { return text.has_value(); });
    return text;
  }
};

// Selection mode 2 makes the provider come from the INI file at ini_path, which snprintf cuts to
// the buffer's 512 bytes; words 4 and 5 are the context's usage and initialisation mode.
zn_crypto_params cipher_params(const std::string& settings) {
  zn_crypto_params crypto{};
  crypto.version = 1;
  crypto.open_context = 1;
  crypto.selection_mode = 2;
  std::snprintf(crypto.ini_path, sizeof crypto.ini_path, "%s", settings.c_str());
  crypto.provider_words[4] = 4;
  crypto.provider_words[5] = 2;
  return crypto;
}

class ProviderRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    // zn_tcp_init registers its providers from this file, so the three sections named here are the
    // only ones a test can pick.
    kelda::test::write_file_bytes(own,
                                  "[CryptoProviders]\r\nSilent=1\r\nSilentSekura=1\r\nSilentInit=1\r\n"
                                  "[Silent]\r\nModule=SilentCipher.DLL\r\nIniFile=\r\n"
                                  "[SilentSekura]\r\nModule=SilentSekura.DLL\r\nIniFile=\r\n"
                                  "[SilentInit]\r\nModule=SilentInit.DLL\r\nIniFile=\r\n");
    char error[1024] = "";
    ASSERT_EQ(zn_tcp_init(own.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, error, sizeof error), 1) << error;
  }
  void TearDown() override { zn_tcp_fin(); }

  const std::string own = (kelda::test::test_dir() / "KeldaMobile.txt").string();
  const std::string settings = (kelda::test::test_dir() / "session.ini").string();
};

TEST_F(ProviderRefusal, AStepRefusedWithoutAReasonEndsTheLinkNamingTheProvider) {
  struct Row {
    const char* section;  // as the settings file names the provider
    std::string text;
  };
  // The two refusals come back in different forms: one wrapped as a crypto error, the other as a
  // transport-level error.
  const Row rows[] = {
      {"Silent",
       "Crypto error: Connection not established. Possibly you try to connect with unregistered cipher keys. "
       "Error message: \"Crypto provider \"SilentCipher\" refused to run the key exchange and gave no reason\""},
      // Its context parameters are set when the layout check goes out.
      {"SilentSekura",
       "Transport level error:\nCrypto provider \"Sekura32\" refused to set a context parameter and gave no "
       "reason"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.section);
    // Rewritten for each row, so each connection picks only that row's provider.
    kelda::test::write_file_bytes(
        settings, std::string("[CryptoProvidersSettings]\r\nCipherCryptoProvider=") + row.section + "\r\n");
    sd::ServerDouble server;
    // Version 1, a 30-second check timeout, and the server double's address and port.
    zn_conn_params params{1, 30, sd::ServerDouble::address(), server.port(), nullptr};
    zn_conn_setup setup{};
    setup.mode = ZN_SETUP_RECORD;
    setup.params = &params;
    const zn_crypto_params crypto = cipher_params(settings);
    ClosingReason reason;
    char error[1024] = "";
    {
      // Held across the connect call so that the callback cannot read a null handle.
      std::lock_guard<std::mutex> lock(reason.mutex);
      reason.connection = zn_connect_ex(g_handlers, g_registry, "refusal", nullptr, &crypto, 0, 0, 0, 0, &setup,
                                        &ClosingReason::callback, reinterpret_cast<uintptr_t>(&reason), 0, 0,
                                        0, 0, error, sizeof error);
      ASSERT_NE(reason.connection, nullptr) << error;
    }
    std::unique_ptr<sd::Session> session = server.accept();
    ASSERT_TRUE(session);
    sd::HandshakeScript script;
    script.permissions = 1;
    // The server's handshake is expected to fail because the client drops the link first.
    EXPECT_FALSE(session->handshake(script)) << "the client ends the link before its layout check";
    const std::optional<std::string> text = reason.wait();
    ASSERT_TRUE(text) << "the link never closed";
    EXPECT_EQ(*text, row.text);
  }
}

// Refused at initialisation, the provider fails the connection at once,
// with its name in the text; nothing is left of the attempt.
TEST_F(ProviderRefusal, AProviderThatRefusesToInitialiseWithoutAReasonIsNamedAtOnce) {
  kelda::test::write_file_bytes(settings, "[CryptoProvidersSettings]\r\nCipherCryptoProvider=SilentInit\r\n");
  // No server double is started here, because the connect call is expected to fail before any link
  // exists.
  zn_conn_params params{1, 30, sd::ServerDouble::address(), 1, nullptr};
  zn_conn_setup setup{};
  setup.mode = ZN_SETUP_RECORD;
  setup.params = &params;
  const zn_crypto_params crypto = cipher_params(settings);
  ClosingReason reason;
  // Filled in beforehand so the test can tell that the failure overwrote the buffer.
  char error[1024] = "stale";
  EXPECT_EQ(zn_connect_ex(g_handlers, g_registry, "refusal", nullptr, &crypto, 0, 0, 0, 0, &setup,
                          &ClosingReason::callback, reinterpret_cast<uintptr_t>(&reason), 0, 0, 0, 0, error,
                          sizeof error),
            nullptr);
  EXPECT_STREQ(error, "Crypto provider \"SilentInit\" refused to initialise and gave no reason");
  // Set to 1 first, so that reading 0 afterwards shows that the call wrote it: the provider stays
  // registered but is not initialised.
  int32_t initialized = 1;
  EXPECT_EQ(zn_is_crypto_provider_supported("SilentInit", &initialized, 0), 1);
  EXPECT_EQ(initialized, 0);
}

}  // namespace
