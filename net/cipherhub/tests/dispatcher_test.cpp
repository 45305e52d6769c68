// The dispatcher through its exports: providers from the settings file, the
// built-in provider, lookups by name and id, and the forwarders by handle.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "hub.h"

namespace kelda::cipherhub::testing {
namespace {

// Tests the dispatcher end to end through its C exports, loaded in a Hub with a named set of test
// plug-ins, against settings files that each test writes. Before each of its tests, the
// Initialised fixture writes a settings file naming providers of every kind and initialises the
// dispatcher in mode 2 with it. Its init then initialises one provider by name with marker
// arguments, whose forwarding is checked in the calls the plug-ins record, read through
// Hub::last_call and Hub::call_count. The other tests build their own folders and settings to
// check the settings-file rules, module lookup, the built-in provider, the remembered defaults,
// and reading and writing the provider choice.
constexpr uintptr_t kOwner = 0x1234;

// A settings file naming providers of every kind.
std::string write_settings() {
  const std::string path = (test::test_dir() / "KeldaMobile.txt").string();
  // Cipher and Signer are loaded, and Old is listed with flag 0 and skipped. Broken names a module
  // refused for its version, and NoModule has no Module key. The commented and malformed lines
  // produce no failure of their own, as the error text check below shows. The defaults name
  // sections in another case than the headers ("cipher" for [Cipher]), so section lookup ignores
  // case.
  write_lines(path, {"[connect]", "port=15100", "",
                     "[CryptoProviders]", "Cipher=1", "Signer=1", "Old=0", "Broken=1", "NoModule=1",
                     "; Commented=1", "NotALine",
                     "[Cipher]", "Module=NullCipher.DLL", "IniFile=cipher.ini",
                     "[Signer]", "Module=FakeSigner.DLL",
                     "[Old]", "Module=DualProvider.DLL",
                     "[Broken]", "Module=BadVersion.DLL",
                     "[NoModule]", "IniFile=x.ini",
                     "[CryptoProvidersSettings]", "DefaultCipherCryptoProvider=cipher",
                     "DefaultSignCryptoProvider=Signer"});
  return path;
}

// Each test gets a fresh Hub with these four plug-ins, its own settings file, and an error buffer
// seeded with "stale" so that a call which writes nothing shows.
struct Initialised : ::testing::Test {
  Hub hub{{"NullCipher", "FakeSigner", "DualProvider", "BadVersion"}};
  std::string settings = write_settings();
  char error[512] = "stale";

  void SetUp() override {
    // The fifth argument, 2, is the mode that needs a settings file. kOwner, in the fourth, is the
    // owner the dispatcher keeps for providers initialised with none.
    ASSERT_EQ(HUB(hub, CPDAPI_InitializeLib)(9, 1, 1, kOwner, 2, 0, 0, settings.c_str(), 0, 0, 0, 0,
                                              error, sizeof error),
              1);
  }

