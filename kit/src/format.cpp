// Bounded formatting into caller buffers.
#include "kit/format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/number_text.h"

namespace kelda::kit {
namespace {
// Formatted text longer than 4095 characters is cut here, before the copy to dst.
constexpr std::size_t kWorkSize = 4096;
}

char* mbs_format(char* dst, std::size_t capacity, const char* format, ...) noexcept {
  // Nothing is written for a null dst or a zero capacity, and dst comes back. An empty format
  // returns null with dst untouched.
  if (dst == nullptr || capacity == 0 || format == nullptr) return dst;
  if (*format == 0) return nullptr;
  char work[kWorkSize];
  va_list args;
  va_start(args, format);
  platform::c_vsnprintf(work, sizeof work, format, args);
  va_end(args);
  // strncpy fills the rest with zeros when the text is shorter. The forced last character cuts
  // longer text to capacity - 1.
  std::strncpy(dst, work, capacity);
  dst[capacity - 1] = 0;
  return dst;
}

char16_t* wcs_vformat(char16_t* dst, std::size_t capacity, const char16_t* format,
                      va_list args) noexcept {
  if (dst == nullptr || capacity == 0 || format == nullptr) return dst;
  if (*format == 0) return nullptr;
  char16_t work[kWorkSize];
  wide_vsnprintf(work, kWorkSize, format, args);
  std::size_t i = 0;
  // Copies at most `capacity` characters; the last one is then always overwritten by the
  // terminator.
  for (; i < capacity && work[i] != 0; ++i) dst[i] = work[i];
  if (i < capacity) dst[i] = 0;
  dst[capacity - 1] = 0;
  return dst;
}

char16_t* wcs_format(char16_t* dst, std::size_t capacity, const char16_t* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  char16_t* result = wcs_vformat(dst, capacity, format, args);
  va_end(args);
  return result;
}

int mbs_printf_realloc(char** buffer, std::size_t* size, const char* format, ...) noexcept {
  if (buffer == nullptr || size == nullptr || format == nullptr || *format == 0) return 0;
  char work[kWorkSize];
  va_list args;
  va_start(args, format);
  platform::c_vsnprintf(work, sizeof work, format, args);
  va_end(args);
  return mbs_dup_realloc(work, buffer, size);
}

int mbs_dup_realloc(const char* text, char** buffer, std::size_t* size) noexcept {
  // An empty text is refused with the buffer left as it was. Otherwise the buffer is resized to
  // the exact length plus its terminator. *buffer must be null or from malloc.
  if (text == nullptr || *text == 0 || buffer == nullptr || size == nullptr) return 0;
  const std::size_t needed = std::strlen(text) + 1;
  void* grown = std::realloc(*buffer, needed);
  // On failure *buffer and *size are left unchanged.
  if (grown == nullptr) return 0;
  *buffer = static_cast<char*>(grown);
  std::memcpy(*buffer, text, needed);
  *size = needed;
  return 1;
}

}  // namespace kelda::kit
