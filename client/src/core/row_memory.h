// Memory for a block of table rows, owned.
//
// A small block comes from the heap. A large one (kLargeRowMemory bytes and
// up) is mapped apart and made present in one step, in large pages where
// the system offers them for the asking: a table that grows by a row a
// message then takes no page fault per few dozen rows (first touches of
// fresh pages cost more than the rows' own work). The bytes are not cleared
// beyond what the system does for fresh pages.
//
// Not thread-safe: owned by one table. Allocation failure throws
// std::bad_alloc.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <utility>

namespace kelda::kelapi {

inline constexpr std::size_t kLargeRowMemory = std::size_t{2} << 20;

class RowMemory {
 public:
  RowMemory() = default;
  explicit RowMemory(std::size_t bytes) : size_(bytes), mapped_(bytes >= kLargeRowMemory) {
    if (!mapped_) {
      data_ = ::operator new(bytes);
      return;
    }
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    (void)::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    // Present at once where the system can; otherwise the pages come on
    // first touch as usual.
#ifdef MADV_POPULATE_WRITE
    (void)::madvise(p, bytes, MADV_POPULATE_WRITE);
#endif
    data_ = p;
  }
  RowMemory(RowMemory&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)), mapped_(other.mapped_) {}
  RowMemory& operator=(RowMemory&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      mapped_ = other.mapped_;
    }
    return *this;
  }
  RowMemory(const RowMemory&) = delete;
  RowMemory& operator=(const RowMemory&) = delete;
  ~RowMemory() { release(); }

  void* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

 private:
  void release() noexcept {
    if (data_ == nullptr) return;
    if (mapped_) {
      ::munmap(data_, size_);
    } else {
      ::operator delete(data_);
    }
    data_ = nullptr;
  }

  void* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace kelda::kelapi
