// Signing and checking 1,000 transaction texts through the PKCS#7 toolkit
// layer of the signing provider, beside the same work straight through
// OpenSSL's CMS API in the same run, so that the layer's own cost shows.
// Both sign with RSA-2048 and SHA-1 into detached DER signatures. The two
// take turns round by round (paired.h); "vs_openssl_cms" is the median ratio
// of the layer's time to OpenSSL's.
#include <benchmark/benchmark.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "paired.h"
#include "pkcs7tk/pkcs7tk.h"

namespace {

namespace tk = kelda::pkcs7tk;
// Texts signed per round; also the per-round item count, so items processed come to iterations ×
// paired.runs × 1000.
constexpr int kTexts = 1000;

// Shared by both benchmarks through fixture(): an RSA-2048 key, a self-signed certificate, the
// texts and the toolkit's sign context, built in that order because the toolkit is set up from the
// PEM files written from the key and certificate.
struct Fixture {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::vector<std::string> texts;
  tk::SignCTX* context = nullptr;
  std::filesystem::path dir;

  Fixture() {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The certificate is valid from an hour before creation to a day after, and is itself signed
    // with SHA-256 even though the texts are signed with SHA-1.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0);
    // Issuer equals subject, which makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    for (int i = 0; i < kTexts; ++i) {
      // The explicit '\0' becomes part of each string, so size() counts it and it is signed too;
      // the price cycles through 250.5 to 299.5, e.g. i = 53 gives 253.5.
      texts.push_back("TRANS_ID=" + std::to_string(i) + "|ACTION=NEW_ORDER|CLASSCODE=TQBR|SECCODE=SBER|OPERATION=B|"
                      "PRICE=" + std::to_string(250 + i % 50) + ".5|QUANTITY=10|ACCOUNT=L01-00000F00" + '\0');
    }
    // The toolkit opens its keys and certificates from files.
    char pattern[] = "/tmp/sigprov-bench-XXXXXX";
    dir = mkdtemp(pattern);
    FILE* f = std::fopen((dir / "key.pem").c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    f = std::fopen((dir / "cert.pem").c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    // The toolkit calls run in this order: init, digest, verify flags, private key, then a sign
    // context that gets the certificate as its signer.
    tk::PKCS7Init(nullptr, 0);
    tk::SetDigestAlgorithm("SHA1");
    tk::SetVerifyFlags(0);
    tk::AddPSEPrivateKeyEx(nullptr, nullptr, (dir / "key.pem").c_str(), nullptr);
    context = tk::GetSignCTX();
    tk::AddSigner(context, (dir / "cert.pem").c_str());
  }
  ~Fixture() {
    // The sign context is freed before PKCS7Final tears the toolkit down.
    tk::FreeSignCTX(context);
    tk::PKCS7Final();
    X509_free(cert);
    EVP_PKEY_free(key);
    std::filesystem::remove_all(dir);
  }
};

Fixture& fixture() {
  // Built on first call and kept until program exit, so key generation and toolkit set-up happen
  // once, before the first paired round.
  static Fixture f;
  return f;
}

std::string raw_sign(const Fixture& f, const std::string& text) {
  const unsigned flags = CMS_BINARY | CMS_DETACHED;
  BIO* in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  // CMS_PARTIAL lets the signer be added before CMS_final; CMS_BINARY keeps the bytes untranslated
  // and CMS_DETACHED leaves the text out of the DER.
  CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags | CMS_PARTIAL);
  CMS_add1_signer(cms, f.cert, f.key, EVP_sha1(), flags);
  CMS_final(cms, in, nullptr, flags);
  unsigned char* der = nullptr;
  // With der null, i2d allocates the buffer, which is copied out and then released with
  // OPENSSL_free.
  const int n = i2d_CMS_ContentInfo(cms, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  return out;
}

std::string layer_sign(const Fixture& f, const std::string& text) {
  uint8_t* signature = nullptr;
  std::size_t length = 0;
  // The toolkit allocates the signature; it is copied into a string and returned with FreeBuffer.
  tk::SignBufferEx(f.context, text.data(), text.size(), &signature, &length, 1);
  std::string out(reinterpret_cast<char*>(signature), length);
  tk::FreeBuffer(signature);
  return out;
}

// Signing every text through the toolkit against OpenSSL's CMS, taking
// turns round by round (paired.h): "vs_openssl_cms".
void BM_SignThroughToolkit(benchmark::State& state) {
  Fixture& f = fixture();
  const auto paired = kelda::bench::paired(
      state, "vs_openssl_cms", [&] { for (const std::string& text : f.texts) benchmark::DoNotOptimize(layer_sign(f, text)); },
      [&] { for (const std::string& text : f.texts) benchmark::DoNotOptimize(raw_sign(f, text)); });
  state.SetItemsProcessed(state.iterations() * paired.runs * kTexts);
}

std::vector<std::string>& signatures() {
  static std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (const std::string& text : fixture().texts) out.push_back(raw_sign(fixture(), text));
    return out;
  }();
  return all;
}

// Checking every signature through the toolkit against OpenSSL's CMS,
// taking turns round by round: "vs_openssl_cms".
void BM_CheckThroughToolkit(benchmark::State& state) {
  Fixture& f = fixture();
  const auto& sigs = signatures();
  const auto paired = kelda::bench::paired(
      state, "vs_openssl_cms",
      [&] {
        for (int i = 0; i < kTexts; ++i) {
          int type = 0;
          tk::PKCS7CTX* message = nullptr;
          tk::GetPKCS7TypeBufferEx(sigs[i].data(), sigs[i].size(), &type, &message);
          tk::CheckBufferSignEx(f.context, message, f.texts[i].data(), f.texts[i].size(), nullptr, nullptr, 0);
          int status = 1;
          char* text = nullptr;
          // Status starts at 1 so a call that leaves it untouched counts as a failure; only 0
          // passes.
          tk::GetSignatureStatus(message, 0, &status, &text);
          tk::FreeText(text);
          // SkipWithError does not leave the loop, so the message is still freed and the remaining
          // texts still run.
          if (status != 0) state.SkipWithError("a signature did not verify");
          tk::FreePKCS7CTX(message);
        }
      },
      [&] {
        for (int i = 0; i < kTexts; ++i) {
          const auto* p = reinterpret_cast<const unsigned char*>(sigs[i].data());
          // d2i advances p past the parsed bytes, which is why a copy of the pointer is used.
          CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(sigs[i].size()));
          BIO* content = BIO_new_mem_buf(f.texts[i].data(), static_cast<int>(f.texts[i].size()));
          // The self-signed certificate is not chain-checked, and the detached text is supplied
          // through the content BIO.
          if (CMS_verify(cms, nullptr, nullptr, content, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
            state.SkipWithError("a signature did not verify");
          }
          BIO_free(content);
          CMS_ContentInfo_free(cms);
        }
      });
  state.SetItemsProcessed(state.iterations() * paired.runs * kTexts);
}

// Manual time: each benchmark's reported time comes from paired rather than from the loop clock.
BENCHMARK(BM_SignThroughToolkit)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_CheckThroughToolkit)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
