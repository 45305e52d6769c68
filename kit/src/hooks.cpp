// Fixed-answer hooks and stubs.
#include "kit/hooks.h"

#include <cstring>
#include <mutex>

#include "platform/thread_annotations.h"

namespace kelda::kit {
namespace {

// The mutex guards the 1024-byte text shared by all threads.
struct LastText {
  platform::AnnotatedMutex mutex;
  char text[1024] KELDA_GUARDED_BY(mutex) = {};
};

LastText& last_text() {
  static LastText last;
  return last;
}

}  // namespace

int store_last_text(uintptr_t, uintptr_t, uintptr_t, uintptr_t, const char* text) noexcept {
  LastText& last = last_text();
  platform::Lock lock(last.mutex);
  // strnlen stops at 1023, so a longer text is cut and the terminator still fits. A null text
  // stores an empty one.
  const std::size_t n = text == nullptr ? 0 : strnlen(text, sizeof last.text - 1);
  if (n > 0) std::memcpy(last.text, text, n);
  last.text[n] = 0;
  return 0;
}

std::string last_stored_text() {
  LastText& last = last_text();
  platform::Lock lock(last.mutex);
  // Copied while the lock is held, so a concurrent store never shows half-written.
  return last.text;
}

int accept_prompt(uintptr_t, uint16_t) noexcept { return 1; }
int input_text_dialog(uintptr_t, const char*, char*, std::size_t) noexcept { return 1; }
int param_not_supported(const void*) noexcept { return 0; }

int stub_zero() noexcept { return 0; }
int stub_zero_for(const void*) noexcept { return 0; }
uintptr_t stub_identity(uintptr_t value) noexcept { return value; }

}  // namespace kelda::kit
