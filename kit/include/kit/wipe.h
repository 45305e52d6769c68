// Wiping secrets (passwords, PINs, key texts) from memory before it is
// released, with writes the compiler cannot remove as dead stores.
//
// Threading: none of its own; a text is wiped by the thread that owns it.
// Ownership: the caller's memory is written in place, never freed here.
// Errors: none; nothing here allocates or throws.
#pragma once

#include <cstddef>
#include <string>

#include "platform/wipe.h"

namespace kelda::kit {

inline void wipe(void* data, std::size_t size) noexcept { platform::wipe_bytes(data, size); }

// Wipes the whole buffer of a text (what lies beyond its size too, from a
// longer text it once held) and empties it; the buffer stays allocated.
template <class Char, class Traits, class Alloc>
void wipe(std::basic_string<Char, Traits, Alloc>& text) noexcept {
  platform::wipe_text(text);
}

// Containers whose freed blocks are wiped (platform/wipe.h): an 8-bit text
// that may hold a secret, such as the bytes of a settings file.
using platform::WipingAllocator;
using SecretText = platform::WipedString<char>;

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
