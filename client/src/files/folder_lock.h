// The claim of one library on its work folder: the saved tables, the
// journal and the all-trades file of a folder are written by one library
// at a time. Two programs on one folder would write the journal at their
// own offsets and a fresh start would cut it under the other.
//
// The claim is an advisory, exclusive lock on the folder itself (flock on
// a descriptor of the folder, taken without waiting): it belongs to the
// open descriptor, so a second claim is refused whether it comes from
// another process or from another library in this one, and it ends when
// the claim is released or the process ends (also when it is killed). The
// descriptor is not inherited by programs the process starts, and a child
// the process forks lets its copy go as it starts: a child that lives on
// keeps no claim, neither past the release nor past its parent.
//
// A folder that cannot be opened (missing, not a folder, no access) is not
// claimed: nothing can be written there either, and the library works
// without its files as it does when they cannot be created.
//
// Not thread-safe: one owner (the library, under its lock). Never throws
// but std::bad_alloc.
#pragma once

#include <string>
#include <string_view>

namespace kelda::kelapi {

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock() { release(); }
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_), owner_(other.owner_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Claims the work folder (an 8-bit path; empty: the current folder). On
  // refusal, false with `refusal` saying which folder is in use.
  bool claim(std::string_view folder, std::string& refusal);
  void release() noexcept;
  bool held() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
  int owner_ = 0;  // the process that claimed: a forked child's copy of the claim is closed already
};

}  // namespace kelda::kelapi
