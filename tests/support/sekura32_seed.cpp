// Linked into every test program that loads sekura32. The library keeps its
// random seed file beside the running program by default, writes it when its
// pool runs low and again when it is unloaded at the program's exit, which
// would leave a randseed.bin in the build's program folder. Here the seed
// path points into the test program's own temporary folder while the tests
// run, and is cleared before the library's exit runs (a listing run, which
// runs no test, included), so the library writes no seed file at exit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sekura32/sekura32.h"
#include "testsupport/test_dir.h"

namespace {

void replace_seed_path(const char* path) {
  if (skSettings == nullptr) return;
  char* copy = nullptr;
  if (path != nullptr) {
    const std::size_t length = std::strlen(path);
    if (length + 1 > SK_MAX_PATH) return;
    copy = static_cast<char*>(skCalloc(1, SK_MAX_PATH));
    if (copy == nullptr) return;
    std::memcpy(copy, path, length);
  }
  char* old = skSettings[SK_SETTING_RANDOM_SEED];
  skSettings[SK_SETTING_RANDOM_SEED] = copy;
  skFree(old);
}

class SeedInProgramFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string path = (kelda::test::program_dir() / "randseed.bin").string();
    replace_seed_path(path.c_str());
  }
};

// Made while the program starts. Its end runs before the library's exit: the
// loader runs the library's finalisation after every static object of the
// program has ended, whether the library is linked in or its own shared
// object.
struct SeedPathGuard {
  SeedPathGuard() { ::testing::AddGlobalTestEnvironment(new SeedInProgramFolder); }
  SeedPathGuard(const SeedPathGuard&) = delete;
  SeedPathGuard& operator=(const SeedPathGuard&) = delete;
  ~SeedPathGuard() { replace_seed_path(nullptr); }
};

const SeedPathGuard seed_path_guard;

}  // namespace
