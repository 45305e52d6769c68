// One running copy per work folder: a later copy knocks and is refused, a
// copy in another folder runs, and the name is free again once the first
// copy has ended.
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "terminal/single_instance.h"
#include "terminal/text_log.h"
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

// The terminal's log in the test's own folder, started anew by its next line.
class SingleInstanceTold : public ::testing::Test {
 protected:
  SingleInstanceTold() {
    ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
    reset_log();
  }
  ~SingleInstanceTold() override { reset_log(); }

  static std::string log_text() {
    const std::filesystem::path log = test::test_dir() / "infolog.txt";
    return std::filesystem::exists(log) ? test::read_file_bytes(log) : std::string();
  }
  static std::string folder() { return test::test_dir().string(); }
};

// A listening socket on an abstract name (the name's leading NUL included).
int listen_on(const std::string& name) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, name.data(), name.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), length) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A copy that gives way says why, on stderr and in the running copy's log
// (whose earlier lines stay), and the running copy is told to come forward.
TEST_F(SingleInstanceTold, ASecondCopySaysWhyOnStderrAndInTheRunningCopysLog) {
  SingleInstance::Outcome outcome{};
  std::unique_ptr<SingleInstance> first = SingleInstance::start(folder(), outcome);
  ASSERT_NE(first, nullptr);
  log_line("A line of the running copy.");
  reset_log();  // the later copy is another process: its log is not started yet
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(SingleInstance::start(folder(), outcome), nullptr);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome, SingleInstance::Outcome::other_running);
  const std::string why = "The terminal already runs on this folder (process " + std::to_string(::getpid()) + ")";
  EXPECT_NE(said.find(why), std::string::npos) << said;
  const std::string log = log_text();
  EXPECT_NE(log.find("A line of the running copy."), std::string::npos) << log;
  EXPECT_NE(log.find(why), std::string::npos) << log;
  EXPECT_TRUE(first->take_knocks());
}

// A listener of this user that does not answer as the terminal (another
// program on the folder's name) is no copy: the start takes another name
// and says so, and a later start finds that copy.
TEST_F(SingleInstanceTold, AListenerThatDoesNotAnswerAsTheTerminalIsNoCopy) {
  const int squatter = listen_on(SingleInstance::socket_name(folder(), ::geteuid(), 0));
  ASSERT_GE(squatter, 0);
  std::thread other_program([squatter] {
    for (int knock = 0; knock < 2; ++knock) {
      const int peer = ::accept(squatter, nullptr, nullptr);
      if (peer < 0) return;
      char word[64];
      (void)::recv(peer, word, sizeof word, 0);
      constexpr char kReply[] = "HTTP/1.0 400 Bad Request\n";
      (void)::send(peer, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
      ::close(peer);
    }
  });
  SingleInstance::Outcome outcome{};
  std::unique_ptr<SingleInstance> first = SingleInstance::start(folder(), outcome);
  EXPECT_EQ(outcome, SingleInstance::Outcome::first);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(log_text().find("does not answer as the terminal: another name is taken"), std::string::npos)
      << log_text();
  EXPECT_EQ(SingleInstance::start(folder(), outcome), nullptr);
  EXPECT_EQ(outcome, SingleInstance::Outcome::other_running);
  other_program.join();
  ::close(squatter);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->take_knocks());
}

// Another local user who binds the folder's name stops no start of the
// owner's terminal: its listener is seen to be a stranger's, another name is
// taken and said, and the owner's later starts find the owner's copy.
TEST_F(SingleInstanceTold, AnotherUsersListenerOnTheFoldersNameIsNoCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's process needs the right to change its user";
  constexpr uid_t kOtherUser = 65534;
  int ready[2];
  int stop[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(stop), 0);
  const std::string name = SingleInstance::socket_name(folder(), ::geteuid(), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(stop[1]);
    char bound = 0;
    if (::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0 &&
        listen_on(name) >= 0)
      bound = 1;
    (void)::write(ready[1], &bound, 1);
    char end = 0;
    (void)::read(stop[0], &end, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(stop[0]);
  char bound = 0;
  ASSERT_EQ(::read(ready[0], &bound, 1), 1);
  const auto end_child = [&] {
    ::close(stop[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
  };
  if (bound != 1) {
    end_child();
    ::close(ready[0]);
    FAIL() << "the other user's process could not bind the name";
  }
  SingleInstance::Outcome outcome{};
  std::unique_ptr<SingleInstance> first = SingleInstance::start(folder(), outcome);
  EXPECT_EQ(outcome, SingleInstance::Outcome::first);
  const std::string said = "Process " + std::to_string(child) + " of user 65534 holds the socket name";
  EXPECT_NE(log_text().find(said), std::string::npos) << log_text();
  EXPECT_EQ(SingleInstance::start(folder(), outcome), nullptr);
  EXPECT_EQ(outcome, SingleInstance::Outcome::other_running);
  end_child();
  ::close(ready[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->take_knocks());
}

// A start that comes while the running copy is ending (saving at its exit)
// waits for it to be gone and then starts, rather than giving way to a copy
// that is about to end; the knocks of the wait bring nothing forward.
TEST_F(SingleInstanceTold, AStartWhileTheRunningCopyEndsWaitsForItThenStarts) {
  SingleInstance::Outcome outcome{};
  std::unique_ptr<SingleInstance> first = SingleInstance::start(folder(), outcome);
  ASSERT_NE(first, nullptr);
  first->begin_ending();
  int pauses = 0;
  const auto old_copy_saves_then_goes = [&](uint32_t) {
    if (++pauses < 3) return;
    EXPECT_FALSE(first->take_knocks()) << "an ending copy comes not forward";
    first.reset();
  };
  reset_log();
  std::unique_ptr<SingleInstance> later = SingleInstance::start(folder(), outcome, old_copy_saves_then_goes);
  EXPECT_EQ(outcome, SingleInstance::Outcome::first);
  EXPECT_NE(later, nullptr);
  EXPECT_EQ(pauses, 3);
  EXPECT_NE(log_text().find("Started after the copy of the terminal that was ending on this folder (process " +
                            std::to_string(::getpid()) + ") had gone."),
            std::string::npos)
      << log_text();
}

}  // namespace
}  // namespace kelda::terminal
