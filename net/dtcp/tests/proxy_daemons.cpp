/*
 * Runs an HTTP or a SOCKS proxy program as a child process on a loopback port for tests. start()
 * looks up the program on PATH and some system folders, then gives try_start() up to three ports.
 * For the HTTP kind, try_start() writes a config file; for the other kind it builds command-line
 * flags. It then spawns the program with its output sent to a log and polls until the port accepts
 * a TCP connection, the child exits, or the time limit passes. pid_ is -1 while no child is
 * running. stop() relies on this, and the destructor calls stop(), so a failed start leaves
 * nothing to clean up.
 */
#include "proxy_daemons.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "testsupport/child_port.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"

// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace kelda::dtcp::testing {

namespace {

using Clock = std::chrono::steady_clock;

// How long a proxy may take to start listening.
const auto kStartLimit = kelda::test::patience();

// Returns the first executable found as name in a folder on PATH, or an empty string if there is
// none.
std::string find_program(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Appended so the sbin folders are searched even when PATH lacks them.
  path += ":/usr/sbin:/usr/bin:/sbin:/bin";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // Empty entries, as from "::", would turn the name into a relative path and are skipped.
    if (dir.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Makes one TCP connect to the loopback port. Success means something is listening there. The
// socket is closed at once.
bool accepts_connections(uint16_t port) {
  // SOCK_CLOEXEC keeps this probe socket out of any child spawned meanwhile.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in sa = kelda::test::loopback_address(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

ProxyDaemon::~ProxyDaemon() { stop(); }

std::string ProxyDaemon::start() {
  const std::string name = kind_ == Kind::http ? "tinyproxy" : "microsocks";
  const std::string program = find_program(name);
  if (program.empty()) {
    return name + " is not installed; scripts/setup installs it (Debian package " + name + ")";
  }
  std::string failure;
  // Another process may take the port between the probe and the start.
  for (unsigned attempt = 0; attempt < 3; ++attempt) {
    const uint16_t port = kelda::test::port_for_a_child(attempt);
    if (port == 0) return "no free loopback port for " + name;
    failure = try_start(program, port);
    // An empty string from try_start() means the child is up and listening.
    if (failure.empty()) return {};
  }
  return failure;
}

std::string ProxyDaemon::try_start(const std::string& program, uint16_t port) {
  const std::filesystem::path dir = kelda::test::test_dir();
  // Naming the config and log after the program and port keeps the files of different attempts
  // apart.
  const std::string tag = (kind_ == Kind::http ? "tinyproxy-" : "microsocks-") + std::to_string(port);
  const std::filesystem::path log = dir / (tag + ".log");
  std::vector<std::string> args{program};
  if (kind_ == Kind::http) {
    const std::filesystem::path conf = dir / (tag + ".conf");
    std::ofstream out(conf);
    out << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
        << "Allow 127.0.0.1\nDisableViaHeader Yes\nLogLevel Info\n";
    // Written only when a login is set, so without one the proxy needs no credentials.
    if (login_) out << "BasicAuth " << login_->name << " " << login_->password << "\n";
    out.close();
    args.insert(args.end(), {"-d", "-c", conf.string()});
  } else {
    args.insert(args.end(), {"-i", "127.0.0.1", "-p", std::to_string(port)});
    // Credentials are added the same way for the SOCKS kind, only when a login is set.
    if (login_) args.insert(args.end(), {"-u", login_->name, "-P", login_->password});
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Order matters: fd 1 is opened on the log (truncated) first, then dup2 makes fd 2 the same
  // file. stdin reads /dev/null.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  // argv points into the strings in args, which stay alive until posix_spawn returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn reports failure by returning an error number, not -1.
  if (spawned != 0) return "cannot start " + program;
  // Recorded before polling, so stop() can end the child if it never listens.
  pid_ = pid;
  port_ = port;

  // Polls until the program listens, it ends, or the limit passes.
  const Clock::time_point limit = Clock::now() + kStartLimit;
  while (Clock::now() < limit) {
    if (accepts_connections(port)) return {};
    int status = 0;
    // WNOHANG reaps the child only if it has already exited. pid_ is cleared so stop() never
    // signals a reaped pid.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return program + " ended before listening on port " + std::to_string(port) + "; see " +
             log.string();
    }
    ::poll(nullptr, 0, 10);
  }
  // The child may still be running here, so it is stopped before the timeout text is returned.
  stop();
  return program + " did not listen on port " + std::to_string(port) + " within " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kStartLimit).count()) + " s";
}

void ProxyDaemon::stop() {
  // pid_ is -1 after a reap or a previous stop, so repeated calls and the destructor do nothing.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  // waitpid returns 0 while the child is running. Any other result, whether the pid or -1, ends
  // the loop.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    // After 5 s of SIGTERM going unheeded, SIGKILL is sent, followed by a blocking wait so the
    // child is reaped.
    if (Clock::now() >= limit) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    ::poll(nullptr, 0, 10);
  }
  pid_ = -1;
}

}  // namespace kelda::dtcp::testing
