// Benchmark support: what the scheduler did with one thread of this process,
// read from /proc/self/task/<tid>/sched (a Linux kernel with scheduler
// statistics). Two readings taken around a measured stretch give that
// thread's processor time, how often it went to sleep (voluntary switches),
// was preempted (involuntary switches) and was moved to another processor,
// which tells a benchmark whose two threads take turns from one whose threads
// run side by side without a switch trace. A thread is named by its id or
// found by the name it gave itself.
// Threading: any thread. Errors: a thread or file that cannot be read gives
// a reading marked invalid; nothing throws but std::bad_alloc.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kelda::bench {

struct ThreadStats {
  bool valid = false;
  double cpu_ms = 0;          // processor time
  double migrations = 0;      // moves to another processor
  double sleeps = 0;          // voluntary switches
  double preempted = 0;       // involuntary switches
  int processor = -1;         // where it ran last

  ThreadStats operator-(const ThreadStats& before) const {
    ThreadStats d;
    d.valid = valid && before.valid;
    d.cpu_ms = cpu_ms - before.cpu_ms;
    d.migrations = migrations - before.migrations;
    d.sleeps = sleeps - before.sleeps;
    d.preempted = preempted - before.preempted;
    return d;
  }
};

// The thread's statistics now.
inline ThreadStats thread_stats(pid_t tid) {
  ThreadStats s;
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/sched");
  std::string line;
  int found = 0;
  while (std::getline(in, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string_view key(line.data(), colon);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    // The kernel writes these numbers in the C locale's form (a point).
    const char* value = line.c_str() + colon + 1;
    double* into = nullptr;
    if (key == "se.sum_exec_runtime") {
      into = &s.cpu_ms;
    } else if (key == "se.nr_migrations") {
      into = &s.migrations;
    } else if (key == "nr_voluntary_switches") {
      into = &s.sleeps;
    } else if (key == "nr_involuntary_switches") {
      into = &s.preempted;
    }
    if (into == nullptr) continue;
    char* end = nullptr;
    const long long whole = std::strtoll(value, &end, 10);
    double fraction = 0;
    if (end != nullptr && *end == '.') {
      double scale = 0.1;
      for (const char* p = end + 1; *p >= '0' && *p <= '9'; ++p, scale /= 10) fraction += (*p - '0') * scale;
    }
    *into = static_cast<double>(whole) + fraction;
    ++found;
  }
  // The processor is the 39th field of stat, counted after the name, which
  // may hold spaces but ends at the last parenthesis.
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t name_end = text.rfind(')');
  if (name_end != std::string::npos) {
    const char* p = text.c_str() + name_end + 1;
    for (int field = 3; field <= 39 && *p != '\0'; ++field) {
      while (*p == ' ') ++p;
      if (field == 39) s.processor = std::atoi(p);
      while (*p != ' ' && *p != '\0') ++p;
    }
  }
  s.valid = found == 4;
  return s;
}

// The id of this process's thread named `name` (0: none).
inline pid_t thread_named(std::string_view name) {
  // Threads may end while the folder is read: a failed step ends the search
  // instead of throwing.
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::ifstream in(it->path() / "comm");
    std::string comm;
    std::getline(in, comm);
    if (comm == name) return static_cast<pid_t>(std::atoi(it->path().filename().c_str()));
  }
  return 0;
}

}  // namespace kelda::bench
