// Runs a program of the build for a test, as its user starts it: with the
// test's environment and `environment` added (child_environment.h), its
// standard output into a file, and waits for its end within a deadline
// scaled for the build's sanitizer.
// Test-only; call from the test's thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_environment.h"
#include "testsupport/deadline.h"

namespace kelda::terminal::test_program {

// What a plain build gives each program (twice that under ASan, four times under TSan).
inline constexpr std::chrono::seconds kPlainSeconds{75};

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The exit status of the program run to its end (or -1 when it did not
// exit), its lines on the standard output in `out`.
inline int run_program(std::vector<std::string> args, const std::filesystem::path& out,
                const std::vector<std::string>& environment = {}) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = test_support::child_environment(environment);
  std::vector<char*> envp = test_support::environment_array(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (!kelda::test::eventually([&] { return waitpid(child, &status, WNOHANG) == child; }, kPlainSeconds)) {
    ::kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kelda::terminal::test_program
