// Choosing and configuring crypto providers through the protocol library's
// forwarders, the transport and the dispatcher with the test plug-ins: the
// providers dialog answered by a script (a default, a provider for a
// settings file, the provider asked for at connect), the provider's own
// settings dialog, the proxy settings dialog, and whether data is signed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cipherhub/cpapi.h"
#include "event_log.h"
#include "platform/module.h"
#include "platform/sync.h"
#include "server_double/server_double.h"
#include "testplugins/probe.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/testing.h"
#include "zn_de/zn_de.h"

namespace sd = kelda::server_double;
namespace ui = kelda::ui;

namespace {

using Kind = ui::ScriptedServices::Asked::Kind;

// Resource name the headless script matches to catch the providers dialog; each on_dialog call
// below registers one handler under it.
const char16_t* const kProvidersDialog = u"CONFIG_CRYPTO_PROVIDERS_DIALOG_0X09_0X01";
// Control id of the dialog's provider list box, which lines() reads and DialogDriver::choose
// selects in.
constexpr int kProviderList = 1002;
// Each line is a section name from [CryptoProviders] followed by a name in brackets; the bracketed
// text is the name the library returns once that line is chosen, as the cases below expect.
const std::u16string kNullLine = u"Null [NullCipher]";
const std::u16string kSignerLine = u"Signer [FakeSigner]";
const std::u16string kDualLine = u"Dual [DualProvider.provider-name-long]";

// "Не указан криптопровайдер шифрования" and "... подписи", code page 1251.
const std::string kNoCipherProvider =
    "\xCD\xE5 \xF3\xEA\xE0\xE7\xE0\xED \xEA\xF0\xE8\xEF\xF2\xEE\xEF\xF0\xEE\xE2\xE0\xE9\xE4\xE5"
    "\xF0 \xF8\xE8\xF4\xF0\xEE\xE2\xE0\xED\xE8\xFF";
// Compared byte for byte with the text a refused sign-context opening writes, just as the constant
// above is for a refused connection.
const std::string kNoSignProvider =
    "\xCD\xE5 \xF3\xEA\xE0\xE7\xE0\xED \xEA\xF0\xE8\xEF\xF2\xEE\xEF\xF0\xEE\xE2\xE0\xE9\xE4\xE5"
    "\xF0 \xEF\xEE\xE4\xEF\xE8\xF1\xE8";

// SN_PERMS messages carry one int32 field, while ping, pong and logout carry none.
MessageLayout g_choice_int32[] = {0, ZN_FIELD_INT32, 0};
MessageLayout g_choice_empty[] = {0, 0};
// Registry handed to zn_connect_ex; the entry with id 0 and a null layout ends it.
MessageLayoutEntry g_choice_registry[] = {{SN_PERMS, g_choice_int32, 0},
                                          {ZN_MSG_PING, g_choice_empty, 0},
                                          {ZN_MSG_PONG, g_choice_empty, 0},
                                          {ZN_MSG_LOGOUT, g_choice_empty, 0},
                                          {0, nullptr, 0}};
// Handler table holding only its terminator; the tests watch the connection through the Events
// callback instead.
MessageHandlerEntry g_choice_handlers[] = {{0, nullptr}};

using Events = kelda::de::testing::EventLog;

// Reads every line of the provider list: it asks for the count, then for each index asks the text
// length, sizes a buffer to it and has the list fill it.
std::vector<std::u16string> lines(const ui::DialogDriver& d) {
  std::vector<std::u16string> out;
  const ui::Hwnd list = d.item(kProviderList);
  for (LRESULT i = 0, n = ui::send_message(list, ui::lb::get_count); i < n; ++i) {
    std::u16string text(
        static_cast<std::size_t>(ui::send_message(list, ui::lb::get_text_len, i)), u'\0');
    ui::send_message(list, ui::lb::get_text, i, reinterpret_cast<LPARAM>(text.data()));
    out.push_back(text);
  }
  return out;
}

// True when the exact line appears among the list's lines.
bool listed(const std::vector<std::u16string>& all, const std::u16string& line) {
  return std::find(all.begin(), all.end(), line) != all.end();
}

// Matches whole lines only. Prefixing "\n" lets the file's first line match, and requiring "\r\n"
// after it rejects a longer value; "CipherCryptoProvider=Null" does not match
// "CipherCryptoProvider=NullX". A missing file gives false instead of a read.
bool file_has_line(const std::string& file, const std::string& line) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return false;
  return ("\n" + kelda::test::read_file_bytes(file)).find("\n" + line + "\r\n") !=
         std::string::npos;
}

