// Rows out of their order: a session holds the rows it sends while it
// shuffles them and lets them go in an order of its own; when the shuffling
// ends, every row held leaves, also one that another thread (the serve
// thread answering a request) sends while the shuffling is being ended.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "server_double/server_double.h"

namespace sd = kelda::server_double;

namespace {

constexpr uint16_t kRow = 0x806F;

// A row message whose body is its number (the first four bytes of a row's
// body are its sequence number).
sd::Bytes row(uint32_t number) {
  sd::Bytes body;
  sd::put32(body, number);
  return body;
}

uint32_t number_of(const sd::Message& m) {
  return m.body.size() < 4 ? 0xFFFFFFFFu
                           : (uint32_t{m.body[0]} << 24) | (uint32_t{m.body[1]} << 16) | (uint32_t{m.body[2]} << 8) |
                                 m.body[3];
}

TEST(ShuffledRows, EveryRowHeldLeavesWhenTheShufflingEndsWhileAnotherThreadSendsRows) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  sd::Session server(fds[0]);
  sd::Session client(fds[1]);

  for (uint32_t round = 0; round < 5; ++round) {
    // The client reads on while the rows come, so that no send waits for
    // room, until it has every row the round sent (known once the round's
    // sending is over) or none comes for a while.
    constexpr uint32_t kUnknown = 0xFFFFFFFFu;
    std::atomic<uint32_t> expected{kUnknown};
    std::set<uint32_t> got;
    std::thread reader([&] {
      while (got.size() < expected.load()) {
        const std::optional<sd::Message> m = client.read_message(2000);
        if (m && m->id == kRow) got.insert(number_of(*m));
        if (!m && expected.load() != kUnknown) return;
      }
    });

    server.shuffle_rows(true, {kRow}, 7 + round);
    const uint32_t base = round * 1000000u;
    // Enough rows held that letting them go takes a while.
    uint32_t held = 0;
    for (; held < 500; ++held) server.send_message(kRow, row(base + held));
    // Another thread sends rows on while the shuffling ends.
    std::atomic<uint32_t> sent{held};
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      for (uint32_t i = held; !stop.load(); ++i) {
        server.send_message(kRow, row(base + i));
        sent.store(i + 1);
      }
    });
    while (sent.load() < held + 20) std::this_thread::yield();
    server.shuffle_rows(false);
    stop.store(true);
    sender.join();
    expected.store(sent.load());
    reader.join();

    std::string missing;
    for (uint32_t i = 0; i < sent.load() && missing.size() < 200; ++i) {
      if (!got.contains(base + i)) missing += " " + std::to_string(i);
    }
    ASSERT_EQ(got.size(), sent.load()) << "round " << round << ": rows never sent:" << missing;
  }
}

}  // namespace
