// Test support: watches every heap block the process frees for byte
// patterns that must never be left behind in released memory (a typed
// password in its 8-bit and UTF-16 forms, say). It needs the sanitizer
// allocator's free hook, so it is available in the sanitizer builds only;
// elsewhere available() is false and a test skips.
//
// Threading: the hook runs on whichever thread frees; the patterns are set
// before watching starts and read-only while it runs, and the count of hits
// is atomic. Ownership: the patterns are copied into fixed storage (at most
// 8 of at most 256 bytes each). Errors: none.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "testsupport/sanitizers.h"

#if defined(KELDA_TEST_ADDRESS_SANITIZER) || defined(KELDA_TEST_THREAD_SANITIZER)
#define KELDA_FREED_MEMORY_WATCH 1
// The sanitizer runtime's allocator interface.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
int __sanitizer_get_ownership(const volatile void* pointer);
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif

namespace kelda::test {

class FreedMemoryWatch {
 public:
  static constexpr bool available() {
#ifdef KELDA_FREED_MEMORY_WATCH
    return true;
#else
    return false;
#endif
  }

  // Counts the freed blocks holding any of the patterns until the watch
  // goes.
  explicit FreedMemoryWatch(std::initializer_list<std::string_view> patterns) {
    State& s = state();
    s.active.store(false);
    s.count = 0;
    for (std::string_view p : patterns) {
      if (s.count == kMax || p.empty() || p.size() > kBytes) continue;
      std::memcpy(s.patterns[s.count], p.data(), p.size());
      s.sizes[s.count++] = p.size();
    }
    s.hits.store(0);
#ifdef KELDA_FREED_MEMORY_WATCH
    static const bool installed = (__sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free), true);
    (void)installed;
#endif
    s.active.store(true);
  }
  ~FreedMemoryWatch() { state().active.store(false); }
  FreedMemoryWatch(const FreedMemoryWatch&) = delete;
  FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

  int hits() const { return state().hits.load(); }

 private:
  static constexpr std::size_t kMax = 8, kBytes = 256;
  struct State {
    std::atomic<bool> active{false};
    std::atomic<int> hits{0};
    std::size_t count = 0;
    unsigned char patterns[kMax][kBytes] = {};
    std::size_t sizes[kMax] = {};
  };
  static State& state() {
    static State s;
    return s;
  }

  static bool holds(const unsigned char* block, std::size_t size, const unsigned char* pattern, std::size_t n) {
    for (std::size_t at = 0; at + n <= size; ++at) {
      std::size_t i = 0;
      while (i < n && block[at + i] == pattern[i]) ++i;
      if (i == n) return true;
    }
    return false;
  }

#ifdef KELDA_FREED_MEMORY_WATCH
  // The runtime takes the two hooks together only.
  static void on_malloc(const volatile void*, std::size_t) {}
  static void on_free(const volatile void* pointer) {
    State& s = state();
    if (!s.active.load() || pointer == nullptr) return;
    const void* block = const_cast<const void*>(pointer);
    if (__sanitizer_get_ownership(block) == 0) return;
    const std::size_t size = __sanitizer_get_allocated_size(block);
    for (std::size_t i = 0; i < s.count; ++i) {
      if (holds(static_cast<const unsigned char*>(block), size, s.patterns[i], s.sizes[i])) {
        s.hits.fetch_add(1);
        return;
      }
    }
  }
#endif
};

}  // namespace kelda::test