// The call record of a test plug-in as the dispatcher loaded it.
const TestPluginCall& last_call(const char* plugin) {
  // Reaches the plug-in through its exported TestPlugin_LastCall and returns what that record
  // pointer refers to.
  const kelda::platform::Module module =
      kelda::platform::Module::load(std::string(plugin) + ".DLL", this_module_anchor());
  return *module.function<TestPlugin_LastCall_fn*>("TestPlugin_LastCall")();
}

// selection_mode 2 takes the choice the settings file names, and 3 asks the user through the
// providers dialog; cipher picks a channel context (open_context 1), otherwise a signing one.
zn_crypto_params crypto_params(uint32_t selection_mode, const std::string& ini, bool cipher) {
  zn_crypto_params p{};
  p.version = 1;
  p.open_context = cipher ? 1 : 0;
  p.selection_mode = selection_mode;
  // snprintf cuts an over-long path to the fixed field and always terminates it.
  std::snprintf(p.ini_path, sizeof p.ini_path, "%s", ini.c_str());
  p.provider_words[4] = cipher ? 4 : 1;  // a channel context, or a signing one
  p.provider_words[5] = 2;
  return p;
}

// The transport and the dispatcher are started from the library's settings
// file for each test and ended after it (zn_init could start them only once
// per process).
class ProviderChoice : public ::testing::Test {
 protected:
  // Lists three providers: Null with an empty IniFile, Signer with signer.ini, and Dual with no
  // IniFile key. Their names and modules feed the dialog lines and expected names in the tests.
  void SetUp() override {
    kelda::test::write_file_bytes(own,
                                  "[CryptoProviders]\r\nNull=1\r\nSigner=1\r\nDual=1\r\n"
                                  "[Null]\r\nModule=NullCipher.DLL\r\nIniFile=\r\n"
                                  "[Signer]\r\nModule=FakeSigner.DLL\r\nIniFile=signer.ini\r\n"
                                  "[Dual]\r\nModule=DualProvider.DLL\r\n");
    char error[1024] = "";
    // A failed start stops the test before its body runs, with the library's text as the message.
    ASSERT_EQ(zn_tcp_init(own.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, error, sizeof error), 1) << error;
  }
  // Pairs with SetUp's start, so the next test can start again from a freshly written file.
  void TearDown() override { zn_tcp_fin(); }

  // Opens a recorded connection with the given crypto parameters. Events arrive through
  // Events::callback with the events object's address as context, so that object must outlive the
  // connection.
  zn_connection* connect(const zn_crypto_params& crypto, uint16_t port, Events& events,
                         char* error, uint32_t error_size) {
    // Tests that pass port 1 expect the connect to fail on the provider before any link is made.
    zn_conn_params params{1, 30, sd::ServerDouble::address(), port, nullptr};
    zn_conn_setup setup{};
    setup.mode = ZN_SETUP_RECORD;
    setup.params = &params;
    return zn_connect_ex(g_choice_handlers, g_choice_registry, "choice", nullptr, &crypto, 0, 0, 0, 0, &setup,
                         &Events::callback, reinterpret_cast<uintptr_t>(&events), 0, 0, 0, 0,
                         error, error_size);
  }

  // Rewritten by each SetUp; settings, by contrast, exists only once a test or the library writes
  // it, and ModeThreeCancelledLeavesNoProvider relies on that.
  const std::string own = (kelda::test::test_dir() / "KeldaMobile.txt").string();
  const std::string settings = (kelda::test::test_dir() / "session.ini").string();
};

class ProviderChoiceOnScreen : public ProviderChoice {
 protected:
  // Declared before script, so the session is built before script binds to its scripted services.
  ui::HeadlessUi session;
  ui::ScriptedServices& script = session.script();
};

