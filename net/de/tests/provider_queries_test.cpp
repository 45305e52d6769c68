// The transport's provider queries on the dispatcher started from the
// library's settings file: which provider a file or the defaults name, what
// the dispatcher knows of a provider, and the refusals of each query (which
// leave the caller's error text alone, and which write one).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "testsupport/test_dir.h"
#include "zn_dtcp/zn_dtcp.h"

namespace {

class ProviderQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    kelda::test::write_file_bytes(own,
                                  "[CryptoProviders]\r\nNull=1\r\nSigner=1\r\n"
                                  "[Null]\r\nModule=NullCipher.DLL\r\nIniFile=\r\n"
                                  "[Signer]\r\nModule=FakeSigner.DLL\r\nIniFile=signer.ini\r\n");
    char error[1024] = "";
    ASSERT_EQ(zn_tcp_init(own.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, error, sizeof error), 1) << error;
  }
  void TearDown() override { zn_tcp_fin(); }

  std::string path(const char* name) const { return (kelda::test::test_dir() / name).string(); }

  const std::string own = path("KeldaMobile.txt");
};

// A query that finds no provider answers 0 with an empty name and is no
// failure: the error text stays as it was.
TEST_F(ProviderQueries, NoProviderFoundIsAnEmptyNameAndNoErrorText) {
  const std::string chooses = path("chooses.ini");
  kelda::test::write_file_bytes(chooses,
                                "[CryptoProvidersSettings]\r\nCipherCryptoProvider=Null\r\n"
                                "SignCryptoProvider=Signer\r\n");
  const std::string unknown = path("unknown.ini");
  kelda::test::write_file_bytes(unknown,
                                "[CryptoProvidersSettings]\r\nCipherCryptoProvider=Nobody\r\n"
                                "SignCryptoProvider=\r\n");
  const std::string other = path("other.ini");
  kelda::test::write_file_bytes(other, "[Other]\r\nCipherCryptoProvider=Null\r\n");
  using Query = std::function<int32_t(char*, uint32_t, char*, uint32_t)>;
  auto cipher_of = [](const std::string& file) -> Query {
    return [file](char* n, uint32_t s, char* e, uint32_t es) {
      return zn_tcp_get_cipher_crypto_provider(n, s, file.c_str(), e, es);
    };
  };
  auto sign_of = [](const std::string& file) -> Query {
    return [file](char* n, uint32_t s, char* e, uint32_t es) {
      return zn_tcp_get_sign_crypto_provider(n, s, file.c_str(), e, es);
    };
  };
  struct Case {
    const char* what;
    Query query;
    const char* found;  // "" for none
  };
  const Case cases[] = {
      {"the file's cipher provider", cipher_of(chooses), "NullCipher"},
      {"the file's sign provider", sign_of(chooses), "FakeSigner"},
      {"a section no provider has", cipher_of(unknown), ""},
      {"an empty setting", sign_of(unknown), ""},
      {"no settings section", cipher_of(other), ""},
      {"a missing file", cipher_of(path("missing.ini")), ""},
      {"no file named",
       [](char* n, uint32_t s, char* e, uint32_t es) { return zn_tcp_get_cipher_crypto_provider(n, s, nullptr, e, es); },
       ""},
      {"no default cipher provider", &zn_tcp_get_default_cipher_crypto_provider, ""},
      {"no default sign provider", &zn_tcp_get_default_sign_crypto_provider, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char name[64] = "stale";
    char error[64] = "untouched";
    EXPECT_EQ(c.query(name, sizeof name, error, sizeof error), c.found[0] != '\0' ? 1 : 0);
    EXPECT_STREQ(name, c.found);
    EXPECT_STREQ(error, "untouched");
    // No room for a name: 0, and nothing written.
    char none[4] = "abc";
    EXPECT_EQ(c.query(nullptr, 64, error, sizeof error), 0);
    EXPECT_EQ(c.query(none, 0, error, sizeof error), 0);
    EXPECT_STREQ(none, "abc");
    EXPECT_STREQ(error, "untouched");
  }
}

// Writing a choice refuses a null argument with a text; the section name is
// written as given, known to the dispatcher or not.
TEST_F(ProviderQueries, WritingAChoiceRefusesNullArgumentsWithAText) {
  const std::string file = path("written.ini");
  for (auto* set : {&zn_tcp_set_cipher_crypto_provider, &zn_tcp_set_sign_crypto_provider}) {
    char error[256] = "";
    EXPECT_EQ(set(nullptr, file.c_str(), error, sizeof error), 0);
    EXPECT_STRNE(error, "");
    error[0] = '\0';
    EXPECT_EQ(set("Null", nullptr, error, sizeof error), 0);
    EXPECT_STRNE(error, "");
    EXPECT_EQ(set("Nobody", file.c_str(), error, sizeof error), 1);
  }
  char name[64] = "stale";
  EXPECT_EQ(zn_tcp_get_cipher_crypto_provider(name, sizeof name, file.c_str(), nullptr, 0), 0)
      << "a section no provider has names none";
  ASSERT_EQ(zn_tcp_set_cipher_crypto_provider("null", file.c_str(), nullptr, 0), 1);
  EXPECT_EQ(zn_tcp_get_cipher_crypto_provider(name, sizeof name, file.c_str(), nullptr, 0), 1);
  EXPECT_STREQ(name, "NullCipher");
}

TEST_F(ProviderQueries, ProviderInformationAndSupport) {
  // Registered: names compared ignoring case; *initialized only when given.
  int32_t initialized = 7;
  EXPECT_EQ(zn_tcp_is_crypto_provider_supported("nullcipher", &initialized, 0), 1);
  EXPECT_EQ(initialized, 0) << "registered, not initialised";
  EXPECT_EQ(zn_tcp_is_crypto_provider_supported("FAKESIGNER", nullptr, 0), 1);
  initialized = 7;
  EXPECT_EQ(zn_tcp_is_crypto_provider_supported("Nobody", &initialized, 0), 0);
  EXPECT_EQ(initialized, 0);
  EXPECT_EQ(zn_tcp_is_crypto_provider_supported(nullptr, nullptr, 0), 0);

  // Information: buffers cut and terminated, a null buffer skipped, and
  // *configurable written only for a provider with a settings dialog.
  struct Case {
    const char* name;
    int32_t configurable;  // after starting from 5
    const char* module_ends;
  };
  for (const Case& c : {Case{"NullCipher", 5, "NullCipher.DLL"}, Case{"FakeSigner", 1, "FakeSigner.DLL"}}) {
    SCOPED_TRACE(c.name);
    char module[512] = "";
    char error[64] = "";
    int32_t init_word = 9;
    int32_t configurable = 5;
    ASSERT_EQ(zn_tcp_get_crypto_provider_info(c.name, nullptr, 0, module, sizeof module, &init_word,
                                              &configurable, 0, 0, 0, 0, error, sizeof error),
              1)
        << error;
    const std::string got = module;
    ASSERT_GE(got.size(), std::strlen(c.module_ends));
    EXPECT_EQ(got.substr(got.size() - std::strlen(c.module_ends)), c.module_ends);
    EXPECT_EQ(init_word, 0);
    EXPECT_EQ(configurable, c.configurable);
    char cut[5] = "xxxx";
    ASSERT_EQ(zn_tcp_get_crypto_provider_info(c.name, nullptr, 0, cut, sizeof cut, nullptr, nullptr,
                                              0, 0, 0, 0, error, sizeof error),
              1);
    EXPECT_EQ(std::strlen(cut), 4u) << "cut to the buffer and terminated";
  }
  for (const char* bad : {static_cast<const char*>(nullptr), "Nobody"}) {
    char error[256] = "";
    int32_t init_word = 9;
    EXPECT_EQ(zn_tcp_get_crypto_provider_info(bad, nullptr, 0, nullptr, 0, &init_word, nullptr, 0,
                                              0, 0, 0, error, sizeof error),
              0);
    EXPECT_STRNE(error, "");
    if (bad != nullptr) {
      EXPECT_EQ(init_word, 0);
      EXPECT_NE(std::string(error).find("Nobody"), std::string::npos) << error;
    }
  }
}

}  // namespace
