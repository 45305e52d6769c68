// Contexts, settings, parameters, certificates and key carriers through the
// plug-in's exports.
#include <cstring>
#include <functional>
#include <string>

#include "provider_fixture.h"
#include "testsupport/freed_memory.h"

namespace kelda::sigprov::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ui::ScriptedServices::Asked::Kind;

// Quotes a path for the openssl command lines in this file.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Uses the shared fixture unchanged; the tests set its carrier and settings themselves.
class Provider : public SigprovTest {};

TEST_F(Provider, ContextCreationFailsWithTheTextOfItsCause) {
  // The second user's certificate beside the first user's key.
  const fs::path mismatched = test::test_dir() / "mismatched";
  // The carrier holds the second user's certificate as its main certificate beside the first
  // user's PKCS #12 key, so no key matches the certificate.
  fs::create_directories(mismatched / "keys");
  fs::copy_file(pki().cert("second"), mismatched / "cert_main.pem");
  fs::copy_file(pki().p12("user"), mismatched / "keys" / "user.p12");
  // A carrier with an empty keys directory and no certificate file.
  const fs::path empty = test::test_dir() / "empty";
  fs::create_directories(empty / "keys");
  struct Case {
    std::string pse_path;
    std::vector<std::string> sign_extra;
    std::string text;  // the error text begins with it
  };
  // The cases follow the context's checks in turn: no path, a hardware carrier, no certificate
  // name, a missing file, a missing directory, and a certificate that matches no key.
  const Case cases[] = {
      {"", {}, "Key carrier PSE path undefined"},
      {"rutoken:/0", {"sign_cert_file_name=" + pki().cert("user").string()}, "Hardware key carriers (iButton, eToken, ruToken) are not supported"},
      {empty.string(), {}, "Digital signature certificate file name was not set. Check current digital signature settings."},
      {empty.string(), {"sign_cert_file_name=" + (empty / "none.pem").string()},
       "Digital signature certificate file \"" + (empty / "none.pem").string() +
           "\" was not found. Check content and access rights for directory for directory \"" + empty.string() + "\"."},
      {empty.string(), {"sign_cert_file_name=" + (empty / "gone" / "none.pem").string()},
       "Digital signature certificate file \"" + (empty / "gone" / "none.pem").string() +
           "\" was not found because directory \"" + (empty / "gone").string() + "\" not exist."},
      {mismatched.string(), {}, "Certificate from file \"" + (mismatched / "cert_main.pem").string() +
                                    "\" not correspond to any secret key from from root key carrier directory"},
  };
  // Each case writes its own settings, initialises, and uninitialises at the end, so the next case
  // starts from a provider that reads the settings afresh.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    // Sets the carrier path the fixture's settings writer uses. An empty string tests the
    // undefined-path case.
    carrier = k.pse_path;
    write_settings({}, k.sign_extra);
    initialize();
    answer_password();
    std::string error;
    EXPECT_EQ(context(SIGPROV_CONTEXT_SIGN, &error), nullptr);
    // Only the start of the text is compared, because the error may carry further text after it.
    EXPECT_EQ(error.substr(0, k.text.size()), k.text) << error;
    SIGPROV(CPAPI_UninitializeLib)(0, 0, 0, 0);
  }
}

TEST_F(Provider, APasswordRefusedOrWrongFailsCleanlyAndIsAskedAgainNextTime) {
  write_settings();
  initialize();
  // Cancelling is reported as a password that was not given; the next answer tries a wrong one.
  script.on_dialog(kPasswordDialog, [](ui::DialogDriver& d) { d.click(ui::id::cancel); });
  std::string error;
  EXPECT_EQ(context(SIGPROV_CONTEXT_SIGN, &error), nullptr);
  EXPECT_NE(error.find("was not given"), std::string::npos) << error;
  answer_password(u"wrong");
  EXPECT_EQ(context(SIGPROV_CONTEXT_SIGN, &error), nullptr);
  EXPECT_NE(error.find("wrong password"), std::string::npos) << error;
  // The wrong answer was not kept: the next context asks again.
  answer_password();
  CpapiContext* c = context(SIGPROV_CONTEXT_SIGN, &error);
  EXPECT_NE(c, nullptr) << error;
  // Three dialogs for three contexts show that neither the refusal nor the wrong password was kept
  // for later use.
  EXPECT_EQ(script.asked(Kind::modal_dialog).size(), 3u);
  free_context(c);
}