TEST_F(ProviderChoiceOnScreen, TheUserPicksADefaultOrAProviderForASettingsFile) {
  using Pick = std::function<int32_t(char*, uint32_t, char*, uint32_t)>;
  using ReadBack = std::function<int32_t(char*, uint32_t)>;
  // pick shows the dialog and returns the choice; cipher says which kind must be offered; line is
  // chosen; name is the expected result; file and key are where it must be stored; read_back
  // queries it with no dialog.
  struct Case {
    const char* what;
    Pick pick;
    bool cipher;
    std::u16string line;
    const char* name;
    std::string file;
    const char* key;
    ReadBack read_back;
  };
  // A reference the file cases' lambdas capture, so they see settings' path.
  const std::string& file = settings;
  const Case cases[] = {
      {"default cipher",
       [](char* n, uint32_t s, char* e, uint32_t es) {
         // Default choices are written to the library's own settings file, as the file member of
         // these cases says.
         return zn_set_default_cipher_crypto_provider(0, n, s, e, es);
       },
       true, kNullLine, "NullCipher", own, "DefaultCipherCryptoProvider=Null",
       [](char* n, uint32_t s) { return zn_get_default_cipher_crypto_provider(n, s, nullptr, 0); }},
      {"default sign",
       [](char* n, uint32_t s, char* e, uint32_t es) {
         return zn_set_default_sign_crypto_provider(0, n, s, e, es);
       },
       false, kSignerLine, "FakeSigner", own, "DefaultSignCryptoProvider=Signer",
       [](char* n, uint32_t s) { return zn_get_default_sign_crypto_provider(n, s, nullptr, 0); }},
      {"cipher for a file",
       [&](char* n, uint32_t s, char* e, uint32_t es) {
         // A per-file choice is written to the named file rather than to the library's file.
         return zn_select_cipher_crypto_provider(file.c_str(), 0, n, s, e, es);
       },
       true, kDualLine, "DualProvider.provider-name-long", file, "CipherCryptoProvider=Dual",
       [&](char* n, uint32_t s) {
         return zn_get_cipher_crypto_provider(n, s, file.c_str(), nullptr, 0);
       }},
      {"sign for a file",
       [&](char* n, uint32_t s, char* e, uint32_t es) {
         return zn_select_sign_crypto_provider(file.c_str(), 0, n, s, e, es);
       },
       false, kSignerLine, "FakeSigner", file, "SignCryptoProvider=Signer",
       [&](char* n, uint32_t s) {
         return zn_get_sign_crypto_provider(n, s, file.c_str(), nullptr, 0);
       }},
  };
  // Each pass registers a fresh handler, which the pick call in that pass uses up.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Captures k by reference, so it checks the current case while the pick call shows the dialog.
    script.on_dialog(kProvidersDialog, [&](ui::DialogDriver& d) {
      const std::vector<std::u16string> all = lines(d);
      // Only providers of the asked kind are offered.
      EXPECT_EQ(listed(all, kNullLine), k.cipher);
      EXPECT_EQ(listed(all, kSignerLine), !k.cipher);
      // choose fails when the line is absent, which also catches a list that offers the wrong
      // kind.
      ASSERT_TRUE(d.choose(kProviderList, k.line));
      d.click(ui::id::ok);
    });
    char name[64] = "";
    char error[256] = "untouched";
    // OK answers 1 and leaves error as it was. The name is the bracket text of the chosen line, so
    // the Dual line gives "DualProvider.provider-name-long".
    ASSERT_EQ(k.pick(name, sizeof name, error, sizeof error), 1);
    EXPECT_STREQ(name, k.name);
    EXPECT_STREQ(error, "untouched");
    // On failure, the message shows the file's whole contents.
    EXPECT_TRUE(file_has_line(k.file, k.key)) << kelda::test::read_file_bytes(k.file);
    char again[64] = "";
    // The read-back passes no error buffer and must still answer 1 with the same name.
    EXPECT_EQ(k.read_back(again, sizeof again), 1);
    EXPECT_STREQ(again, k.name);
  }
  // A choice for a file changes no default, a default no other file.
  EXPECT_EQ(kelda::test::read_file_bytes(settings).find("Default"), std::string::npos);
  // The library's own file must get no per-file key.
  EXPECT_FALSE(file_has_line(own, "CipherCryptoProvider=Null"));

  // Cancelled: 0 with an empty text, the buffer and the files as they were.
  const std::string own_before = kelda::test::read_file_bytes(own);
  const std::string settings_before = kelda::test::read_file_bytes(settings);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    script.on_dialog(kProvidersDialog, [](ui::DialogDriver& d) { d.click(ui::id::cancel); });
    // Prefilled name that a cancel must leave as it is, while error must be emptied.
    char name[64] = "FakeSigner";
    char error[256] = "stale";
    EXPECT_EQ(k.pick(name, sizeof name, error, sizeof error), 0);
    EXPECT_STREQ(name, "FakeSigner");
    EXPECT_STREQ(error, "");
  }
  EXPECT_EQ(kelda::test::read_file_bytes(own), own_before);
  EXPECT_EQ(kelda::test::read_file_bytes(settings), settings_before);
  // Every registered dialog handler was used.
  EXPECT_TRUE(script.all_used());
}

