// Loading the configured providers at initialisation, through a private
// copy of the dispatcher (tests/hub.h): what is said of each one left out.
#include <gtest/gtest.h>

#include <string>

#include "hub.h"

namespace kelda::cipherhub::testing {
namespace {

// A provider left out at initialisation is not lost silently: the reason,
// which the caller's buffer keeps only for the last one, is logged for each.
TEST(CipherhubInitialize, LogsWhyEachProviderLeftOutWasNotLoaded) {
  Hub hub({"NullCipher", "BadVersion", "NoId"});
  const std::string settings = (test::test_dir() / "settings.ini").string();
  write_lines(settings, {"[CryptoProviders]", "Old=1", "Absent=1", "Partial=1", "Null=1", "[Old]",
                         "Module=BadVersion.DLL", "[Absent]", "Module=Missing.DLL", "[Partial]", "Module=NoId.DLL",
                         "[Null]", "Module=NullCipher.DLL"});
  char error[512] = "";
  ::testing::internal::CaptureStderr();
  const int32_t initialised = HUB(hub, CPDAPI_InitializeLib)(9, 1, 1, 0, 2, 0, 0, settings.c_str(), 0, 0,
                                                             0, 0, error, sizeof error);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(initialised, 1) << error;
  const std::string lines[] = {
      "Cipherhub: the provider of section [Old] was not loaded: Module \"BadVersion.DLL\": protocol version 2 not "
      "supported, current protocol version 1\n",
      "Cipherhub: the provider of section [Absent] was not loaded: Can't load crypto provider module "
      "\"Missing.DLL\". Error 126: ",
      "Cipherhub: the provider of section [Partial] was not loaded: its module lacks an entry point every "
      "provider has\n",
  };
  for (const std::string& line : lines) EXPECT_NE(log.find(line), std::string::npos) << line << "in\n" << log;
  EXPECT_EQ(log.find("[Null]"), std::string::npos) << log;
  int32_t initialized = 0;
  EXPECT_EQ(HUB(hub, CPDAPI_IsCryptoProviderSupported)("NullCipher", &initialized), 1);
  HUB(hub, CPDAPI_UninitializeLib)(0, 0, 0, 0);
}

}  // namespace
}  // namespace kelda::cipherhub::testing
