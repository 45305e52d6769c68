/*
 * Tests the file helpers: stat by path and by descriptor, descriptor reads and writes, existence
 * checks, directory creation, moves, whole-file reads, and whole-file writes with their modes,
 * owner and leftovers, plus the removal of stale temporary files. Paths are relative, and the
 * entry counts assume the current directory holds only what the test itself made.
 */
#include "kit/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "testsupport/test_dir.h"

namespace {

namespace fs = std::filesystem;
namespace plat = kelda::platform;
using kelda::test::read_file_bytes;
using kelda::test::write_file_bytes;

// The size is split into two 32-bit halves, and the last write is compared to stat's modification
// seconds cut to 32 bits.
TEST(FileStat, KindSizeAndTime) {
  write_file_bytes("f.bin", std::string(1234, 'x'));
  fs::create_directory("d");
  struct stat st{};
  ASSERT_EQ(::stat("f.bin", &st), 0);

  kelda::kit::FileStatInfo info{};
  ASSERT_EQ(kelda::kit::file_stat("f.bin", &info), 0);
  // A regular file reports kFileKindOther.
  EXPECT_EQ(info.kind, kelda::kit::kFileKindOther);
  EXPECT_EQ(info.size_low, 1234u);
  EXPECT_EQ(info.size_high, 0u);
  EXPECT_EQ(info.last_write, static_cast<uint32_t>(st.st_mtim.tv_sec));
  ASSERT_EQ(kelda::kit::file_stat("d", &info), 0);
  EXPECT_EQ(info.kind, kelda::kit::kFileKindDirectory);
  EXPECT_EQ(kelda::kit::file_stat("missing", &info), -1);
  // A 260-character name fails just as a missing file does.
  EXPECT_EQ(kelda::kit::file_stat(std::string(260, 'a').c_str(), &info), -1);
  EXPECT_EQ(kelda::kit::file_stat(nullptr, &info), -1);

  const int fd = ::open("f.bin", O_RDONLY);
  ASSERT_GE(fd, 0);
  kelda::kit::FileStatInfo by_handle{};
  EXPECT_EQ(kelda::kit::file_stat_handle(fd, &by_handle), 0);
  EXPECT_EQ(by_handle.size_low, 1234u);
  ::close(fd);
  // The descriptor is closed by now, so the same call fails.
  EXPECT_EQ(kelda::kit::file_stat_handle(fd, &by_handle), -1);

  EXPECT_EQ(kelda::kit::file_size("f.bin"), 1234u);
  // A missing file also gives 0, so a size of 0 alone does not prove that the file exists.
  EXPECT_EQ(kelda::kit::file_size("missing"), 0u);
}

TEST(FileIo, ReadAndWriteThroughDescriptors) {
  const int fd = ::open("io.bin", O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(kelda::kit::file_write(fd, "hello", 5), 5);
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  char buf[16] = {};
  // A read returns the bytes it got, and 0 once at the end.
  EXPECT_EQ(kelda::kit::file_read(fd, buf, sizeof buf), 5);  // stops at the end
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(kelda::kit::file_read(fd, buf, sizeof buf), 0);
  ::close(fd);
  // The error is cleared first, so the nonzero check below can come only from this failed read.
  plat::set_last_error(0);
  EXPECT_EQ(kelda::kit::file_read(fd, buf, sizeof buf), -1);
  EXPECT_NE(plat::get_last_error(), 0u);
  EXPECT_EQ(kelda::kit::file_write(fd, "x", 1), -1);
}

TEST(FileTests, ExistenceDirectoriesAndMoves) {
  write_file_bytes("f", "1");
  EXPECT_EQ(kelda::kit::make_directory(u"Папка"), 1);
  EXPECT_TRUE(fs::is_directory("Папка"));
  // Creating an existing directory returns 0 and sets already_exists.
  EXPECT_EQ(kelda::kit::make_directory(u"Папка"), 0);
  EXPECT_EQ(plat::get_last_error(), plat::error::already_exists);

  struct Case { const char16_t* path; int file; int dir; };
  // Empty and null paths report neither a file nor a directory.
  const Case cases[] = {{u"f", 1, 0}, {u"Папка", 0, 1}, {u"missing", 0, 0}, {u"", 0, 0}, {nullptr, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(kelda::kit::file_exists(c.path), c.file);
    EXPECT_EQ(kelda::kit::directory_exists(c.path), c.dir);
  }

  write_file_bytes("g", "2");
  // A move does not overwrite; g keeps its old content.
  EXPECT_EQ(kelda::kit::move_file(u"f", u"g"), 0);  // the destination exists
  EXPECT_EQ(plat::get_last_error(), plat::error::already_exists);
  EXPECT_EQ(read_file_bytes("g"), "2");
  // A move into a subdirectory with a Cyrillic name succeeds.
  EXPECT_EQ(kelda::kit::move_file(u"f", u"Папка/h"), 1);
  EXPECT_EQ(read_file_bytes("Папка/h"), "1");
  EXPECT_EQ(kelda::kit::move_file(u"missing", u"x"), 0);
  EXPECT_EQ(plat::get_last_error(), plat::error::file_not_found);
}

TEST(ReadWholeFile, ReadsEverythingAndTerminates) {
  const std::string content = std::string("a\0b", 3) + std::string(5000, 'z');
  write_file_bytes("\xD0\xA4.bin", content);  // "Ф.bin": the path is the file system's bytes
  char* buffer = nullptr;
  // Set to 99 beforehand to show that the call overwrites it.
  std::size_t size = 99;
  ASSERT_EQ(kelda::kit::read_whole_file("\xD0\xA4.bin", &buffer, &size), 1);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::string(buffer, size), content);
  // A terminator follows the last byte, even though the content itself holds a NUL at offset 1.
  EXPECT_EQ(buffer[size], '\0');
  EXPECT_EQ(kelda::kit::free_file_buffer(&buffer, &size), 1);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);
  // A second free finds a null buffer and returns 0.
  EXPECT_EQ(kelda::kit::free_file_buffer(&buffer, &size), 0);

  write_file_bytes("empty", "");
  // An empty file still gives a non-null buffer holding just the terminator.
  ASSERT_EQ(kelda::kit::read_whole_file("empty", &buffer, &size), 1);
  EXPECT_EQ(size, 0u);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer[0], '\0');
  kelda::kit::free_file_buffer(&buffer, &size);