// Looks providers up by name ignoring case; "fakesigner" reaches FakeSigner. Its settings dialog
// gets the given ini, or the provider's IniFile from SetUp (signer.ini) when none is given.
TEST_F(ProviderChoice, ConfiguringRunsTheProvidersOwnDialog) {
  struct Case {
    const char* name;
    const char* ini;
    int32_t result;
    const char* error;
    const char* file_seen;  // by the provider
  };
  // A provider with no dialog, an unregistered name and a null name each answer 0 with the listed
  // text.
  const Case cases[] = {
      {"FakeSigner", "other.ini", 1, "", "other.ini"},
      {"fakesigner", nullptr, 1, "", "signer.ini"},
      {"NullCipher", nullptr, 0, "Crypto provider \"NullCipher\" can not be configured", nullptr},
      {"Nobody", nullptr, 0, "Crypto provider \"Nobody\" not installed", nullptr},
      {nullptr, nullptr, 0, "Wrong input params was set.", nullptr},
  };
  // The test only checks that this value reaches the provider unchanged as its first argument.
  constexpr uintptr_t kOwner = 0x5A5A;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name ? k.name : "(null)");
    char error[256] = "";
    EXPECT_EQ(zn_config_crypto_provider(k.name, k.ini, kOwner, 0, 0, 0, 0, error, sizeof error),
              k.result);
    EXPECT_STREQ(error, k.error);
    if (k.file_seen) {
      // Only the FakeSigner cases reach a provider, so only they check its call record.
      const TestPluginCall& call = last_call("FakeSigner");
      EXPECT_STREQ(call.entry, "CPAPI_ConfigCryptoProvider");
      EXPECT_EQ(call.args[0], kOwner);
      EXPECT_STREQ(call.text, k.file_seen);
    }
  }
}

// The directory does not exist, so the write fails and the text must name the path. The same call
// to a writable path then succeeds.
TEST_F(ProviderChoice, AProviderChoiceThatCannotBeWrittenFailsWithAText) {
  const std::string unwritable = (kelda::test::test_dir() / "missing" / "session.ini").string();
  // Both setters share one signature, so one loop covers them through function pointers.
  for (auto* set : {&zn_set_cipher_crypto_provider, &zn_set_sign_crypto_provider}) {
    char error[512] = "stale";
    EXPECT_EQ(set("Null", unwritable.c_str(), error, sizeof error), 0);
    EXPECT_NE(std::string(error).find(unwritable), std::string::npos) << error;
  }
  char error[512] = "";
  EXPECT_EQ(zn_set_cipher_crypto_provider("Null", settings.c_str(), error, sizeof error), 1);
  EXPECT_TRUE(file_has_line(settings, "CipherCryptoProvider=Null"));
}

