// Test support: the small message set of the protocol library's tests
// (permissions, ping, pong, logout, one message carrying a 32-bit value and
// one no handler takes) and the values its handler was given.
//
// The library takes its default tables once a process: zn_init refuses a
// second call and zn_fin leaves the library initialised. Every fixture of a
// program therefore initialises it with these same tables, whichever runs
// first, and a test that leaves the defaults to the library gets them; and
// each ends its links and their contexts (end_links()) before the next.
//
// Threading: the handler runs on the thread that calls zn_recvmsg; the
// values are read under their mutex (handled()).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "zn_de/zn_de.h"
#include "zn_dtcp/zn_dtcp.h"

namespace kelda::de::testing {

constexpr uint32_t kValueMessage = 0x0201;
constexpr uint32_t kUnhandledMessage = 0x0202;
inline MessageLayout g_int32_layout[] = {0, ZN_FIELD_INT32, 0};
inline MessageLayout g_empty_layout[] = {0, 0};
inline MessageLayoutEntry g_registry[] = {
    {SN_PERMS, g_int32_layout, 3},
    {ZN_MSG_PING, g_empty_layout, 0},
    {ZN_MSG_PONG, g_empty_layout, 0},
    {ZN_MSG_LOGOUT, g_empty_layout, 0},
    {kValueMessage, g_int32_layout, 1},
    {kUnhandledMessage, g_int32_layout, 1},
    {0, nullptr, 0},
};

inline std::mutex g_handled_mutex;
inline std::vector<int32_t> g_handled;
// Runs in the handler after each value is noted (null: nothing), on the
// handler's thread, so that a test may call the library from a handler.
inline std::function<void(int32_t)> g_after_value;
inline void on_value(uint16_t id, const void* record) {
  ASSERT_EQ(id, kValueMessage);
  int32_t v = 0;
  std::memcpy(&v, record, 4);
  std::function<void(int32_t)> after;
  {
    std::lock_guard<std::mutex> lock(g_handled_mutex);
    g_handled.push_back(v);
    after = g_after_value;
  }
  if (after) after(v);
}
inline MessageHandlerEntry g_handlers[] = {{kValueMessage, &on_value}, {0, nullptr}};

// The values the handler was given so far.
inline std::vector<int32_t> handled() {
  std::lock_guard<std::mutex> lock(g_handled_mutex);
  return g_handled;
}

// Initialises the library with these tables unless it is already, and
// forgets the values handled before.
inline void use_test_messages() {
  char error[256] = "";
  if (!zn_is_initialized()) {
    ASSERT_EQ(zn_init("", g_registry, g_handlers, 0, 0, 0, 0, 0, 0, 0, 0, error, sizeof error), 1) << error;
  }
  std::lock_guard<std::mutex> lock(g_handled_mutex);
  g_handled.clear();
  g_after_value = nullptr;
}

// Ends the test's links: the transport closes them, and the library frees
// the contexts the closing left in its list (it keeps them until zn_fin), so
// that the next test finds no context of this one's.
inline void end_links() {
  zn_tcp_fin();
  zn_fin();
}

}  // namespace kelda::de::testing
