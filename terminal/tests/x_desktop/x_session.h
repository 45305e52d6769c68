// A real X session for a test: its own Xvfb on a display number the server
// picks itself (-displayfd, so never one in use), a window manager from the
// distribution (openbox), input through XTest (xdotool) and pictures of the
// whole screen (xwd). Programs started in it get the test's environment with
// DISPLAY set, QT_QPA_PLATFORM=xcb and HOME inside the test's folder (a
// window manager writes its cache there, never in the user's home).
//
// Test-only; use from the test's thread. The tools are looked up on PATH:
// when one is missing, `missing()` names it and the test skips (CI installs
// them through scripts/setup). Every process started is ended by the
// session's destructor.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testsupport/deadline.h"

extern char** environ;

namespace kelda::terminal::x_desktop {

inline std::string find_tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return "";
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class XSession {
 public:
  // `folder`: the test's own folder (logs, HOME, pictures go there).
  explicit XSession(std::filesystem::path folder) : folder_(std::move(folder)) {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwd", "xclock", "xprop"}) {
      if (find_tool(tool).empty()) {
        missing_ = tool;
        return;
      }
    }
    std::filesystem::create_directories(folder_ / "home" / "runtime");
    std::filesystem::permissions(folder_ / "home" / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    // The session bus library that Qt's X platform loads keeps a buffer for
    // the process's life; the leak check of a sanitizer build is told so.
    std::ofstream(folder_ / "lsan.supp") << "leak:libdbus-1.so\n";
    start_server();
  }
  ~XSession() {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) end(*it);
    end(server_);
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& missing() const { return missing_; }
  bool running() const { return server_ > 0 && display_ >= 0; }
  std::string display() const { return ":" + std::to_string(display_); }

  // The environment of a program in the session, with `extra` added.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view v(*e);
      if (v.starts_with("DISPLAY=") || v.starts_with("QT_QPA_PLATFORM=") || v.starts_with("HOME=") ||
          v.starts_with("XAUTHORITY=") || v.starts_with("XDG_") || v.starts_with("LSAN_OPTIONS=") ||
          v.starts_with("DBUS_SESSION_BUS_ADDRESS="))
        continue;
      if (v.starts_with("ASAN_OPTIONS=")) {
        // The X keyboard library copies an atom's name (not terminated)
        // with strndup and its exact length, which the sanitizer's strict
        // string checks read as a string running past its buffer: they are
        // off for the programs on the X server only.
        std::string options(v);
        for (std::size_t at; (at = options.find("strict_string_checks=1")) != std::string::npos;)
          options.replace(at, 22, "strict_string_checks=0");
        env.push_back(options);
        continue;
      }
      env.emplace_back(v);
    }
    env.push_back("DISPLAY=" + display());
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("HOME=" + (folder_ / "home").string());
    env.push_back("XDG_CONFIG_HOME=" + (folder_ / "home" / ".config").string());
    env.push_back("XDG_CACHE_HOME=" + (folder_ / "home" / ".cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + (folder_ / "home" / "runtime").string());
    env.push_back("LSAN_OPTIONS=suppressions=" + (folder_ / "lsan.supp").string() + ":print_suppressions=0");
    env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  // Starts a program in the session; its output streams go to `log`.
  pid_t start(std::vector<std::string> args, const std::vector<std::string>& extra = {},
              const std::filesystem::path& log = {}) {
    const pid_t pid = spawn(args, environment(extra), log.empty() ? folder_ / "programs.log" : log, -1);
    if (pid > 0) children_.push_back(pid);
    return pid;
  }

  // Starts a program outside any session, with the environment `env` alone;
  // its output streams go to `log`. Not ended by the session.
  static pid_t start_outside(std::vector<std::string> args, std::vector<std::string> env,
                             const std::filesystem::path& log) {
    return spawn(std::move(args), std::move(env), log, -1);
  }

  // Starts the window manager and waits until it manages the screen.
  bool start_window_manager() {
    wm_ = start({find_tool("openbox"), "--sm-disable"});
    return wm_ > 0 && test::eventually([&] { return run({"xdotool", "getactivewindow"}) == 0 || wm_running(); });
  }
  pid_t window_manager() const { return wm_; }

  // Runs a tool of the session to its end; answers its exit status (-1 when
  // it did not end in time); its standard output into `out` when given.
  int run(std::vector<std::string> args, std::string* out = nullptr) {
    if (args[0].find('/') == std::string::npos) args[0] = find_tool(args[0]);
    const std::filesystem::path captured = folder_ / "tool.out";
    std::error_code ignored;
    std::filesystem::remove(captured, ignored);  // this run's output alone
    const pid_t pid = spawn(args, environment(), captured, -1);
    if (pid <= 0) return -1;
    int status = 0;
    if (!test::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20))) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    if (out != nullptr) *out = read_file(captured);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The id of the visible window named exactly `name`, once it is mapped
  // (empty when none came in time).
  std::string window(const std::string& name) {
    std::string id;
    test::eventually([&] {
      std::string out;
      if (run({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"}, &out) != 0) return false;
      id = out.substr(0, out.find('\n'));
      return !id.empty();
    });
    return id;
  }

  // A picture of the whole screen as an xwd file (convert it for viewing).
  bool picture(const std::filesystem::path& file) {
    return run({"xwd", "-root", "-silent", "-out", file.string()}) == 0;
  }

  // Ends the X server as a session ends or a link drops: the display goes.
  void kill_server() {
    if (server_ > 0) {
      ::kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
      server_ = 0;
      // Killed, it leaves its lock and socket behind: they go too.
      std::error_code ignored;
      std::filesystem::remove("/tmp/.X" + std::to_string(display_) + "-lock", ignored);
      std::filesystem::remove("/tmp/.X11-unix/X" + std::to_string(display_), ignored);
    }
  }

  // Whether a started program has ended, its wait status then in `status`
  // (without waiting: a program still running answers false).
  bool ended(pid_t pid, int& status) {
    if (waitpid(pid, &status, WNOHANG) != pid) return false;
    forget(pid);
    return true;
  }

  // Waits for a started program's end; answers its wait status, -1 when it
  // did not end in time (it is then killed).
  int wait_end(pid_t pid, std::chrono::milliseconds plain = std::chrono::seconds(30)) {
    int status = 0;
    if (!test::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, plain)) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      forget(pid);
      return -1;
    }
    forget(pid);
    return status;
  }

 private:
  bool wm_running() {
    std::string out;
    return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &out) == 0 && out.find("window id") != std::string::npos;
  }

  void start_server() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    // The keyboard repeats a held key only after a minute: a key a test
    // holds across slow steps (another window activated on a loaded
    // machine) gives no repeats the test did not ask for.
    std::vector<std::string> args = {find_tool("Xvfb"), "-displayfd", std::to_string(ends[1]), "-screen", "0",
                                     "800x600x24", "-nolisten", "tcp", "-noreset", "-ardelay", "60000"};
    server_ = spawn(args, environment_without_display(), folder_ / "xvfb.log", ends[1]);
    close(ends[1]);
    std::string number;
    if (server_ > 0) {
      // The server writes its display number and a line end once it listens.
      char c = 0;
      while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    }
    close(ends[0]);
    if (!number.empty()) display_ = std::stoi(number);
  }

  std::vector<std::string> environment_without_display() const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      if (!std::string_view(*e).starts_with("DISPLAY=")) env.emplace_back(*e);
    return env;
  }

  // `keep_fd`: a descriptor the child keeps open (its own number).
  static pid_t spawn(std::vector<std::string> args, std::vector<std::string> env, const std::filesystem::path& log,
                     int keep_fd) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The descriptor itself is close-on-exec: a dup onto itself clears it.
    if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, keep_fd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: the test's terminal signals never reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed != 0 ? 0 : pid;
  }

  void end(pid_t pid) {
    if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::kill(pid, SIGTERM);
    if (!test::eventually([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(5))) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  void forget(pid_t pid) { std::erase(children_, pid); }

  std::filesystem::path folder_;
  std::string missing_;
  pid_t server_ = 0;
  int display_ = -1;
  pid_t wm_ = 0;
  std::vector<pid_t> children_;
};

}  // namespace kelda::terminal::x_desktop
