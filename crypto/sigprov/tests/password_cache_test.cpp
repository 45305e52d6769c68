// The provider's password cache: what it keeps stays findable by name, and
// a password leaves nothing in released memory however the cache grows,
// long or short enough to live inside its string object.
#include <gtest/gtest.h>

#include <string>

#include "passwords.h"
#include "testsupport/freed_memory.h"

namespace kelda::sigprov::testing {
namespace {

struct CachedPassword {
  const char* what;
  std::string password;
};

TEST(PasswordCache, KeepsPasswordsByNameAndLeavesNoneInReleasedMemoryAsItGrows) {
  if (!test::FreedMemoryWatch::available()) GTEST_SKIP() << "needs the sanitizer allocator's free hook";
  const CachedPassword cases[] = {
      {"short, inside the string object", "pw-7319"},
      {"at the longest a string object keeps inside", "fifteen-chars-1"},
      {"long, in a block of its own", "a-password-long-enough-for-a-block-7319"},
  };
  // The cache keeps the room it grew to: each case fills it further.
  int others = 0;
  for (const CachedPassword& c : cases) {
    others = others * 2 + 40;
    SCOPED_TRACE(c.what);
    clear_password_cache();
    // The first character is left out of the pattern: a string moved from
    // keeps the rest of a short text when it ends it with a NUL.
    const std::string tail = c.password.substr(1);
    const std::string longer = c.password + "!";
    {
      test::FreedMemoryWatch watch({tail});
      cache_password("first", c.password);
      // Enough further names to move the first entry several times.
      for (int k = 0; k < others; ++k) cache_password("other " + std::to_string(k), "x");
      cache_password("first", longer);
      cache_password("first", c.password);
      EXPECT_EQ(watch.hits(), 0);
    }
    std::optional<std::string> found = cached_password("FIRST");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, c.password);
    found->assign(found->size(), '\0');
    EXPECT_EQ(cached_password("other " + std::to_string(others - 1)), std::optional<std::string>("x"));
    test::FreedMemoryWatch watch({tail});
    clear_password_cache();
    EXPECT_EQ(watch.hits(), 0);
    EXPECT_FALSE(cached_password("first").has_value());
  }
}

}  // namespace
}  // namespace kelda::sigprov::testing
