// Transactions signed from the client library: with signing on, the library
// opens a signing context of the signing provider (a key carrier folder, its
// password in the provider's settings) at connect, and every order it sends
// reaches the server as the text, its terminator and a detached signature
// that the openssl program verifies against the test CA.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "keldaapi/keldaapi.h"
#include "pki.h"
#include "server_double/demo_market.h"
#include "server_double/demo_trading.h"
#include "server_double/server_double.h"
#include "testsupport/client_events.h"
#include "testsupport/test_dir.h"

namespace sd = kelda::server_double;
namespace fs = std::filesystem;
using kelda::sigprov::testing::openssl;
using kelda::sigprov::testing::pki;
using kelda::sigprov::testing::run;

namespace {

// Puts a path in single quotes so that a path with spaces stays one argument in the openssl
// command text.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// Every line ends in CR LF, the last one too.
void write_lines(const fs::path& file, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  kelda::test::write_file_bytes(file, text);
}

// openssl's verdict on a signature of the content, against the test CA.
bool openssl_verifies(const sd::Bytes& content, const sd::Bytes& signature) {
  // Both files are rewritten on each call under the same names, so the later check with altered
  // content replaces the earlier files.
  const fs::path dir = kelda::test::test_dir();
  kelda::test::write_file_bytes(dir / "content.bin", std::string(content.begin(), content.end()));
  kelda::test::write_file_bytes(dir / "signature.der", std::string(signature.begin(), signature.end()));
  // Success means run returned 0. With -binary openssl takes the content bytes as they are,
  // -purpose any accepts the signer's certificate whatever its key usage, and the content it
  // outputs is thrown away.
  return run(openssl() + " cms -verify -binary -inform DER -in " + q(dir / "signature.der") + " -content " +
             q(dir / "content.bin") + " -CAfile " + q(pki().ca_cert) + " -purpose any -out /dev/null") == 0;
}

TEST(SignedSession, OrdersReachTheServerWithASignatureOpensslVerifies) {
  const fs::path dir = kelda::test::test_dir();
  // The key carrier is made in this test's folder, and the provider's settings below point at it.
  const fs::path carrier = pki().make_carrier(dir, "user");
  const fs::path provider_ini = dir / "signalcom.ini";
  // The provider finds the CA and CRL folders and the carrier here, and its password is written in
  // these settings rather than asked for.
  write_lines(provider_ini, {"[signal_com_message_pro_common_settings]", "CAs_path=" + pki().ca_dir.string(),
                             "CRLs_path=" + pki().crl_dir.string(), "[signal_com_message_pro_sign_settings]",
                             "pse_path=" + carrier.string(), "pse_get_password_mode=1",
                             std::string("pse_password=") + kelda::sigprov::testing::kCarrierPassword});
  sd::ServerDouble server;
  const fs::path settings = dir / "KeldaMobile.txt";
  // NullCipher stays the cipher provider while SignalComMessagePro signs, so the signature is the
  // only cryptography the server sees.
  write_lines(settings, {"[connect]", "trade-server-ip-address=127.0.0.1", "port=" + std::to_string(server.port()),
                         "[CryptoProviders]", "NullCipher=1", "SignalComMessagePro=1", "[NullCipher]",
                         "Module=NullCipher.DLL", "IniFile=", "[SignalComMessagePro]", "Module=Sigprov.DLL",
                         "IniFile=" + provider_ini.string(), "[CryptoProvidersSettings]",
                         "CipherCryptoProvider=NullCipher", "SignCryptoProvider=SignalComMessagePro"});
  // The callback is set before the library starts, so no event is raised before it can be
  // recorded.
  ASSERT_EQ(KelapiSetEventCallback(&kelda::test::ClientEvents::record), KELAPI_OK);
  ASSERT_EQ(KelapiInitializeEx3(0, dir.c_str(), settings.c_str(), 0), KELAPI_OK);
  ASSERT_EQ(KelapiSetTransSignMode(1, provider_ini.c_str()), KELAPI_OK);

  sd::DemoMarket demo(7);
  sd::DemoTrading desk(demo);
  // The connect waits for the server's side of the negotiation, so it runs on another thread while
  // this thread accepts and answers the handshake.
  auto connected = std::async(std::launch::async, [] {
    char error[256] = "";
    const KelapiResult r = KelapiConnect("trader", "secret", error);
    return std::make_pair(r, std::string(error));
  });
  std::unique_ptr<sd::Session> s = server.accept();
  // When nothing was accepted, the connect's own result and error text explain the failure.
  if (!s) {
    const auto [code, error] = connected.get();
    FAIL() << "no connection: " << code << " " << error;
  }
  sd::HandshakeScript script;
  script.permissions = 0xC000;
  ASSERT_TRUE(s->handshake(script));
  // The connect returns only after the handshake, so its result is read here and not earlier.
  const auto [code, error] = connected.get();
  ASSERT_EQ(code, KELAPI_OK) << error;
  demo.attach(*s);
  desk.attach(*s);
  s->serve();
  demo.open(*s);
  desk.describe(*s);
  ASSERT_TRUE(kelda::test::ClientEvents::wait(KELAPI_EVENT_START, 1));
  ASSERT_EQ(KelapiBookTransactions(), KELAPI_OK);
  ASSERT_TRUE(kelda::test::ClientEvents::wait(KELAPI_EVENT_NEWTRANSACTION, 8));

  ASSERT_EQ(KelapiDoTransactionNewOrder(1, "TQBR", "GAZP", "ACC1", "160.05", "3", "C1", 271), KELAPI_OK);
  ASSERT_TRUE(kelda::test::ClientEvents::wait(KELAPI_EVENT_TRANSREPLY, 1));
  const std::vector<sd::DemoTransaction> sent = desk.transactions();
  ASSERT_EQ(sent.size(), 1u);
  const sd::DemoTransaction& t = sent[0];
  EXPECT_EQ(t.values.at("SECCODE"), "GAZP") << "the text before the signature is the order";
  ASSERT_FALSE(t.signature.empty()) << "no signature after the text";
  // The signed part is the order text followed by exactly one zero byte, its terminator.
  EXPECT_EQ(std::string(t.signed_part.begin(), t.signed_part.end()), t.text + '\0');
  EXPECT_TRUE(openssl_verifies(t.signed_part, t.signature));
  // A changed text does not verify under that signature.
  sd::Bytes altered = t.signed_part;
  // Flipping the lowest bit of the first byte changes the content by one bit, and that must be
  // enough to make openssl reject the same signature.
  altered[0] ^= 1;
  EXPECT_FALSE(openssl_verifies(altered, t.signature));
  // The desk took the signed order as an order, beyond recording its transaction.
  ASSERT_EQ(desk.orders().size(), 1u) << "the server took the signed order";

  EXPECT_EQ(KelapiUninitialize(), KELAPI_OK);
  // The callback is cleared after the library is shut down, so no later test's events are recorded
  // into this one's shared record.
  KelapiSetEventCallback(nullptr);
}

}  // namespace
