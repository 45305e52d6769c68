// The plug-in's entry points as the dispatcher calls them: constants and
// parameters, memory, contexts by initialisation mode and key handlers.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "testsupport/freed_memory.h"

namespace kelda::sekura32_pr::testing {
namespace {

using ProviderEntries = PluginTest;

// The id, usage mode and version asked for here must agree with the provider record the dispatcher
// builds, where the dispatcher test also expects usage mode 2 and version 1.
TEST_F(ProviderEntries, ConstantsParametersAndHandlesAnswerAsTheDispatcherExpects) {
  EXPECT_EQ(PLUGIN(CPAPI_GetProviderId)(0, 0, 0, 0, nullptr, 0), 1);
  EXPECT_EQ(PLUGIN(CPAPI_GetProviderUsageMode)(0, 0, 0, 0, nullptr, 0), 2);
  EXPECT_EQ(PLUGIN(CPAPI_GetProviderVersion)(0, 0, 0, 0, nullptr, 0), 1);
  EXPECT_STREQ(PLUGIN(CPAPI_GetProviderName)(0, 0, 0, 0, nullptr, 0), "Sekura32");

  char error[128] = "";
  // Parameter 1 is kept as given and read back with a size of 4 bytes. Parameter 2 can be set (see
  // below) but not read, so getting it fails with a text that names the identifier.
  EXPECT_EQ(PLUGIN(CPAPI_SetProviderParam)(1, 0x1234, 0, 0, error, sizeof error), 1);
  uintptr_t value = 0;
  uint32_t size = 0;
  EXPECT_EQ(PLUGIN(CPAPI_GetProviderParam)(1, &value, &size, error, sizeof error), 1);
  EXPECT_EQ(value, 0x1234u);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(PLUGIN(CPAPI_GetProviderParam)(2, &value, &size, error, sizeof error), 0);
  EXPECT_STREQ(error, "Provider parameter with identifier '2' not supported");
  // The buffer is cleared so that the next check shows the locale refusal writes no text at all.
  error[0] = '\0';
  EXPECT_EQ(PLUGIN(CPAPI_SetProviderParam)(CP_PARAM_LOCALE, 0x10, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "");
  // An unknown identifier on a set is refused with a text worded as a get.
  EXPECT_EQ(PLUGIN(CPAPI_SetProviderParam)(7, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "It's impossible to get parameter with identifier '7'");
  // Parameter 2 takes a pointer to a UTF-16 string, passed through the integer value argument.
  EXPECT_EQ(PLUGIN(CPAPI_SetProviderParam)(2, reinterpret_cast<uintptr_t>(u"sekura32_pr.ini"), 0, 0, error,
                                           sizeof error),
            1);

  // A null context is freed with success. A block whose first word is the context tag but that was
  // never handed out is refused, so the tag alone does not make a context.
  EXPECT_EQ(PLUGIN(CPAPI_FreeCryptoContext)(nullptr, 0, 0, 0, 0, error, sizeof error), 1);
  // Only the first of the 16 words is set to the tag; the other 15 are zero.
  uint32_t forged[16] = {SEKURA32_PR_CONTEXT_TAG};
  auto* not_a_context = reinterpret_cast<CpapiContext*>(forged);
  EXPECT_EQ(PLUGIN(CPAPI_FreeCryptoContext)(not_a_context, 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Wrong crypto context info");
  EXPECT_EQ(PLUGIN(CPAPI_SetContextParam)(not_a_context, 1, 2052, 0, 0, error, sizeof error), 0);
  EXPECT_EQ(PLUGIN(CPAPI_GetContextParam)(not_a_context, 1, &value, 0, 0, error, sizeof error), 0);
  // Without an error buffer the initialisation has nowhere to report to.
  EXPECT_EQ(PLUGIN(CPAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, "", 0, 0, 0, 0, nullptr, 0), 0);
}

// Growing the block from 8 to 4096 bytes keeps all 8 bytes. Shrinking it to 3 keeps the first 3,
// "abc". FreeMemory answers 1.
TEST_F(ProviderEntries, ReallocationKeepsWhatFitsOfTheOldBlock) {
  auto* block = static_cast<char*>(PLUGIN(CPAPI_AllocMemory)(8));
  std::memcpy(block, "abcdefgh", 8);
  // The block may move, so only the returned pointer is used after each reallocation.
  block = static_cast<char*>(PLUGIN(CPAPI_ReallocMemory)(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, 8), "abcdefgh");
  block = static_cast<char*>(PLUGIN(CPAPI_ReallocMemory)(block, 3));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, 3), "abc");
  EXPECT_EQ(PLUGIN(CPAPI_FreeMemory)(block), 1);
}

// These are shared with the callback below; g_callback_calls counts every call it gets.
int32_t g_callback_calls = 0;
Sekura32ConnectParams g_callback_params;
// This is the parameter callback of initialisation mode 5, and the callback value picks its
// answer. With 0 it writes a text and returns 0. With 1 it hands out g_callback_params. With any
// other value it returns 1 with a null out, as case value 2 uses.
int32_t answer_params(const cp_provider_record*, uintptr_t value, uintptr_t, uintptr_t, void** out, uint32_t*,
                      char* error, uint32_t size) {
  ++g_callback_calls;
  if (value == 0) {
    std::snprintf(error, size, "refused by the caller");
    return 0;
  }
  *out = value == 1 ? &g_callback_params : nullptr;
  return 1;
}

// Mode 2 takes the user from the [connect] section of an ini file, mode 5 from the callback and
// mode 4 from the caller's record. Both usages 3 and 4 must accept each of them.
TEST_F(ProviderEntries, ContextsTakeTheUserFromEachInitialisationModeAndRefuseWhatIsWrong) {
  const std::string ini = (test::test_dir() / "settings.ini").string();
  test::write_file_bytes(ini, "[connect]\r\nuser-name=demo\r\nuser-password=demo\r\nauth-name=KeldaServer\r\n");
  g_callback_params = connect_params("demo", "demo", "KeldaServer");
  std::string error;
  for (int32_t usage : {3, 4}) {
    SCOPED_TRACE(usage);
    CpapiContext* from_file = context_in_mode(usage, 2, nullptr, nullptr, 0, ini, &error);
    ASSERT_NE(from_file, nullptr) << error;
    free_context(from_file);
    CpapiContext* from_callback = context_in_mode(usage, 5, nullptr, &answer_params, 1, "", &error);
    ASSERT_NE(from_callback, nullptr) << error;
    free_context(from_callback);
  }
  CpapiContext* c = context(4, connect_params("demo", "demo", "KeldaServer"), &error);
  ASSERT_NE(c, nullptr) << error;
  char text[128] = "";
  // The protect-flags parameter is accepted with the value 2052. Parameter 2 is refused with a
  // text that names its identifier.
  EXPECT_EQ(PLUGIN(CPAPI_SetContextParam)(c, CP_CONTEXT_PARAM_PROTECT_FLAGS, 2052, 0, 0, text, sizeof text), 1);
  EXPECT_EQ(PLUGIN(CPAPI_SetContextParam)(c, 2, 0, 0, 0, text, sizeof text), 0);
  EXPECT_STREQ(text, "Incorrect parameter type '2' for chiper crypto context was set");
  free_context(c);
  // Freeing the same pointer a second time is answered with 0, not with a second release.
  EXPECT_EQ(PLUGIN(CPAPI_FreeCryptoContext)(c, 0, 0, 0, 0, text, sizeof text), 0) << "freed already";

  Sekura32ConnectParams wrong_version = connect_params("demo", "demo", "KeldaServer");
  // Version 2 gets the same refusal as a null record. Version 1 (used below) is accepted, since
  // that case fails later, at the key lookup.
  wrong_version.version = 2;
  // Every field full, without a terminator: read within its size.
  Sekura32ConnectParams unterminated{};
  unterminated.version = 1;
  // kTexts is the offset of user_name. Every byte from there to the end of the struct becomes 'x',
  // so no text field has a terminator, and the expected answer is "not found" rather than a fault.
  constexpr std::size_t kTexts = offsetof(Sekura32ConnectParams, user_name);
  std::memset(reinterpret_cast<char*>(&unterminated) + kTexts, 'x', sizeof unterminated - kTexts);
  struct Case {
    int32_t usage, mode;
    const void* params;
    uintptr_t callback_value;
    const char* text;
  };
  const Sekura32ConnectParams wrong_password = connect_params("demo", "nope", "KeldaServer");
  const Sekura32ConnectParams unknown_user = connect_params("nobody", "demo", "KeldaServer");
  // The cases cover an unsupported usage and mode, a missing or wrong-version record, callback
  // values 0 and 2, a wrong password and users the rings lack. Every case passes answer_params,
  // but only the mode-5 cases call it.
  const Case cases[] = {
      {5, 3, nullptr, 0, "Crypto context usage mode '5' not supported"},
      {4, 7, nullptr, 0, "Crypto context initialization mode '7' not supported"},
      {4, 4, nullptr, 0, "Wrong initialization params for chiper crypto context was set"},
      {4, 4, &wrong_version, 0, "Wrong initialization params for chiper crypto context was set"},
      {4, 5, nullptr, 0, "refused by the caller"},
      {4, 5, nullptr, 2, "Wrong output params in callback function was set"},
      {4, 4, &wrong_password, 0, "Wrong password"},
      {3, 4, &unknown_user, 0, "User or server key not found"},
      {4, 4, &unterminated, 0, "User or server key not found"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(context_in_mode(k.usage, k.mode, k.params, &answer_params, k.callback_value, "", &error), nullptr);
    EXPECT_EQ(error, k.text);
  }
  // Mode 5 without a callback address is refused with its own text.
  EXPECT_EQ(context_in_mode(4, 5, nullptr, nullptr, 0, "", &error), nullptr);
  EXPECT_EQ(error, "Wrong callback function address was set");
  // None of the refused contexts brought up a provider dialog in the headless session.
  EXPECT_TRUE(script.asked().empty()) << "usage 5 is refused before the user is asked";
}

// A password handed to the provider leaves no copy of the provider's in
// released memory, whether or not it opened the key: by the caller's record
// and by the callback's.
TEST_F(ProviderEntries, APasswordLeavesNoCopyInReleasedMemory) {
  // FreedMemoryWatch can only look into released blocks through the sanitizer allocator's free
  // hook, so the test is skipped without it.
  if (!test::FreedMemoryWatch::available()) GTEST_SKIP() << "needs the sanitizer allocator's free hook";
  // This password is not demo's, so opening the key fails with "Wrong password", and the watch
  // searches released blocks for this text.
  constexpr char kPassword[] = "not-the-password-of-demo-7319";
  g_callback_params = connect_params("demo", kPassword, "KeldaServer");
  const Sekura32ConnectParams record = connect_params("demo", kPassword, "KeldaServer");
  struct Road {
    const char* name;
    int32_t mode;
    const void* params;
  };
  // The record road passes the struct directly in mode 4. The callback road gets the same fields
  // from answer_params through callback value 1.
  const Road roads[] = {{"record", 4, &record}, {"callback", 5, nullptr}};
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    std::string error;
    // A new watch is built for each road before its context call.
    test::FreedMemoryWatch watch({kPassword});
    EXPECT_EQ(context_in_mode(4, road.mode, road.params, &answer_params, 1, "", &error), nullptr);
    EXPECT_EQ(error, "Wrong password");
    EXPECT_EQ(watch.hits(), 0) << "freed blocks that held the password";
  }
}

// The key packet of a user of a test ring (the KEY line of the text ring,
// in hexadecimal).
std::vector<uint8_t> ring_packet(const std::string& user, const char* ring_name) {
  // The ring files are in the test folder because SetUp copies them there through
  // use_test_key_rings.
  std::ifstream ring(test::test_dir() / ring_name);
  std::string line;
  bool in_section = false;
  while (std::getline(ring, line)) {
    // The CR is stripped because ring lines may end in CRLF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Each section header resets in_section, and only the exact header "[user]" sets it, so a KEY
    // line of another user is skipped.
    if (line.rfind("[", 0) == 0) in_section = line == "[" + user + "]";
    if (in_section && line.rfind("KEY=", 0) == 0) {
      std::vector<uint8_t> bytes;
      // Two hex digits make one byte, starting after "KEY=" at index 4, and the i + 1 < size bound
      // drops a trailing odd digit. For example, "KEY=0A1F" gives {0x0A, 0x1F}.
      for (std::size_t i = 4; i + 1 < line.size(); i += 2) bytes.push_back(std::stoi(line.substr(i, 2), nullptr, 16));
      return bytes;
    }
  }
  // A missing section or KEY line gives an empty vector, which each caller asserts against.
  return {};
}
std::vector<uint8_t> public_packet(const std::string& user) { return ring_packet(user, "pubring.txk"); }

std::vector<std::string> g_bases_asked;
std::vector<uint8_t> g_key_text;
// No shown code changes this, so the lookup handler always answers SK_NOT_FOUND here.
uint32_t g_lookup_answer = SK_NOT_FOUND;

// This is the type-1 key handler. It records each base path it is asked about.
uint32_t lookup_handler(SkKeySearch*, const char* base, const char* const*, uint32_t, const uint8_t*, int32_t) {
  g_bases_asked.push_back(base);
  return g_lookup_answer;
}

// This is the type-3 key handler. It reports user id 2 and 1024 bits, and hands over a copy of
// g_key_text in an skMalloc block one byte longer than the text, so an empty text still gets a
// block.
uint32_t key_text_handler(SkKeySearch*, const char*, const char* const*, uint32_t, const uint8_t*, int32_t,
                          int32_t* user_id, uint32_t*, int32_t*, uint32_t* bits, char** text, uint32_t* length) {
  *user_id = 2;
  *bits = 1024;
  *text = static_cast<char*>(skMalloc(g_key_text.size() + 1));
  // The copy is skipped for an empty text, where data() may be null.
  if (!g_key_text.empty()) std::memcpy(*text, g_key_text.data(), g_key_text.size());
  *length = static_cast<uint32_t>(g_key_text.size());
  return SK_OK;
}

TEST_F(ProviderEntries, KeyHandlersServeTheProvidersKeyBasesOnly) {
  char error[128] = "";
  // A null handler address is refused before its type is looked at.
  EXPECT_EQ(PLUGIN(CPAPI_SetKeyHandler)(1, nullptr, 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Wrong key handler function address was set");
  // Neither a stack word nor a variable inside a loaded module is code.
  uint32_t not_code = 0;
  // This lives in the test's loaded module, so it is data inside a module, not code.
  static const uint32_t module_data = 0;
  for (const void* data : {static_cast<const void*>(&not_code), static_cast<const void*>(&module_data)}) {
    error[0] = '\0';
    EXPECT_EQ(PLUGIN(CPAPI_SetKeyHandler)(1, reinterpret_cast<CpapiKeyHandler>(const_cast<void*>(data)), 0, 0, 0, 0,
                                          error, sizeof error),
              0);
    EXPECT_STREQ(error, "Wrong key handler function address was set");
  }
  // Type 9 is refused even with a real function address; only types 1 and 3 are installed below.
  EXPECT_EQ(PLUGIN(CPAPI_SetKeyHandler)(9, reinterpret_cast<CpapiKeyHandler>(&lookup_handler), 0, 0, 0, 0, error,
                                        sizeof error),
            0);
  EXPECT_STREQ(error, "Key handler type '9' not supported");
  ASSERT_EQ(PLUGIN(CPAPI_SetKeyHandler)(1, reinterpret_cast<CpapiKeyHandler>(&lookup_handler), 0, 0, 0, 0, error,
                                        sizeof error),
            1);
  ASSERT_EQ(PLUGIN(CPAPI_SetKeyHandler)(3, reinterpret_cast<CpapiKeyHandler>(&key_text_handler), 0, 0, 0, 0, error,
                                        sizeof error),
            1);

  // The server's public key comes from the key-text handler of a ".DWQ" base.
  g_bases_asked.clear();
  // The server's public packet is read from the copied ring and served by the handler.
  g_key_text = public_packet("KeldaServer");
  ASSERT_FALSE(g_key_text.empty());
  const std::string keys = (test::test_dir() / "keys.DWQ").string();
  // No file is written at this path, so the server's key can come only from the handlers.
  set_library_setting(SK_SETTING_PUBLIC_RING, keys);
  std::string text;
  CpapiContext* c = context(4, connect_params("demo", "demo", "KeldaServer"), &text);
  ASSERT_NE(c, nullptr) << text;
  free_context(c);
  // Exactly one base, the public ring path, reached the lookup handler.
  EXPECT_EQ(g_bases_asked, std::vector<std::string>{keys});

  // An empty key text is no key: the lookup finds none (the base's own
  // "invalid key" is not the lookup's answer); other bases are never asked.
  g_key_text.clear();
  // An empty key text ends in the same "not found" text as a missing key.
  EXPECT_EQ(context(4, connect_params("demo", "demo", "KeldaServer"), &text), nullptr);
  EXPECT_EQ(text, "User or server key not found");
  // A ring that is not there, or a base nobody serves, holds no key.
  for (const char* other : {"absent.txk", "absent"}) {
    g_bases_asked.clear();
    set_library_setting(SK_SETTING_PUBLIC_RING, (test::test_dir() / other).string());
    EXPECT_EQ(context(4, connect_params("demo", "demo", "KeldaServer"), &text), nullptr);
    EXPECT_TRUE(g_bases_asked.empty()) << other;
    EXPECT_EQ(text, "User or server key not found") << other;
  }
  // Uninitialising forgets the handlers: the base is then not served.
  PLUGIN(CPAPI_UninitializeLib)(0, 0, 0, 0);
  // TearDown uninitialises again afterwards, which a later test shows also answers 1.
  g_bases_asked.clear();
  set_library_setting(SK_SETTING_PUBLIC_RING, keys);
  EXPECT_EQ(context(4, connect_params("demo", "demo", "KeldaServer"), &text), nullptr);
  EXPECT_EQ(text, "User or server key not found");
  EXPECT_TRUE(g_bases_asked.empty());
}

// A key-lookup callback a caller set (as the connect dialog does to list the
// users) sees the candidates of a ".dwq" base as it sees a ring's.
std::vector<std::string> g_offered;
// The callback records the name, user id, bits and whether a text came with the key. The expected
// "2 1024 1" are the user id, bits and non-empty text that key_text_handler supplies.
uint32_t record_offered(void*, const char* name, const uint8_t*, int32_t user_id, uint32_t, int32_t, uint32_t bits,
                        SkStream*, uint32_t length) {
  g_offered.push_back(std::string(name) + " " + std::to_string(user_id) + " " + std::to_string(bits) + " " +
                      std::to_string(length > 0));
  return SK_OK;
}

TEST_F(ProviderEntries, ACallersKeyLookupCallbackSeesTheProvidersCandidates) {
  char error[128] = "";
  ASSERT_EQ(PLUGIN(CPAPI_SetKeyHandler)(3, reinterpret_cast<CpapiKeyHandler>(&key_text_handler), 0, 0, 0, 0, error,
                                        sizeof error),
            1);
  g_key_text = public_packet("KeldaServer");
  ASSERT_FALSE(g_key_text.empty());
  const std::string base = (test::test_dir() / "keys.dwq").string();
  g_offered.clear();
  // The previous callback is kept and put back right after the search, so later tests run without
  // record_offered.
  const SkKeyIsFunction previous = StoreKeyIsCallback(&record_offered);
  UserRecord user;
  // The user record is prepared with skIniUser before the search and burnt with skBurnUser
  // afterwards.
  skIniUser(&user);
  skGetUser(base.c_str(), nullptr, 0, nullptr, &user, 0, nullptr, 0);
  StoreKeyIsCallback(previous);
  skBurnUser(&user);
  // Exactly one candidate is offered from the ".dwq" base.
  EXPECT_EQ(g_offered, std::vector<std::string>{"don't care 2 1024 1"});
}

// A key text that a handler hands over (a secret key here) is wiped before
// the provider releases it.
TEST_F(ProviderEntries, AKeyTextFromAHandlerLeavesNoCopyInReleasedMemory) {
  if (!test::FreedMemoryWatch::available()) GTEST_SKIP() << "needs the sanitizer allocator's free hook";
  char error[128] = "";
  ASSERT_EQ(PLUGIN(CPAPI_SetKeyHandler)(3, reinterpret_cast<CpapiKeyHandler>(&key_text_handler), 0, 0, 0, 0, error,
                                        sizeof error),
            1);
  // Demo's secret packet from the secret ring is served as the key text.
  g_key_text = ring_packet("demo", "secring.txk");
  ASSERT_GT(g_key_text.size(), 40u);
  // The pattern is a 16-byte slice that starts 40 bytes before the end of the packet; the assert
  // above keeps that start inside it.
  const std::string secret_part(reinterpret_cast<const char*>(g_key_text.data()) + g_key_text.size() - 40, 16);
  // Only the secret ring is pointed at a handler base; the public ring stays the copied test ring.
  set_library_setting(SK_SETTING_SECRET_RING, (test::test_dir() / "keys.dwq").string());
  std::string text;
  test::FreedMemoryWatch watch({secret_part});
  CpapiContext* c = context(4, connect_params("demo", "demo", "KeldaServer"), &text);
  ASSERT_NE(c, nullptr) << text;
  free_context(c);
  EXPECT_EQ(watch.hits(), 0) << "freed blocks that held the key text";
}

// A handler that declines may still hand over a text, with any length
// beside it: the provider wipes the whole block it releases, never more.
uint32_t g_declined_length = 0;
// The longer-text test sets this to SK_OK and resets it afterwards, because these globals outlive
// each test.
uint32_t g_handler_answer = SK_NOT_FOUND;
const char kDeclinedSecret[] = "a-declined-secret-key-text-7319";

// The block always holds sizeof kDeclinedSecret bytes, terminator included, while the reported
// length is g_declined_length, which may be 0 or lie far beyond the block.
uint32_t declining_handler(SkKeySearch*, const char*, const char* const*, uint32_t, const uint8_t*, int32_t,
                           int32_t*, uint32_t*, int32_t*, uint32_t*, char** text, uint32_t* length) {
  *text = static_cast<char*>(skMalloc(sizeof kDeclinedSecret));
  std::memcpy(*text, kDeclinedSecret, sizeof kDeclinedSecret);
  *length = g_declined_length;
  return g_handler_answer;
}

// The handler above answers every key text asked for; the public ring is
// empty, so only it can give a key.
::testing::AssertionResult use_declining_handler(const Module& module) {
  char error[128] = "";
  if (PLUGIN(CPAPI_SetKeyHandler)(3, reinterpret_cast<CpapiKeyHandler>(&declining_handler), 0, 0, 0, 0, error,
                                  sizeof error) != 1) {
    return ::testing::AssertionFailure() << "key handler refused: " << error;
  }
  // The public ring is pointed at a ".DWQ" path, so the server key lookup reaches the declining
  // handler.
  set_library_setting(SK_SETTING_PUBLIC_RING, (test::test_dir() / "keys.DWQ").string());
  return ::testing::AssertionSuccess();
}

// The lengths run from 0, through part of the text and all of it, to 1 MiB past the block. Every
// case declines, so each context fails with "not found".
TEST_F(ProviderEntries, ADecliningHandlersTextIsWipedWithinItsBlockWhateverLengthItGives) {
  ASSERT_TRUE(use_declining_handler(module));
  const struct {
    const char* what;
    uint32_t length;
  } cases[] = {
      {"no length", 0},
      {"part of the text", 6},
      {"the text", sizeof kDeclinedSecret},
      {"far beyond the block", 1u << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_declined_length = c.length;
    std::string text;
    // The pattern is 16 bytes of the secret starting at offset 8.
    const test::FreedMemoryWatch watch({std::string_view(kDeclinedSecret + 8, 16)});
    EXPECT_EQ(context(4, connect_params("demo", "demo", "KeldaServer"), &text), nullptr);
    EXPECT_EQ(text, "User or server key not found");
    // Without the hook, only the answer and its text are checked, so this test still runs.
    if (test::FreedMemoryWatch::available()) {
      EXPECT_EQ(watch.hits(), 0);
    }
  }
}

// A handler that finds a key but claims a text longer than the block it
// handed over gives no key: nothing past the block is read.
TEST_F(ProviderEntries, AKeyTextLongerThanItsBlockIsNoKey) {
  ASSERT_TRUE(use_declining_handler(module));
  g_handler_answer = SK_OK;
  // One length ends 4096 bytes past the block and the other is 1 MiB.
  for (const uint32_t length : {uint32_t{sizeof kDeclinedSecret + 4096}, 1u << 20}) {
    SCOPED_TRACE(length);
    g_declined_length = length;
    std::string text;
    EXPECT_EQ(context(4, connect_params("demo", "demo", "KeldaServer"), &text), nullptr);
    // Only a failure text is required here, not any particular wording.
    EXPECT_FALSE(text.empty());
  }
  // The handler answer is reset so later tests see the default again.
  g_handler_answer = SK_NOT_FOUND;
}


// Every call that takes a context answers a null, forged or freed one with
// its own failure value and the context text, and a live context with a
// missing out pointer or a missing input of some length with a failure,
// never a fault.
TEST_F(ProviderEntries, CallsRefuseBadContextsAndMissingArguments) {
  // The freed pointer is kept so that every call can be given a context that is no longer live.
  CpapiContext* freed = context(4, connect_params("demo", "demo", "KeldaServer"));
  ASSERT_NE(freed, nullptr);
  free_context(freed);
  uint32_t forged_words[16] = {SEKURA32_PR_CONTEXT_TAG};
  auto* forged = reinterpret_cast<CpapiContext*>(forged_words);
  CpapiContext* live = context(4, connect_params("demo", "demo", "KeldaServer"));
  ASSERT_NE(live, nullptr);

  // Each call begins with "stale" written into the buffer, so a passing text check shows the call
  // wrote its own text.
  char error[128];
  void* out = nullptr;
  uint32_t length = 0;
  const uint8_t input[4] = {1, 2, 3, 4};
  struct Call {
    const char* name;
    int32_t failure;
    std::function<int32_t(CpapiContext*, const void*, uint32_t, void**, uint32_t*)> run;
  };
  // Each lambda wraps one entry point in a common signature. Its failure value is the one that
  // call returns on refusal: CP_CRYPT_ERROR, CP_HANDSHAKE_ERROR, or 0.
  const Call calls[] = {
      {"EnCryptData", CP_CRYPT_ERROR,
       [&](CpapiContext* c, const void* in, uint32_t n, void** o, uint32_t* ol) {
         return PLUGIN(CPAPI_EnCryptData)(c, in, n, o, ol, 0, 0, 0, 0, error, sizeof error);
       }},
      {"DeCryptData", CP_CRYPT_ERROR,
       [&](CpapiContext* c, const void* in, uint32_t n, void** o, uint32_t* ol) {
         return PLUGIN(CPAPI_DeCryptData)(c, in, n, o, ol, 0, 0, 0, 0, error, sizeof error);
       }},
      {"HandShake", CP_HANDSHAKE_ERROR,
       [&](CpapiContext* c, const void* in, uint32_t n, void** o, uint32_t* ol) {
         // HandShake is called with a null provider record and 0 as its third argument.
         return PLUGIN(CPAPI_HandShake)(nullptr, c, 0, in, n, o, ol, 0, 0, 0, 0, error, sizeof error);
       }},
      {"SetContextParam", 0,
       [&](CpapiContext* c, const void*, uint32_t, void**, uint32_t*) {
         return PLUGIN(CPAPI_SetContextParam)(c, CP_CONTEXT_PARAM_PROTECT_FLAGS, 2052, 0, 0, error, sizeof error);
       }},
      {"FreeCryptoContext", 0,
       [&](CpapiContext* c, const void*, uint32_t, void**, uint32_t*) {
         return PLUGIN(CPAPI_FreeCryptoContext)(c, 0, 0, 0, 0, error, sizeof error);
       }},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    for (CpapiContext* bad : {static_cast<CpapiContext*>(nullptr), forged, freed}) {
      // A null context is skipped for FreeCryptoContext, because freeing null succeeds.
      if (bad == nullptr && std::strcmp(call.name, "FreeCryptoContext") == 0) continue;  // a null one is freed
      std::strcpy(error, "stale");
      EXPECT_EQ(call.run(bad, input, sizeof input, &out, &length), call.failure);
      EXPECT_STREQ(error, "Wrong crypto context info");
    }
    // Calls whose failure value is 0 take no buffers, so only encrypt, decrypt and handshake get
    // the missing-argument cases.
    if (call.failure == 0) continue;  // takes no buffers
    struct Missing {
      const void* input;
      uint32_t length;
      void** out;
      uint32_t* out_length;
    };
    // The three cases are a null out pointer, a null out length, and a null input with a length of
    // 4.
    for (const Missing& m : {Missing{input, sizeof input, nullptr, &length}, Missing{input, sizeof input, &out, nullptr},
                             Missing{nullptr, sizeof input, &out, &length}}) {
      std::strcpy(error, "stale");
      // out is reset so a pointer from an earlier case cannot pass the "nothing handed out" check.
      out = nullptr;
      EXPECT_EQ(call.run(live, m.input, m.length, m.out, m.out_length), call.failure);
      EXPECT_EQ(std::string(error).rfind("Protection violation ", 0), 0u) << error;
      EXPECT_EQ(out, nullptr) << "nothing handed out";
    }
  }
  free_context(live);
}

// Out of order: a second initialisation and a second uninitialisation both
// answer 1, and after an uninitialisation the provider serves again once it
// is initialised anew. A failure text is cut to its buffer, and a missing
// buffer is never written.
TEST_F(ProviderEntries, RepeatedInitialisationAndSmallErrorBuffersAreHarmless) {
  char error[64] = "";
  // SetUp has initialised already, and this second initialisation also answers 1.
  EXPECT_EQ(PLUGIN(CPAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, "", 0, 0, 0, 0, error, sizeof error), 1);
  EXPECT_EQ(PLUGIN(CPAPI_UninitializeLib)(0, 0, 0, 0), 1);
  EXPECT_EQ(PLUGIN(CPAPI_UninitializeLib)(0, 0, 0, 0), 1);
  // After the two uninitialisations, a new initialisation serves contexts again, here one of usage
  // 3.
  ASSERT_EQ(PLUGIN(CPAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, "", 0, 0, 0, 0, error, sizeof error), 1);
  CpapiContext* c = context(3, connect_params("demo", "demo", "KeldaServer"));
  ASSERT_NE(c, nullptr);
  free_context(c);

  uint32_t forged[16] = {SEKURA32_PR_CONTEXT_TAG};
  // Size 1 leaves only the terminator. Size 6 gives "Wrong", 5 characters plus the terminator, and
  // small[6] must still be '#'.
  for (const uint32_t size : {1u, 6u}) {
    SCOPED_TRACE(size);
    // Seven '#' characters and the terminator fill all 8 bytes, so any byte written past the size
    // would show.
    char small[8] = "#######";
    EXPECT_EQ(PLUGIN(CPAPI_FreeCryptoContext)(reinterpret_cast<CpapiContext*>(forged), 0, 0, 0, 0, small, size), 0);
    EXPECT_EQ(std::string(small), std::string("Wrong crypto context info").substr(0, size - 1));
    EXPECT_EQ(small[size], '#') << "nothing past the size";
  }
  // With a null buffer, the size of 64 must not lead to any write.
  EXPECT_EQ(PLUGIN(CPAPI_FreeCryptoContext)(reinterpret_cast<CpapiContext*>(forged), 0, 0, 0, 0, nullptr, 64), 0);
  EXPECT_EQ(PLUGIN(CPAPI_SetKeyHandler)(1, nullptr, 0, 0, 0, 0, nullptr, 64), 0);
  // std::abort is real code, so the address check passes and the unsupported type causes the
  // refusal; abort is never called.
  EXPECT_EQ(PLUGIN(CPAPI_SetKeyHandler)(9, reinterpret_cast<CpapiKeyHandler>(&std::abort), 0, 0, 0, 0, error,
                                        sizeof error),
            0);
  EXPECT_STREQ(error, "Key handler type '9' not supported");
  uintptr_t value = 0;
  // A null value pointer fails, but a null size pointer alone is accepted.
  EXPECT_EQ(PLUGIN(CPAPI_GetProviderParam)(1, nullptr, nullptr, error, sizeof error), 0) << "nowhere to put it";
  EXPECT_EQ(PLUGIN(CPAPI_GetProviderParam)(1, &value, nullptr, error, sizeof error), 1);
}

}  // namespace
}  // namespace kelda::sekura32_pr::testing
