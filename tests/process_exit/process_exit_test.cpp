// A process that ends while a provider plug-in is still initialised must end
// cleanly: the module's unload hook uninitialises the provider once more at
// exit, when the statics of the process may already be gone. Each case runs
// the host several times, since a fault in that order shows only now and then.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "platform/module.h"
#include "testsupport/test_dir.h"

namespace {

struct ExitCase {
  const char* module;
  bool unload_first;
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.module << (c.unload_first ? " unloaded by the host" : " left loaded");
}

class ProviderExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProviderExit, EndsWithStatusZeroEveryTime) {
  const ExitCase& c = GetParam();
  const std::filesystem::path folder = kelda::platform::program_folder();
  const std::filesystem::path settings = kelda::test::test_dir() / "provider.ini";
  std::ofstream(settings) << "[signal_com_message_pro_common_settings]\r\n";
  const std::string command = (folder / "provider_exit_host").string() + " " + (folder / c.module).string() +
                              " " + settings.string() + (c.unload_first ? " unload" : "") + " 2>&1";
  for (int run = 0; run < 10; ++run) {
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.module << ": run " << run << " ended by a signal";
    ASSERT_EQ(WEXITSTATUS(status), 0) << c.module << ": run " << run;
  }
}

INSTANTIATE_TEST_SUITE_P(Providers, ProviderExit,
                         ::testing::Values(ExitCase{"Sigprov.so", false}, ExitCase{"Sigprov.so", true},
                                           ExitCase{"Sekura32_Pr.so", false}, ExitCase{"Sekura32_Pr.so", true}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) {
                           std::string name = info.param.module;
                           name = name.substr(0, name.find('.'));
                           return name + (info.param.unload_first ? "Unloaded" : "Initialised");
                         });

// The cryptographic library's random seed file, written when the library
// ends: only once it drew random bytes in the process (a host that loaded it
// without using it, as every connection over another cipher does, leaves no
// file), and in the user's work folder or data folder, never into a program
// folder the user may not write. The host runs from a folder of its own with
// a home and a data folder of its own.
TEST(SeedFile, IsWrittenAfterADrawAndOnlyWhereTheUserKeepsFiles) {
  namespace fs = std::filesystem;
  const fs::path build = kelda::platform::program_folder();
  const fs::path root = kelda::test::test_dir() / "seed";
  const fs::path program = root / "program", work = root / "work", home = root / "home",
                 data = root / "data" / "KeldaMobile";
  for (const fs::path& folder : {program, work, home, data}) fs::create_directories(folder);
  fs::copy_file(build / "provider_exit_host", program / "provider_exit_host");
  const fs::path settings = root / "provider.ini";
  std::ofstream(settings) << "[signal_com_message_pro_common_settings]\r\n";
  struct Case {
    const char* what;
    bool draw;
    bool work_folder;         // KELDAMOBILE_HOME names the work folder
    bool read_only_program;   // the program's folder may not be written
    const fs::path* written;  // where the seed file is, or null for nowhere
  };
  const Case cases[] = {
      {"loaded, no draw", false, false, false, nullptr},
      {"a draw, the program's folder writable", true, false, false, &program},
      {"a draw, a work folder named", true, true, false, &work},
      {"a draw, the program's folder read-only", true, false, true, &data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.read_only_program && geteuid() == 0) continue;  // root writes into any folder
    for (const fs::path& folder : {program, work, home, data}) fs::remove(folder / "randseed.bin");
    fs::permissions(program, c.read_only_program ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
    const std::string command =
        "env -u KELDAMOBILE_HOME HOME='" + home.string() + "' XDG_DATA_HOME='" + data.parent_path().string() +
        "' LD_LIBRARY_PATH='" + build.string() + "' " + (c.work_folder ? "KELDAMOBILE_HOME='" + work.string() + "' " : "") +
        "'" + (program / "provider_exit_host").string() + "' '" + (build / "Sekura32_Pr.so").string() + "' '" +
        settings.string() + "'" + (c.draw ? " draw" : "") + " 2>&1";
    const int status = std::system(command.c_str());
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    for (const fs::path& folder : {program, work, home, data}) {
      std::error_code ec;
      const bool there = fs::exists(folder / "randseed.bin", ec);
      EXPECT_EQ(there, c.written != nullptr && *c.written == folder) << folder;
      if (there) {
        EXPECT_EQ(fs::file_size(folder / "randseed.bin"), 24u);
      }
    }
  }
}

}  // namespace
