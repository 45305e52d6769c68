// File helpers over POSIX calls.
#include "kit/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "file_io.h"
#include "kit/paths.h"
#include "platform/last_error.h"

namespace kelda::kit {
namespace {

namespace plat = kelda::platform;

// The number of the next temporary file of write_whole_file in this process.
std::atomic<unsigned> g_temp_counter{0};

// The mark between a target file's name and the process id in a temporary name. write_whole_file
// spells the same ".tmp-" inline, and parse_temp_name only finds files whose names carry this
// exact text.
constexpr std::string_view kTempMark = ".tmp-";

// The process id and number of a temporary file's name
// "<file>.tmp-<pid>-<n>", or false when the name is not of that form.
bool parse_temp_name(std::string_view name, long& pid, unsigned long& number) {
  // Takes the last mark, so "a.tmp-x.ini.tmp-12-3" parses as pid 12 and number 3. A name that
  // starts with the mark has no target name and is refused.
  const std::size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return false;
  std::string_view rest = name.substr(mark + kTempMark.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view pid_text = rest.substr(0, dash);
  const std::string_view number_text = rest.substr(dash + 1);
  auto digits = [](std::string_view t) {
    // Only plain digits, at most ten of them, reach stol and stoul, so no sign or leading spaces
    // are accepted.
    return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(pid_text) || !digits(number_text)) return false;
  pid = std::stol(std::string(pid_text));
  number = std::stoul(std::string(number_text));
  // Pid 0 is refused: "x.tmp-0-4" is not a temporary name.
  return pid > 0;
}

// Whether the temporary file of `pid` and `number` may still be written: its
// process runs (one of another user counts as running). A file named with this
// process's own id is its own only when its number was handed out here; one
// with a later number was left by an earlier process that had the same id.
bool temp_file_in_use(long pid, unsigned long number) {
  // The counter holds the next number to hand out. With the counter at 3, numbers 0 to 2 belong to
  // this process; number 5 with this pid was left by an earlier process.
  if (pid == static_cast<long>(::getpid())) return number < g_temp_counter.load();
  // A pid above INT32_MAX cannot be a running process here; the cast would otherwise cut it to
  // another pid.
  if (pid > INT32_MAX) return false;
  // Signal 0 checks that the process exists without sending anything. EPERM means the process
  // exists under another user, so only ESRCH marks the file as stale.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

void set_error_from_errno() { plat::set_last_error(plat::error_from_errno(errno)); }

// Splits the 64-bit size into two halves: 5 GiB (0x140000000) gives size_low 0x40000000 and
// size_high 1. The modification time is cut to 32 bits of seconds.
void fill(const struct stat& st, FileStatInfo* info) {
  const auto size = static_cast<uint64_t>(st.st_size);
  info->size_low = static_cast<uint32_t>(size);
  info->size_high = static_cast<uint32_t>(size >> 32);
  info->kind = S_ISDIR(st.st_mode) ? kFileKindDirectory : kFileKindOther;
  info->last_write = static_cast<uint32_t>(st.st_mtim.tv_sec);
}

bool stat_path(const std::filesystem::path& path, struct stat& st) {
  // An empty path never reaches stat. errno is set to ENOENT so the last error reads as "not
  // found".
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    if (path.empty()) errno = ENOENT;
    set_error_from_errno();
    return false;
  }
  return true;
}

// Owns one descriptor and closes it on every way out, unless release() handed it back first.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // After release the destructor closes nothing. write_whole_file uses this to close the file
  // itself and check the result of close.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// write may take fewer bytes than asked, so the loop goes on from where the last write stopped.
// EINTR is retried; any other error returns false with errno left as write set it.
bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Reads until `n` bytes or the end of the file; -1 on error.
ssize_t read_full(int fd, char* data, std::size_t n) {
  // Short reads are repeated until n bytes have been read or read returns 0, so the count is below
  // n only at the end of the file.
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, data + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

namespace detail {

std::optional<SecretText> read_file(const std::filesystem::path& path, bool* missing) {
  // Cleared first, so only a failed open can report the file as missing. A read error later leaves
  // it false.
  if (missing != nullptr) *missing = false;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // ENOTDIR counts as missing too: a part of the path is a file, so no such file can exist.
    if (missing != nullptr) *missing = errno == ENOENT || errno == ENOTDIR;
    set_error_from_errno();
    return std::nullopt;
  }
  SecretText bytes;
  // A 64 KiB stack chunk. ChunkWipe wipes its first `used` bytes on every return, including error
  // returns.
  char chunk[65536];
  std::size_t used = 0;  // the part of the chunk that held the file's bytes
  struct ChunkWipe {
    char* chunk;
    std::size_t& used;
    ~ChunkWipe() { wipe(chunk, used); }
  } chunk_wipe{chunk, used};
  for (;;) {
    const ssize_t r = ::read(fd.get(), chunk, sizeof chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      set_error_from_errno();
      return std::nullopt;
    }
    if (r == 0) break;
    // `used` keeps the largest read, not the last one. Reads of 65536 and then 100 bytes wipe all
    // 65536 bytes that held file data.
    if (static_cast<std::size_t>(r) > used) used = static_cast<std::size_t>(r);
    bytes.append(chunk, static_cast<std::size_t>(r));
  }
  return bytes;
}

}  // namespace detail

int file_stat(const char* path, FileStatInfo* info) noexcept {
  // kMaxPath counts the terminator, so the longest accepted path has 259 bytes. A refused path
  // returns -1 without setting the last error.
  if (path == nullptr || info == nullptr || std::strlen(path) > kMaxPath - 1) return -1;
  try {
    struct stat st{};
    if (!stat_path(path_from_ansi(path), st)) return -1;
    fill(st, info);
    return 0;
  } catch (...) {
    return -1;
  }
}

int file_stat_handle(int handle, FileStatInfo* info) noexcept {
  if (info == nullptr) return -1;
  struct stat st{};
  if (::fstat(handle, &st) != 0) {
    set_error_from_errno();
    return -1;
  }
  fill(st, info);
  return 0;
}

int32_t file_read(int handle, void* buffer, uint32_t count) noexcept {
  if (buffer == nullptr && count != 0) return -1;
  // The count is clamped so the byte count fits the int32 result. A larger request reads at most
  // INT32_MAX bytes; -1 means an error.
  if (count > INT32_MAX) count = INT32_MAX;
  const ssize_t r = read_full(handle, static_cast<char*>(buffer), count);
  if (r < 0) set_error_from_errno();
  return static_cast<int32_t>(r);
}

int32_t file_write(int handle, const void* buffer, uint32_t count) noexcept {
  // An oversized count is refused here, not clamped, so the result is either every byte written or
  // -1.
  if ((buffer == nullptr && count != 0) || count > INT32_MAX) return -1;
  if (!write_all(handle, static_cast<const char*>(buffer), count)) {
    set_error_from_errno();
    return -1;
  }
  return static_cast<int32_t>(count);
}

int make_directory(const char16_t* path) noexcept {
  if (path == nullptr) return 0;
  try {
    // The 0777 mode is reduced by the process umask.
    if (::mkdir(path_from_wide(path).c_str(), 0777) != 0) {
      set_error_from_errno();
      return 0;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

int move_file(const char16_t* from, const char16_t* to) noexcept {
  if (from == nullptr || to == nullptr) return 0;
  try {
    const std::filesystem::path a = path_from_wide(from);
    const std::filesystem::path b = path_from_wide(to);
    // RENAME_NOREPLACE refuses an existing destination in the same call that moves the file.
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return 1;
    // When the file system lacks the flag, an existing destination is looked for with lstat first,
    // so a dangling symlink also blocks the move, and then a plain rename runs.
    if (errno == EINVAL || errno == ENOSYS) {  // file system without the flag
      struct stat st{};
      if (::lstat(b.c_str(), &st) == 0) {
        plat::set_last_error(plat::error::already_exists);
        return 0;
      }
      if (::rename(a.c_str(), b.c_str()) == 0) return 1;
    }
    // When the move crosses file systems, only a regular file is copied and then its source
    // removed. copy_options::none refuses an existing destination.
    if (errno == EXDEV) {
      struct stat st{};
      if (::lstat(a.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::error_code ec;
        if (std::filesystem::copy_file(a, b, std::filesystem::copy_options::none, ec) &&
            std::filesystem::remove(a, ec)) {
          return 1;
        }
        plat::set_last_error(plat::error_from_errno(ec.value()));
        return 0;
      }
      // lstat may have changed errno, so the EXDEV of the rename is restored before it is
      // reported.
      errno = EXDEV;
    }
    set_error_from_errno();
    return 0;
  } catch (...) {
    return 0;
  }
}

uint32_t file_size(const char* path) noexcept {
  FileStatInfo info{};
  // Only the low 32 bits are returned: a 5 GiB file gives 1 GiB. A missing file and an empty file
  // both give 0.
  return file_stat(path, &info) == 0 ? info.size_low : 0;
}

int file_exists(const char16_t* path) noexcept {
  if (path == nullptr) return 0;
  try {
    struct stat st{};
    // Any non-directory counts as a file, devices included. stat follows symlinks, so a link to a
    // file counts too.
    return stat_path(path_from_wide(path), st) && !S_ISDIR(st.st_mode) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int directory_exists(const char16_t* path) noexcept {
  if (path == nullptr) return 0;
  try {
    struct stat st{};
    return stat_path(path_from_wide(path), st) && S_ISDIR(st.st_mode) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int read_whole_file(const char* path, char** buffer, std::size_t* size) noexcept {
  // The outputs are cleared before any check, so every failure leaves a null buffer and a size of
  // 0.
  if (buffer != nullptr) *buffer = nullptr;
  if (size != nullptr) *size = 0;
  if (path == nullptr || buffer == nullptr || size == nullptr) return 0;
  try {
    Fd fd(::open(path_from_ansi(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      set_error_from_errno();
      return 0;
    }
    std::size_t capacity = 1024;
    std::size_t used = 0;
    // Each block is one byte larger than its capacity, so the terminator always fits.
    char* data = static_cast<char*>(std::malloc(capacity + 1));
    for (;;) {
      // Checked at the top of the loop, this catches both a failed malloc and a failed realloc.
      // The old block was already freed before data became null.
      if (data == nullptr) {
        plat::set_last_error(plat::error::not_enough_memory);
        return 0;
      }
      // A full buffer doubles, 1024 to 2048 to 4096 bytes, and the read resumes at `used`.
      if (used == capacity) {
        char* grown = static_cast<char*>(std::realloc(data, capacity * 2 + 1));
        if (grown == nullptr) std::free(data);
        data = grown;
        capacity *= 2;
        continue;
      }
      const ssize_t r = ::read(fd.get(), data + used, capacity - used);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        set_error_from_errno();
        std::free(data);
        return 0;
      }
      if (r == 0) break;
      used += static_cast<std::size_t>(r);
    }
    // The terminator lets the buffer be read as text; *size excludes it. The buffer comes from
    // malloc and is released by free_file_buffer.
    data[used] = 0;
    *buffer = data;
    *size = used;
    return 1;
  } catch (...) {
    return 0;
  }
}

int free_file_buffer(char** buffer, std::size_t* size) noexcept {
  // The size is zeroed even when there is nothing to free. A null buffer gives 0.
  if (size != nullptr) *size = 0;
  if (buffer == nullptr || *buffer == nullptr) return 0;
  std::free(*buffer);
  *buffer = nullptr;
  return 1;
}

// The bytes go to a new temporary file beside the target, are synced, and replace the target by
// rename. A reader sees either the old file whole or the new one whole.
bool write_whole_file(const std::filesystem::path& path, std::string_view bytes, FileAccess access) noexcept {
  std::atomic<unsigned>& counter = g_temp_counter;
  try {
    std::filesystem::path target = path;
    std::error_code ec;
    // A symlink is resolved, so the rename replaces the file it points at and the link stays.
    if (std::filesystem::is_symlink(target, ec)) {
      target = std::filesystem::weakly_canonical(target, ec);
      if (ec) {
        plat::set_last_error(plat::error::path_not_found);
        return false;
      }
    }
    struct stat old{};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    // A file this process may not write to is not replaced behind its back
    // (the rename needs only the folder's permission).
    if (existed && S_ISREG(old.st_mode)) {
      // Opened for writing and closed at once, without O_TRUNC, so the file's content is
      // unchanged.
      const int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (probe < 0) {
        set_error_from_errno();
        return false;
      }
      ::close(probe);
    }

    const bool owner_only = access == FileAccess::owner_only;
    std::filesystem::path temp;
    int raw = -1;
    // O_EXCL always creates a new file. EEXIST moves on to the next counter number, up to 100
    // tries; any other error stops.
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp = target;
      // The name has the form parse_temp_name reads back, so remove_stale_temp_files can remove
      // what a failed run left.
      temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
      raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner_only ? 0600 : 0666);
      if (raw >= 0 || errno != EEXIST) break;
    }
    if (raw < 0) {
      set_error_from_errno();
      return false;
    }
    Fd fd(raw);
    // The new file takes the old one's owner where this process may give it
    // (a file rewritten by the administrator stays its user's), then its
    // permissions: the old ones, or the owner's alone (set again after the
    // owner changed, and whatever the umask let through).
    if (existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
      (void)::fchown(fd.get(), old.st_uid, old.st_gid);
    }
    // owner_only always gives 0600. Otherwise the old permission bits are copied, and a new file
    // keeps 0666 less the umask.
    const bool mode_set = owner_only ? ::fchmod(fd.get(), 0600) == 0
                                     : !existed || ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    bool ok = mode_set &&
              write_all(fd.get(), bytes.data(), bytes.size()) && ::fsync(fd.get()) == 0;
    // Keeps the errno of the first failure, since close may change errno.
    const int saved = errno;
    // The result of close counts, because errors from delayed writes can appear there.
    ok = ::close(fd.release()) == 0 && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
    plat::set_last_error(plat::error_from_errno(ok ? errno : saved));
    ::unlink(temp.c_str());
    return false;
  } catch (...) {
    plat::set_last_error(plat::error::not_enough_memory);
    return false;
  }
}

// Removes regular files left by write_whole_file whose process no longer runs. lstat keeps
// symlinks from being followed. The listing stops at its first error, and an exception still
// returns the names removed so far.
std::vector<std::string> remove_stale_temp_files(const std::filesystem::path& folder) noexcept {
  std::vector<std::string> removed;
  try {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      long pid = 0;
      unsigned long number = 0;
      if (!parse_temp_name(name, pid, number) || temp_file_in_use(pid, number)) continue;
      struct stat st{};
      if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (::unlink(it->path().c_str()) == 0) removed.push_back(name);
    }
  } catch (...) {
  }
  return removed;
}

}  // namespace kelda::kit
