/*
 * Holds the current test's folder and the program's folder, which test_main.cpp sets through
 * `detail` and the accessors return by reference, plus file helpers for tests. Files are read and
 * written in binary mode so bytes pass unchanged; a failure throws std::runtime_error, while
 * file_mode answers -1.
 */
#include "testsupport/test_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelda::test {

namespace detail {
// Set at each test case's start and cleared at its end, so it is empty outside a test case.
std::filesystem::path current_test_dir;
std::filesystem::path current_program_dir;
}  // namespace detail

const std::filesystem::path& test_dir() { return detail::current_test_dir; }

const std::filesystem::path& program_dir() { return detail::current_program_dir; }

std::filesystem::path test_data(const std::string& relative) {
  const char* root = std::getenv("KELDA_TEST_DATA");
  // An empty value counts as unset; otherwise the path would resolve against the test's work
  // folder.
  if (!root || !*root) {
    throw std::runtime_error("KELDA_TEST_DATA is not set");
  }
  return std::filesystem::path(root) / relative;
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot open " + path.string());
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int file_mode(const std::filesystem::path& path) {
  struct stat st {};
  // Keeps the permission, setuid, setgid and sticky bits: a regular file of mode 0100600 gives
  // 0600.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

void write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    throw std::runtime_error("cannot create " + path.string());
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked again after writing, since the open can succeed and the write still fail.
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace kelda::test
