// The dispatcher's calls out of order, through a private copy of the
// dispatcher (tests/hub.h): before its initialisation, after its
// uninitialisation, and each of the two twice.
#include <gtest/gtest.h>

#include <string>

#include "hub.h"

namespace kelda::cipherhub::testing {
namespace {

// Before the dispatcher is initialised no provider is known, and once it is
// uninitialised none is known again; a second uninitialisation leaves the
// providers alone, and a new initialisation loads them afresh.
TEST(CipherhubLifecycle, NoProviderIsKnownOutsideAnInitialisationAndEachEndsOnce) {
  Hub hub({"NullCipher"});
  const std::string settings = (test::test_dir() / "settings.ini").string();
  write_lines(settings, {"[CryptoProviders]", "Cipher=1", "[Cipher]", "Module=NullCipher.DLL"});
  char error[256] = "";
  int32_t initialized = 7;

  const auto outside = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(HUB(hub, CPDAPI_IsCryptoProviderSupported)("NullCipher", &initialized), 0);
    EXPECT_EQ(initialized, 0);
    EXPECT_EQ(HUB(hub, CPDAPI_GetProviderId)("NullCipher", 0, 0, 0, 0, error, sizeof error), -1);
    EXPECT_STREQ(error, "Crypto provider \"NullCipher\" not initialized");
    EXPECT_EQ(HUB(hub, CPDAPI_InitCryptoProviderByName)("NullCipher", 9, 1, 1, 0, 2, 0, 0, nullptr, 0, 0, 0, 0,
                                                        error, sizeof error),
              nullptr);
    EXPECT_EQ(std::string(error).rfind("Can't initialize crypto provider \"NullCipher\" because it not installed", 0),
              0u)
        << error;
    EXPECT_EQ(HUB(hub, CPDAPI_GetCryptoProviderHandle)(100, 0, 0, 0, 0, 0, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "Provider with identifier 100 not supported.");
  };
  outside("before the initialisation");
  EXPECT_EQ(HUB(hub, CPDAPI_UninitializeLib)(0, 0, 0, 0), 1) << "nothing to end";

  ASSERT_EQ(HUB(hub, CPDAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, settings.c_str(), 0, 0, 0, 0, error, sizeof error),
            1)
      << error;
  ASSERT_NE(HUB(hub, CPDAPI_InitCryptoProviderByName)("NullCipher", 9, 1, 1, 0, 2, 0, 0, nullptr, 0, 0, 0, 0, error,
                                                      sizeof error),
            nullptr)
      << error;
  // Kept loaded here so that its call counts outlive the dispatcher's unload.
  const platform::Module keep = platform::Module::load((test::test_dir() / "NullCipher.so").string(), nullptr);
  EXPECT_EQ(HUB(hub, CPDAPI_UninitializeLib)(0, 0, 0, 0), 1);
  EXPECT_EQ(HUB(hub, CPDAPI_UninitializeLib)(0, 0, 0, 0), 1);
  EXPECT_EQ(Hub::call_count("NullCipher", "CPAPI_UninitializeLib"), 1) << "the provider is ended once";
  outside("after the uninitialisation");

  ASSERT_EQ(HUB(hub, CPDAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, settings.c_str(), 0, 0, 0, 0, error, sizeof error),
            1)
      << error;
  EXPECT_EQ(HUB(hub, CPDAPI_IsCryptoProviderSupported)("NullCipher", &initialized), 1);
  EXPECT_EQ(initialized, 0) << "a provider loaded afresh is not initialised yet";
  EXPECT_NE(HUB(hub, CPDAPI_InitCryptoProviderByName)("NullCipher", 9, 1, 1, 0, 2, 0, 0, nullptr, 0, 0, 0, 0, error,
                                                      sizeof error),
            nullptr)
      << error;
  EXPECT_EQ(Hub::call_count("NullCipher", "CPAPI_InitializeLib"), 2);
  HUB(hub, CPDAPI_UninitializeLib)(0, 0, 0, 0);
}

}  // namespace
}  // namespace kelda::cipherhub::testing