// A password typed into the password dialog and cancelled leaves nothing in
// released memory, typed form or 8-bit; an accepted one leaves none of the
// provider's 8-bit copies (its UTF-16 form is not watched then: the PKCS #12
// library makes a UTF-16 copy of its own and releases it unwiped, outside
// this system); one the caller's record gives leaves nothing there, whether
// or not it opens the key.
TEST_F(Provider, APasswordLeavesNoCopyOfTheProvidersInReleasedMemory) {
  if (!test::FreedMemoryWatch::available()) GTEST_SKIP() << "needs the sanitizer allocator's free hook";
  // Both forms of the same 33-character password: the 8-bit text, and the UTF-16 text seen as raw
  // bytes.
  constexpr char kTyped[] = "a-wrong-password-long-enough-7319";
  constexpr char16_t kWide[] = u"a-wrong-password-long-enough-7319";
  // sizeof kWide counts 34 char16_t including the terminator, which is 68 bytes. Subtracting one
  // char16_t leaves the 66 bytes of the 33 characters.
  const std::string_view typed_form(reinterpret_cast<const char*>(kWide), sizeof kWide - sizeof(char16_t));
  write_settings();
  initialize();
  // Scripts the dialog to type the password and press the given button, watches released memory
  // for the given forms while a context is attempted, and returns how many matches were seen. The
  // password is wrong or cancelled, so no context results.
  const auto freed_copies = [&](int button, std::initializer_list<std::string_view> forms) {
    script.on_dialog(kPasswordDialog, [&](ui::DialogDriver& d) {
      d.set_text(kPasswordEdit, kWide);
      d.click(button);
    });
    test::FreedMemoryWatch watch(forms);
    std::string error;
    EXPECT_EQ(context(SIGPROV_CONTEXT_SIGN, &error), nullptr);
    return watch.hits();
  };
  // Cancelled: neither the 8-bit nor the typed UTF-16 form may show up.
  EXPECT_EQ(freed_copies(ui::id::cancel, {kTyped, typed_form}), 0);
  EXPECT_EQ(freed_copies(ui::id::ok, {kTyped}), 0);
  // Given with the caller's record: nothing of it stays.
  auto record = std::make_unique<CpapiKeyCarrierParams>();
  std::memset(record.get(), 0, sizeof *record);
  record->version = SIGPROV_KEY_CARRIER_V2;
  std::strcpy(record->pse_path, carrier.string().c_str());
  std::strcpy(record->key_password, kTyped);
  test::FreedMemoryWatch watch({kTyped});
  std::string error;
  EXPECT_EQ(context(SIGPROV_CONTEXT_SIGN, &error, 4, record.get()), nullptr);
  EXPECT_EQ(watch.hits(), 0);
}

TEST_F(Provider, CertificateValidityIsCheckedWithTheWarningDays) {
  // The carrier is built for the "ending" user, whose certificate the warning texts treat as
  // ending soon.
  carrier = pki().make_carrier(test::test_dir(), "ending");
  struct Case {
    int days;
    std::string warning;
  };
  const std::string warning = "The period of validity for Your digital signature certificate expired in 4 days.";
  // Each setting of n_days_to_check_certs_expiry is paired with the text the context must report.
  // A warning still leaves the context made.
  const Case cases[] = {{2, warning}, {3, ""}, {30, warning}, {31, warning}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.days);
    write_settings({"n_days_to_check_certs_expiry=" + std::to_string(k.days)});
    initialize();
    answer_password();
    std::string error;
    CpapiContext* c = context(SIGPROV_CONTEXT_SIGN, &error);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(error, k.warning);
    free_context(c);
    // Uninitialising between cases makes the next initialise read the rewritten days setting.
    SIGPROV(CPAPI_UninitializeLib)(0, 0, 0, 0);
  }
  // An expired certificate refuses the context, unless expiry checks are off.
  carrier = pki().make_carrier(test::test_dir(), "expired");
  write_settings();
  initialize();
  std::string error;
  EXPECT_EQ(context(SIGPROV_CONTEXT_SIGN, &error), nullptr);
  // An expired certificate refuses the context under the default settings.
  EXPECT_EQ(error, "The period of validity for Your digital signature certificate was expired.");
  char text[256] = "";
  const std::string expired = pki().cert("expired").string();
  // The direct validity check agrees with the context's refusal. After check_certs_expiry=0 is
  // set, the same check answers 1.
  EXPECT_EQ(SIGPROV(CPAPI_CheckCertificateValidityPeriod)(expired.c_str(), 5, text, sizeof text), 0);
  SIGPROV(CPAPI_UninitializeLib)(0, 0, 0, 0);
  write_settings({"check_certs_expiry=0"});
  initialize();
  EXPECT_EQ(SIGPROV(CPAPI_CheckCertificateValidityPeriod)(expired.c_str(), 5, text, sizeof text), 1);
}

