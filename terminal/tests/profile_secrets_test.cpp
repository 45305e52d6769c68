// The settings file holds the saved connection password: reading or writing
// any key of the file, the password among them, leaves no copy of it in
// released memory beyond the texts handed to the caller (which the caller
// wipes).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kit/wipe.h"
#include "terminal/profile.h"
#include "testsupport/freed_memory.h"
#include "testsupport/test_dir.h"

namespace kelda::terminal {
namespace {

TEST(ProfileSecrets, NoReadOrWriteOfTheSettingsFileLeavesThePasswordInReleasedMemory) {
  if (!test::FreedMemoryWatch::available()) GTEST_SKIP() << "needs the sanitizer allocator's free hook";
  const std::string ini = (test::test_dir() / "settings.ini").string();
  // Long enough for a block of its own, and one a string keeps inside.
  for (const std::string secret : {"a-saved-password-long-enough-7319", "pw-7319"}) {
    SCOPED_TRACE(secret);
    const std::string other = secret + "-next";
    const std::string spaced = " " + secret;
    test::write_file_bytes(ini, "[connect]\nname=trader\nsave=1\npassword=" + secret + "\n[settings]\nx=1\n");
    // The pattern leaves out the first character: a short text moved from
    // keeps the rest of it.
    const std::string pattern = secret.substr(1);
    const struct {
      const char* what;
      std::function<void()> run;
    } steps[] = {
        {"read the password",
         [&] {
           std::string got = profile_get_string("connect", "password", "", ini);
           EXPECT_EQ(got, secret);
           kit::wipe(got);
         }},
        {"find the password",
         [&] {
           std::optional<std::string> got = profile_find("connect", "password", ini);
           ASSERT_TRUE(got.has_value());
           kit::wipe(*got);
         }},
        {"read another key", [&] { EXPECT_EQ(profile_get_int("settings", "x", 0, ini), 1); }},
        {"write another key", [&] { EXPECT_TRUE(profile_set_string("settings", "y", "2", ini)); }},
        {"several changes in one write",
         [&] {
           ProfileEdit edit(ini);
           EXPECT_TRUE(edit.set_int("settings", "z", 3));
           edit.delete_section("absent");
           edit.append("[more]\nk=v\n");
           EXPECT_TRUE(edit.commit());
         }},
        {"quote the password",
         [&] {
           std::string quoted = profile_quote_exact(spaced);
           kit::wipe(quoted);
         }},
        {"write the password again",
         [&] {
           EXPECT_TRUE(profile_set_string("connect", "password", other, ini));
           EXPECT_TRUE(profile_set_string("connect", "password", secret, ini));
         }},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.what);
      test::FreedMemoryWatch watch({pattern});
      step.run();
      EXPECT_EQ(watch.hits(), 0);
    }
  }
}

}  // namespace
}  // namespace kelda::terminal