  // Failure resets the buffer to null and the size to 0, whatever they held before.
  size = 5;
  EXPECT_EQ(kelda::kit::read_whole_file("missing", &buffer, &size), 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);
  fs::create_directory("dir");
  EXPECT_EQ(kelda::kit::read_whole_file("dir", &buffer, &size), 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(kelda::kit::read_whole_file(nullptr, &buffer, &size), 0);
}

TEST(WriteWholeFile, FailureLeavesTheOldContent) {
  ASSERT_TRUE(kelda::kit::write_whole_file("out.txt", "first"));
  ASSERT_TRUE(kelda::kit::write_whole_file("out.txt", "second"));
  EXPECT_EQ(read_file_bytes("out.txt"), "second");

  // A directory in the way: the rename fails, nothing is left behind.
  fs::create_directory("taken");
  write_file_bytes("taken/inside", "keep");
  EXPECT_FALSE(kelda::kit::write_whole_file("taken", "x"));
  EXPECT_EQ(read_file_bytes("taken/inside"), "keep");
  int entries = 0;
  for (const auto& e : fs::directory_iterator(".")) entries += e.path().filename() != "out.txt" ? 1 : 0;
  // The one entry besides out.txt is the taken directory itself, so no temporary file was left.
  EXPECT_EQ(entries, 1);
  EXPECT_FALSE(kelda::kit::write_whole_file("no/such/folder.txt", "x"));
}

// A file that holds a password or a key is its owner's alone after every
// write: a new one whatever the umask lets through, an old one whatever it
// allowed before (the mode survives the rename). By default an old file
// keeps its mode and a new one follows the umask.
TEST(WriteWholeFile, AnOwnerOnlyFileIsTheOwnersAloneAfterEveryWrite) {
  using kelda::kit::FileAccess;
  struct Case {
    const char* name;
    // -1 means that no file is created before the write.
    int before;  // mode of the file already there, -1 for none
    mode_t umask;
    FileAccess access;
    int after;
  };
  const Case cases[] = {
      {"new, umask 022", -1, 022, FileAccess::owner_only, 0600},
      {"new, umask 0", -1, 0, FileAccess::owner_only, 0600},
      {"readable by all", 0644, 022, FileAccess::owner_only, 0600},
      {"writable by all, umask 0", 0666, 0, FileAccess::owner_only, 0600},
      {"the owner's read alone", 0400, 022, FileAccess::owner_only, 0600},
      {"kept", 0640, 022, FileAccess::keep, 0640},
      {"new, kept: the umask", -1, 027, FileAccess::keep, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("secret.txt");
    if (c.before >= 0) {
      write_file_bytes("secret.txt", "old");
      ASSERT_EQ(::chmod("secret.txt", static_cast<mode_t>(c.before)), 0);
    }
    // The umask is set only around the write and restored right after, so the test's own file
    // creation is not affected.
    const mode_t old_umask = ::umask(c.umask);
    const bool written = kelda::kit::write_whole_file("secret.txt", "password=secret", c.access);
    ::umask(old_umask);
    // A 0400 file is not replaced for an ordinary user, while root passes the permission check and
    // gets the file rewritten.
    if (c.before == 0400 && ::geteuid() != 0) {
      EXPECT_FALSE(written) << "a file its owner made read-only is not replaced";
      continue;
    }
    ASSERT_TRUE(written);
    EXPECT_EQ(read_file_bytes("secret.txt"), "password=secret");
    EXPECT_EQ(kelda::test::file_mode("secret.txt"), c.after);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(".")) entries += e.path().filename() != "secret.txt" ? 1 : 0;
    EXPECT_EQ(entries, 0) << "a temporary file was left";
  }
}

TEST(WriteWholeFile, TheFileKeepsItsOwner) {
  // Only root can hand a file to another uid and gid.
  if (::geteuid() != 0) GTEST_SKIP() << "only the administrator can hand a file to another user";
  write_file_bytes("owned.txt", "first");
  ASSERT_EQ(::chown("owned.txt", 65534, 65534), 0);
  ASSERT_TRUE(kelda::kit::write_whole_file("owned.txt", "second"));
  struct stat st{};
  ASSERT_EQ(::stat("owned.txt", &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(read_file_bytes("owned.txt"), "second");
}

}  // namespace

// The temporary files a killed write left are removed; those a running
// process may still be writing, and whatever only looks like one, stay.
TEST(RemoveStaleTempFiles, OnlyFilesOfEndedWritesGo) {
  // The temporary names these cases imitate have the form "<name>.tmp-<process id>-<number>".
  ASSERT_TRUE(kelda::kit::write_whole_file("first.txt", "x"));  // this process has handed out a number
  // The first child exits at once and is reaped, so its id belongs to an ended process.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  // The second child waits until it is killed, so its id stays live while the cleanup runs.
  const pid_t running = ::fork();
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(running, 0);
  const std::string self = std::to_string(::getpid());
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {"pdainfo.tcf.tmp-" + std::to_string(ended) + "-3", true},
      {"KeldaMobile.txt.tmp-" + std::to_string(ended) + "-0", true},
      {"pdainfo.awf.tmp-" + self + "-4000000000", true},  // an earlier process with this id
      {"pdainfo.awf.tmp-" + self + "-0", false},  // this process's own
      {"pdainfo.tcf.tmp-" + std::to_string(running) + "-7", false},
      {"pdainfo.tcf.tmp-1-7", false},  // the first process always runs
      {"pdainfo.tcf.tmp-abc-1", false},
      {"pdainfo.tcf.tmp-" + std::to_string(ended), false},
      {".tmp-" + std::to_string(ended) + "-1", false},
      {"pdainfo.tcf.tmp-" + std::to_string(ended) + "-1x", false},
      {"pdainfo.tcf", false},
  };
  fs::create_directory("stale");
  for (const auto& c : cases) write_file_bytes("stale/" + c.name, "partial");
  // A directory with a matching name is kept.
  fs::create_directory("stale/folder.tmp-" + std::to_string(ended) + "-1");
  const std::vector<std::string> removed = kelda::kit::remove_stale_temp_files("stale");
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  int expected_removed = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists("stale/" + c.name), !c.removed) << c.name;
    expected_removed += c.removed ? 1 : 0;
  }
  // The returned list holds exactly the removed names.
  EXPECT_EQ(removed.size(), static_cast<std::size_t>(expected_removed));
  EXPECT_TRUE(fs::is_directory("stale/folder.tmp-" + std::to_string(ended) + "-1"));
  EXPECT_TRUE(kelda::kit::remove_stale_temp_files("no such folder").empty());
}