TEST_F(Provider, KeyCarrierRecordsAreReadWithinTheirFields) {
  write_settings();
  initialize();
  auto record = std::make_unique<CpapiKeyCarrierParams>();
  std::memset(record.get(), 0, sizeof *record);
  record->version = SIGPROV_KEY_CARRIER_V2;
  std::strcpy(record->pse_path, carrier.string().c_str());
  std::strcpy(record->key_password, kCarrierPassword);
  std::string error;
  // The password comes with the record: no dialog.
  CpapiContext* c = context(SIGPROV_CONTEXT_SIGN, &error, 4, record.get());
  EXPECT_NE(c, nullptr) << error;
  free_context(c);
  EXPECT_TRUE(script.asked(Kind::modal_dialog).empty());
  // A field of the record's version without its terminator refuses the
  // record (a path cut at the field's end would name another file); the
  // further field counts only for the version that carries it.
  struct Unended {
    uint32_t version;
    char (CpapiKeyCarrierParams::*field)[1024];
    bool refused;
  };
  const Unended unended[] = {
      {SIGPROV_KEY_CARRIER_V2, &CpapiKeyCarrierParams::cert_file, true},
      {SIGPROV_KEY_CARRIER_V2, &CpapiKeyCarrierParams::pse_path, true},
      {SIGPROV_KEY_CARRIER_V2, &CpapiKeyCarrierParams::key_password, true},
      {SIGPROV_KEY_CARRIER_V3, &CpapiKeyCarrierParams::further, true},
      {SIGPROV_KEY_CARRIER_V2, &CpapiKeyCarrierParams::further, false},
      {SIGPROV_KEY_CARRIER_V1, &CpapiKeyCarrierParams::key_password, false},
  };
  for (const Unended& u : unended) {
    auto bad = std::make_unique<CpapiKeyCarrierParams>(*record);
    bad->version = u.version;
    // Fills the whole field with 'x', so it holds no NUL anywhere.
    std::memset((*bad).*u.field, 'x', sizeof((*bad).*u.field));
    // The V1 record's password field does not count, so a password answer is queued for the
    // dialog.
    if (u.version == SIGPROV_KEY_CARRIER_V1) answer_password();
    CpapiContext* made = context(SIGPROV_CONTEXT_SIGN, &error, 4, bad.get());
    EXPECT_EQ(made == nullptr, u.refused) << u.version << " " << error;
    if (u.refused) {
      EXPECT_EQ(error, "Wrong initialization params for chiper crypto context was set");
    }
    if (made != nullptr) free_context(made);
  }
  // A raw version of 3 is refused with the same text as an unended field.
  record->version = 3;
  EXPECT_EQ(context(SIGPROV_CONTEXT_SIGN, &error, 4, record.get()), nullptr);
  EXPECT_EQ(error, "Wrong initialization params for chiper crypto context was set");
  // Initialisation mode 7 is refused by number.
  EXPECT_EQ(context(SIGPROV_CONTEXT_SIGN, &error, 7), nullptr);
  EXPECT_EQ(error, "Crypto context initialization mode '7' not supported");
  // Context type 3 yields no context and leaves the error text empty.
  EXPECT_EQ(context(3, &error), nullptr);
  EXPECT_EQ(error, "");
}

// The callback of initialisation mode 5 fills the record the call gave: that
// record is read, and one the callback hands back only when the call gave
// none. Either must be a whole record.
CpapiKeyCarrierParams* g_handed_back = nullptr;
int32_t hand_back(const cp_provider_record*, uintptr_t, uintptr_t, uintptr_t, void** out, uint32_t*, char*,
                  uint32_t) {
  *out = g_handed_back;
  // Always reports success, so only the record placed in out decides the outcome.
  return 1;
}

