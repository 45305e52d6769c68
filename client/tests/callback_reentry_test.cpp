// The caller's event callback runs with the library lock held and may call
// back into the library: here it uninitialises the library in the middle of
// the work that raised its event, where that work went on with the table it
// raised the event from. The library must stop there, leave nothing behind
// in freed memory, and initialise and connect again afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "futures/futures.h"
#include "library_fixture.h"
#include "messages/records_feeds.h"
#include "messages/records_services.h"
#include "multipart/multipart.h"
#include "testsupport/deadline.h"

namespace kelda::kelapi::test {
namespace {

// The event that uninitialises the library, and what the calls made inside
// the callback returned (the callback runs on the library's threads).
std::mutex g_mutex;
std::condition_variable g_changed;
uint32_t g_uninitialise_at = 0;
std::vector<KelapiResult> g_results;
std::vector<uint32_t> g_raised;  // the codes of the events raised

int uninitialise_at_event(uint32_t code, uintptr_t, uintptr_t) {
  std::lock_guard lock(g_mutex);
  g_raised.push_back(code);
  g_changed.notify_all();
  if (code == g_uninitialise_at) {
    g_uninitialise_at = 0;
    g_results.push_back(KelapiUninitialize());
    g_changed.notify_all();
  }
  return 0;
}

void arm(uint32_t event) {
  std::lock_guard lock(g_mutex);
  g_results.clear();
  g_raised.clear();
  g_uninitialise_at = event;
}

bool wait_seen(uint32_t code, std::size_t n) {
  std::unique_lock lock(g_mutex);
  return g_changed.wait_for(lock, kelda::test::patience(), [&] {
    return static_cast<std::size_t>(std::count(g_raised.begin(), g_raised.end(), code)) >= n;
  });
}

std::vector<KelapiResult> wait_results() {
  std::unique_lock lock(g_mutex);
  g_changed.wait_for(lock, kelda::test::patience(), [] { return !g_results.empty(); });
  return g_results;
}

void put_word(std::vector<uint8_t>& b, int32_t v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  b.insert(b.end(), p, p + 4);
}

class CallbackReentryTest : public LibraryTest {
 public:
  using LibraryTest::net;

  void start() {
    ASSERT_EQ(init(0, 1), KELAPI_OK);
    ASSERT_EQ(connect(), KELAPI_OK);
    open_session();
    describe_market(5, "CLS", {"AAA"}, {"last", "QTY"});
    end_class_lists();
  }

  // Traders 5 and 6 held, the traders' table booked when `booked`.
  void two_traders(bool booked) {
    for (int32_t id : {5, 6}) {
      Msg803E_Trader t{};
      t.trader_id = id;
      std::strcpy(t.name, id == 5 ? "Eve" : "Fay");
      net->deliver(0x803E, t);
    }
    ASSERT_TRUE(net->wait_handled());
    if (!booked) return;
    ASSERT_EQ(KelapiBookTraders(), KELAPI_OK);
    ASSERT_TRUE(wait_seen(KELAPI_EVENT_NEWTRADER, 2));
  }

  static Msg8068_FuturesLimit futures_limit(int32_t number, const char* account) {
    Msg8068_FuturesLimit l{};
    l.number = number;
    std::strcpy(l.firm, "FIRM");
    std::strcpy(l.account, account);
    l.type = 1;
    return l;
  }

  // A parameter-history reply of integers for AAA's QTY in two parts, so
  // that it is assembled in the multi-part buffer: three entries.
  void history_reply_in_parts() {
    std::vector<uint8_t> reply;
    for (int32_t w : {9, 0x2, 1000, 1}) put_word(reply, w);
    for (int32_t w : {50, 100000, 7, 51, 100001, 8, 52, 100002, 9}) put_word(reply, w);
    const std::size_t half = reply.size() / 2;
    LibraryLock lock(*lib);
    lib->params.get(0, 1)->in_filter = 1;  // values are kept for filtered parameters only
    on_server_message_part(*lib, lib->multipart, 30, 1, std::span(reply).first(half));
    on_server_message_part(*lib, lib->multipart, 30, 4, std::span(reply).subspan(half));
  }
};

// Each case brings the library to the point where the event is raised, with
// the callback set: the first such event uninitialises the library.
struct UninitialiseCase {
  const char* name;
  uint32_t event;
  std::function<void(CallbackReentryTest&)> raise;
};

TEST_F(CallbackReentryTest, ACallbackThatUninitialisesEndsTheWorkOfItsEvent) {
  const UninitialiseCase cases[] = {
      {"a futures limit deleted", KELAPI_EVENT_KILLFUTURESLIMIT,
       [](CallbackReentryTest& t) {
         for (int32_t n = 0; n < 3; ++n) t.net->deliver(0x8068, futures_limit(n, n == 1 ? "A1" : "AX"));
         ASSERT_TRUE(t.net->wait_handled());
         ASSERT_EQ(KelapiSetEventCallback(uninitialise_at_event), KELAPI_OK);
         Msg0098_FuturesLimitDeleted kill{};
         kill.number = 1;
         std::strcpy(kill.account, "A1");
         kill.type = 1;
         t.net->deliver(0x98, kill);
         ASSERT_TRUE(t.net->wait_handled());
       }},
      {"a parameter history in a multi-part message", KELAPI_EVENT_NEWDATA,
       [](CallbackReentryTest& t) {
         ASSERT_EQ(KelapiDisconnect(), KELAPI_OK);  // unasked replies are taken only offline
         ASSERT_EQ(KelapiSetEventCallback(uninitialise_at_event), KELAPI_OK);
         t.history_reply_in_parts();
       }},
      {"the traders announced at their booking", KELAPI_EVENT_NEWTRADER,
       [](CallbackReentryTest& t) {
         t.two_traders(false);
         ASSERT_EQ(KelapiSetEventCallback(uninitialise_at_event), KELAPI_OK);
         ASSERT_EQ(KelapiBookTraders(), KELAPI_OK);
       }},
      {"a trader removed", KELAPI_EVENT_NEWTRADER,
       [](CallbackReentryTest& t) {
         uint32_t event = 0;
         {
           std::lock_guard lock(g_mutex);
           event = std::exchange(g_uninitialise_at, 0);  // not at the booking's announcements
         }
         ASSERT_EQ(KelapiSetEventCallback(uninitialise_at_event), KELAPI_OK);
         t.two_traders(true);
         {
           std::lock_guard lock(g_mutex);
           g_uninitialise_at = event;
         }
         t.net->deliver(0x803F, Word32{5});
       }},
  };
  for (const UninitialiseCase& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    arm(c.event);
    c.raise(*this);
    EXPECT_EQ(wait_results(), (std::vector<KelapiResult>{KELAPI_OK})) << "the callback uninitialised the library";
    ASSERT_TRUE(net->wait_handled());
    ASSERT_EQ(KelapiSetEventCallback(nullptr), KELAPI_OK);
    EXPECT_EQ(KelapiUninitialize(), KELAPI_E_NOT_INITIALIZED);
    // The library starts again as new.
    ASSERT_EQ(init(0, 1), KELAPI_OK);
    ASSERT_EQ(connect(), KELAPI_OK);
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  }
}

}  // namespace
}  // namespace kelda::kelapi::test
