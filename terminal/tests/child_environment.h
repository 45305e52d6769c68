// The environment a test hands to a program it starts: the test's own with
// `extra` added. Under ThreadSanitizer the program also gets suppressions of
// Qt's own threads: Qt draws large images on pooled threads, synchronised by
// locks the sanitizer cannot see (Qt and GLib are not instrumented), and the
// memory calls made inside those libraries are not checked in the program;
// every access from our code still is.
// Test-only; call from the test's thread. The strings own the texts that a
// posix_spawn environment array points into.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/test_dir.h"
#include "testsupport/sanitizers.h"

extern char** environ;

namespace kelda::terminal::test_support {

inline std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  bool own_tsan_options = false;
  std::string tsan_options;
#if defined(KELDA_TEST_THREAD_SANITIZER)
  const std::filesystem::path suppressions = test::test_dir() / "tsan.supp";
  std::ofstream(suppressions) << "called_from_lib:libQt6Core.so\ncalled_from_lib:libQt6Gui.so\n"
                                 "called_from_lib:libglib-2.0.so\n";
  const char* options = std::getenv("TSAN_OPTIONS");
  tsan_options = "TSAN_OPTIONS=" + std::string(options != nullptr ? options : "") +
                 ":suppressions=" + suppressions.string();
  own_tsan_options = true;
#endif
  for (char** e = environ; *e != nullptr; ++e) {
    if (!own_tsan_options || !std::string_view(*e).starts_with("TSAN_OPTIONS=")) env.emplace_back(*e);
  }
  if (own_tsan_options) env.push_back(tsan_options);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The array posix_spawn takes, pointing into `env`.
inline std::vector<char*> environment_array(std::vector<std::string>& env) {
  std::vector<char*> out;
  for (std::string& e : env) out.push_back(e.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace kelda::terminal::test_support
