// The claim on a work folder: one holder at a time, and a child the holder
// forks (one that never calls the library) neither keeps the claim past
// its release nor holds it of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/folder_lock.h"
#include "testsupport/test_dir.h"

namespace kelda::kelapi {
namespace {

// A forked child that waits until told to end: it lives on while the
// parent releases and claims.
class WaitingChild {
 public:
  WaitingChild() {
    if (::pipe(pipe_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipe_[1]);
      char c = 0;
      while (::read(pipe_[0], &c, 1) < 0) {
      }
      ::_exit(0);
    }
    ::close(pipe_[0]);
  }
  ~WaitingChild() {
    ::close(pipe_[1]);  // the child's read ends
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  int pipe_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST(FolderLock, AForkedChildNeitherKeepsNorHoldsTheClaim) {
  const std::filesystem::path folder = kelda::test::test_dir() / "work";
  std::filesystem::create_directories(folder);
  std::string refusal;
  FolderLock first;
  ASSERT_TRUE(first.claim(folder.string(), refusal));
  ASSERT_TRUE(first.held());
  FolderLock second;
  EXPECT_FALSE(second.claim(folder.string(), refusal));
  EXPECT_EQ(refusal.rfind("Work folder in use: ", 0), 0u) << refusal;

  WaitingChild child;
  ASSERT_TRUE(child.started());
  EXPECT_FALSE(second.claim(folder.string(), refusal)) << "the holder still holds it";
  first.release();
  EXPECT_TRUE(second.claim(folder.string(), refusal)) << refusal << ": the child kept the released claim";
  EXPECT_TRUE(second.held());
  second.release();

  // A claim taken before a fork ends with its holder's release also when
  // the child forked afterwards lives on; the folder can be claimed again.
  ASSERT_TRUE(first.claim(folder.string(), refusal));
  WaitingChild later;
  ASSERT_TRUE(later.started());
  first.release();
  EXPECT_TRUE(second.claim(folder.string(), refusal)) << refusal;
}

}  // namespace
}  // namespace kelda::kelapi