TEST_F(ProviderChoice, TheSignProviderSaysWhetherDataIsSigned) {
  // With mode 2, the signing context takes the provider this key names.
  kelda::test::write_file_bytes(settings, "[CryptoProvidersSettings]\r\nSignCryptoProvider=Signer\r\n");
  const zn_crypto_params signing = crypto_params(2, settings, false);
  char error[256] = "";
  zn_sign_context* signer =
      zn_init_crypto_sign_context(0, 0, 0, &signing, 0, 0, 0, 0, 0, error, sizeof error);
  ASSERT_NE(signer, nullptr) << error;

  // The test checks that the address of this descriptor reaches the provider as args[3].
  const CpapiSignedData split{CP_SIGNED_DATA_TAG, 1, nullptr, 0, nullptr, 0};
  struct Case {
    std::string data;
    int32_t result;
  };
  // The answer comes from the provider: "ORDER|signed" gives 1 and "ORDER" gives 0.
  for (const Case& k : {Case{"ORDER|signed", 1}, Case{"ORDER", 0}}) {
    SCOPED_TRACE(k.data);
    EXPECT_EQ(zn_is_data_signed(signer, k.data.data(), static_cast<uint32_t>(k.data.size()),
                                &split, 0, 0, 0, error, sizeof error),
              k.result);
    const TestPluginCall& call = last_call("FakeSigner");
    EXPECT_STREQ(call.entry, "CPAPI_IsDataSigned");
    // The length passes through, for example 12 for "ORDER|signed".
    EXPECT_EQ(call.args[2], k.data.size());
    EXPECT_EQ(call.args[3], reinterpret_cast<uintptr_t>(&split));
  }
  // Null data with a nonzero length is refused with the input-params text.
  EXPECT_EQ(zn_is_data_signed(signer, nullptr, 3, nullptr, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Wrong input params was set.");

  // After deletion, signer is a stale handle for the refusals below.
  ASSERT_EQ(zn_delete_crypto_sign_context(signer, 0, 0, 0, 0, error, sizeof error), 1) << error;
  struct Refusal {
    zn_sign_context* context;
    const char* text;
  };
  // The two texts differ: a handle the library no longer holds, and a null handle while no sign
  // contexts remain.
  for (const Refusal& r : {Refusal{signer, "Wrong sign context handle info was set."},
                           Refusal{nullptr,
                                   "Wrong sign context handle info was set, sign contexts list "
                                   "is empty."}}) {
    EXPECT_EQ(zn_is_data_signed(r.context, "x|signed", 8, nullptr, 0, 0, 0, error, sizeof error),
              0);
    EXPECT_STREQ(error, r.text);
  }
}

// The four words of a check are the sender record the signature must be
// of (or 0 for any signer, which the provider then fills in) and three
// values, handed to the provider as they are.
TEST_F(ProviderChoice, ACheckOfSignedDataHandsTheSenderRecordToTheProvider) {
  // Same signing context setup as the previous test.
  kelda::test::write_file_bytes(settings, "[CryptoProvidersSettings]\r\nSignCryptoProvider=Signer\r\n");
  const zn_crypto_params signing = crypto_params(2, settings, false);
  char error[256] = "";
  zn_sign_context* signer =
      zn_init_crypto_sign_context(0, 0, 0, &signing, 0, 0, 0, 0, 0, error, sizeof error);
  ASSERT_NE(signer, nullptr) << error;

  // Sender record with issuer and subject set; the second pass passes null instead.
  CpapiSenderInfo sender{};
  std::snprintf(sender.issuer, sizeof sender.issuer, "%s", "Test CA");
  std::snprintf(sender.subject, sizeof sender.subject, "%s", "Trader");
  for (CpapiSenderInfo* given : {&sender, static_cast<CpapiSenderInfo*>(nullptr)}) {
    SCOPED_TRACE(given ? "a sender" : "any signer");
    void* content = nullptr;
    uint32_t content_length = 0;
    // 12 is the length of "ORDER|signed". The content returned is the data without its "|signed"
    // suffix, allocated by the library and freed with zn_free_mem.
    ASSERT_EQ(zn_check_data(signer, "ORDER|signed", 12, &content, &content_length,
                            reinterpret_cast<uintptr_t>(given), 0, 0, 0, error, sizeof error),
              1)
        << error;
    EXPECT_EQ(std::string(static_cast<char*>(content), content_length), "ORDER");
    zn_free_mem(content);
    const TestPluginCall& call = last_call("FakeSigner");
    EXPECT_STREQ(call.entry, "CPAPI_CheckData");
    // The record's address, or 0, reaches the provider unchanged.
    EXPECT_EQ(call.args[3], reinterpret_cast<uintptr_t>(given));
  }
  ASSERT_EQ(zn_delete_crypto_sign_context(signer, 0, 0, 0, 0, error, sizeof error), 1) << error;
}

// A signing context deleted while a call on another thread still signs with
// it: the call finishes with it, and the provider's context goes after.
TEST_F(ProviderChoice, ADeletedSigningContextLastsUntilItsRunningCallEnds) {
  kelda::test::write_file_bytes(settings, "[CryptoProvidersSettings]\r\nSignCryptoProvider=Signer\r\n");
  const zn_crypto_params signing = crypto_params(2, settings, false);
  char error[256] = "";
  zn_sign_context* signer =
      zn_init_crypto_sign_context(0, 0, 0, &signing, 0, 0, 0, 0, 0, error, sizeof error);
  ASSERT_NE(signer, nullptr) << error;
  // Loads the plug-in to reach its test controls. WaitHeld reports that a sign call is held inside
  // it, Release lets that call go on, and CallCount counts calls per entry.
  const kelda::platform::Module plugin =
      kelda::platform::Module::load("FakeSigner.DLL", this_module_anchor());
  auto* wait_held = plugin.function<int32_t (*)()>("FakeSigner_WaitHeld");
  auto* release = plugin.function<void (*)()>("FakeSigner_Release");
  auto* calls = plugin.function<TestPlugin_CallCount_fn*>("TestPlugin_CallCount");
  ASSERT_TRUE(wait_held && release && calls);
  // Baseline count, since earlier contexts may already have been freed.
  const int32_t frees_before = calls("CPAPI_FreeCryptoContext");

  void* output = nullptr;
  uint32_t output_length = 0;
  int32_t signed_result = 0;
  char signing_error[256] = "";
  // This thread's call is the one the plug-in holds, and the main thread deletes the context while
  // it waits.
  std::thread caller([&] {
    signed_result = zn_sign_data(signer, "HOLD", 4, &output, &output_length, 0, 0, 0, 0,
                                 signing_error, sizeof signing_error);
  });
  // Makes sure the delete below happens while the sign call is inside the provider.
  EXPECT_EQ(wait_held(), 1);
  EXPECT_EQ(zn_delete_crypto_sign_context(signer, 0, 0, 0, 0, error, sizeof error), 1);
  EXPECT_EQ(calls("CPAPI_FreeCryptoContext"), frees_before) << "freed under the running call";
  // A new call on the deleted handle is refused even though its provider context still lives.
  EXPECT_EQ(zn_sign_data(signer, "x", 1, &output, &output_length, 0, 0, 0, 0, error,
                         sizeof error),
            0);
  EXPECT_STREQ(error, "Wrong sign context handle info was set.");
  // Releases the held call, then joins so the results can be read; the deferred free then shows as
  // exactly one more call.
  release();
  caller.join();
  ASSERT_EQ(signed_result, 1) << signing_error;
  EXPECT_EQ(std::string(static_cast<char*>(output), output_length), "HOLD|signed");
  zn_free_mem(output);
  EXPECT_EQ(calls("CPAPI_FreeCryptoContext"), frees_before + 1);
}

// Selection mode 3 asks the user. The client library connects from its own
// thread, so the dialog is asked for there and runs on the user-interface
// thread while the connect call waits; the library answers other calls
// meanwhile. The signing context is opened here, on the user-interface
// thread itself.
TEST_F(ProviderChoiceOnScreen, ModeThreeConnectsWithTheProviderTheUserPicked) {
  bool answered_meanwhile = false;
  // Read with get() at the end, so the async thread is joined only after the dialog has returned.
  std::future<bool> call;  // outlives the dialog, which a held call waits for
  script.on_dialog(kProvidersDialog, [&](ui::DialogDriver& d) {
    // On a thread of its own, so that a call held up by the connect fails
    // the wait instead of hanging the dialog.
    call = std::async(std::launch::async, [] {
      char error[256] = "";
      return zn_getstataddr(nullptr, error, sizeof error) == nullptr && zn_is_initialized() >= 0;
    });
    // If the library's calls wait behind the connect, this wait times out and the flag stays
    // false.
    answered_meanwhile = call.wait_for(kelda::test::patience()) == std::future_status::ready;
    const std::vector<std::u16string> all = lines(d);
    EXPECT_TRUE(listed(all, kNullLine));
    // A cipher selection offers no signing provider.
    EXPECT_FALSE(listed(all, kSignerLine));
    ASSERT_TRUE(d.choose(kProviderList, kNullLine));
    d.click(ui::id::ok);
  });
  // The double listens on a local port that the worker connects to.
  sd::ServerDouble server;
  const zn_crypto_params crypto = crypto_params(3, settings, true);
  Events events;
  char error[1024] = "";
  zn_connection* c = nullptr;
  kelda::platform::Event connected(kelda::platform::Event::Reset::manual);
  // Connects on a worker thread so that this thread can pump the user interface for the dialog.
  std::thread worker([&] {
    c = connect(crypto, server.port(), events, error, sizeof error);
    connected.set();
  });
  kelda::platform::Waitable* const waits[] = {&connected};
  // Runs user-interface messages while waiting, which is what lets the dialog handler run on this
  // thread.
  const auto waited = ui::wait_pumping(waits, kelda::test::patience_ms()).status;
  // Joined before any ASSERT can return, so the thread never outlives c, error or events.
  worker.join();
  EXPECT_TRUE(answered_meanwhile) << "the library's calls waited for the connect's dialog";
  ASSERT_EQ(waited, kelda::platform::WaitStatus::signaled);
  ASSERT_NE(c, nullptr) << error;
  EXPECT_TRUE(call.get());
  // Mode 3 stores the user's pick in the settings file.
  EXPECT_TRUE(file_has_line(settings, "CipherCryptoProvider=Null"));

  // Accepts the client's link and runs the handshake with permissions 1. On failure, the client's
  // last error, its event codes and whether the link closed are printed.
  std::unique_ptr<sd::Session> peer = server.accept();
  ASSERT_TRUE(peer);
  sd::HandshakeScript handshake;
  handshake.permissions = 1;
  const std::optional<sd::HandshakeResult> result = peer->handshake(handshake);
  char last_error[1024] = "";
  if (!result) zn_get_last_error(c, last_error, sizeof last_error);
  ASSERT_TRUE(result) << "the client's side: last error \"" << last_error << "\", events "
                      << events.codes() << (peer->closed() ? ", the link closed" : "");
  EXPECT_EQ(result->provider_id, 100u);  // the null cipher's
  // The permissions event shows the handshake reached the client.
  ASSERT_TRUE(events.wait_for(ZN_EVENT_PERMISSIONS));
  int32_t provider_id = 0;
  char name[64] = "";
  // Asks the connection for its provider; the name is the one the list showed in brackets.
  ASSERT_EQ(zn_get_connection_cipher_crypto_provider_info(c, &provider_id, name, sizeof name, 0,
                                                          0, 0, 0, 0, 0, 0, 0, 0, 0, error,
                                                          sizeof error),
            1);
  EXPECT_STREQ(name, "NullCipher");

  // A signing selection must not offer the cipher-only Null line.
  script.on_dialog(kProvidersDialog, [](ui::DialogDriver& d) {
    EXPECT_FALSE(listed(lines(d), kNullLine));
    ASSERT_TRUE(d.choose(kProviderList, kSignerLine));
    d.click(ui::id::ok);
  });
  const zn_crypto_params signing = crypto_params(3, settings, false);
  zn_sign_context* signer =
      zn_init_crypto_sign_context(0, 0, 0, &signing, 0, 0, 0, 0, 0, error, sizeof error);
  ASSERT_NE(signer, nullptr) << error;
  // The signing pick is stored beside the cipher one.
  EXPECT_TRUE(file_has_line(settings, "SignCryptoProvider=Signer"));
  void* signed_text = nullptr;
  uint32_t signed_length = 0;
  ASSERT_EQ(zn_sign_data(signer, "ORDER", 5, &signed_text, &signed_length, 0, 0, 0, 0, error,
                         sizeof error),
            1)
      << error;
  EXPECT_EQ(std::string(static_cast<char*>(signed_text), signed_length), "ORDER|signed");
  zn_free_mem(signed_text);
  EXPECT_EQ(zn_delete_crypto_sign_context(signer, 0, 0, 0, 0, error, sizeof error), 1);

  // After disconnecting, the freeing event marks the connection's end.
  ASSERT_EQ(zn_disconnect(c, 0, error, sizeof error), 1) << error;
  EXPECT_TRUE(events.wait_for(ZN_EVENT_FREEING));
  EXPECT_TRUE(script.all_used());
}

// Cancelled, by the user or for want of a user-interface thread: no
// provider, so neither a connection nor a signing context, and nothing is
// written.
TEST_F(ProviderChoice, ModeThreeCancelledLeavesNoProvider) {
  // Without a HeadlessUi there is no user-interface thread. With one but no handler registered,
  // both dialogs are asked for (counted below) and end without a choice.
  for (const bool screen : {false, true}) {
    SCOPED_TRACE(screen ? "cancelled by the user" : "no user-interface thread");
    std::optional<ui::HeadlessUi> session;
    if (screen) session.emplace();
    Events events;
    char error[1024] = "";
    // Port 1 is never reached, because the provider failure comes first.
    EXPECT_EQ(connect(crypto_params(3, settings, true), 1, events, error, sizeof error), nullptr);
    EXPECT_EQ(error, kNoCipherProvider);
    const zn_crypto_params signing = crypto_params(3, settings, false);
    EXPECT_EQ(zn_init_crypto_sign_context(0, 0, 0, &signing, 0, 0, 0, 0, 0, error, sizeof error),
              nullptr);
    EXPECT_EQ(error, kNoSignProvider);
    if (session) {
      EXPECT_EQ(session->script().asked(Kind::modal_dialog).size(), 2u);
    }
    // No connection was made, so no event was raised.
    EXPECT_TRUE(events.empty());
  }
  std::error_code ec;
  // Nothing created the settings file.
  EXPECT_FALSE(std::filesystem::exists(settings, ec));
}

// A provider that cannot serve, because it is not installed or refuses to
// open its context without giving a reason: the connection and the signing
// context fail with a text that names it, so that the person who connects
// learns which provider stopped the attempt.
TEST_F(ProviderChoice, AProviderThatCannotServeIsNamedInTheFailure) {
  struct Row {
    const char* provider;  // as the settings file names it
    std::string text;
    std::string signing_text;
  };
  // A section the file names that the providers' list lacks: the failure
  // says which key of which file named it.
  const auto unlisted = [&](const char* key) {
    return std::string("Can't initialize crypto provider \"Missing\" because it not installed (named by ") + key +
           " in [CryptoProvidersSettings] of \"" + settings + "\"; [CryptoProviders] lists no such section)";
  };
  // Dual is listed with a module but opens no context; both kinds of context fail with this same
  // text.
  const std::string dual = "Crypto provider \"DualProvider.provider-name-long\" refused to open a context and gave no reason";
  const Row rows[] = {
      {"Missing", unlisted("CipherCryptoProvider"), unlisted("SignCryptoProvider")},
      {"Dual", dual, dual},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.provider);
    // Both keys name the same section, so one row tests both kinds of context.
    kelda::test::write_file_bytes(settings, std::string("[CryptoProvidersSettings]\r\nCipherCryptoProvider=") +
                                                row.provider + "\r\nSignCryptoProvider=" + row.provider + "\r\n");
    Events events;
    char error[1024] = "stale";
    EXPECT_EQ(connect(crypto_params(2, settings, true), 1, events, error, sizeof error), nullptr);
    EXPECT_EQ(std::string(error), row.text);

    // Resets the buffer so the second check cannot pass on the first text.
    std::snprintf(error, sizeof error, "stale");
    const zn_crypto_params signing = crypto_params(2, settings, false);
    EXPECT_EQ(zn_init_crypto_sign_context(0, 0, 0, &signing, 0, 0, 0, 0, 0, error, sizeof error), nullptr);
    EXPECT_EQ(std::string(error), row.signing_text);
  }
}

// A provider whose module cannot be loaded: the failure of the connection
// that chooses it carries why (the section, the settings file, the module's
// path and the loader's message), not only that it is not installed.
TEST_F(ProviderChoice, AProviderWhoseModuleCannotBeLoadedIsRefusedWithTheReason) {
  // Stops the dispatcher started by SetUp, so it can start again from a file listing a provider
  // whose module is absent.
  zn_tcp_fin();
  const std::string missing = (kelda::test::test_dir() / "nowhere" / "Absent.so").string();
  // The module path lies in a directory that does not exist.
  kelda::test::write_file_bytes(own, "[CryptoProviders]\r\nNull=1\r\nAbsent=1\r\n"
                                     "[Null]\r\nModule=NullCipher.DLL\r\n"
                                     "[Absent]\r\nModule=" + missing + "\r\n");
  char error[1024] = "";
  ASSERT_EQ(zn_tcp_init(own.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, error, sizeof error), 1) << error;
  // The key names "absent" in lower case. The failure quotes that name as written, and the section
  // as the library's file spells it.
  kelda::test::write_file_bytes(settings, "[CryptoProvidersSettings]\r\nCipherCryptoProvider=absent\r\n");
  Events events;
  EXPECT_EQ(connect(crypto_params(2, settings, true), 1, events, error, sizeof error), nullptr);
  // The text combines the settings name, the section and file, the module path and the loader's
  // message for it.
  EXPECT_EQ(std::string(error),
            "Can't initialize crypto provider \"absent\" because it not installed: the provider of section [Absent] "
            "of \"" + own + "\" was not loaded: Can't load crypto provider module \"" + missing +
                "\". Error 126: " + missing + ": no such file");
  EXPECT_TRUE(events.empty());
}

TEST_F(ProviderChoiceOnScreen, TheProxyDialogEditsTheGivenRecordAndFile) {
  zn_proxy_params proxy{1, 1, 0x0100007F, 3128, 1, 1, "name", "password"};
  // OK with no edits writes the given record into the named file.
  script.on_dialog(u"PROXY_CFG_DIALOG_0X09_0X01", [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  EXPECT_EQ(zn_config_proxy_settings(0, own.c_str(), &proxy, 0, 0, 0, 0), 1);
  EXPECT_TRUE(file_has_line(own, "proxy-server-ip-address=127.0.0.1"));
  EXPECT_TRUE(file_has_line(own, "proxy-port=3128"));

  const std::string before = kelda::test::read_file_bytes(own);
  script.on_dialog(u"PROXY_CFG_DIALOG_0X09_0X01",
                   [](ui::DialogDriver& d) { d.click(ui::id::cancel); });
  // Cancel answers 0 and leaves the file byte for byte as it was.
  EXPECT_EQ(zn_config_proxy_settings(0, own.c_str(), &proxy, 0, 0, 0, 0), 0);
  EXPECT_EQ(kelda::test::read_file_bytes(own), before);
}

}  // namespace
