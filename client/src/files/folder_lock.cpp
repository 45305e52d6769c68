#include "files/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "files/binary_file.h"

namespace kelda::kelapi {

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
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
  return true;
}

void FolderLock::release() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);  // ends the lock of this descriptor
  fd_ = -1;
}

}  // namespace kelda::kelapi
