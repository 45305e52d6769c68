// The shared library as the terminal loads it: the twenty Margo* names are
// there and the test-only reset is not.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>

#include "margin/kelda_margin.h"
#include "platform/last_error.h"

namespace {

TEST(MarginSharedLibrary, ExportsItsCallsAndNothingForTests) {
  void* lib = dlopen(KELDA_MARGIN_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const char* names[] = {
      "MargoSetMemoryManagement", "MargoSetLimitCallbacks", "MargoSetParamCallbacks", "MargoInitEx",
      "MargoInit", "MargoAddClass", "MargoSetDliniFile", "MargoCleanupDlifiles", "MargoCleanup",
      "MargoInitMarginalRow", "MargoCalcMarginalRow", "MargoCalcMarginalRowEx", "MargoInitMarginalActv",
      "MargoCalcMarginalActv", "MargoIsMarginSeccode", "MargoIsAssetSeccode", "MargoGetMarginSecs",
      "MargoGetNeedClassSecIDs", "MargoIsBoardTagApplicable", "MargoIsLimitsInLots",
      "MargoGetLastError", "MargoSetLastError",
  };
  for (const char* name : names) EXPECT_NE(dlsym(lib, name), nullptr) << name;
  EXPECT_EQ(dlsym(lib, "_ZN5kelda6margin7testing13reset_libraryEv"), nullptr);

  // A fresh library refuses work until initialised, through the shared last error.
  auto init = reinterpret_cast<BOOL (*)(int32_t, int32_t, int32_t)>(dlsym(lib, "MargoInitEx"));
  ASSERT_NE(init, nullptr);
  EXPECT_FALSE(init(2, 96, 96));
  EXPECT_EQ(kelda::platform::get_last_error(), static_cast<uint32_t>(MARGO_ERROR_MISSING));
  dlclose(lib);
}

// A program that has only the installed header reads why a call failed, or
// that a call answering 1 did not do its work, through the library's exports.
TEST(MarginSharedLibrary, CallersReadAndSetTheLastErrorThroughTheInterface) {
  void* lib = dlopen(KELDA_MARGIN_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto getError = reinterpret_cast<uint32_t (*)()>(dlsym(lib, "MargoGetLastError"));
  auto setError = reinterpret_cast<void (*)(uint32_t)>(dlsym(lib, "MargoSetLastError"));
  auto inLots = reinterpret_cast<BOOL (*)(const char*)>(dlsym(lib, "MargoIsLimitsInLots"));
  auto initRow = reinterpret_cast<BOOL (*)(MargoMarginalRow*)>(dlsym(lib, "MargoInitMarginalRow"));
  auto init = reinterpret_cast<BOOL (*)(int32_t, int32_t, int32_t)>(dlsym(lib, "MargoInitEx"));
  ASSERT_TRUE(getError && setError);
  ASSERT_TRUE(inLots && initRow && init);

  setError(1234);
  EXPECT_EQ(kelda::platform::get_last_error(), 1234u);
  kelda::platform::set_last_error(4321);
  EXPECT_EQ(getError(), 4321u);

  // The library in this process is never initialised: each call fails with
  // its own code, MargoIsLimitsInLots with a result of 1 all the same.
  MargoMarginalRow row{};
  row.size = sizeof row;
  const struct Case {
    const char* call;
    std::function<BOOL()> run;
    BOOL result;
    uint32_t error;
  } cases[] = {
      {"MargoIsLimitsInLots", [&] { return inLots("FIRM"); }, 1, MARGO_ERROR_STATE},
      {"MargoInitMarginalRow", [&] { return initRow(&row); }, 0, MARGO_ERROR_STATE},
      {"MargoInitEx", [&] { return init(7, 96, 96); }, 0, MARGO_ERROR_MISSING},
  };
  for (const Case& c : cases) {
    setError(0);
    EXPECT_EQ(c.run(), c.result) << c.call;
    EXPECT_EQ(getError(), c.error) << c.call;
  }
  dlclose(lib);
}

}  // namespace
