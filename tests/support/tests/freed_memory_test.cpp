// The freed-memory watch sees any of its patterns in a block released while
// it watches, and nothing in a text that was wiped first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kit/wipe.h"
#include "testsupport/freed_memory.h"

namespace {

TEST(FreedMemoryWatch, CountsReleasedBlocksThatStillHoldAPattern) {
  if (!kelda::test::FreedMemoryWatch::available()) GTEST_SKIP() << "needs the sanitizer allocator's free hook";
  auto early = std::make_unique<std::string>("a-secret-that-is-long-enough");
  kelda::test::FreedMemoryWatch watch({"a-secret-that-is-long-enough", "second-form"});
  early.reset();
  EXPECT_EQ(watch.hits(), 1);
  {
    std::string wiped(std::string("second-form") + " in a longer heap text");
    kelda::kit::wipe(wiped);
  }
  EXPECT_EQ(watch.hits(), 1) << "a wiped text holds nothing";
  char* raw = static_cast<char*>(std::malloc(64));
  std::strcpy(raw, "xx second-form yy");
  std::free(raw);
  EXPECT_EQ(watch.hits(), 2);
}

}  // namespace
