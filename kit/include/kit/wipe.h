// Wiping secrets (passwords, PINs, key texts) from memory before it is
// released, with writes the compiler cannot remove as dead stores.
//
// Threading: none of its own; a text is wiped by the thread that owns it.
// Ownership: the caller's memory is written in place, never freed here.
// Errors: none; nothing here allocates or throws.
#pragma once

#include <string.h>

#include <cstddef>
#include <string>

namespace kelda::kit {

inline void wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size > 0) explicit_bzero(data, size);
}

// Wipes the whole buffer of a text (what lies beyond its size too, from a
// longer text it once held) and empties it; the buffer stays allocated.
template <class Char>
void wipe(std::basic_string<Char>& text) noexcept {
  text.resize(text.capacity());  // no growth: within capacity
  wipe(text.data(), text.size() * sizeof(Char));
  text.clear();
}

// Wipes a text when the scope ends, on every way out of it.
template <class Char>
class WipedOnExit {
 public:
  explicit WipedOnExit(std::basic_string<Char>& text) noexcept : text_(text) {}
  ~WipedOnExit() { wipe(text_); }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  std::basic_string<Char>& text_;
};

}  // namespace kelda::kit
