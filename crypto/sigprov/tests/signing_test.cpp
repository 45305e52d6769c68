// Signing, checking and enveloping through the plug-in's exports, against
// the real openssl program and a PKI it made.
#include <cstdlib>
#include <cstring>

#include "provider_fixture.h"

namespace kelda::sigprov::testing {
namespace {

// The transaction text carries its terminating NUL byte inside its size. The signing export keeps
// this exact text at the front of its output. The checks below treat the NUL as the end of the
// text: input with no NUL within its length is never taken as signed.
const std::string kTransaction = std::string("ACTION=NEW_ORDER|CLASSCODE=TQBR|PRICE=101.5|QUANTITY=10") + '\0';

// A path as one word of a shell command.
std::string arg(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// openssl cms -sign over the content file; detached unless told otherwise.
std::string openssl_sign(const std::string& user, const std::string& content, bool detached = true) {
  // Each signature is made from a content.bin rewritten with the given bytes, so the returned DER
  // always signs exactly that content, NUL included.
  const auto dir = test::test_dir();
  test::write_file_bytes(dir / "content.bin", content);
  const auto out = dir / (user + ".sig");
  // -binary stops openssl from translating line endings, so the digest covers the bytes as
  // written. DER output is raw ASN.1 that callers append straight after the text. EXPECT rather
  // than ASSERT means a failed run is recorded, but the output file is still read.
  EXPECT_EQ(run(openssl() + " cms -sign -binary -outform DER -md sha256 -signer " + arg(pki().cert(user)) +
                " -inkey " + arg(pki().key(user)) + (detached ? "" : " -nodetach") + " -in " +
                arg(dir / "content.bin") + " -out " + arg(out)),
            0);
  return read_bytes(out);
}

// Holds what one CheckData call gives back. The content and the error text are copied out, so the
// provider's block can be freed before any assertion looks at them.
struct Checked {
  int32_t result;
  std::string content;
  std::string error;
};

class Signing : public SigprovTest {
 protected:
  // Runs CheckData with a 1024-byte error buffer, copies any returned block, then hands the block
  // back to the provider's own FreeMemory. The sender record is passed by reference because the
  // provider fills it in, and callers read issuer, subject and serial from it afterwards.
  Checked check(CpapiContext* c, const std::string& data, CpapiSenderInfo& sender) {
    void* buffer = nullptr;
    uint32_t length = 0;
    char error[1024] = "";
    Checked out;
    out.result = SIGPROV(CPAPI_CheckData)(c, data.data(), static_cast<uint32_t>(data.size()), &buffer, &length,
                                          &sender, 0, 0, 0, error, sizeof error);
    // The content is copied only when a block came back; the length alone is not trusted.
    if (buffer != nullptr) out.content.assign(static_cast<char*>(buffer), length);
    SIGPROV(CPAPI_FreeMemory)(buffer);
    out.error = error;
    return out;
  }
};

// Signs through a sign context, verifies the detached part with openssl against the test CA,
// checks the output back through the provider, then shows that a freed context is refused.
TEST_F(Signing, SignsTransactionsThatOpensslVerifiesAndChecksThemBack) {
  write_settings();
  initialize();
  answer_password();
  CpapiContext* signer = context(SIGPROV_CONTEXT_SIGN);
  ASSERT_NE(signer, nullptr);
  // A buffer of capacity 10 grows to the data and its signature.
  void* buffer = SIGPROV(CPAPI_AllocMemory)(10);
  uint32_t length = 10;
  char error[512] = "";
  ASSERT_EQ(SIGPROV(CPAPI_SignData)(signer, kTransaction.data(), static_cast<uint32_t>(kTransaction.size()), &buffer,
                                    &length, 0, 0, 0, 0, error, sizeof error),
            1)
      << error;
  // The output is copied before the block is freed. It is the transaction text followed by the DER
  // signature.
  const std::string output(static_cast<char*>(buffer), length);
  SIGPROV(CPAPI_FreeMemory)(buffer);
  ASSERT_GT(output.size(), kTransaction.size());
  // Splitting at kTransaction.size() separates the signed text, NUL included, from the detached
  // signature passed to openssl.
  EXPECT_EQ(output.substr(0, kTransaction.size()), kTransaction);

  const auto dir = test::test_dir();
  test::write_file_bytes(dir / "data.bin", kTransaction);
  test::write_file_bytes(dir / "sig.der", output.substr(kTransaction.size()));
  // openssl checks the detached signature against data.bin and the test CA. -purpose any keeps the
  // certificate's key-usage purposes out of the result.
  EXPECT_EQ(run(openssl() + " cms -verify -binary -inform DER -in " + arg(dir / "sig.der") + " -content " +
                arg(dir / "data.bin") + " -CAfile " + arg(pki().ca_cert) + " -purpose any -out " +
                arg(dir / "out.bin")),
            0);
  EXPECT_EQ(read_bytes(dir / "out.bin"), kTransaction);

  // The provider checks its own output; an empty sender takes the signer.
  CpapiSenderInfo sender{};
  // The sender record is zeroed, so it names no signer. After the check it holds the issuer,
  // subject and serial of the certificate that signed.
  const Checked checked = check(signer, output, sender);
  EXPECT_EQ(checked.result, 1) << checked.error;
  EXPECT_EQ(checked.content, kTransaction);
  EXPECT_NE(std::string(sender.issuer).find("Kelda Test CA"), std::string::npos) << sender.issuer;
  EXPECT_NE(std::string(sender.subject).find("CN = user"), std::string::npos) << sender.subject;
  EXPECT_FALSE(std::string(sender.serial_number).empty());
  // A null descriptor asks for the default layout, where the text and then its signature share one
  // input.
  EXPECT_EQ(SIGPROV(CPAPI_IsDataSigned)(signer, output.data(), static_cast<uint32_t>(output.size()), nullptr, 0, 0, 0,
                                         nullptr, 0),
            1);
  // The password was asked once, through the dialog.
  EXPECT_EQ(script.asked(ui::ScriptedServices::Asked::Kind::modal_dialog).size(), 1u);
  // After this call, signer is a dangling handle that the provider must recognise without
  // dereferencing it.
  free_context(signer);
  // A closed context is a stale handle: refused, never read.
  EXPECT_EQ(SIGPROV(CPAPI_FreeCryptoContext)(signer, 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Wrong crypto context info");
  // The error text, buffer and length are reset, so the second refusal must write its own text and
  // leave the buffer null.
  error[0] = '\0';
  buffer = nullptr;
  length = 0;
  EXPECT_EQ(SIGPROV(CPAPI_SignData)(signer, kTransaction.data(), static_cast<uint32_t>(kTransaction.size()), &buffer,
                                    &length, 0, 0, 0, 0, error, sizeof error),
            0);
  EXPECT_STREQ(error, "Wrong crypto context info");
  EXPECT_EQ(buffer, nullptr);
}

// openssl signs as the user, and a verify context checks the result. The sender record filled by
// the first check is then reused to show that a matching sender passes and a different subject
// fails.
TEST_F(Signing, ChecksWhatOpensslSignedForTheSender) {
  write_settings();
  initialize();
  CpapiContext* verifier = context(SIGPROV_CONTEXT_VERIFY);
  ASSERT_NE(verifier, nullptr);
  const std::string signature = openssl_sign("user", kTransaction);
  const std::string data = kTransaction + signature;

  CpapiSenderInfo sender{};
  // This first check, with an empty sender, fills sender. The later comparisons start from that
  // record.
  Checked any = check(verifier, data, sender);
  ASSERT_EQ(any.result, 1) << any.error;
  EXPECT_EQ(any.content, kTransaction);

  // No record at all (the transport's "0 for any signer"): any signer's
  // good signature is accepted, and nothing is handed back.
  {
    void* buffer = nullptr;
    uint32_t length = 0;
    char error[1024] = "";
    // A null sender pointer rather than an empty record; content is still returned.
    EXPECT_EQ(SIGPROV(CPAPI_CheckData)(verifier, data.data(), static_cast<uint32_t>(data.size()), &buffer, &length,
                                       nullptr, 0, 0, 0, error, sizeof error),
              1)
        << error;
    EXPECT_EQ(std::string(static_cast<char*>(buffer), length), kTransaction);
    SIGPROV(CPAPI_FreeMemory)(buffer);
    std::string tampered = data;
    // Changing the first byte of the signed text breaks the digest. The refusal must come from
    // verification, not from the sender match.
    tampered[0] = 'X';
    buffer = nullptr;
    length = 0;
    EXPECT_EQ(SIGPROV(CPAPI_CheckData)(verifier, tampered.data(), static_cast<uint32_t>(tampered.size()), &buffer,
                                       &length, nullptr, 0, 0, 0, error, sizeof error),
              0)
        << "a bad signature is still refused";
    EXPECT_NE(std::string(error), "Wrong sender information was set");
    SIGPROV(CPAPI_FreeMemory)(buffer);
  }

  // The same sender again is accepted; another subject is not found.
  CpapiSenderInfo same = sender;
  EXPECT_EQ(check(verifier, data, same).result, 1);
  CpapiSenderInfo other = sender;
  // Only the subject differs from the recorded signer, so no signature in the message matches and
  // the not-found text is given.
  std::strcpy(other.subject, "C = RU, O = Kelda Test, CN = somebody");
  const Checked refused = check(verifier, data, other);
  EXPECT_EQ(refused.result, 0);
  EXPECT_EQ(refused.error, "Digital signature for the user certificate not found");

  // Layout 4: the message carries its content.
  const std::string attached = openssl_sign("user", "inner text", false);
  // Layout 4 descriptor: the tag, the layout number, and two pointer/length pairs left empty
  // because the message itself carries the content.
  const CpapiSignedData layout4{CP_SIGNED_DATA_TAG, 4, nullptr, 0, nullptr, 0};
  EXPECT_EQ(SIGPROV(CPAPI_IsDataSigned)(verifier, attached.data(), static_cast<uint32_t>(attached.size()), &layout4, 0,
                                         0, 0, nullptr, 0),
            1);
  // The extended record reaches CheckData through its embedded sender field. Its tag marks it as
  // extended, so the provider can reach the layout 4 descriptor.
  CpapiSenderInfoEx ex{};
  ex.sender.tag = CP_SENDER_INFO_EX_TAG;
  ex.signed_data = &layout4;
  const Checked carried = check(verifier, attached, ex.sender);
  EXPECT_EQ(carried.result, 1) << carried.error;
  EXPECT_EQ(carried.content, "inner text");
  free_context(verifier);
}

// Each signer's certificate fails in a different way. The error text must wrap openssl's own
// verification reason in quotes.
TEST_F(Signing, RefusesRevokedExpiredAndForeignSignersWithTheirTexts) {
  write_settings();
  initialize();
  CpapiContext* verifier = context(SIGPROV_CONTEXT_VERIFY);
  ASSERT_NE(verifier, nullptr);
  struct Case {
    const char* user;
    const char* text;
  };
  const Case cases[] = {
      {"revoked", "Digital signature verification error: \"certificate revoked\""},
      {"expired", "Digital signature verification error: \"certificate has expired\""},
      {"stranger", "Digital signature verification error: \"unable to get local issuer certificate\""},
  };
  for (const Case& k : cases) {
    // Names the user in any failure from this pass of the loop.
    SCOPED_TRACE(k.user);
    CpapiSenderInfo sender{};
    // Each input is the transaction followed by a fresh detached signature by that user.
    const Checked checked = check(verifier, kTransaction + openssl_sign(k.user, kTransaction), sender);
    EXPECT_EQ(checked.result, 0);
    EXPECT_EQ(checked.error, k.text);
  }
  free_context(verifier);
}

// The signing section's key carrier is the signer's own: a verification
// context takes neither its certificate nor its CA certificate, so a
// certca.pem there does not replace the CA folder.
TEST_F(Signing, AVerificationContextTakesNothingFromTheSigningKeyCarrier) {
  // The stranger's certificate is not from the test CA. If a verify context took certca.pem from
  // the carrier as its CA, the user's signature would stop verifying.
  std::filesystem::copy_file(pki().cert("stranger"), carrier / "certca.pem");
  write_settings();
  initialize();
  CpapiContext* verifier = context(SIGPROV_CONTEXT_VERIFY);
  ASSERT_NE(verifier, nullptr);
  CpapiSenderInfo sender{};
  const Checked checked = check(verifier, kTransaction + openssl_sign("user", kTransaction), sender);
  EXPECT_EQ(checked.result, 1) << checked.error;
  EXPECT_EQ(checked.content, kTransaction);
  free_context(verifier);
  // The settings file is re-read to confirm that opening the verify context wrote no CA file entry
  // into it.
  const std::string written = read_bytes(ini);
  EXPECT_EQ(written.find("CA_cert_file_name"), std::string::npos) << "nothing of the carrier is written back";
}

// A message with three signer entries: two by the revoked user and one by the stranger. With the
// sender set to the revoked user, only that signer's two entries are tried and counted.
TEST_F(Signing, TwoFailedSignaturesOfTheSenderAreCountedAndOthersIgnored) {
  write_settings();
  initialize();
  CpapiContext* verifier = context(SIGPROV_CONTEXT_VERIFY);
  ASSERT_NE(verifier, nullptr);
  // Signed by the revoked user and a stranger, then by the revoked user again
  // (its certificate is in the message once).
  const auto dir = test::test_dir();
  test::write_file_bytes(dir / "content.bin", kTransaction);
  // One openssl run adds two signers, revoked and stranger, to a detached signature.
  ASSERT_EQ(run(openssl() + " cms -sign -binary -outform DER -md sha256 -signer " + arg(pki().cert("revoked")) +
                " -inkey " + arg(pki().key("revoked")) + " -signer " + arg(pki().cert("stranger")) + " -inkey " +
                arg(pki().key("stranger")) + " -in " + arg(dir / "content.bin") + " -out " + arg(dir / "once.sig")),
            0);
  // -resign adds a second signature by the revoked user. -nocerts keeps its certificate from being
  // stored again, so the message holds it once.
  ASSERT_EQ(run(openssl() + " cms -resign -binary -inform DER -outform DER -md sha256 -nocerts -in " +
                arg(dir / "once.sig") + " -content " + arg(dir / "content.bin") + " -signer " +
                arg(pki().cert("revoked")) + " -inkey " + arg(pki().key("revoked")) + " -out " +
                arg(dir / "twice.sig")),
            0);
  const std::string data = kTransaction + read_bytes(dir / "twice.sig");
  CpapiSenderInfo sender{};
  CpapiCertificateInfo info{};
  info.tag = SIGPROV_CERT_INFO_TAG;
  // The issuer and subject come from the provider's own parsing of the revoked certificate, so
  // their text format matches what CheckData compares.
  ASSERT_EQ(SIGPROV(CPAPI_GetCertificateInfoEx)(pki().cert("revoked").c_str(), &info, nullptr, 0), 1);
  // strncpy copies at most size - 1 bytes. The zeroed last byte of each field stays as the
  // terminator.
  std::strncpy(sender.issuer, info.issuer, sizeof sender.issuer - 1);
  std::strncpy(sender.subject, info.subject, sizeof sender.subject - 1);
  SIGPROV(CPAPI_FreeCertificateInfo)(&info, nullptr, 0);
  const Checked checked = check(verifier, data, sender);
  EXPECT_EQ(checked.result, 0);
  // The count is 2: the stranger's entry does not match the sender and is not counted. The quoted
  // reason is the one from the last attempt.
  EXPECT_EQ(checked.error,
            "Was found 2 digital signatures. All of them not verified. Error message for last verification was: "
            "\"certificate revoked\"");
  free_context(verifier);
}

// Shows which inputs IsDataSigned accepts: text with a whole signature after its NUL, the same
// signature in PEM, or a signature passed in a layout 2 descriptor. Broken forms and a wrong tag
// are refused.
TEST_F(Signing, RecognisesOnlyWellFormedSignedData) {
  write_settings();
  initialize();
  CpapiContext* verifier = context(SIGPROV_CONTEXT_VERIFY);
  ASSERT_NE(verifier, nullptr);
  const std::string signature = openssl_sign("user", kTransaction);
  // Without a descriptor, the input must hold the text and its signature together.
  const auto is_signed = [&](const std::string& data, const CpapiSignedData* d = nullptr) {
    return SIGPROV(CPAPI_IsDataSigned)(verifier, data.data(), static_cast<uint32_t>(data.size()), d, 0, 0, 0, nullptr,
                                       0);
  };
  EXPECT_EQ(is_signed(kTransaction + signature), 1);
  // No terminator within the length: the text never ends, nothing is signed.
  const std::string unterminated = kTransaction.substr(0, kTransaction.size() - 1);
  EXPECT_EQ(is_signed(unterminated), 0);
  // A terminated text with nothing after it holds no signature.
  EXPECT_EQ(is_signed(kTransaction), 0);
  // Half the DER signature is not well-formed signed data.
  EXPECT_EQ(is_signed(kTransaction + signature.substr(0, signature.size() / 2)), 0);
  // The same signature in PEM is found although the input format is ASN.1.
  const auto dir = test::test_dir();
  test::write_file_bytes(dir / "sig.der", signature);
  // Converts the same signature to PEM text, which the provider must still find after the NUL.
  ASSERT_EQ(run(openssl() + " cms -cmsout -inform DER -outform PEM -in " + arg(dir / "sig.der") + " -out " +
                arg(dir / "sig.pem")),
            0);
  EXPECT_EQ(is_signed(kTransaction + read_bytes(dir / "sig.pem")), 1);
  // Layout 2 with the signature in the descriptor; a wrong tag is refused with a text.
  const CpapiSignedData layout2{CP_SIGNED_DATA_TAG, 2, nullptr, 0, signature.data(),
                                static_cast<uint32_t>(signature.size())};
  EXPECT_EQ(is_signed(kTransaction, &layout2), 1);
  CpapiSignedData wrong = layout2;
  // Only the tag changes. That is enough for the descriptor to be refused with the input format
  // text.
  wrong.tag = 1;
  char error[256] = "";
  EXPECT_EQ(SIGPROV(CPAPI_IsDataSigned)(verifier, kTransaction.data(), static_cast<uint32_t>(kTransaction.size()),
                                         &wrong, 0, 0, 0, error, sizeof error),
            0);
  EXPECT_STREQ(error, "Wrong format for input data");
  // A verification context does not sign.
  void* buffer = nullptr;
  uint32_t length = 0;
  // A verify context refuses to sign, with a text naming the context's use.
  EXPECT_EQ(SIGPROV(CPAPI_SignData)(verifier, "x", 1, &buffer, &length, 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Wrong input data - can not use context for digital signature generation");
  free_context(verifier);
}

TEST_F(Signing, EnvelopesRoundTripWithOpensslBothWays) {
  // Enveloping in both directions needs openssl's GOST engine, so the test is skipped when it is
  // absent.
  if (!gost_engine_installed()) GTEST_SKIP() << "the GOST engine (libengine-gost-openssl) is not installed";
  write_settings();
  initialize();
  // Two password answers are queued before either context is opened.
  answer_password();
  answer_password();
  CpapiContext* encryptor = context(SIGPROV_CONTEXT_ENCRYPT);
  ASSERT_NE(encryptor, nullptr);
  CpapiContext* decryptor = context(SIGPROV_CONTEXT_DECRYPT);
  ASSERT_NE(decryptor, nullptr);
  const auto dir = test::test_dir();
  const std::string plain = "secret order book";

  void* out = nullptr;
  uint32_t length = 0;
  char error[512] = "";
  // The module envelopes the text for the user. openssl opens it with the user's key, loading the
  // GOST engine to do so.
  ASSERT_EQ(SIGPROV(CPAPI_EnCryptData)(encryptor, plain.data(), static_cast<uint32_t>(plain.size()), &out, &length, 0,
                                        0, 0, 0, error, sizeof error),
            CP_CRYPT_DONE)
      << error;
  test::write_file_bytes(dir / "enc.der", std::string(static_cast<char*>(out), length));
  SIGPROV(CPAPI_FreeMemory)(out);
  EXPECT_EQ(run(openssl() + " cms -decrypt -engine gost -binary -inform DER -in " + arg(dir / "enc.der") + " -inkey " +
                arg(pki().key("user")) + " -recip " + arg(pki().cert("user")) + " -out " + arg(dir / "dec.bin")),
            0);
  EXPECT_EQ(read_bytes(dir / "dec.bin"), plain);

  test::write_file_bytes(dir / "plain.bin", plain);
  // openssl envelopes with AES-256 for the user's certificate, and the decrypt context must open
  // it.
  ASSERT_EQ(run(openssl() + " cms -encrypt -binary -aes256 -outform DER -in " + arg(dir / "plain.bin") + " -out " +
                arg(dir / "from-openssl.der") + " " + arg(pki().cert("user"))),
            0);
  const std::string enveloped = read_bytes(dir / "from-openssl.der");
  out = nullptr;
  length = 0;
  ASSERT_EQ(SIGPROV(CPAPI_DeCryptData)(decryptor, enveloped.data(), static_cast<uint32_t>(enveloped.size()), &out,
                                        &length, 0, 0, 0, 0, error, sizeof error),
            CP_CRYPT_DONE)
      << error;
  EXPECT_EQ(std::string(static_cast<char*>(out), length), plain);
  SIGPROV(CPAPI_FreeMemory)(out);
  // Whatever the caller's out pointer and length held, each direction hands
  // back a new block and leaves the caller's memory alone.
  for (const uint32_t held : {1u, 4096u}) {
    char own[4096];
    std::memset(own, 'k', sizeof own);
    out = own;
    length = held;
    ASSERT_EQ(SIGPROV(CPAPI_EnCryptData)(encryptor, plain.data(), static_cast<uint32_t>(plain.size()), &out, &length,
                                          0, 0, 0, 0, error, sizeof error),
              CP_CRYPT_DONE)
        << error;
    ASSERT_NE(out, static_cast<void*>(own));
    const std::string sealed(static_cast<char*>(out), length);
    SIGPROV(CPAPI_FreeMemory)(out);
    out = own;
    length = held;
    ASSERT_EQ(SIGPROV(CPAPI_DeCryptData)(decryptor, enveloped.data(), static_cast<uint32_t>(enveloped.size()), &out,
                                          &length, 0, 0, 0, 0, error, sizeof error),
              CP_CRYPT_DONE)
        << error;
    ASSERT_NE(out, static_cast<void*>(own));
    EXPECT_EQ(std::string(static_cast<char*>(out), length), plain);
    SIGPROV(CPAPI_FreeMemory)(out);
    EXPECT_EQ(std::string(own, sizeof own), std::string(sizeof own, 'k')) << held;
    // The envelope must be larger than the plain text it holds.
    EXPECT_GT(sealed.size(), plain.size());
  }
  // Each context keeps to its direction.
  EXPECT_EQ(SIGPROV(CPAPI_EnCryptData)(decryptor, "x", 1, &out, &length, 0, 0, 0, 0, error, sizeof error),
            CP_CRYPT_ERROR);
  EXPECT_STREQ(error, "Wrong input data - can not use context for digital signature generation");
  free_context(encryptor);
  free_context(decryptor);
}

// Enveloped data made elsewhere (by the module in another process, by the
// openssl program) opened by a process that has enciphered nothing itself.
TEST_F(Signing, AFreshProcessOpensEnvelopesMadeElsewhere) {
  if (!gost_engine_installed()) GTEST_SKIP() << "the GOST engine (libengine-gost-openssl) is not installed";
  write_settings();
  const auto dir = test::test_dir();
  // The helper tool is taken from the program folder and quoted as one shell word.
  const std::string tool = arg(platform::program_folder() / "sigprov_envelope_tool");
  const std::string plain = "secret order book";
  test::write_file_bytes(dir / "plain.bin", plain);
  const std::string recipient = arg(pki().cert("user"));
  struct Case {
    const char* name;
    std::string make;   // writes the envelope to <name>.der
    const char* error;  // expected text of the failed opening, or null
  };
  // The module case uses the tool's encrypt. The gost89 case uses openssl with the GOST engine.
  // The des case must fail with the unknown-cipher text.
  const Case cases[] = {
      {"module", tool + " encrypt " + arg(ini) + " " + arg(dir / "plain.bin") + " " + arg(dir / "module.der"), nullptr},
      {"gost89",
       openssl() + " cms -encrypt -engine gost -gost89 -binary -outform DER -in " + arg(dir / "plain.bin") + " -out " +
           arg(dir / "gost89.der") + " " + recipient,
       nullptr},
      // Single DES lives in OpenSSL's legacy provider, which the module does not load.
      {"des",
       openssl() + " cms -encrypt -provider legacy -provider default -des -binary -outform DER -in " +
           arg(dir / "plain.bin") + " -out " + arg(dir / "des.der") + " " + recipient,
       "The enveloped data is enciphered with an unknown cipher algorithm"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(run(k.make), 0) << k.make;
    // Each case writes its own envelope, output and stderr files, named after the case.
    const std::string in = dir / (std::string(k.name) + ".der"), out = dir / (std::string(k.name) + ".out");
    const auto err = dir / (std::string(k.name) + ".err");
    // stderr is redirected to the .err file. A non-zero status marks a failed decrypt.
    const int status =
        std::system((tool + " decrypt " + arg(ini) + " " + arg(in) + " " + arg(out) + " 2>" + arg(err)).c_str());
    const std::string error = read_bytes(err);
    if (k.error == nullptr) {
      ASSERT_EQ(status, 0) << error;
      EXPECT_EQ(read_bytes(out), plain);
    } else {
      EXPECT_NE(status, 0);
      EXPECT_NE(error.find(k.error), std::string::npos) << error;
      // The unknown-cipher refusal must not be reported as a private key problem.
      EXPECT_EQ(error.find("private key"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace kelda::sigprov::testing