TEST_F(Provider, TheCallbackOfModeFiveFillsTheCallsRecord) {
  write_settings();
  initialize();
  auto given = std::make_unique<CpapiKeyCarrierParams>();
  std::memset(given.get(), 0, sizeof *given);
  given->version = SIGPROV_KEY_CARRIER_V2;
  std::strcpy(given->pse_path, carrier.string().c_str());
  std::strcpy(given->key_password, kCarrierPassword);
  auto other = std::make_unique<CpapiKeyCarrierParams>(*given);
  // Same contents, but a version the provider refuses. The cases use it as a record that is not
  // whole.
  other->version = 3;  // not a record
  struct Case {
    CpapiKeyCarrierParams* in_call;
    CpapiKeyCarrierParams* handed_back;
    bool made;
  };
  // The record given by the call is used when present; it makes the context even when the callback
  // hands back a bad one, and it fails when it is bad itself even if the callback offers a good
  // one. The callback's record counts only when the call gave none.
  const Case cases[] = {{given.get(), other.get(), true},
                        {given.get(), nullptr, true},
                        {nullptr, given.get(), true},
                        {other.get(), given.get(), false},
                        {nullptr, nullptr, false}};
  for (const Case& k : cases) {
    g_handed_back = k.handed_back;
    char error[1024] = "";
    // Called directly in mode 5 with the callback and the case's record.
    CpapiContext* c = SIGPROV(CPAPI_NewCryptoContext)(nullptr, SIGPROV_CONTEXT_SIGN, 9, 1, 1, 0, 5, &hand_back, 0,
                                                      ini.c_str(), k.in_call, 0, 0, 0, error, sizeof error);
    EXPECT_EQ(c != nullptr, k.made) << error;
    if (!k.made) {
      EXPECT_STREQ(error, "Wrong output params in callback function was set");
    }
    if (c != nullptr) free_context(c);
  }
  EXPECT_TRUE(script.asked(Kind::modal_dialog).empty()) << "the password came with the record";
}

