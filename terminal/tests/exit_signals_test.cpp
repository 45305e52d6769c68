// The signals by which the system asks the terminal to close, sent for real
// to a terminal process: the first takes it through the exit command's way
// (layout saved, log lines, exit status 0); a second one, while that way has
// not finished, ends the process at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_environment.h"
#include "server_double/server_double.h"
#include "terminal/exit_signals.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"

extern char** environ;

namespace kelda::terminal {
namespace {

constexpr char kBusyChild[] = "KELDA_EXIT_SIGNALS_BUSY_CHILD";
// How long a child process gets for each step in a plain build (twice that
// under ASan, four times under TSan), and in this build.
constexpr std::chrono::seconds kPlainSeconds{45};
const int kSeconds = kelda::test::patience_ms(kPlainSeconds) / 1000;
// How soon an exit signal ends a connect that waits: long before the
// library's own wait for the silent server (the check time-out, 150 s)
// could end it, and with room for a loaded machine's sanitized exit (its
// leak check among it), which has taken past three seconds at load 37.
constexpr std::chrono::milliseconds kExitBound{kelda::test::patience_ms(std::chrono::seconds(15))};

// The bits of a signal mask line of /proc/<pid>/status ("SigCgt:": the caught ones).
uint64_t signal_mask(pid_t pid, const std::string& line_name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(line_name, 0) == 0) return std::stoull(line.substr(line_name.size()), nullptr, 16);
  }
  return 0;
}
uint64_t bit(int signal) { return uint64_t{1} << (signal - 1); }

// Sends `signal` to the process's main thread. A signal sent to the process
// goes to whichever of its threads does not block it at that moment, and
// under ThreadSanitizer its handler runs only when that thread next calls
// into the sanitizer (at once while it waits in a call the sanitizer counts
// as blocking): a library's thread waiting in read() or on a futex of its
// own could keep the signal unhandled for ever. The main thread runs the
// loop, which calls in all the time, or waits in a blocking call.
int signal_main_thread(pid_t process, int signal) { return ::tgkill(process, process, signal); }

// Polls `done` for up to kSeconds; answers it.
template <typename F>
bool within_deadline(F done) {
  return kelda::test::eventually(done, kPlainSeconds);
}

// Starts `argv[0]` with the environment plus `extra`; answers its id (0 on failure).
pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& extra,
            const posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = test_support::child_environment(extra);
  std::vector<char*> envp = test_support::environment_array(env);
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return 0;
  return child;
}

// Starts the terminal program with its standard error stream into `errors`.
pid_t spawn_terminal(const std::filesystem::path& home, const std::filesystem::path& errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string program = KELDA_TERMINAL_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  std::vector<std::string> env =
      test_support::child_environment({"KELDAMOBILE_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen"});
  std::vector<char*> envp = test_support::environment_array(env);
  pid_t child = 0;
  const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed != 0 ? 0 : child;
}

// Waits for the child's end; answers its wait status, or kills it and fails.
int wait_end(pid_t child) {
  int status = 0;
  const bool ended = within_deadline([&] { return waitpid(child, &status, WNOHANG) == child; });
  if (!ended) {
    ::kill(child, SIGKILL);
    waitpid(child, &status, 0);
    ADD_FAILURE() << "the process did not end in " << kSeconds << " s";
  }
  return status;
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The layout file before the run: one trades window, and a comment line the
// terminal's own rewrite does not keep.
constexpr char kLayoutBefore[] =
    "; written by the test\n[general]\nversion=1\nnum=1\nactive=1\n\n"
    "[ActiveWnd1]\ntype=3\ncaption=Trades\n\n";

TEST(ExitSignals, EachExitSignalEndsTheTerminalTheWayTheExitCommandDoes) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const std::filesystem::path home = test::test_dir() / ("home" + std::to_string(signal));
    std::filesystem::create_directories(home);
    {
      std::ofstream(home / "KeldaMobile.txt") << "[settings]\nfontsize=18\n";
      std::ofstream(home / "pdainfo.awf") << kLayoutBefore;
    }
    const pid_t child =
        spawn({KELDA_TERMINAL_PROGRAM}, {"KELDAMOBILE_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen"});
    ASSERT_NE(child, 0);
    // The handlers are in place once the process catches all three.
    const uint64_t all = bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP);
    if (!within_deadline([&] { return (signal_mask(child, "SigCgt:") & all) == all; })) {
      ::kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      FAIL() << "the terminal never caught the exit signals\n" << read_text(home / "infolog.txt");
    }
    ASSERT_EQ(signal_main_thread(child, signal), 0);
    const int status = wait_end(child);
    const std::string log = read_text(home / "infolog.txt");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << log;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string layout = read_text(home / "pdainfo.awf");
    EXPECT_EQ(layout.find("; written by the test"), std::string::npos) << "the layout was saved again:\n" << layout;
    EXPECT_NE(layout.find("num=1"), std::string::npos) << layout;
    EXPECT_NE(layout.find("type=3"), std::string::npos) << layout;
    const std::size_t asked = log.find("Exit signal " + std::to_string(signal));
    const std::size_t destroying = log.find("Destroying main window...");
    const std::size_t saved = log.find("Saving done.");
    EXPECT_NE(asked, std::string::npos) << log;
    EXPECT_NE(destroying, std::string::npos) << log;
    EXPECT_NE(saved, std::string::npos) << log;
    EXPECT_LT(asked, destroying) << log;
    EXPECT_LT(destroying, saved) << log;
  }
}

