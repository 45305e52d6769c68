// A connect of the client library that fails because a setting is missing
// says which key of which section of which file is missing, after the
// provider's own words: with no cipher provider chosen the built-in channel
// provider is taken and finds no keys; with signing on and no signing
// provider chosen the built-in one is taken, which does not sign.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "keldaapi/keldaapi.h"
#include "sekura32/sekura32.h"
#include "server_double/sekura_channel.h"
#include "server_double/server_double.h"
#include "testsupport/test_dir.h"

namespace sd = kelda::server_double;
namespace fs = std::filesystem;

namespace {

void write_lines(const fs::path& file, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  kelda::test::write_file_bytes(file, text);
}

struct Case {
  const char* what;
  std::vector<std::string> choice;  // the [CryptoProvidersSettings] lines
  bool sign;
  std::string provider_words;  // the text the failure starts with
  std::string missing;         // the key it names
};

TEST(SettingsFailures, AConnectThatFailsForAMissingProviderNamesTheKeyAndTheFile) {
  const fs::path dir = kelda::test::test_dir();
  // Key rings that do not exist, in this test's folder.
  sd::set_library_setting(SK_SETTING_SECRET_RING, (dir / "secring.txk").string());
  sd::set_library_setting(SK_SETTING_PUBLIC_RING, (dir / "pubring.txk").string());
  sd::ServerDouble server;
  const fs::path settings = dir / "KeldaMobile.txt";
  const fs::path work = dir / "work";
  fs::create_directories(work);
  const Case cases[] = {
      {"no cipher provider", {}, false, "User or server key not found", "CipherCryptoProvider"},
      {"signing on, no signing provider",
       {"[CryptoProvidersSettings]", "CipherCryptoProvider=NullCipher"},
       true,
       "Crypto context usage mode '1' not supported",
       "SignCryptoProvider"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = {"[connect]", "trade-server-ip-address=127.0.0.1",
                                      "port=" + std::to_string(server.port()), "auth-name=",
                                      "[CryptoProviders]", "NullCipher=1", "[NullCipher]",
                                      "Module=NullCipher.DLL", "IniFile="};
    lines.insert(lines.end(), c.choice.begin(), c.choice.end());
    write_lines(settings, lines);
    ASSERT_EQ(KelapiInitializeEx3(0, work.c_str(), settings.c_str(), 0), KELAPI_OK);
    if (c.sign) {
      ASSERT_EQ(KelapiSetTransSignMode(1, settings.c_str()), KELAPI_OK);
    }
    char error[256] = "";
    EXPECT_EQ(KelapiConnect("trader", "secret", error), KELAPI_E_CONNECT_FAILED);
    const std::string text = error;
    EXPECT_EQ(text, c.provider_words + " (no " + c.missing + " in [CryptoProvidersSettings] of \"" +
                        settings.string() + "\", the built-in Sekura32 taken)");
    EXPECT_EQ(KelapiUninitialize(), KELAPI_OK);
  }
}

}  // namespace
