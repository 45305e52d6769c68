// The caller's event callback runs with the library lock held and may call
// back into the library: here it uninitialises the library in the middle of
// the work that raised its event, where that work went on with the table it
// raised the event from. The library must stop there, leave nothing behind
// in freed memory, and initialise and connect again afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "futures/futures.h"
#include "library_fixture.h"
#include "messages/records_feeds.h"
#include "multipart/multipart.h"

namespace kelda::kelapi::test {
namespace {

// The event that uninitialises the library, and what the calls made inside
// the callback returned.
uint32_t g_uninitialise_at = 0;
std::vector<KelapiResult> g_results;

int uninitialise_at_event(uint32_t code, uintptr_t, uintptr_t) {
  if (code == g_uninitialise_at) {
    g_uninitialise_at = 0;
    g_results.push_back(KelapiUninitialize());
  }
  return 0;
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
// the callback armed, and says how many of the event it expects (the first
// one uninitialises, so exactly one).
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
  };
  for (const UninitialiseCase& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    g_results.clear();
    g_uninitialise_at = c.event;
    c.raise(*this);
    ASSERT_EQ(KelapiSetEventCallback(nullptr), KELAPI_OK);
    EXPECT_EQ(g_results, (std::vector<KelapiResult>{KELAPI_OK})) << "the callback uninitialised the library";
    EXPECT_EQ(KelapiUninitialize(), KELAPI_E_NOT_INITIALIZED);
    // The library starts again as new.
    ASSERT_EQ(KelapiSetEventCallback(nullptr), KELAPI_OK);
    ASSERT_EQ(init(0, 1), KELAPI_OK);
    ASSERT_EQ(connect(), KELAPI_OK);
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  }
}

}  // namespace
}  // namespace kelda::kelapi::test