// A save that fails on the way out a signal asked for asks nobody: the
// failure goes to the log and the standard error stream, and the exit goes
// on (a box would wait for good with nobody to answer it).
TEST(ExitSignals, ASaveThatFailsOnASignalsExitIsLoggedAndTheExitGoesOn) {
  const std::filesystem::path home = test::test_dir() / "home";
  std::filesystem::create_directories(home / "pdainfo.awf");  // no file can take its place
  std::ofstream(home / "KeldaMobile.txt") << "[settings]\nfontsize=18\n";
  const pid_t child = spawn_terminal(home, test::test_dir() / "errors.txt");
  ASSERT_NE(child, 0);
  const uint64_t all = bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP);
  if (!within_deadline([&] { return (signal_mask(child, "SigCgt:") & all) == all; })) {
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    FAIL() << "the terminal never caught the exit signals\n" << read_text(home / "infolog.txt");
  }
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(signal_main_thread(child, SIGTERM), 0);
  const int status = wait_end(child);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  const std::string log = read_text(home / "infolog.txt");
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(took.count(), 10000) << log;
  const std::string told = "Can not write data to \"" + (home / "pdainfo.awf").string() + "\"";
  EXPECT_NE(log.find("ERROR: " + told), std::string::npos) << log;
  EXPECT_NE(log.find("folder, where a file was expected"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: Can not save configuration to files"), std::string::npos) << log;
  EXPECT_NE(read_text(test::test_dir() / "errors.txt").find(told), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(home / "pdainfo.awf"));
}

// A settings file that cannot be written at start-up raises a box before
// the main window exists: an exit signal then ends that box, and the
// terminal takes the orderly exit once its window is there, instead of
// being ended by the signal.
TEST(ExitSignals, AnExitSignalEndsABoxTheStartUpRaised) {
  const std::filesystem::path home = test::test_dir() / "home";
  std::filesystem::create_directories(home / "KeldaMobile.txt");  // no file can be written in its place
  const pid_t child = spawn_terminal(home, test::test_dir() / "errors.txt");
  ASSERT_NE(child, 0);
  const uint64_t all = bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP);
  if (!within_deadline([&] { return (signal_mask(child, "SigCgt:") & all) == all; })) {
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    FAIL() << "the terminal never caught the exit signals\n" << read_text(home / "infolog.txt");
  }
  // The box is up once the failure is on the standard error stream.
  const std::string told = "Can not write data to \"" + (home / "KeldaMobile.txt").string() + "\"";
  EXPECT_TRUE(within_deadline([&] { return read_text(test::test_dir() / "errors.txt").find(told) != std::string::npos; }));
  ASSERT_EQ(signal_main_thread(child, SIGTERM), 0);
  const int status = wait_end(child);
  const std::string log = read_text(home / "infolog.txt");
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                 << log;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(log.find("Exit signal 15"), std::string::npos) << log;
  EXPECT_NE(log.find("Destroying main window..."), std::string::npos) << log;
}

// SIGTERM while the connect waits for a server that accepted the link and
// never answers: the exit ends the waiting connect instead of waiting for the
// library's time-out, and the process is gone well within it (kExitBound).
TEST(ExitSignals, AnExitSignalEndsAConnectThatWaitsForASilentServer) {
  server_double::ServerDouble silent;
  const std::filesystem::path home = test::test_dir() / "silent";
  std::filesystem::create_directories(home);
  const std::string port = std::to_string(silent.port());
  {
    std::ofstream(home / "KeldaMobile.txt")
        << "[connect]\nname=demo\ntrade-server-ip-address=127.0.0.1\nport=" << port
        << "\nauth-name=\n\n[settings]\n\n[CryptoProviders]\nNullCipher=1\n\n[NullCipher]\n"
           "Module=NullCipher.DLL\nIniFile=\n\n[CryptoProvidersSettings]\nCipherCryptoProvider=NullCipher\n";
    std::ofstream(home / "IP.CFG") << "Silent [127.0.0.1:" << port << ":]\n";
  }
  const pid_t child = spawn({KELDA_TERMINAL_PROGRAM, "--scripted-session=" + (home / "shots").string()},
                            {"KELDAMOBILE_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen"});
  ASSERT_NE(child, 0);
  // The terminal's connect has reached the server: it now waits for an answer.
  const std::unique_ptr<server_double::Session> session = silent.accept(kSeconds * 1000);
  if (!session) {
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    FAIL() << "the terminal never connected\n" << read_text(home / "infolog.txt");
  }
  const uint64_t all = bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP);
  ASSERT_EQ(signal_mask(child, "SigCgt:") & all, all);
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  const int status = wait_end(child);
  const auto took = std::chrono::steady_clock::now() - asked;
  const std::string log = read_text(home / "infolog.txt");
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_LT(took, kExitBound)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n" << log;
  EXPECT_NE(log.find("Ending the connection attempt under way."), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR:"), std::string::npos) << "the ended connect is no error to show\n" << log;
}

