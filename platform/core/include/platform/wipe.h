// Wiping secrets (passwords, key texts, files that hold them) from memory
// before it is released, with writes the compiler cannot remove as dead
// stores: the byte wipe, an allocator that wipes every block it frees, and
// the texts built on it.
//
// Threading: none of its own; memory is wiped by the thread that owns it.
// Ownership: the caller's memory is written in place; the allocator frees
// only what it allocated. Errors: the allocator throws std::bad_alloc as
// std::allocator does; nothing else throws.
#pragma once

#include <string.h>

#include <cstddef>
#include <memory>
#include <string>

namespace kelda::platform {

inline void wipe_bytes(void* data, std::size_t size) noexcept {
  if (data != nullptr && size > 0) explicit_bzero(data, size);
}

// Wipes every block before it is freed, on every road (growth, error,
// exception), whoever frees it. What a container keeps inside itself (a short
// text in a string object) is not a block: wipe_text covers that.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* block, std::size_t n) noexcept {
    wipe_bytes(block, n * sizeof(T));
    std::allocator<T>().deallocate(block, n);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

template <class Char>
using WipedString = std::basic_string<Char, std::char_traits<Char>, WipingAllocator<Char>>;

// Wipes the whole buffer of a text (what lies beyond its size too, from a
// longer text it once held, and a short text kept inside the string object)
// and empties it; the buffer stays allocated.
template <class Char, class Traits, class Alloc>
void wipe_text(std::basic_string<Char, Traits, Alloc>& text) noexcept {
  text.resize(text.capacity());  // no growth: within capacity
  wipe_bytes(text.data(), text.size() * sizeof(Char));
  text.clear();
}

}  // namespace kelda::platform