TEST_F(Provider, OlderSettingsAreCarriedOverAndFormatsNormalised) {
  // Settings in the older section names: usage mode and carrier under the key carrier section, the
  // CA path as ca_path, and output and input formats.
  write_lines(ini, {"[key carrier settings]", "usage_mode=1", "pse_path=" + carrier.string(), "[common settings]",
                    "ca_path=" + pki().ca_dir.string(), "output_data_format=FORMAT_PEM",
                    "[signal_com_message_pro_common_settings]", "input_data_format=FORMAT_XML"});
  initialize();
  // Loading keeps the file as it was in a .sav copy.
  const std::string saved = read_bytes(ini + ".sav");
  EXPECT_EQ(test::file_mode(ini + ".sav"), 0600) << "the copy may hold a key carrier's password";
  const std::string file = read_bytes(ini);
  // ca_path is carried over as CAs_path. The PEM output format is kept, while the XML input format
  // is emptied.
  EXPECT_NE(file.find("CAs_path=" + pki().ca_dir.string()), std::string::npos) << file;
  EXPECT_NE(file.find("output_data_format=FORMAT_PEM"), std::string::npos);
  // The rewritten file uses CRLF line endings, so an emptied value reads as the key followed
  // directly by \r\n.
  EXPECT_NE(file.find("input_data_format=\r\n"), std::string::npos) << file;
  // The carrier of the older section signs, in PEM.
  answer_password();
  CpapiContext* c = context(SIGPROV_CONTEXT_SIGN);
  ASSERT_NE(c, nullptr);
  void* buffer = nullptr;
  uint32_t length = 0;
  char error[256] = "";
  // Signs "x" with its NUL, 2 bytes. The two data bytes come first in the output, so the PEM
  // header starts at offset 2.
  ASSERT_EQ(SIGPROV(CPAPI_SignData)(c, "x", 2, &buffer, &length, 0, 0, 0, 0, error, sizeof error), 1) << error;
  EXPECT_EQ(std::string(static_cast<char*>(buffer) + 2, 19), "-----BEGIN CMS-----");
  SIGPROV(CPAPI_FreeMemory)(buffer);
  free_context(c);
  SIGPROV(CPAPI_UninitializeLib)(0, 0, 0, 0);
  // A later load leaves the copy as it was; an unknown output format stops signing.
  write_lines(ini, {"[key carrier settings]", "usage_mode=2", "pse_path=" + carrier.string(),
                    "[signal_com_message_pro_common_settings]", "output_data_format=FORMAT_XML"});
  initialize();
  // A .sav copy that already exists is left unchanged by the later load.
  EXPECT_EQ(read_bytes(ini + ".sav"), saved);
  // FORMAT_XML as an output format is emptied; signing then fails, because no output format is
  // set.
  EXPECT_NE(read_bytes(ini).find("output_data_format=\r\n"), std::string::npos);
  answer_password();
  c = context(SIGPROV_CONTEXT_SIGN);
  ASSERT_NE(c, nullptr);
  buffer = nullptr;
  EXPECT_EQ(SIGPROV(CPAPI_SignData)(c, "x", 2, &buffer, &length, 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Not set output data format");
  free_context(c);
}

TEST_F(Provider, ParametersHandlesAndKeyHandlers) {
  write_settings();
  char error[256] = "";
  // The value 1 in that position is refused with a text, and a settings path of only spaces also
  // fails.
  EXPECT_EQ(SIGPROV(CPAPI_InitializeLib)(9, 1, 1, 0, 1, 0, 0, ini.c_str(), 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Wrong parameters for provider initialization function was set");
  EXPECT_EQ(SIGPROV(CPAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, "  ", 0, 0, 0, 0, error, sizeof error), 0);
  initialize();
  // Provider parameter 1 round-trips its value and reports a size of 4. Unknown identifiers fail:
  // 5 when read with a text, 4 when set with no text, and 7 with its own text.
  EXPECT_EQ(SIGPROV(CPAPI_SetProviderParam)(1, 0x1234, 0, 0, error, sizeof error), 1);
  uintptr_t value = 0;
  uint32_t size = 0;
  EXPECT_EQ(SIGPROV(CPAPI_GetProviderParam)(1, &value, &size, error, sizeof error), 1);
  EXPECT_EQ(value, 0x1234u);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(SIGPROV(CPAPI_GetProviderParam)(5, &value, &size, error, sizeof error), 0);
  EXPECT_STREQ(error, "Provider parameter with identifier '5' not supported");
  error[0] = '\0';
  EXPECT_EQ(SIGPROV(CPAPI_SetProviderParam)(4, 0xdead, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "");
  EXPECT_EQ(SIGPROV(CPAPI_SetProviderParam)(7, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "It's impossible to get parameter with identifier '7'");
  // Puts parameter 1 back to 0 so the later calls see the value initialisation left.
  SIGPROV(CPAPI_SetProviderParam)(1, 0, 0, 0, error, sizeof error);

  // A null context frees without error, answering 1.
  EXPECT_EQ(SIGPROV(CPAPI_FreeCryptoContext)(nullptr, 0, 0, 0, 0, error, sizeof error), 1);
  // A stack array posing as a context is refused by Free, SetContextParam and GetContextParam, and
  // it also serves below as a data address that is not code.
  uint32_t bogus[8] = {18102004u};
  auto* fake = reinterpret_cast<CpapiContext*>(bogus);
  EXPECT_EQ(SIGPROV(CPAPI_FreeCryptoContext)(fake, 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Wrong crypto context info");
  EXPECT_EQ(SIGPROV(CPAPI_SetContextParam)(fake, 1, 0, 0, 0, error, sizeof error), 0);
  EXPECT_EQ(SIGPROV(CPAPI_GetContextParam)(fake, 1, &value, 0, 0, error, sizeof error), 0);
  EXPECT_EQ(SIGPROV(CPAPI_SetKeyHandler)(1, nullptr, 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Wrong key handler function address was set");
  // The address of a real function is accepted as a key handler; it is only stored here, not
  // called.
  EXPECT_EQ(SIGPROV(CPAPI_SetKeyHandler)(1, reinterpret_cast<CpapiKeyHandler>(&std::abort), 0, 0, 0, 0, error,
                                         sizeof error),
            1);
  // An address that is not code (a variable of a module, a stack word) is
  // refused as a handler and as the callback of initialisation mode 5.
  static const int not_code = 0;
  // Addresses of a static variable and of a stack array are refused, both as a key handler and as
  // the mode-5 callback of NewCryptoContext.
  for (const void* data : {static_cast<const void*>(&not_code), static_cast<const void*>(bogus)}) {
    error[0] = '\0';
    EXPECT_EQ(SIGPROV(CPAPI_SetKeyHandler)(1, reinterpret_cast<CpapiKeyHandler>(const_cast<void*>(data)), 0, 0, 0, 0,
                                           error, sizeof error),
              0);
    EXPECT_STREQ(error, "Wrong key handler function address was set");
    EXPECT_EQ(SIGPROV(CPAPI_NewCryptoContext)(nullptr, SIGPROV_CONTEXT_SIGN, 9, 1, 1, 0, 5,
                                              reinterpret_cast<CpapiParamCallback>(const_cast<void*>(data)), 0,
                                              ini.c_str(), nullptr, 0, 0, 0, error, sizeof error),
              nullptr);
    EXPECT_STREQ(error, "Wrong callback function address was set");
  }
  // Name, identifier and usage mode are fixed answers that need no context.
  EXPECT_STREQ(SIGPROV(CPAPI_GetProviderName)(0, 0, 0, 0, nullptr, 0), "SignalComMessagePro");
  EXPECT_EQ(SIGPROV(CPAPI_GetProviderId)(0, 0, 0, 0, nullptr, 0), 4);
  EXPECT_EQ(SIGPROV(CPAPI_GetProviderUsageMode)(0, 0, 0, 0, nullptr, 0), 1);
}

TEST_F(Provider, KeyFilesAreMatchedWithCertificates) {
  write_settings();
  initialize();
  answer_password();
  char error[256] = "";
  const std::string user = pki().cert("user").string(), second = pki().cert("second").string();
  const std::string pse = carrier.string();
  // An empty carrier path answers -1. With the carrier, the user's certificate matches its key
  // (1).
  EXPECT_EQ(SIGPROV(CPAPI_CheckPrivateKeysToCertCorrespondence)(user.c_str(), "", nullptr, error, sizeof error), -1);
  EXPECT_EQ(SIGPROV(CPAPI_CheckPrivateKeysToCertCorrespondence)(user.c_str(), pse.c_str(), nullptr, error, sizeof error),
            1);
  // A second password answer is queued for the next check, which tries the second user's
  // certificate against the same carrier (0).
  answer_password();
  EXPECT_EQ(
      SIGPROV(CPAPI_CheckPrivateKeysToCertCorrespondence)(second.c_str(), pse.c_str(), nullptr, error, sizeof error), 0);
  // Key carriers.
  EXPECT_EQ(SIGPROV(CPAPI_CheckPSE)("", 1, error, sizeof error), 1);
  EXPECT_EQ(SIGPROV(CPAPI_CheckPSE)("rutoken:\\0", 1, error, sizeof error), 1);
  EXPECT_EQ(SIGPROV(CPAPI_CheckPSE)("rutoken:0", 0, error, sizeof error), 0);
  EXPECT_EQ(SIGPROV(CPAPI_CheckPSE)(pse.c_str(), 1, error, sizeof error), 1);
  const fs::path bare = test::test_dir() / "bare";
  fs::create_directories(bare);
  // A directory with none of a carrier's structure is refused with the text asking for new keys.
  EXPECT_EQ(SIGPROV(CPAPI_CheckPSE)(bare.string().c_str(), 1, error, sizeof error), 0);
  EXPECT_STREQ(error, "Key carrier structure is corrupted. Please, generate new keys.");
}

// A verification context needs no secret key and so no key carrier: the
// toolkit is initialised without one, whatever the settings name.
TEST_F(Provider, AVerificationContextDoesWithoutTheKeyCarrier) {
  // A carrier path that does not exist and a hardware path: neither prevents a verification
  // context.
  for (const fs::path& unusable : {test::test_dir() / "no-such-carrier", fs::path("rutoken:/0")}) {
    SCOPED_TRACE(unusable.string());
    carrier = unusable;
    write_settings();
    initialize();
    std::string error;
    CpapiContext* c = context(SIGPROV_CONTEXT_VERIFY, &error);
    EXPECT_NE(c, nullptr) << error;
    if (c != nullptr) free_context(c);
    SIGPROV(CPAPI_UninitializeLib)(0, 0, 0, 0);
  }
}

// The secret keys of a context come from the private-keys directory and then
// from the key carrier itself: the carrier's key matches its certificate
// although the directory holds only another user's key.
TEST_F(Provider, TheCarriersKeysJoinThoseOfThePrivateKeysDirectory) {
  const fs::path others = test::test_dir() / "private-keys";
  fs::create_directories(others);
  // The directory holds only the second user's key. Yet the context for the user's certificate is
  // made, because the carrier's own key is searched too.
  fs::copy_file(pki().p12("second"), others / "second.p12");
  write_settings({"pse_private_keys_path=" + others.string()});
  initialize();
  answer_password();
  std::string error;
  CpapiContext* c = context(SIGPROV_CONTEXT_SIGN, &error);
  EXPECT_NE(c, nullptr) << error;
  if (c != nullptr) free_context(c);
}

// The toolkit answers 0 for a key file that belongs to the certificate; the
// check answers 1 when no file of the keys directory gets another answer from
// it (every key there belongs to the certificate, none in an empty folder),
// and 0 at the first that does. A keys folder that cannot be listed is no
// answer at all: 0.
TEST_F(Provider, KeysDirectoryCorrespondsWhenEveryKeyFileBelongsToTheCertificate) {
  write_settings();
  initialize();
  const std::string user = pki().cert("user").string(), second = pki().cert("second").string();
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // users whose key files the folder holds
    bool subfolder;
    const std::string* cert;
    int32_t want;
  };
  // Each case lists the users whose key files the folder holds, whether a subfolder is added, the
  // certificate to check, and the expected answer. A subfolder alone does not count as a key file.
  const Case cases[] = {
      {"empty folder", {}, false, &user, 1},
      {"only a subfolder", {}, true, &user, 1},
      {"the certificate's key", {"user"}, true, &user, 1},
      {"another certificate's key", {"second"}, false, &user, 0},
      {"the certificate's key and another", {"user", "second"}, false, &user, 0},
      {"both, the other certificate", {"user", "second"}, false, &second, 0},
  };
  // Numbers the folders so that every case gets a fresh, empty one.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path keys = test::test_dir() / ("keys" + std::to_string(n++));
    fs::create_directories(keys);
    if (c.subfolder) fs::create_directories(keys / "sub");
    // Only the private key file is copied, named after its user with a .key ending.
    for (const std::string& u : c.keys) fs::copy_file(pki().key(u), keys / (u + ".key"));
    char error[256] = "";
    EXPECT_EQ(SIGPROV(CPAPI_CheckPrivateKeysToCertCorrespondence)(c.cert->c_str(), carrier.string().c_str(),
                                                                  keys.string().c_str(), error, sizeof error),
              c.want)
        << error;
    // A 0 answer always comes with a text.
    if (c.want == 0) {
      EXPECT_STRNE(error, "");
    }
  }
  char error[256] = "";
  const fs::path missing = test::test_dir() / "no-keys";
  // A folder that does not exist answers 0, and the error names that folder.
  EXPECT_EQ(SIGPROV(CPAPI_CheckPrivateKeysToCertCorrespondence)(user.c_str(), carrier.string().c_str(),
                                                                missing.string().c_str(), error, sizeof error),
            0);
  EXPECT_NE(std::string(error).find(missing.string()), std::string::npos) << error;
}

TEST_F(Provider, CertificateInformationAndFileSignatures) {
  write_settings();
  initialize();
  CpapiCertificateInfo info{};
  // The tag selects the record form that also carries the subject's name fields.
  info.tag = SIGPROV_CERT_INFO_DN_TAG;
  char error[512] = "";
  const std::string user = pki().cert("user").string();
  ASSERT_EQ(SIGPROV(CPAPI_GetCertificateInfoEx)(user.c_str(), &info, error, sizeof error), 1) << error;
  EXPECT_STREQ(info.subject, "C = RU, O = Kelda Test, CN = user");
  EXPECT_STREQ(info.issuer, "C = RU, O = Kelda Test, CN = Kelda Test CA");
  EXPECT_STREQ(info.subject_dn.common_name, "user");
  EXPECT_STREQ(info.subject_dn.country, "RU");
  EXPECT_STREQ(info.key_algorithm, "rsaEncryption");
  // Validity dates are compared as 64-bit values; the end must come after the start.
  EXPECT_GT(platform::to_u64(info.not_after), platform::to_u64(info.not_before));
  // Freeing resets the record's text pointers to null.
  EXPECT_EQ(SIGPROV(CPAPI_FreeCertificateInfo)(&info, error, sizeof error), 1);
  EXPECT_EQ(info.subject, nullptr);
  // A missing file answers 0 with a text quoting the name as given.
  EXPECT_EQ(SIGPROV(CPAPI_GetCertificateInfo)("missing.pem", nullptr, nullptr, nullptr, nullptr, nullptr, error,
                                              sizeof error),
            0);
  EXPECT_STREQ(error, "Can't read content for file \"missing.pem\"");

  const fs::path dir = test::test_dir();
  test::write_file_bytes(dir / "content.bin", "file content");
  // Signs content.bin with openssl as the given user, keeping the content in the signature, and
  // returns the file's path.
  const auto sign_file = [&](const std::string& who) {
    const fs::path out = dir / (who + ".p7s");
    EXPECT_EQ(run(openssl() + " cms -sign -nodetach -binary -outform DER -signer " + quoted(pki().cert(who)) +
                  " -inkey " + quoted(pki().key(who)) + " -in " + quoted(dir / "content.bin") + " -out " + quoted(out)),
              0);
    return out.string();
  };
  const std::string good = sign_file("user"), revoked = sign_file("revoked");
  // Checked against the signer's own certificate, the file verifies. Against the CA directory, no
  // signature by any certificate there is found.
  EXPECT_EQ(SIGPROV(CPAPI_VerifyFileSignature)(good.c_str(), user.c_str(), error, sizeof error), 1) << error;
  EXPECT_EQ(SIGPROV(CPAPI_VerifyFileSignature)(good.c_str(), pki().ca_dir.string().c_str(), error, sizeof error), 0);
  EXPECT_EQ(std::string(error), "Not found signature for certificates from directory \"" + pki().ca_dir.string() + "\"");
  const std::string revoked_cert = pki().cert("revoked").string();
  // The revoked signer's signature is found but fails. The error gives the issuer, the subject and
  // the diagnostics, with \n as a backslash and an n.
  EXPECT_EQ(SIGPROV(CPAPI_VerifyFileSignature)(revoked.c_str(), revoked_cert.c_str(), error, sizeof error), 0);
  EXPECT_EQ(std::string(error),
            "One signature was found:\\n issuer 'C = RU, O = Kelda Test, CN = Kelda Test CA'\\n subject 'C = RU, O = "
            "Kelda Test, CN = revoked'\\n Diagnostics was: 'certificate revoked'");
}

// Out of order: an uninitialisation before any initialisation and a second
// one answer 1, and the provider initialised anew makes contexts again. A
// context used for what its type does not do, or without its out pointers,
// fails with the call's failure value and hands nothing out.
TEST_F(Provider, CallsOutOfOrderOrWithoutTheirArgumentsFailCleanly) {
  // Uninitialising before any initialisation, and twice in a row, both answer 1. The provider then
  // initialises again and makes a verification context.
  EXPECT_EQ(SIGPROV(CPAPI_UninitializeLib)(0, 0, 0, 0), 1);
  write_settings();
  initialize();
  EXPECT_EQ(SIGPROV(CPAPI_UninitializeLib)(0, 0, 0, 0), 1);
  EXPECT_EQ(SIGPROV(CPAPI_UninitializeLib)(0, 0, 0, 0), 1);
  initialize();
  std::string text;
  CpapiContext* verifier = context(SIGPROV_CONTEXT_VERIFY, &text);
  ASSERT_NE(verifier, nullptr) << text;

  const std::string data = "TRANS_ID=1;";
  const auto length = static_cast<uint32_t>(data.size());
  const std::string wrong_use = "Wrong input data - can not use context for digital signature generation";
  char error[256];
  void* out = nullptr;
  uint32_t out_length = 0;
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t failure;
    std::string text;
  };
  // Each case calls with a verification context or with missing arguments, and pairs the call with
  // the failure value it must return and the error text it must leave.
  const Case cases[] = {
      {"SignData with a verification context",
       [&] { return SIGPROV(CPAPI_SignData)(verifier, data.data(), length, &out, &out_length, 0, 0, 0, 0, error,
                                            sizeof error); }, 0, wrong_use},
      {"EnCryptData with a verification context",
       [&] { return SIGPROV(CPAPI_EnCryptData)(verifier, data.data(), length, &out, &out_length, 0, 0, 0, 0, error,
                                               sizeof error); }, CP_CRYPT_ERROR, wrong_use},
      {"DeCryptData with a verification context",
       [&] { return SIGPROV(CPAPI_DeCryptData)(verifier, data.data(), length, &out, &out_length, 0, 0, 0, 0, error,
                                               sizeof error); }, CP_CRYPT_ERROR, wrong_use},
      {"SignData without an out pointer",
       [&] { return SIGPROV(CPAPI_SignData)(verifier, data.data(), length, nullptr, &out_length, 0, 0, 0, 0, error,
                                            sizeof error); }, 0, wrong_use},
      {"CheckData without an out pointer",
       [&] { return SIGPROV(CPAPI_CheckData)(verifier, data.data(), length, nullptr, &out_length, nullptr, 0, 0, 0,
                                             error, sizeof error); }, 0, "Wrong sender information was set"},
      {"CheckData without an out length",
       [&] { return SIGPROV(CPAPI_CheckData)(verifier, data.data(), length, &out, nullptr, nullptr, 0, 0, 0, error,
                                             sizeof error); }, 0, "Wrong sender information was set"},
      {"CheckData of no data",
       [&] { return SIGPROV(CPAPI_CheckData)(verifier, nullptr, length, &out, &out_length, nullptr, 0, 0, 0, error,
                                             sizeof error); }, 0, "Wrong format for input data"},
      {"IsDataSigned of no data",
       [&] { return SIGPROV(CPAPI_IsDataSigned)(verifier, nullptr, length, nullptr, 0, 0, 0, error, sizeof error); },
       0, ""},
  };
  // error and out are reset before every call, so a text or pointer left over from an earlier case
  // cannot make a case pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::strcpy(error, "");
    out = nullptr;
    EXPECT_EQ(c.call(), c.failure);
    EXPECT_EQ(std::string(error), c.text);
    // No failing call may hand out a buffer.
    EXPECT_EQ(out, nullptr) << "nothing handed out";
  }
  free_context(verifier);
}

}  // namespace
}  // namespace kelda::sigprov::testing
