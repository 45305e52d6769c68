// Under ThreadSanitizer: Qt draws large images on pooled threads of its own,
// synchronised by Qt's futex-based locks, which the sanitizer cannot see (Qt
// and GLib are not instrumented). The memory calls made from inside those
// libraries are therefore not checked; every access from our code still is.
// Include in one source of a test program whose target exports the symbol
// (terminal/tests/CMakeLists.txt).
#pragma once

#include "testsupport/sanitizers.h"

#if defined(KELDA_TEST_THREAD_SANITIZER)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so\ncalled_from_lib:libQt6Gui.so\ncalled_from_lib:libglib-2.0.so\n";
}
#endif
