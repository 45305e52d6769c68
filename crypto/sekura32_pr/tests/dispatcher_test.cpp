// The plug-in as the dispatcher binds it: a private copy of Cipherhub finds
// it beside itself as the built-in cipher provider.
#include <gtest/gtest.h>

#include "hub.h"

namespace kelda::sekura32_pr::testing {
namespace {

using cipherhub::testing::Hub;

// A cipher provider: the cipher set bound, the signing set left empty, and
// no random entry point, which does not keep it from binding.
TEST(Sekura32PrThroughDispatcher, BindsAsTheBuiltInCipherProviderWithoutARandomEntryPoint) {
  Hub hub({"Sekura32_Pr"});
  char error[256] = "";
  ASSERT_EQ(HUB(hub, CPDAPI_InitializeLib)(9, 1, 1, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, error, sizeof error), 1)
      << error;
  cp_provider_record* provider = HUB(hub, CPDAPI_GetCryptoProviderHandle)(1, 0, 0, 0, 0, 0, error, sizeof error);
  ASSERT_NE(provider, nullptr) << error;
  EXPECT_STREQ(provider->provider_name, "Sekura32");
  EXPECT_STREQ(provider->section_name, "Sekura32");
  EXPECT_EQ(provider->usage_mode, 2);
  EXPECT_EQ(provider->version, 1);
  EXPECT_EQ(provider->entry.random, nullptr);
  EXPECT_EQ(provider->entry.sign_data, nullptr);
  EXPECT_EQ(provider->entry.is_data_signed, nullptr);
  EXPECT_EQ(provider->entry.check_data, nullptr);
  EXPECT_NE(provider->entry.encrypt_data, nullptr);
  EXPECT_NE(provider->entry.decrypt_data, nullptr);
  EXPECT_NE(provider->entry.hand_shake, nullptr);
  EXPECT_NE(provider->entry.set_key_handler, nullptr);
  uint32_t word = 0;
  EXPECT_EQ(HUB(hub, CPDAPI_Random)(provider, &word, sizeof word, error, sizeof error), 0)
      << "answered by the dispatcher";
  EXPECT_EQ(HUB(hub, CPDAPI_InitCryptoProviderByName)("sekura32", 9, 1, 1, 0, 2, 0, 0, nullptr, 0, 0, 0, 0, error,
                                                      sizeof error),
            provider)
      << error;
  HUB(hub, CPDAPI_UninitializeLib)(0, 0, 0, 0);
}

}  // namespace
}  // namespace kelda::sekura32_pr::testing
