#include "files/folder_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "files/binary_file.h"

namespace kelda::kelapi {
namespace {

// The descriptors of the claims this process holds. A child the process
// forks gets copies of them, and with them the claims, for as long as it
// lives: the child closes its copies as it starts (it never called the
// library, or it would claim a folder of its own), so that the claim ends
// with its holder. Free entries are -1; no lock is taken in the child.
struct Claim {
  std::atomic<int> fd{-1};
};
std::array<Claim, 64> g_claims;

void close_claims_in_child() noexcept {
  for (auto& c : g_claims) {
    const int fd = c.fd.exchange(-1);
    if (fd >= 0) ::close(fd);
  }
}

void remember_claim(int fd) noexcept {
  static std::once_flag registered;
  std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, close_claims_in_child); });
  for (auto& c : g_claims) {
    int free = -1;
    if (c.fd.compare_exchange_strong(free, fd)) return;
  }
  // More claims than entries: this one's copies stay with a child, and the
  // unlock at its release still ends it.
}

void forget_claim(int fd) noexcept {
  for (auto& c : g_claims) {
    int held = fd;
    if (c.fd.compare_exchange_strong(held, -1)) return;
  }
}

}  // namespace

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    owner_ = other.owner_;
    other.fd_ = -1;
  }
  return *this;
}

bool FolderLock::claim(std::string_view folder, std::string& refusal) {
  release();
  const std::string path = folder.empty() ? std::string(".") : os_path(folder);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return true;  // nothing to claim: the folder cannot hold the files either
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd);
    // Another holder; a file system without locks claims nothing.
    if (error != EWOULDBLOCK) return true;
    refusal = "Work folder in use: ";
    refusal += folder.empty() ? std::string_view(".") : folder;
    return false;
  }
  fd_ = fd;
  owner_ = static_cast<int>(::getpid());
  remember_claim(fd);
  return true;
}

void FolderLock::release() noexcept {
  if (fd_ < 0) return;
  if (owner_ != static_cast<int>(::getpid())) {
    fd_ = -1;  // a forked child: its copy went as it started
    return;
  }
  forget_claim(fd_);
  // Unlocked first: a copy of the descriptor that a child still holds
  // would otherwise keep the claim.
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace kelda::kelapi