  // Owner 0 and a null settings file let the dispatcher supply its own. The values 11 to 16 are
  // markers traced into the plug-in's call, and mode 99 is one the plug-in refuses.
  cp_provider_record* init(const char* name, int32_t mode = 2) {
    return HUB(hub, CPDAPI_InitCryptoProviderByName)(name, 9, 1, 1, 0, mode, 11, 12, nullptr, 13, 14,
                                                     15, 16, error, sizeof error);
  }
};

TEST_F(Initialised, LoadsTheProvidersTheSettingsName) {
  // Only one failure's text survives initialisation: here, that of the section without a Module
  // key.
  EXPECT_EQ(std::string(error),
            "Wrong parameters in INI-file \"" + settings +
                "\". Is absent parameter \"Module\" in section [NoModule] ")
      << "the last failure's message stays";
  auto supported = HUB(hub, CPDAPI_IsCryptoProviderSupported);
  int32_t initialized = 7;
  // Names match in any case. initialized stays 0 because listing a provider does not initialise
  // it.
  EXPECT_EQ(supported("nullcipher", &initialized), 1);
  EXPECT_EQ(initialized, 0);
  EXPECT_EQ(supported("FakeSigner", &initialized), 1);
  EXPECT_EQ(supported("DualProvider.provider-name-long", &initialized), 0) << "its flag is 0";
  EXPECT_EQ(supported("BadVersion", &initialized), 0);
  EXPECT_EQ(supported("Sekura32", &initialized), 0) << "no built-in module beside the dispatcher";

  char name[64];
  // The default names section "cipher", which resolves to the provider NullCipher.
  EXPECT_STREQ(HUB(hub, CPDAPI_GetDefaultCipherCryptoProvider)(name, sizeof name), "NullCipher");
  EXPECT_STREQ(name, "NullCipher");
  char small[5];
  // A 5-byte buffer gets 4 characters and a terminator, while the returned pointer still gives the
  // whole name.
  EXPECT_STREQ(HUB(hub, CPDAPI_GetDefaultSignCryptoProvider)(small, sizeof small), "FakeSigner");
  EXPECT_STREQ(small, "Fake");

  char ini[64], module[64];
  int32_t configurable = 7;
  auto info = HUB(hub, CPDAPI_GetCryptoProviderInfo);
  EXPECT_EQ(info("NullCipher", ini, sizeof ini, module, sizeof module, &initialized, &configurable,
                 0, 0, 0, 0, error, sizeof error),
            1);
  EXPECT_STREQ(ini, "cipher.ini");
  EXPECT_STREQ(module, "NullCipher.DLL");
  EXPECT_EQ(configurable, 7) << "left as it was: no configuration entry point";
  // The module name is cut to its 5-byte buffer the same way. FakeSigner exports a configuration
  // entry point, so configurable becomes 1.
  EXPECT_EQ(info("FakeSigner", ini, sizeof ini, module, 5, &initialized, &configurable, 0, 0, 0, 0,
                 error, sizeof error),
            1);
  EXPECT_STREQ(module, "Fake");
  EXPECT_EQ(configurable, 1);
  initialized = 7;
  // An unknown name fails with 0 and an error text, and initialized is reset to 0.
  EXPECT_EQ(info("Nobody", ini, sizeof ini, module, sizeof module, &initialized, &configurable, 0, 0,
                 0, 0, error, sizeof error),
            0);
  EXPECT_STREQ(error, "Crypto provider \"Nobody\" not installed");
  EXPECT_EQ(initialized, 0);

  // A second initialisation changes nothing.
  EXPECT_EQ(HUB(hub, CPDAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, "other.ini", 0, 0, 0, 0, error,
                                           sizeof error),
            1);
  EXPECT_EQ(supported("NullCipher", &initialized), 1);
}

TEST_F(Initialised, InitialisesAProviderOnce) {
  cp_provider_record* handle = init("NullCipher");
  ASSERT_NE(handle, nullptr) << error;
  // last_call gives the plug-in's record of its latest entry point, its arguments and its text.
  const TestPluginCall& call = Hub::last_call("NullCipher");
  EXPECT_STREQ(call.entry, "CPAPI_InitializeLib");
  EXPECT_EQ(call.args[3], kOwner) << "the dispatcher's owner in place of none";
  EXPECT_STREQ(call.text, "cipher.ini") << "the provider's own file in place of none";
  // The markers show the arguments keep their order through the dispatcher, with only the owner
  // filled in.
  const uintptr_t values[] = {9, 1, 1, kOwner, 2, 11, 12};
  for (std::size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(call.args[i], values[i]) << i;
  EXPECT_EQ(call.args[8], 13u);
  EXPECT_EQ(call.args[11], 16u);

  // A second initialisation, by the name in another case or by id 100, returns the same handle
  // without calling the plug-in again.
  EXPECT_EQ(init("nullcipher"), handle);
  EXPECT_EQ(HUB(hub, CPDAPI_InitCryptoProviderById)(100, 9, 1, 1, 0, 2, 0, 0, nullptr, 0, 0, 0, 0,
                                                    error, sizeof error),
            handle);
  EXPECT_EQ(Hub::call_count("NullCipher", "CPAPI_InitializeLib"), 1);
  int32_t initialized = 0;
  HUB(hub, CPDAPI_IsCryptoProviderSupported)("NullCipher", &initialized);
  EXPECT_EQ(initialized, 1);

  // De-initialisation forwards its arguments (4 arrives fourth). A second one, by name or by id,
  // fails because the provider is no longer initialised.
  EXPECT_EQ(HUB(hub, CPDAPI_DeInitCryptoProviderByName)("NullCipher", 1, 2, 3, 4, error, sizeof error), 1);
  EXPECT_EQ(Hub::last_call("NullCipher").args[3], 4u);
  EXPECT_EQ(HUB(hub, CPDAPI_DeInitCryptoProviderByName)("NullCipher", 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_EQ(HUB(hub, CPDAPI_DeInitCryptoProviderById)(100, 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_EQ(init("NullCipher"), handle) << "the module stayed bound";
  // FakeSigner's id is 40: initialising it by name and asking for the handle by id give the same
  // record.
  EXPECT_EQ(init("FakeSigner"), HUB(hub, CPDAPI_GetCryptoProviderHandle)(40, 0, 0, 0, 0, 0, error, sizeof error));

  // A provider that refuses initialisation stays uninitialised.
  HUB(hub, CPDAPI_DeInitCryptoProviderById)(100, 0, 0, 0, 0, error, sizeof error);
  // Mode 99 makes the plug-in refuse, so the dispatcher returns null and leaves the provider
  // uninitialised.
  EXPECT_EQ(init("NullCipher", 99), nullptr);
  EXPECT_STREQ(error, "Wrong parameters for provider initialization function was set");
  HUB(hub, CPDAPI_IsCryptoProviderSupported)("NullCipher", &initialized);
  EXPECT_EQ(initialized, 0);
}

TEST_F(Initialised, AnswersUnknownNamesAndIds) {
  char before[] = "stale";
  // run seeds the error text before each call, so an empty text afterwards means the call cleared
  // it.
  auto run = [&](auto&& call) {
    std::strcpy(error, before);
    return static_cast<int32_t>(call());
  };
  const int32_t id = run([&] { return HUB(hub, CPDAPI_GetProviderId)("Nobody", 0, 0, 0, 0, error, sizeof error); });
  EXPECT_EQ(id, -1);
  // A name that is not initialised gives -1 and a message; a null name gives -1 with the text
  // emptied.
  EXPECT_STREQ(error, "Crypto provider \"Nobody\" not initialized");
  EXPECT_EQ(run([&] { return HUB(hub, CPDAPI_GetProviderId)(nullptr, 0, 0, 0, 0, error, sizeof error); }), -1);
  EXPECT_STREQ(error, "");
  // Lookups ignore case, and the id, usage mode and version come from the bound record.
  EXPECT_EQ(run([&] { return HUB(hub, CPDAPI_GetProviderId)("FAKESIGNER", 0, 0, 0, 0, error, sizeof error); }), 40);
  EXPECT_EQ(run([&] { return HUB(hub, CPDAPI_GetProviderUsageMode)("NullCipher", 0, 0, 0, 0, error, sizeof error); }), 2);
  // Unlike GetProviderId, an unknown name here gives -1 with an empty text.
  EXPECT_EQ(run([&] { return HUB(hub, CPDAPI_GetProviderUsageMode)("Nobody", 0, 0, 0, 0, error, sizeof error); }), -1);
  EXPECT_STREQ(error, "");
  EXPECT_EQ(run([&] { return HUB(hub, CPDAPI_GetProviderVersion)("FakeSigner", 0, 0, 0, 0, error, sizeof error); }), 1);
  EXPECT_EQ(run([&] { return HUB(hub, CPDAPI_GetProviderVersion)(nullptr, 0, 0, 0, 0, error, sizeof error); }), -1);

  EXPECT_EQ(HUB(hub, CPDAPI_InitCryptoProviderByName)("Nobody", 9, 1, 1, 0, 2, 0, 0, nullptr, 0, 0, 0,
                                                      0, error, sizeof error),
            nullptr);
  EXPECT_STREQ(error, "Can't initialize crypto provider \"Nobody\" because it not installed");
  EXPECT_EQ(HUB(hub, CPDAPI_InitCryptoProviderById)(999, 9, 1, 1, 0, 2, 0, 0, nullptr, 0, 0, 0, 0,
                                                    error, sizeof error),
            nullptr);
  EXPECT_STREQ(error, "Can't initialize crypto provider with identifier \"999\" because it not installed");
  // De-initialising an unknown name gives the same text as initialising one; by id, the text says
  // uninitialize.
  EXPECT_EQ(HUB(hub, CPDAPI_DeInitCryptoProviderByName)("Nobody", 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Can't initialize crypto provider \"Nobody\" because it not installed");
  EXPECT_EQ(HUB(hub, CPDAPI_DeInitCryptoProviderById)(999, 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Can't uninitialize crypto provider with identifier \"999\" because it not installed");
  EXPECT_EQ(HUB(hub, CPDAPI_GetCryptoProviderHandle)(999, 0, 0, 0, 0, 0, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "Provider with identifier 999 not supported.");
  // Names by id: 40 is FakeSigner, and 999 is no provider.
  EXPECT_STREQ(HUB(hub, CPDAPI_GetProviderName)(40, 0, 0, 0, 0, error, sizeof error), "FakeSigner");
  EXPECT_EQ(HUB(hub, CPDAPI_GetProviderName)(999, 0, 0, 0, 0, error, sizeof error), nullptr);

  auto config = HUB(hub, CPDAPI_ConfigCryptoProvider);
  // Configuration fails for an unknown provider and for one without a configuration entry point.
  // Otherwise it forwards owner 5 and the given file.
  EXPECT_EQ(config("Nobody", nullptr, 5, 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Crypto provider \"Nobody\" not installed");
  EXPECT_EQ(config("NullCipher", nullptr, 5, 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Crypto provider \"NullCipher\" can not be configured");
  EXPECT_EQ(config("FakeSigner", "given.ini", 5, 0, 0, 0, 0, error, sizeof error), 1);
  EXPECT_EQ(Hub::last_call("FakeSigner").args[0], 5u);
  EXPECT_STREQ(Hub::last_call("FakeSigner").text, "given.ini");

  uintptr_t value = 0;
  uint32_t size = 0;
  // NullCipher keeps parameter 1 and returns it. FakeSigner exports no getter, so asking it fails.
  EXPECT_EQ(HUB(hub, CPDAPI_SetProviderParam)("NullCipher", 1, 77, 0, 0, error, sizeof error), 1);
  EXPECT_EQ(HUB(hub, CPDAPI_GetProviderParam)("NullCipher", 1, &value, &size, error, sizeof error), 1);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(HUB(hub, CPDAPI_GetProviderParam)("FakeSigner", 1, &value, &size, error, sizeof error), 0)
      << "no getter";
  EXPECT_EQ(HUB(hub, CPDAPI_SetProviderParam)("Nobody", 1, 77, 0, 0, error, sizeof error), 0);
  EXPECT_EQ(HUB(hub, CPDAPI_SetProviderParam)("NullCipher", 7, 0, 0, 0, error, sizeof error), 0);
  // Identifier 7 gets the text that set_provider_param writes for identifiers it does not handle.
  EXPECT_STREQ(error, "It's impossible to get parameter with identifier '7'");
}

TEST_F(Initialised, ErrorTextsAreCutOnlyByTheirBuffer) {
  // A message longer than any fixed scratch size, into buffers around its length.
  const std::string name(3000, 'n');
  const std::string message = "Crypto provider \"" + name + "\" not installed";
  auto config = HUB(hub, CPDAPI_ConfigCryptoProvider);
  // Three capacities: room for everything, one byte short, and room for the terminator only. With
  // size equal to the message length the last character is cut, and with size 1 the text is empty.
  for (const std::size_t size : {message.size() + 1, message.size(), std::size_t{1}}) {
    SCOPED_TRACE(size);
    std::string buffer(size + 1, '#');  // one guard byte behind the capacity
    EXPECT_EQ(config(name.c_str(), nullptr, 0, 0, 0, 0, 0, buffer.data(), static_cast<uint32_t>(size)), 0);
    EXPECT_EQ(std::string(buffer.c_str()), message.substr(0, size - 1));
    EXPECT_EQ(buffer[size], '#') << "nothing written past the capacity";
  }
}

TEST_F(Initialised, ForwardsCipherCallsByHandle) {
  cp_provider_record* handle = init("NullCipher");
  ASSERT_NE(handle, nullptr);
  std::strcpy(error, "stale");
  // The handle itself reaches the plug-in as the first argument, and the empty settings path is
  // replaced.
  CpapiContext* context = HUB(hub, CPDAPI_NewCryptoContext)(handle, 3, 9, 1, 1, 0, 2, nullptr, 0, "",
                                                            nullptr, 0, 0, 0, error, sizeof error);
  ASSERT_NE(context, nullptr) << error;
  const TestPluginCall& created = Hub::last_call("NullCipher");
  EXPECT_EQ(created.args[0], reinterpret_cast<uintptr_t>(handle)) << "the handle goes first";
  EXPECT_STREQ(created.text, "cipher.ini") << "an empty path becomes the provider's file";
  // error_cleared is 1 although error held "stale" before the call.
  EXPECT_EQ(created.error_cleared, 1);

  void* out = nullptr;
  uint32_t out_length = 0;
  std::strcpy(error, "stale");
  // The handshake is forwarded with the handle first and marker 5 tenth; NullCipher answers
  // CP_HANDSHAKE_DONE to the first call.
  EXPECT_EQ(HUB(hub, CPDAPI_HandShake)(handle, context, 0, nullptr, 0, &out, &out_length, 0, 0, 5, 6,
                                       error, sizeof error),
            CP_HANDSHAKE_DONE);
  const TestPluginCall& shake = Hub::last_call("NullCipher");
  EXPECT_EQ(shake.args[0], reinterpret_cast<uintptr_t>(handle));
  EXPECT_EQ(shake.args[9], 5u);
  EXPECT_EQ(shake.error_cleared, 1);

  const char text[] = "payload";
  // NullCipher returns its input unchanged, in memory that the caller hands back through
  // FreeMemory.
  ASSERT_EQ(HUB(hub, CPDAPI_EnCryptData)(handle, context, text, 7, &out, &out_length, 0, 0, 0, 0, error,
                                         sizeof error),
            CP_CRYPT_DONE);
  EXPECT_EQ(std::string(static_cast<char*>(out), out_length), "payload");
  ASSERT_EQ(HUB(hub, CPDAPI_DeCryptData)(handle, context, "abc", 3, &out, &out_length, 0, 0, 0, 0, error,
                                         sizeof error),
            CP_CRYPT_DONE);
  EXPECT_EQ(std::string(static_cast<char*>(out), out_length), "abc");
  // FreeMemory passes only the block on, without the handle.
  HUB(hub, CPDAPI_FreeMemory)(handle, out);
  EXPECT_EQ(Hub::last_call("NullCipher").args[0], reinterpret_cast<uintptr_t>(out));

  auto handler = reinterpret_cast<CpapiKeyHandler>(+[]() {});
  // The key handler call is forwarded without the handle: the type, the handler and 42 arrive
  // first to third.
  EXPECT_EQ(HUB(hub, CPDAPI_SetKeyHandler)(handle, CP_KEY_HANDLER_VALIDATOR, handler, 42, 0, 0, 0, error,
                                           sizeof error),
            1);
  const TestPluginCall& keys = Hub::last_call("NullCipher");
  EXPECT_EQ(keys.args[0], uintptr_t{CP_KEY_HANDLER_VALIDATOR}) << "the handler's type goes first";
  EXPECT_EQ(keys.args[1], reinterpret_cast<uintptr_t>(handler));
  EXPECT_EQ(keys.args[2], 42u);

  EXPECT_EQ(HUB(hub, CPDAPI_SetContextParam)(handle, context, CP_CONTEXT_PARAM_PROTECT_FLAGS, 2052, 0, 0,
                                             error, sizeof error),
            1);
  uintptr_t value = 0;
  EXPECT_EQ(HUB(hub, CPDAPI_GetContextParam)(handle, context, 1, &value, 0, 0, error, sizeof error), 0)
      << "the provider's own answer";
  uint32_t size = 0;
  // Parameter 1 reads through the handle and parameter 9 is refused; Random is not exported, and a
  // cipher provider gets no signing call.
  EXPECT_EQ(HUB(hub, CPDAPI_GetProviderParamByHandle)(handle, 1, &value, &size, error, sizeof error), 1);
  EXPECT_EQ(HUB(hub, CPDAPI_SetProviderParamByHandle)(handle, 9, 0, 0, 0, error, sizeof error), 0);
  EXPECT_EQ(HUB(hub, CPDAPI_Random)(handle, &value, sizeof value, error, sizeof error), 0) << "not exported";
  EXPECT_EQ(HUB(hub, CPDAPI_SignData)(handle, context, text, 7, &out, &out_length, 0, 0, 0, 0, error,
                                      sizeof error),
            0)
      << "a cipher provider does not sign";
  // Allocation calls go through the handle, and freeing null is accepted.
  void* block = HUB(hub, CPDAPI_AllocMemory)(handle, 16);
  block = HUB(hub, CPDAPI_ReallocMemory)(handle, block, 32);
  ASSERT_NE(block, nullptr);
  HUB(hub, CPDAPI_FreeMemory)(handle, block);
  HUB(hub, CPDAPI_FreeMemory)(handle, nullptr);

  auto free_context = HUB(hub, CPDAPI_FreeCryptoContext);
  const int32_t frees = Hub::call_count("NullCipher", "CPAPI_FreeCryptoContext");
  EXPECT_EQ(free_context(handle, nullptr, 0, 0, 0, 0, error, sizeof error), 1);
  EXPECT_EQ(Hub::call_count("NullCipher", "CPAPI_FreeCryptoContext"), frees) << "no call for null";
  EXPECT_EQ(free_context(handle, context, 0, 0, 0, 0, error, sizeof error), 1);
}

TEST_F(Initialised, ForwardsSigningCallsByHandle) {
  cp_provider_record* handle = init("FakeSigner");
  ASSERT_NE(handle, nullptr);
  CpapiContext* context = HUB(hub, CPDAPI_NewCryptoContext)(handle, 1, 9, 1, 1, 0, 2, nullptr, 0, nullptr,
                                                            nullptr, 0, 0, 0, error, sizeof error);
  ASSERT_NE(context, nullptr);
  void* signed_data = nullptr;
  uint32_t length = 0;
  // Signing "abc" gives "abc|signed", and checking that gives "abc" back in memory freed through
  // the handle.
  ASSERT_EQ(HUB(hub, CPDAPI_SignData)(handle, context, "abc", 3, &signed_data, &length, 0, 0, 0, 0, error,
                                      sizeof error),
            1);
  EXPECT_EQ(std::string(static_cast<char*>(signed_data), length), "abc|signed");
  EXPECT_EQ(HUB(hub, CPDAPI_IsDataSigned)(handle, context, signed_data, length, nullptr, 0, 0, 0, error,
                                          sizeof error),
            1);
  void* content = nullptr;
  uint32_t content_length = 0;
  CpapiSenderInfo sender{};
  ASSERT_EQ(HUB(hub, CPDAPI_CheckData)(handle, context, signed_data, length, &content, &content_length,
                                       &sender, 0, 0, 0, error, sizeof error),
            1);
  EXPECT_EQ(std::string(static_cast<char*>(content), content_length), "abc");
  HUB(hub, CPDAPI_FreeMemory)(handle, content);
  HUB(hub, CPDAPI_FreeMemory)(handle, signed_data);
  void* out = nullptr;
  EXPECT_EQ(HUB(hub, CPDAPI_EnCryptData)(handle, context, "abc", 3, &out, &length, 0, 0, 0, 0, error,
                                         sizeof error),
            CP_CRYPT_ERROR)
      << "a signing provider does not encrypt";
  EXPECT_EQ(HUB(hub, CPDAPI_FreeCryptoContext)(handle, context, 0, 0, 0, 0, error, sizeof error), 1);
}

TEST_F(Initialised, UninitialisingWaitsForTheCallsByHandleThatRun) {
  cp_provider_record* handle = init("FakeSigner");
  ASSERT_NE(handle, nullptr);
  CpapiContext* context = HUB(hub, CPDAPI_NewCryptoContext)(handle, 1, 9, 1, 1, 0, 2, nullptr, 0, nullptr,
                                                            nullptr, 0, 0, 0, error, sizeof error);
  ASSERT_NE(context, nullptr);
  // The test loads the signer itself, to reach its test hooks and its own FreeCryptoContext for
  // use once the handle no longer forwards.
  const platform::Module signer =
      platform::Module::load((test::test_dir() / "FakeSigner.so").string(), nullptr);
  auto* wait_held = signer.function<int32_t (*)()>("FakeSigner_WaitHeld");
  auto* release = signer.function<void (*)()>("FakeSigner_Release");
  auto* free_context = signer.function<CPAPI_FreeCryptoContext_fn*>("CPAPI_FreeCryptoContext");
  ASSERT_TRUE(wait_held && release && free_context);

  // A signing call is held inside the provider ("HOLD" asks the test plug-in to wait).
  void* output = nullptr;
  uint32_t output_length = 0;
  int32_t signed_result = 0;
  // The caller runs on its own thread because its call blocks until release; wait_held returns 1
  // once the call is blocked.
  std::thread caller([&] {
    char caller_error[64];
    signed_result = HUB(hub, CPDAPI_SignData)(handle, context, "HOLD", 4, &output, &output_length, 0, 0,
                                              0, 0, caller_error, sizeof caller_error);
  });
  ASSERT_EQ(wait_held(), 1);
  int32_t uninitialised = -1;
  // The closer starts uninitialisation while the call is still held inside the plug-in.
  std::thread closer([&] { uninitialised = HUB(hub, CPDAPI_UninitializeLib)(0, 0, 0, 0); });
  // Once the handle is refused, the closer waits for the running call.
  while (std::atomic_ref<int32_t>(handle->valid).load() != 0) std::this_thread::yield();
  EXPECT_EQ(Hub::call_count("FakeSigner", "CPAPI_UninitializeLib"), 0)
      << "the provider is not finalised under a running call";
  // Releasing the held call lets both threads finish. The signature completes, and the plug-in's
  // UninitializeLib is called exactly once.
  release();
  caller.join();
  closer.join();
  EXPECT_EQ(signed_result, 1);
  EXPECT_EQ(std::string(static_cast<char*>(output), output_length), "HOLD|signed");
  EXPECT_EQ(uninitialised, 1);
  EXPECT_EQ(Hub::call_count("FakeSigner", "CPAPI_UninitializeLib"), 1);
  // The output is freed here with std::free, because FreeMemory through a retired handle frees
  // nothing, as the next test shows.
  std::free(output);
  free_context(context, 0, 0, 0, 0, nullptr, 0);  // the handle is retired: straight to the module
}

TEST_F(Initialised, RefusesBadHandlesWithAnEmptyText) {
  cp_provider_record* handle = init("NullCipher");
  ASSERT_NE(handle, nullptr);
  // keep holds a load of the plug-in for the rest of the test, after the dispatcher's
  // uninitialisation.
  const platform::Module keep = platform::Module::load((test::test_dir() / "NullCipher.so").string(), nullptr);
  // UninitializeLib passes its arguments on to each provider's own (4 arrives fourth) and retires
  // the handle.
  ASSERT_EQ(HUB(hub, CPDAPI_UninitializeLib)(1, 2, 3, 4), 1);
  EXPECT_STREQ(Hub::last_call("NullCipher").entry, "CPAPI_UninitializeLib");
  EXPECT_EQ(Hub::last_call("NullCipher").args[3], 4u);

  // A zeroed record that the dispatcher never bound.
  cp_provider_record unbound{};
  for (cp_provider_record* bad : {static_cast<cp_provider_record*>(nullptr), handle, &unbound}) {
    SCOPED_TRACE(bad == nullptr ? "null" : bad == handle ? "retired" : "unbound");
    struct Case {
      const char* name;
      std::function<int64_t()> call;
      int64_t result;
    };
    void* out = nullptr;
    uint32_t length = 0;
    uintptr_t value = 0;
    auto* context = reinterpret_cast<CpapiContext*>(&value);
    // Each export's failure value is 0 or null for most calls, 1 for the crypt and handshake
    // calls, and -1 for GetContextParam.
    const Case cases[] = {
        {"NewCryptoContext", [&] { return reinterpret_cast<int64_t>(HUB(hub, CPDAPI_NewCryptoContext)(
                                       bad, 3, 0, 0, 0, 0, 2, nullptr, 0, nullptr, nullptr, 0, 0, 0, error,
                                       sizeof error)); }, 0},
        {"FreeCryptoContext", [&] { return HUB(hub, CPDAPI_FreeCryptoContext)(bad, context, 0, 0, 0, 0, error, sizeof error); }, 0},
        {"SignData", [&] { return HUB(hub, CPDAPI_SignData)(bad, context, "a", 1, &out, &length, 0, 0, 0, 0, error, sizeof error); }, 0},
        {"IsDataSigned", [&] { return HUB(hub, CPDAPI_IsDataSigned)(bad, context, "a", 1, nullptr, 0, 0, 0, error, sizeof error); }, 0},
        {"CheckData", [&] { return HUB(hub, CPDAPI_CheckData)(bad, context, "a", 1, &out, &length, nullptr, 0, 0, 0, error, sizeof error); }, 0},
        {"Random", [&] { return HUB(hub, CPDAPI_Random)(bad, &value, 4, error, sizeof error); }, 0},
        {"EnCryptData", [&] { return HUB(hub, CPDAPI_EnCryptData)(bad, context, "a", 1, &out, &length, 0, 0, 0, 0, error, sizeof error); }, 1},
        {"DeCryptData", [&] { return HUB(hub, CPDAPI_DeCryptData)(bad, context, "a", 1, &out, &length, 0, 0, 0, 0, error, sizeof error); }, 1},
        {"HandShake", [&] { return HUB(hub, CPDAPI_HandShake)(bad, context, 0, nullptr, 0, &out, &length, 0, 0, 0, 0, error, sizeof error); }, 1},
        {"SetKeyHandler", [&] { return HUB(hub, CPDAPI_SetKeyHandler)(bad, 1, reinterpret_cast<CpapiKeyHandler>(+[]() {}), 0, 0, 0, 0, error, sizeof error); }, 0},
        {"SetContextParam", [&] { return HUB(hub, CPDAPI_SetContextParam)(bad, context, 1, 0, 0, 0, error, sizeof error); }, 0},
        {"GetContextParam", [&] { return HUB(hub, CPDAPI_GetContextParam)(bad, context, 1, &value, 0, 0, error, sizeof error); }, -1},
        {"SetProviderParamByHandle", [&] { return HUB(hub, CPDAPI_SetProviderParamByHandle)(bad, 1, 0, 0, 0, error, sizeof error); }, 0},
        {"GetProviderParamByHandle", [&] { return HUB(hub, CPDAPI_GetProviderParamByHandle)(bad, 1, &value, &length, error, sizeof error); }, 0},
        {"AllocMemory", [&] { return reinterpret_cast<int64_t>(HUB(hub, CPDAPI_AllocMemory)(bad, 8)); }, 0},
        {"ReallocMemory", [&] { return reinterpret_cast<int64_t>(HUB(hub, CPDAPI_ReallocMemory)(bad, nullptr, 8)); }, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::strcpy(error, "stale");
      EXPECT_EQ(c.call(), c.result);
      // The memory calls take no error buffer, so only the others must leave it empty.
      const bool takes_error_text = std::strstr(c.name, "Memory") == nullptr;
      if (takes_error_text) {
        EXPECT_STREQ(error, "") << "an empty error text";
      }
    }
    HUB(hub, CPDAPI_FreeMemory)(bad, &value);  // nothing is freed
  }
  int32_t initialized = 7;
  // After uninitialisation the provider is no longer listed, and initialized is reset to 0.
  EXPECT_EQ(HUB(hub, CPDAPI_IsCryptoProviderSupported)("NullCipher", &initialized), 0);
  EXPECT_EQ(initialized, 0);
}

TEST(CipherhubInitialize, NeedsASettingsFileInMode2) {
  Hub hub({});
  char error[256] = "stale";
  auto initialize = HUB(hub, CPDAPI_InitializeLib);
  // A null path and an empty path both fail, and both are reported as an empty name.
  for (const char* path : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(initialize(9, 1, 1, 0, 2, 0, 0, path, 0, 0, 0, 0, error, sizeof error), 0);
    EXPECT_STREQ(error, "Wrong INI-file name was set: \"\", initialization failed.");
  }
  // A file that is not there, or not a file.
  const std::string folder = test::test_dir().string();
  // A path that does not exist and a folder are both rejected, each named in the message.
  for (const std::string& path : {folder + "/missing.ini", folder}) {
    EXPECT_EQ(initialize(9, 1, 1, 0, 2, 0, 0, path.c_str(), 0, 0, 0, 0, error, sizeof error), 0);
    EXPECT_EQ(std::string(error), "Wrong INI-file name was set: \"" + path + "\", initialization failed.");
  }
  EXPECT_EQ(initialize(9, 1, 1, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, error, sizeof error), 1)
      << "other modes need no file";
}

TEST(CipherhubInitialize, ReadsASettingsFileOfALongPath) {
  Hub hub({"NullCipher"});
  std::filesystem::path folder = test::test_dir();
  // Six folders of 50 characters each push the path past 300 characters.
  for (int i = 0; i < 6; ++i) folder /= std::string(50, static_cast<char>('a' + i));
  std::filesystem::create_directories(folder);
  const std::string settings = (folder / "settings.ini").string();
  ASSERT_GT(settings.size(), 300u);
  write_lines(settings, {"[CryptoProviders]", "Enc=1", "[Enc]", "Module=NullCipher.DLL"});
  char error[256] = "";
  ASSERT_EQ(HUB(hub, CPDAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, settings.c_str(), 0, 0, 0, 0, error,
                                           sizeof error),
            1)
      << error;
  int32_t initialized = 0;
  EXPECT_EQ(HUB(hub, CPDAPI_IsCryptoProviderSupported)("NullCipher", &initialized), 1) << error;
  // With a null path and is_default set, the choice goes to the dispatcher's own file, the long
  // path read at initialisation.
  EXPECT_EQ(HUB(hub, CPDAPI_SetCryptoProviderName)(nullptr, "Enc", 1, 1), 1);
  EXPECT_NE(test::read_file_bytes(settings).find("DefaultCipherCryptoProvider=Enc"), std::string::npos)
      << "written to the same file";
  HUB(hub, CPDAPI_UninitializeLib)(0, 0, 0, 0);
}

// "Module" may name the provider by a full path (the terminal writes the
// module's path in its program folder) or by a bare name beside the
// dispatcher, as older settings files do.
TEST(CipherhubInitialize, LoadsProvidersNamedByAFullPathOrABareName) {
  Hub hub({"NullCipher"});
  const std::filesystem::path program = test::test_dir() / "program";
  std::filesystem::create_directories(program);
  // Only FakeSigner.so sits in the program folder; the settings name it FAKESIGNER.DLL, with
  // another case and extension.
  std::filesystem::copy_file(build_folder() / "FakeSigner.so", program / "FakeSigner.so");
  const std::string signer = (program / "FAKESIGNER.DLL").string();
  // A full path into a folder that does not exist.
  const std::string missing = (test::test_dir() / "nowhere" / "FakeSigner.DLL").string();
  const std::string settings = (test::test_dir() / "settings.ini").string();
  const std::string signer_line = "Module=" + signer, missing_line = "Module=" + missing;
  write_lines(settings, {"[CryptoProviders]", "Bare=1", "Full=1", "Missing=1", "[Bare]", "Module=NullCipher.DLL",
                         "[Full]", signer_line.c_str(), "[Missing]", missing_line.c_str()});
  char error[512] = "";
  ASSERT_EQ(HUB(hub, CPDAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, settings.c_str(), 0, 0, 0, 0, error,
                                           sizeof error),
            1);
  // The missing module's failure is reported, yet initialisation still returns 1.
  EXPECT_EQ(std::string(error).rfind("Can't load crypto provider module \"" + missing + "\"", 0), 0u) << error;
  auto supported = HUB(hub, CPDAPI_IsCryptoProviderSupported);
  int32_t initialized = 0;
  EXPECT_EQ(supported("NullCipher", &initialized), 1) << "a bare name: beside the dispatcher";
  EXPECT_EQ(supported("FakeSigner", &initialized), 1) << "a full path: from the folder it names";
  char ini[64], module[300];
  int32_t configurable = 0;
  ASSERT_EQ(HUB(hub, CPDAPI_GetCryptoProviderInfo)("FakeSigner", ini, sizeof ini, module, sizeof module,
                                                   &initialized, &configurable, 0, 0, 0, 0, error, sizeof error),
            1);
  // The module file is reported as the path exactly as the settings wrote it.
  EXPECT_EQ(std::string(module), signer);
  HUB(hub, CPDAPI_UninitializeLib)(0, 0, 0, 0);
}

TEST(CipherhubInitialize, LoadsASectionNamedTwiceOnceAndLogsTheRepeat) {
  Hub hub({"FakeSigner"});
  const std::string settings = (test::test_dir() / "settings.ini").string();
  // Signer and SIGNER name one section in two cases, and Other=0 between them is skipped.
  write_lines(settings, {"[CryptoProviders]", "Signer=1", "Other=0", "SIGNER=1", "[Signer]",
                         "Module=FakeSigner.DLL"});
  char error[256] = "";
  ::testing::internal::CaptureStderr();
  const int32_t initialised = HUB(hub, CPDAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, settings.c_str(), 0, 0,
                                                             0, 0, error, sizeof error);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(initialised, 1) << error;
  // A single locale call means the module was bound once; the repeat is logged on standard error.
  EXPECT_EQ(Hub::call_count("FakeSigner", "CPAPI_SetProviderParam"), 1) << "bound once";
  EXPECT_NE(log.find("section [SIGNER] is named again"), std::string::npos) << log;
  HUB(hub, CPDAPI_UninitializeLib)(0, 0, 0, 0);
}

TEST(CipherhubInitialize, AddsTheBuiltInProviderFromBesideTheDispatcher) {
  Hub hub({"FakeSekura"});
  // A copy of NullCipher placed beside the dispatcher under the built-in provider's module name.
  copy_module("NullCipher.so", "Sekura32_Pr.so");
  const std::string settings = (test::test_dir() / "settings.ini").string();
  write_lines(settings, {"[CryptoProvidersSettings]", "CipherCryptoProvider=SEKURA32"});
  char error[256] = "";
  // Mode 0, with no settings file, still adds the built-in provider.
  ASSERT_EQ(HUB(hub, CPDAPI_InitializeLib)(9, 1, 1, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, error, sizeof error), 1);
  char name[32];
  // The file's cipher choice names the built-in provider's section in capitals, and it resolves to
  // the provider that module declares.
  EXPECT_EQ(HUB(hub, CPDAPI_GetCryptoProviderName)(settings.c_str(), name, sizeof name, 1, 0), 1);
  EXPECT_STREQ(name, "NullCipher") << "the built-in provider's section is Sekura32";
  char module[512];
  int32_t initialized = 0, configurable = 0;
  ASSERT_EQ(HUB(hub, CPDAPI_GetCryptoProviderInfo)("NullCipher", nullptr, 0, module, sizeof module,
                                                   &initialized, &configurable, 0, 0, 0, 0, error,
                                                   sizeof error),
            1);
  // The built-in provider's module is reported by its full path beside the dispatcher.
  EXPECT_EQ(std::string(module), (test::test_dir() / "Sekura32_Pr.so").string());
}

// Installed, the dispatcher sits in the library folder and the plug-ins in
// its "keldamobile" folder; the terminal names the signing provider by a path
// in its own program folder. Bare names, such paths and the built-in provider
// all resolve to the plug-in folder, but a file that is there and refused is
// not replaced by the plug-in folder's module of that name.
TEST(CipherhubInitialize, FindsProvidersInThePluginFolderOfAnInstalledSystem) {
  Hub hub({"BadVersion"});
  const std::filesystem::path plugins = test::test_dir() / "keldamobile";
  const std::filesystem::path program = test::test_dir() / "bin";
  std::filesystem::create_directories(plugins);
  std::filesystem::create_directories(program);
  for (const char* plugin : {"NullCipher", "FakeSigner", "DualProvider"}) {
    std::filesystem::copy_file(build_folder() / (std::string(plugin) + ".so"), plugins / (std::string(plugin) + ".so"));
  }
  // The built-in provider's module sits only in the plug-in folder, as a copy of FakeSekura.
  std::filesystem::copy_file(build_folder() / "FakeSekura.so", plugins / "Sekura32_Pr.so");
  // The program folder holds a DualProvider.so that is no module, so the settings' path to it must
  // fail rather than fall back to the plug-in folder's copy.
  write_lines(program / "DualProvider.so", {"not a module"});
  const std::string signer = "Module=" + (program / "FAKESIGNER.DLL").string();
  const std::string refused_path = (program / "DualProvider.DLL").string();
  const std::string refused = "Module=" + refused_path;
  const std::string settings = (test::test_dir() / "settings.ini").string();
  write_lines(settings, {"[CryptoProviders]", "Bare=1", "Full=1", "Refused=1", "[Bare]", "Module=NullCipher.DLL",
                         "[Full]", signer.c_str(), "[Refused]", refused.c_str()});
  char error[512] = "";
  ASSERT_EQ(HUB(hub, CPDAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, settings.c_str(), 0, 0, 0, 0, error,
                                           sizeof error),
            1);
  auto supported = HUB(hub, CPDAPI_IsCryptoProviderSupported);
  int32_t initialized = 0;
  EXPECT_EQ(supported("NullCipher", &initialized), 1) << "a bare name";
  EXPECT_EQ(supported("FakeSigner", &initialized), 1) << "a path to a program folder without it";
  EXPECT_EQ(supported("DualProvider.provider-name-long", &initialized), 0) << "a refused file stays refused";
  // The refused file's load error names the path as the settings wrote it.
  EXPECT_EQ(std::string(error).rfind("Can't load crypto provider module \"" + refused_path + "\"", 0), 0u) << error;
  char module[512];
  // The built-in provider is found by this name, with its module in the plug-in folder.
  ASSERT_EQ(HUB(hub, CPDAPI_GetCryptoProviderInfo)("Sekura32", nullptr, 0, module, sizeof module, &initialized,
                                                   nullptr, 0, 0, 0, 0, error, sizeof error),
            1)
      << "the built-in provider";
  EXPECT_EQ(std::string(module), (plugins / "Sekura32_Pr.so").string());
  HUB(hub, CPDAPI_UninitializeLib)(0, 0, 0, 0);
}

TEST(CipherhubInitialize, LeavesTheBuiltInProviderOutWhenOneIsConfigured) {
  Hub hub({"FakeSekura"});
  copy_module("NullCipher.so", "Sekura32_Pr.so");
  const std::string settings = (test::test_dir() / "settings.ini").string();
  // A configured module that answers to the built-in provider's name keeps the built-in module
  // out.
  write_lines(settings, {"[CryptoProviders]", "Own=1", "[Own]", "Module=FakeSekura.DLL"});
  char error[256] = "";
  ASSERT_EQ(HUB(hub, CPDAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, settings.c_str(), 0, 0, 0, 0, error,
                                           sizeof error),
            1);
  int32_t initialized = 0;
  // NullCipher, the copy under the built-in module name, is not loaded.
  EXPECT_EQ(HUB(hub, CPDAPI_IsCryptoProviderSupported)("NullCipher", &initialized), 0);
  char module[512];
  ASSERT_EQ(HUB(hub, CPDAPI_GetCryptoProviderInfo)("sekura32", nullptr, 0, module, sizeof module,
                                                   &initialized, nullptr, 0, 0, 0, 0, error,
                                                   sizeof error),
            1);
  // The name, given in lower case, resolves to the configured module, reported as the settings
  // wrote it.
  EXPECT_STREQ(module, "FakeSekura.DLL");
}

TEST(CipherhubSettings, TheRememberedDefaultStaysAtItsAddress) {
  // A name longer than a short string keeps inline, to be sure it is not on
  // a heap block that a later change frees.
  Hub hub({"DualProvider"});
  const std::string own = (test::test_dir() / "own.ini").string();
  write_lines(own, {"[CryptoProviders]", "Dual=1", "[Dual]", "Module=DualProvider.DLL",
                    "[CryptoProvidersSettings]", "DefaultCipherCryptoProvider=Dual"});
  auto initialize = [&] {
    char error[256] = "";
    ASSERT_EQ(HUB(hub, CPDAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, own.c_str(), 0, 0, 0, 0, error,
                                             sizeof error),
              1)
        << error;
  };
  initialize();
  // Called with no buffer, the getter only returns the remembered pointer.
  const char* remembered = HUB(hub, CPDAPI_GetDefaultCipherCryptoProvider)(nullptr, 0);
  ASSERT_STREQ(remembered, "DualProvider.provider-name-long");
  HUB(hub, CPDAPI_UninitializeLib)(0, 0, 0, 0);
  initialize();
  // After uninitialising and initialising again with the same default, the pointer and its text
  // are unchanged.
  EXPECT_EQ(HUB(hub, CPDAPI_GetDefaultCipherCryptoProvider)(nullptr, 0), remembered);
  EXPECT_STREQ(remembered, "DualProvider.provider-name-long");
  HUB(hub, CPDAPI_UninitializeLib)(0, 0, 0, 0);
}

TEST(CipherhubSettings, ReadsAndWritesTheProviderChoice) {
  Hub hub({"NullCipher", "FakeSigner"});
  const std::string own = (test::test_dir() / "own.ini").string();
  write_lines(own, {"[CryptoProviders]", "Enc=1", "Sig=1", "[Enc]", "Module=NullCipher.DLL", "[Sig]",
                    "Module=FakeSigner.DLL", "[CryptoProvidersSettings]",
                    "DefaultSignCryptoProvider=sig"});
  const std::string user = (test::test_dir() / "user.ini").string();
  write_lines(user, {"[CryptoProvidersSettings]", "CipherCryptoProvider=enc",
                     "SignCryptoProvider=Unknown"});
  char error[256] = "";
  ASSERT_EQ(HUB(hub, CPDAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, own.c_str(), 0, 0, 0, 0, error, sizeof error), 1);

  auto get = HUB(hub, CPDAPI_GetCryptoProviderName);
  struct Case {
    const char* name;
    const char* file;
    int32_t cipher;
    int32_t is_default;
    const char* expected;
  };
  // The non-default cases read the plain keys of user.ini, and the default cases read the Default
  // keys of the dispatcher's file. A section no provider has, a missing key and a missing file all
  // give an empty name and 0.
  const Case cases[] = {
      {"cipher choice of the settings file", user.c_str(), 1, 0, "NullCipher"},
      {"a section no provider has", user.c_str(), 0, 0, ""},
      {"default sign provider of the dispatcher's file", nullptr, 0, 1, "FakeSigner"},
      {"no default cipher provider", nullptr, 1, 1, ""},
      {"missing file", "missing.ini", 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded so each case shows the name is emptied when nothing is found.
    char name[32] = "stale";
    EXPECT_EQ(get(c.file, name, sizeof name, c.cipher, c.is_default), c.expected[0] ? 1 : 0);
    EXPECT_STREQ(name, c.expected);
  }

  auto set = HUB(hub, CPDAPI_SetCryptoProviderName);
  // Writes the section name Sig to user.ini and Enc as the dispatcher's default cipher; reading
  // back maps each to its provider.
  EXPECT_EQ(set(user.c_str(), "Sig", 0, 0), 1);
  EXPECT_EQ(set(nullptr, "Enc", 1, 1), 1);
  char name[32];
  EXPECT_EQ(get(user.c_str(), name, sizeof name, 0, 0), 1);
  EXPECT_STREQ(name, "FakeSigner");
  EXPECT_EQ(get(nullptr, name, sizeof name, 1, 1), 1);
  EXPECT_STREQ(name, "NullCipher");
  EXPECT_EQ(set(nullptr, "Enc", 1, 0), 0) << "no file to write";
}

}  // namespace
}  // namespace kelda::cipherhub::testing