// The child of the next test tells it what happens through this descriptor.
constexpr int kReportFd = 3;
constexpr unsigned char kReady = 0xFF;  // no signal has that number

// In the child, around the terminal's handler: once that handler has
// returned (the exit asked, its number written into the pipe), the number
// goes to the test as well.
std::atomic<void (*)(int)> g_exit_handler{nullptr};
void report_after_handler(int number) {
  g_exit_handler.load()(number);
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t n = write(kReportFd, &byte, 1);
}

// The child of the next test: its handlers are in place, and its
// user-interface thread never comes to the posted exit (here: there is no
// loop at all), as when that thread is stuck.
[[noreturn]] void run_busy_child() {
  const std::unique_ptr<ExitSignals> signals = ExitSignals::install(ui::Hwnd{});
  if (!signals) std::_Exit(3);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction installed {};
    if (sigaction(s, nullptr, &installed) != 0 || (installed.sa_flags & SA_SIGINFO) != 0 ||
        installed.sa_handler == SIG_DFL || installed.sa_handler == SIG_IGN) {
      std::_Exit(3);
    }
    g_exit_handler.store(installed.sa_handler);
    installed.sa_handler = &report_after_handler;
    sigaction(s, &installed, nullptr);
  }
  if (write(kReportFd, &kReady, 1) != 1) std::_Exit(3);
  // Idle, but never in one call for ever: under ThreadSanitizer a signal
  // that comes while the thread is not waiting in a blocking call has its
  // handler run when the thread next returns from one.
  for (;;) ::poll(nullptr, 0, 10);
}

struct ReadEnd {
  int fd;
  ~ReadEnd() { ::close(fd); }
};

// The next byte the child reports, or -1 when it ended or kSeconds passed.
int next_report(int fd) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, kSeconds * 1000) != 1) return -1;
  unsigned char byte = 0;
  return ::read(fd, &byte, 1) == 1 ? byte : -1;
}

TEST(ExitSignals, ASecondSignalEndsTheProcessAtOnce) {
  if (std::getenv(kBusyChild) != nullptr) run_busy_child();
  if (kelda::test::kThreadSanitizer) {
    // ThreadSanitizer takes a signal in its own handler and runs ours later,
    // at a point of its choosing; in about one run of twenty it held the
    // first signal back until the second arrived, so the order this test is
    // about cannot be set up. The address-sanitizer and optimised builds run
    // it. (Told by the test support: clang names no sanitizer in a macro.)
    GTEST_SKIP() << "the order of two signals is not ours to set under ThreadSanitizer";
  }
  const struct {
    int first;
    int second;
  } cases[] = {{SIGTERM, SIGTERM}, {SIGTERM, SIGINT}, {SIGHUP, SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.first)) + ", then " + strsignal(c.second));
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const ReadEnd from_child{report[0]};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], kReportFd);
    const std::string filter = "--gtest_filter=ExitSignals.ASecondSignalEndsTheProcessAtOnce";
    const pid_t child = spawn({"/proc/self/exe", filter}, {std::string(kBusyChild) + "=1"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    ASSERT_NE(child, 0);
    if (next_report(from_child.fd) != kReady) {
      ::kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      FAIL() << "the child never installed its handlers";
    }
    ASSERT_EQ(signal_main_thread(child, c.first), 0);
    // Once the child reports it, the first signal's handler has run: the
    // exit it asked for is under way, and the second finds it so.
    const int reported = next_report(from_child.fd);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the first signal alone does not end it";
    if (reported != c.first) {
      ::kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      FAIL() << "the child reported " << reported << " for the first signal";
    }
    ASSERT_EQ(signal_main_thread(child, c.second), 0);
    status = wait_end(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.second);
  }
}

}  // namespace
}  // namespace kelda::terminal
