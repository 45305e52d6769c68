// One running copy per work folder: a later copy knocks and is refused, a
// copy in another folder runs, and the name is free again once the first
// copy has ended.
#include <gtest/gtest.h>

#include <filesystem>

#include "terminal/single_instance.h"
#include "testsupport/test_dir.h"

namespace kelda::terminal {
namespace {

TEST(TerminalSingleInstance, ASecondCopyInTheSameFolderKnocksAndEnds) {
  const std::string folder = test::test_dir().string();
  SingleInstance::Outcome outcome{};
  std::unique_ptr<SingleInstance> first = SingleInstance::start(folder, outcome);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(outcome, SingleInstance::Outcome::first);
  EXPECT_FALSE(first->take_knocks());

  int pauses = 0;
  const auto count_pauses = [&](uint32_t) { ++pauses; };
  EXPECT_EQ(SingleInstance::start(folder, outcome, count_pauses), nullptr);
  EXPECT_EQ(outcome, SingleInstance::Outcome::other_running);
  EXPECT_EQ(pauses, 0);
  EXPECT_TRUE(first->take_knocks());
  EXPECT_FALSE(first->take_knocks());

  std::unique_ptr<SingleInstance> elsewhere = SingleInstance::start(folder + "/other", outcome);
  EXPECT_EQ(outcome, SingleInstance::Outcome::first);
  first.reset();
  EXPECT_NE(SingleInstance::start(folder, outcome, count_pauses), nullptr);
  EXPECT_EQ(outcome, SingleInstance::Outcome::first);
}

// The folder itself decides, not the text that names it: another spelling
// of the running copy's folder, or a symbolic link to it, finds it running.
TEST(TerminalSingleInstance, AnotherNameOfTheSameFolderFindsTheRunningCopy) {
  const std::filesystem::path folder = test::test_dir() / "work";
  std::filesystem::create_directories(folder / "sub");
  std::filesystem::create_directory_symlink(folder, test::test_dir() / "link");
  SingleInstance::Outcome outcome{};
  std::unique_ptr<SingleInstance> first = SingleInstance::start(folder.string(), outcome);
  ASSERT_NE(first, nullptr);
  const std::string names[] = {
      folder.string() + "/",
      folder.string() + "/.",
      folder.string() + "//",
      (folder / "sub" / "..").string(),
      (test::test_dir() / "link").string(),
      (test::test_dir() / "link").string() + "/",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    int pauses = 0;
    EXPECT_EQ(SingleInstance::start(name, outcome, [&](uint32_t) { ++pauses; }), nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::other_running);
    EXPECT_EQ(pauses, 0);
    EXPECT_TRUE(first->take_knocks());
  }
  std::unique_ptr<SingleInstance> other = SingleInstance::start((folder / "sub").string(), outcome);
  EXPECT_NE(other, nullptr);
  EXPECT_EQ(outcome, SingleInstance::Outcome::first);
}

// Starts that come while the running copy has not yet taken the knocks of
// earlier ones (its queue of knocks full) find it running at once.
TEST(TerminalSingleInstance, StartsBeforeTheRunningCopyTakesTheirKnocksEndAtOnce) {
  const std::string folder = test::test_dir().string();
  SingleInstance::Outcome outcome{};
  std::unique_ptr<SingleInstance> first = SingleInstance::start(folder, outcome);
  ASSERT_NE(first, nullptr);
  for (int start = 0; start < 12; ++start) {
    SCOPED_TRACE(start);
    int pauses = 0;
    EXPECT_EQ(SingleInstance::start(folder, outcome, [&](uint32_t) { ++pauses; }), nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::other_running);
    EXPECT_EQ(pauses, 0);
  }
  EXPECT_TRUE(first->take_knocks());
}

}  // namespace
}  // namespace kelda::terminal
