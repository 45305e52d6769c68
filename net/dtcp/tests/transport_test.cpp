// The transport over real loopback sockets against the server double: the
// negotiation, data both ways, keep-alives and loss of link, the key-exchange
// flag protocol, server frames, closing, and handles in use while closing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "harness.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"

namespace sd = kelda::server_double;

namespace kelda::dtcp::testing {
namespace {

using Bytes = std::vector<uint8_t>;

class DataPath : public TransportTest {
 protected:
  // Connects to a fresh server double and completes the negotiation.
  void link(uint32_t check_timeout = 0, uint32_t width = 2) { link_with(upper, check_timeout, width); }
  void link_with(Upper& u, uint32_t check_timeout, uint32_t width, const char* settings = nullptr) {
    session.reset();
    server = std::make_unique<sd::ServerDouble>(0, width == 0 ? 2 : width);
    if (settings == nullptr) {
      connection = connect(u, server->port(), check_timeout, width);
    } else {
      // The connection's settings file: the server, and what `settings` adds.
      const std::string file = (kelda::test::test_dir() / "connection.ini").string();
      kelda::test::write_file_bytes(file, "[connect]\r\ntrade-server-ip-address=127.0.0.1\r\nport=" +
                                              std::to_string(server->port()) + "\r\ncheck-tmo=" +
                                              std::to_string(check_timeout) + "\r\n" + settings);
      zn_conn_setup how{};
      how.mode = ZN_SETUP_INI;
      std::snprintf(how.ini_path, sizeof how.ini_path, "%s", file.c_str());
      connection = connect_as(u, how, width);
    }
    ASSERT_NE(connection, nullptr);
    session = server->accept();
    ASSERT_TRUE(session);
    sd::HandshakeScript script;
    script.permissions.reset();
    handshake = session->handshake(script);
    ASSERT_TRUE(handshake);
    // The connection thread announces the end of the negotiation after the
    // receive thread has started: wait for it, so that what the tests count
    // from here on is what the link carried.
    ASSERT_TRUE(u.wait_for(ZN_TCP_EVENT_NEGOTIATE));
  }

  Upper& upper = make_upper();
  zn_tcp_connection* connection = nullptr;
  std::unique_ptr<sd::ServerDouble> server;
  std::unique_ptr<sd::Session> session;
  std::optional<sd::HandshakeResult> handshake;
};

TEST_F(DataPath, NegotiatesAndCarriesBlocksBothWaysWithEitherPrefixWidth) {
  for (uint32_t width : {0u, 2u, 4u}) {
    SCOPED_TRACE(width);
    Upper& upper = make_upper();
    link_with(upper, 0, width);
    EXPECT_EQ(handshake->provider_id, 4u);
    EXPECT_EQ(handshake->locale, (std::array<uint32_t, 3>{9, 1, 1}));
    EXPECT_EQ(handshake->check_timeout, 3);
    EXPECT_EQ(handshake->layout_check.body.size(), 16u);

    session->send_block(Bytes{1, 2, 3});
    ASSERT_TRUE(upper.wait_for(ZN_TCP_EVENT_STORED));
    void* block = nullptr;
    uint32_t size = 0;
    char error[256] = "";
    ASSERT_EQ(zn_tcp_recv(connection, &block, &size, error, sizeof error), 1);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + 3),
              (Bytes{1, 2, 3}));
    zn_tcp_free_mem(block);
    // An empty queue gives success and no block.
    ASSERT_EQ(zn_tcp_recv(connection, &block, &size, error, sizeof error), 1);
    EXPECT_EQ(block, nullptr);

    // Many blocks, one large, arrive whole and in order.
    for (int i = 0; i < 50; ++i) {
      Bytes b(i == 25 ? 20000 : 100, static_cast<uint8_t>(i));
      ASSERT_EQ(zn_tcp_send(connection, b.data(), static_cast<uint32_t>(b.size()), error,
                            sizeof error), 1) << error;
    }
    for (int i = 0; i < 50; ++i) {
      std::optional<Bytes> b = session->read_data_block();
      ASSERT_TRUE(b);
      EXPECT_EQ(b->size(), i == 25 ? 20000u : 100u);
      EXPECT_EQ(b->front(), i);
    }
    EXPECT_EQ(upper.event_codes().front(), ZN_TCP_EVENT_CONNECTED);
    zn_tcp_disconnect(connection, 1, error, sizeof error);
    EXPECT_TRUE(upper.wait_for(ZN_TCP_EVENT_FREEING));
  }
}

TEST_F(DataPath, ABlockLongerThanItsLengthPrefixCanTellIsRefused) {
  link(0, 2);  // 2-byte prefixes: at most 65534 bytes, 0xFFFF announces a frame
  char error[256] = "";
  for (uint32_t size : {65535u, 70000u}) {
    const Bytes big(size, 1);
    EXPECT_EQ(zn_tcp_send(connection, big.data(), size, error, sizeof error), 0) << size;
    EXPECT_STRNE(error, "");
  }
  const Bytes largest(65534, 2);
  ASSERT_EQ(zn_tcp_send(connection, largest.data(), 65534, error, sizeof error), 1) << error;
  EXPECT_EQ(session->read_data_block(), largest);
}

// A block that cannot go out is refused before the cipher sees it, and the
// link carries the next one; one found too long only once encrypted has
// moved the cipher on, so every later block would reach the server as
// garbage: the link ends instead. An empty block is the keep-alive's marker
// on the wire, so it is no data block either.
TEST_F(DataPath, ABlockThatCannotGoOutLeavesTheCipherAsItWasOrEndsTheLink) {
  struct Case {
    const char* name;
    uint32_t size;
    std::size_t growth;  // bytes the cipher adds
    bool link_ends;
  };
  const Case cases[] = {
      {"empty block", 0, 0, false},
      {"text longer than a block", 65535, 0, false},
      {"encrypted block longer than a block", 65500, 100, true},
  };
  auto encrypted = [this] {
    std::lock_guard<std::mutex> lock(crypto->mutex_);
    return crypto->encrypted;
  };
  auto set_growth = [this](std::size_t growth) {
    std::lock_guard<std::mutex> lock(crypto->mutex_);
    crypto->encrypt_growth = growth;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Upper& u = make_upper();
    link_with(u, 0, 2);
    set_growth(c.growth);
    const int before = encrypted();
    const Bytes block(c.size + 1, 3);  // never a null pointer, also for 0 bytes
    char error[256] = "";
    EXPECT_EQ(zn_tcp_send(connection, block.data(), c.size, error, sizeof error), 0);
    EXPECT_STRNE(error, "");
    set_growth(0);
    const Bytes next{7, 8};
    if (c.link_ends) {
      ASSERT_TRUE(u.wait_for(ZN_TCP_EVENT_FREEING));
      EXPECT_NE(u.closing_error(), "");
      EXPECT_EQ(zn_tcp_send(connection, next.data(), 2, error, sizeof error), 0);
      continue;
    }
    EXPECT_EQ(encrypted(), before) << "the cipher never saw the refused block";
    ASSERT_EQ(zn_tcp_send(connection, next.data(), 2, error, sizeof error), 1) << error;
    EXPECT_EQ(session->read_data_block(), next);
    zn_tcp_disconnect(connection, 1, error, sizeof error);
    EXPECT_TRUE(u.wait_for(ZN_TCP_EVENT_FREEING));
  }
}

TEST_F(DataPath, KeepAlivesGoOutAfterEachThirdAndSilenceLosesTheLink) {
  // A "second" of 300 ms leaves the sending thread a third of the time-out
  // (300 ms) to write the last keep-alive before the link is ended: at 100 ms
  // a loaded machine ended it first now and then.
  set_second_ms(300);
  link(3);  // 900 ms: keep-alives after 300, 600, 900 ms; lost at 1,200 ms
  ASSERT_TRUE(upper.wait_for(ZN_TCP_EVENT_FREEING));
  EXPECT_EQ(upper.closing_error(), "Timeout has expired. Connection with server was lost.");
  while (session->read_block(500).kind == sd::Session::Kind::keep_alive) {
  }
  EXPECT_EQ(session->keep_alives(), 3);
}

TEST_F(DataPath, DataKeepsTheLinkAlive) {
  set_second_ms(100);
  link(3);  // lost after 400 ms of silence
  for (int i = 0; i < 10; ++i) {
    session->send_keep_alive();
    session->read_block(50);  // paces the loop: 500 ms in all, never 400 ms silent
  }
  EXPECT_FALSE(upper.wait_for(ZN_TCP_EVENT_CLOSED, 0));
}

TEST_F(DataPath, AnUpperLayerThatConsumesTheBlockPreventsStoring) {
  upper.answers[ZN_TCP_EVENT_DATA] = [](int32_t& result, const void*, uint32_t) {
    result = ZN_DROP_BLOCK;
    return 0;
  };
  link();
  session->send_block(Bytes{9});
  session->send_info_frame(7, "note");  // a later marker to wait for
  ASSERT_TRUE(upper.wait_for(ZN_TCP_EVENT_SERVER_INFO));
  EXPECT_FALSE(upper.wait_for(ZN_TCP_EVENT_STORED, 0));
  void* block = nullptr;
  uint32_t size = 0;
  char error[64];
  EXPECT_EQ(zn_tcp_recv(connection, &block, &size, error, sizeof error), 1);
  EXPECT_EQ(block, nullptr);
}

TEST_F(DataPath, ServerFramesRaiseEventsAndAnErrorBecomesTheLastError) {
  link();
  session->send_info_frame(6, "maintenance at noon");
  session->send_error_frame(5, "account blocked");
  ASSERT_TRUE(upper.wait_for(ZN_TCP_EVENT_SERVER_ERROR));
  std::vector<Event> events = upper.events();
  const Event* info = nullptr;
  const Event* err = nullptr;
  for (const Event& e : events) {
    if (e.event == ZN_TCP_EVENT_SERVER_INFO) info = &e;
    if (e.event == ZN_TCP_EVENT_SERVER_ERROR) err = &e;
  }
  ASSERT_TRUE(info && err);
  EXPECT_EQ(info->code, 6);
  EXPECT_STREQ(reinterpret_cast<const char*>(info->block.data()), "maintenance at noon");
  EXPECT_EQ(err->code, 5);
  // An empty text raises nothing and the frame is still read whole.
  session->send_server_frame(1, 4, 1, 0, {});
  session->send_block(Bytes{1});
  ASSERT_TRUE(upper.wait_for(ZN_TCP_EVENT_STORED));
  EXPECT_EQ(upper.event_codes().size(), events.size() + 2);  // data and stored only
  EXPECT_EQ(last_error(connection), "account blocked");
}

// Stored blocks are announced once a burst read ahead is handled: each of
// them once and in order, and before what came after them on the link (a
// server frame, the peer's close).
TEST_F(DataPath, EveryStoredBlockIsAnnouncedOnceBeforeWhatFollowsIt) {
  link();
  constexpr int kBlocks = 90;  // under the receive-queue threshold: no flow control
  for (int i = 0; i < kBlocks; ++i) session->send_block(Bytes(1 + i % 7, static_cast<uint8_t>(i)));
  session->send_info_frame(6, "after the blocks");
  session->drop();
  ASSERT_TRUE(upper.wait_for(ZN_TCP_EVENT_CLOSED));
  const std::vector<int32_t> codes = upper.event_codes();
  const auto info = std::find(codes.begin(), codes.end(), ZN_TCP_EVENT_SERVER_INFO);
  const auto closed = std::find(codes.begin(), codes.end(), ZN_TCP_EVENT_CLOSED);
  ASSERT_NE(info, codes.end());
  EXPECT_LT(info, closed);
  EXPECT_EQ(std::count(codes.begin(), info, ZN_TCP_EVENT_STORED), kBlocks);
  EXPECT_EQ(std::count(info, codes.end(), ZN_TCP_EVENT_STORED), 0);
  std::vector<uint32_t> sizes;
  for (const Event& e : upper.events()) {
    if (e.event == ZN_TCP_EVENT_STORED) sizes.push_back(e.size);
  }
  ASSERT_EQ(sizes.size(), static_cast<std::size_t>(kBlocks));
  for (int i = 0; i < kBlocks; ++i) EXPECT_EQ(sizes[static_cast<std::size_t>(i)], 1u + i % 7) << i;
}

// A long burst read in one go reaches the caller in groups as it is read,
// not all at its end: the first blocks are announced (and can be taken)
// before the last ones have been handled, each block once and in order.
TEST_F(DataPath, ALongBurstIsAnnouncedInGroupsWhileItIsStillBeingRead) {
  link();
  char error[256] = "";
  // Without the old flow control, which would announce and wait at 100 blocks.
  ASSERT_EQ(zn_tcp_set_connection_param(connection, 8, 0, 0, 0, error, sizeof error), 1);
  constexpr int kBlocks = 2000;  // one write of 10 KB: one read of the socket
  Bytes burst;
  for (int i = 0; i < kBlocks; ++i) {
    const uint8_t block[5] = {0, 3, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0x5A};
    burst.insert(burst.end(), block, block + sizeof block);
  }
  ASSERT_TRUE(session->write(burst));
  ASSERT_TRUE(kelda::test::eventually([&] {
    const std::vector<int32_t> codes = upper.event_codes();
    return std::count(codes.begin(), codes.end(), ZN_TCP_EVENT_STORED) >= kBlocks;
  }));
  const std::vector<Event> events = upper.events();
  std::vector<int> data_order, stored_at;
  int last_data = -1, first_stored = -1;
  for (int i = 0; i < static_cast<int>(events.size()); ++i) {
    const Event& e = events[static_cast<std::size_t>(i)];
    if (e.event == ZN_TCP_EVENT_DATA && e.block.size() == 3) {
      data_order.push_back((e.block[0] << 8) | e.block[1]);
      last_data = i;
    }
    if (e.event == ZN_TCP_EVENT_STORED) {
      stored_at.push_back(i);
      if (first_stored < 0) first_stored = i;
    }
  }
  ASSERT_EQ(data_order.size(), static_cast<std::size_t>(kBlocks));
  for (int i = 0; i < kBlocks; ++i) ASSERT_EQ(data_order[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(stored_at.size(), static_cast<std::size_t>(kBlocks));
  EXPECT_LT(first_stored, last_data);
  // Every block is taken once, in order.
  for (int i = 0; i < kBlocks; ++i) {
    void* block = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(zn_tcp_recv(connection, &block, &size, error, sizeof error), 1);
    ASSERT_NE(block, nullptr) << i;
    const auto* b = static_cast<const uint8_t*>(block);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ((b[0] << 8) | b[1], i);
    zn_tcp_free_mem(block);
  }
}

// The blocks of a burst that fills several receive pages (some larger than
// a page), the upper layer dropping every third between kept ones, through a
// cipher whose text is shorter than what came (decrypted into the room the
// block takes, or by a port that has only the call into a vector): the
// caller takes the kept blocks only, each once, whole and in order.
TEST_F(DataPath, KeptBlocksOfALongBurstComeOutWholeAndInOrderAroundDroppedOnes) {
  constexpr std::size_t kTrim = 3;
  crypto->decrypt_trim = kTrim;
  // Block i: its index in two bytes, then filler up to its size.
  auto text_of = [](uint32_t i) {
    Bytes b(i % 400 == 399 ? 70000 : 2 + (i * 7919) % 300, static_cast<uint8_t>(i * 13 + 1));
    b[0] = static_cast<uint8_t>(i >> 8);
    b[1] = static_cast<uint8_t>(i);
    return b;
  };
  auto dropped = [](uint32_t i) { return i % 3 == 1; };
  for (const bool vector_only : {false, true}) {
    SCOPED_TRACE(vector_only ? "through the vector call" : "into the room");
    crypto->vector_only = vector_only;
    Upper& u = make_upper();
    u.answers[ZN_TCP_EVENT_DATA] = [&](int32_t& result, const void* block, uint32_t size) {
      const auto* b = static_cast<const uint8_t*>(block);
      if (size >= 2 && dropped((uint32_t{b[0]} << 8) | b[1])) result = ZN_DROP_BLOCK;
      return 0;
    };
    link_with(u, 0, 4);
    char error[256] = "";
    // Without the old flow control, which would wait for the caller at 100 blocks.
    ASSERT_EQ(zn_tcp_set_connection_param(connection, 8, 0, 0, 0, error, sizeof error), 1);
    constexpr uint32_t kBlocks = 3000;
    Bytes burst;
    std::vector<uint32_t> kept;
    for (uint32_t i = 0; i < kBlocks; ++i) {
      const Bytes text = text_of(i);
      const auto length = static_cast<uint32_t>(text.size() + kTrim);
      for (const int shift : {24, 16, 8, 0}) burst.push_back(static_cast<uint8_t>(length >> shift));
      burst.insert(burst.end(), text.begin(), text.end());
      burst.insert(burst.end(), kTrim, 0xEE);  // what the cipher takes off
      if (!dropped(i)) kept.push_back(i);
    }
    ASSERT_TRUE(session->write(burst));
    std::size_t next = 0;
    // The caller takes as the blocks come: the receive thread pauses the
    // reading while too much waits.
    EXPECT_TRUE(kelda::test::eventually([&] {
      for (;;) {
        void* block = nullptr;
        uint32_t size = 0;
        if (zn_tcp_recv(connection, &block, &size, error, sizeof error) != 1) {
          ADD_FAILURE() << error;
          return true;
        }
        if (block == nullptr) return next == kept.size();
        const Bytes got(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
        zn_tcp_free_mem(block);
        if (next == kept.size() || got != text_of(kept[next])) {
          ADD_FAILURE() << "take " << next << " is not block "
                        << (next < kept.size() ? kept[next] : kBlocks);
          return true;
        }
        ++next;
      }
    }));
    EXPECT_EQ(next, kept.size());
    // A group of blocks can be taken as soon as it is published, before the
    // receive thread has raised its stored events: they are counted once
    // they have all come (or at the deadline).
    std::size_t data = 0, stored = 0;
    kelda::test::eventually([&] {
      data = stored = 0;
      for (const Event& e : u.events()) {
        if (e.event == ZN_TCP_EVENT_DATA) ++data;
        if (e.event == ZN_TCP_EVENT_STORED) ++stored;
      }
      return data == kBlocks && stored == kept.size();
    });
    EXPECT_EQ(data, kBlocks);
    EXPECT_EQ(stored, kept.size());
    zn_tcp_disconnect(connection, 1, error, sizeof error);
    EXPECT_TRUE(u.wait_for(ZN_TCP_EVENT_FREEING));
  }
}

TEST_F(DataPath, TheProtectFlagsSwitchRightAfterTheLayoutCheckIsEncrypted) {
  link();
  std::lock_guard<std::mutex> lock(crypto->mutex_);
  EXPECT_EQ(crypto->encrypted_before_switch, 1);
  ASSERT_EQ(crypto->context_params.size(), 1u);
  EXPECT_EQ(crypto->context_params[0],
            (std::pair<uint32_t, uintptr_t>{ZN_CP_CONTEXT_PARAM_PROTECT_FLAGS, 0x804}));
}

// The switch is the built-in provider's, known by the name its record gives,
// however the settings spell the name that chose it.
TEST_F(DataPath, TheProtectFlagsSwitchIsTheBuiltInProvidersByItsOwnName) {
  struct Case {
    const char* configured;
    const char* record;
    bool switched;
  };
  for (const Case& k : {Case{"Sekura32", "Sekura32", true}, Case{"sekura32", "Sekura32", true},
                        Case{"SEKURA32", "Sekura32", true}, Case{"NullCipher", "NullCipher", false}}) {
    SCOPED_TRACE(k.configured);
    {
      std::lock_guard<std::mutex> lock(crypto->mutex_);
      crypto->name = k.configured;
      crypto->record_name = k.record;
      crypto->context_params.clear();
    }
    link_with(make_upper(), 0, 2);
    std::lock_guard<std::mutex> lock(crypto->mutex_);
    EXPECT_EQ(crypto->context_params.size(), k.switched ? 1u : 0u);
  }
}

TEST_F(DataPath, GracefulDisconnectSendsWhatIsQueuedThenClosesOnce) {
  link();
  session->serve();
  char error[256] = "";
  const uint8_t logout[] = {0x00, 0x4E, 0x61, 0x29};
  ASSERT_EQ(zn_tcp_send(connection, logout, sizeof logout, error, sizeof error), 1);
  ASSERT_EQ(zn_tcp_disconnect(connection, 0, error, sizeof error), 1);
  EXPECT_EQ(zn_tcp_disconnect(connection, 0, error, sizeof error), 1);  // changes nothing
  // A send while the link closes is refused with a text.
  EXPECT_EQ(zn_tcp_send(connection, logout, sizeof logout, error, sizeof error), 0);
  EXPECT_STRNE(error, "");
  ASSERT_TRUE(upper.wait_for(ZN_TCP_EVENT_FREEING));
  EXPECT_TRUE(session->wait_for(sd::kLogout));
  std::vector<int32_t> codes = upper.event_codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), ZN_TCP_EVENT_CLOSED), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), ZN_TCP_EVENT_FREEING), 1);
  EXPECT_EQ(upper.closing_error(), "");
  // The handle is gone once the freeing event has returned.
  zn_tcp_fin();
  EXPECT_EQ(zn_tcp_send(connection, logout, sizeof logout, error, sizeof error), 0);
  EXPECT_STREQ(error, "Wrong tcp connection handle info was set.");
}

// Blocks held back to be packed with later ones leave when the caller stops
// the link gracefully; they were lost when the packing time outlasted the
// stop's pause.
TEST_F(DataPath, AGracefulStopWritesWhatThePackingTimeHeldBack) {
  link_with(upper, 0, 2, "packets-tmo=3000\r\npackets-size=8192\r\n");
  session->serve();
  char error[256] = "";
  const uint8_t logout[] = {0x00, 0x4E, 0x61, 0x29};
  // The first block leaves at once (the packing time counts from the last
  // write, long ago); the next waits for more to pack with.
  ASSERT_EQ(zn_tcp_send(connection, logout, sizeof logout, error, sizeof error), 1) << error;
  ASSERT_TRUE(session->wait_for(sd::kLogout));
  const uint8_t order[] = {0x00, 0x1E, 0x00, 0x07};
  ASSERT_EQ(zn_tcp_send(connection, order, sizeof order, error, sizeof error), 1) << error;
  ASSERT_EQ(zn_tcp_send(connection, logout, sizeof logout, error, sizeof error), 1) << error;
  ASSERT_EQ(zn_tcp_disconnect(connection, 0, error, sizeof error), 1) << error;
  ASSERT_TRUE(upper.wait_for(ZN_TCP_EVENT_FREEING));
  ASSERT_TRUE(kelda::test::eventually([&] { return session->closed(); }));
  int logouts = 0;
  bool order_seen = false;
  for (const sd::Message& m : session->recorded()) {
    logouts += m.id == sd::kLogout ? 1 : 0;
    order_seen = order_seen || m.id == 0x1E;
  }
  EXPECT_TRUE(order_seen) << "the packed order was written before the link closed";
  EXPECT_EQ(logouts, 2) << "the packed logout was written before the link closed";
  EXPECT_EQ(upper.closing_error(), "");
}

TEST_F(DataPath, CallsInProgressKeepTheConnectionAliveWhileItIsFreed) {
  link();
  session->serve();
  std::atomic<bool> go{true};
  std::vector<std::thread> users;
  for (int i = 0; i < 3; ++i) {
    users.emplace_back([&] {
      const uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      char error[256];
      void* block = nullptr;
      uint32_t size = 0;
      while (go.load()) {
        zn_tcp_send(connection, b, sizeof b, error, sizeof error);
        if (zn_tcp_recv(connection, &block, &size, error, sizeof error) && block) {
          zn_tcp_free_mem(block);
        }
        uint32_t count = 0;
        zn_tcp_get_buffered_send_msg_count(connection, &count, error, sizeof error);
      }
    });
  }
  for (int i = 0; i < 20; ++i) session->send_block(Bytes{static_cast<uint8_t>(i)});
  session->drop();  // the peer goes away while the users keep calling
  ASSERT_TRUE(upper.wait_for(ZN_TCP_EVENT_FREEING));
  go.store(false);
  for (std::thread& t : users) t.join();
}

TEST_F(DataPath, ASecondKeyExchangeIsRefusedAndTheLinkGoesOn) {
  link();
  char error[256] = "";
  EXPECT_EQ(zn_tcp_handshake(connection, 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STRNE(error, "");
  session->send_block(Bytes{7});
  ASSERT_TRUE(upper.wait_for(ZN_TCP_EVENT_STORED));
  const uint8_t b[1] = {8};
  ASSERT_EQ(zn_tcp_send(connection, b, 1, error, sizeof error), 1) << error;
  EXPECT_EQ(session->read_data_block(), (Bytes{8}));
}

TEST_F(DataPath, ASynchronousDisconnectFromTheReceiveThreadDoesNotWaitForItself) {
  upper.answers[ZN_TCP_EVENT_DATA] = [this](int32_t&, const void*, uint32_t) {
    char error[64];
    zn_tcp_disconnect(upper.connection, 1, error, sizeof error);
    return 0;
  };
  link();
  session->send_block(Bytes{1});
  EXPECT_TRUE(upper.wait_for(ZN_TCP_EVENT_FREEING));
}

TEST_F(TransportTest, KeyExchangeWritesAndReadsBlocksByTheProviderFlags) {
  crypto->steps = {{kHandshakeOutput | kHandshakeNeedInput, {'a', 'b', 'c'}},
                   {kHandshakeOutput | kHandshakeDone, {'d'}}};
  sd::ServerDouble server;
  Upper& upper = make_upper();
  zn_tcp_connection* c = connect(upper, server.port());
  ASSERT_NE(c, nullptr);
  auto session = server.accept();
  ASSERT_TRUE(session);
  sd::HandshakeScript script;
  script.key_exchange = [](sd::Session& s) {
    std::optional<Bytes> first = s.read_data_block();
    if (!first || *first != Bytes{'a', 'b', 'c'}) return false;
    s.send_info_frame(1, "keys are being checked");  // lets the exchange go on
    s.send_block(Bytes{'x', 'y', 'z'});
    std::optional<Bytes> last = s.read_data_block();
    return last && *last == Bytes{'d'};
  };
  ASSERT_TRUE(session->handshake(script));
  std::lock_guard<std::mutex> lock(crypto->mutex_);
  ASSERT_EQ(crypto->handshake_inputs.size(), 1u);
  EXPECT_EQ(crypto->handshake_inputs[0], (Bytes{'x', 'y', 'z'}));
}

TEST_F(TransportTest, AServerMessageDuringTheKeyExchangeMayCloseTheLinkAtOnce) {
  // The upper layer answers a server message of the key exchange with a
  // synchronous disconnect on the connection thread, which stops the reads.
  crypto->steps = {{kHandshakeNeedInput, {}}};
  sd::ServerDouble server;
  Upper& upper = make_upper();
  upper.answers[ZN_TCP_EVENT_SERVER_INFO] = [&upper](int32_t&, const void*, uint32_t) {
    char error[256] = "";
    EXPECT_EQ(zn_tcp_disconnect(upper.connection, 1, error, sizeof error), 1) << error;
    return 0;
  };
  ASSERT_NE(connect(upper, server.port()), nullptr);
  auto session = server.accept();
  ASSERT_TRUE(session);
  sd::HandshakeScript script;
  script.key_exchange = [](sd::Session& s) {
    s.send_info_frame(1, "keys are being checked");
    return true;
  };
  session->handshake(script);
  ASSERT_TRUE(upper.wait_for(ZN_TCP_EVENT_FREEING));
  const std::vector<int32_t> codes = upper.event_codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), ZN_TCP_EVENT_CLOSED), 1);
}

TEST_F(TransportTest, TheNegotiatedProviderMayBeAskedForWhileTheLinkIsMade) {
  sd::ServerDouble server;
  Upper& upper = make_upper();
  zn_tcp_connection* c = connect(upper, server.port());
  ASSERT_NE(c, nullptr);
  auto ask = [c] {
    int32_t id = 0;
    char name[64] = "";
    char module_file[64] = "";
    int32_t initialized = 0;
    char error[256] = "";
    zn_tcp_get_connection_cipher_crypto_provider_info(
        c, &id, name, sizeof name, 0, 0, reinterpret_cast<uintptr_t>(module_file),
        sizeof module_file, reinterpret_cast<uintptr_t>(&initialized), 0, 0, 0, 0, 0, error,
        sizeof error);
    return id;
  };
  std::atomic<bool> go{true};
  std::thread asker([&] {
    while (go.load()) ask();
  });
  auto session = server.accept();
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->handshake());
  EXPECT_TRUE(upper.wait_for(ZN_TCP_EVENT_NEGOTIATE));
  EXPECT_EQ(ask(), 4);
  // And while it is closed and freed: asked of a freed connection, the
  // handle is refused. The freeing event comes before the connection is
  // taken off the list, so the refusal follows it soon after, not at once.
  char error[256] = "";
  EXPECT_EQ(zn_tcp_disconnect(c, 0, error, sizeof error), 1) << error;
  EXPECT_TRUE(upper.wait_for(ZN_TCP_EVENT_FREEING));
  go.store(false);
  asker.join();
  int32_t after_free = ask();
  kelda::test::eventually([&] { return (after_free = ask()) == 0; });
  EXPECT_EQ(after_free, 0);
}

TEST_F(TransportTest, TheNegotiatedProviderComesWithTheDispatchersInformationOnIt) {
  sd::ServerDouble server;
  Upper& upper = make_upper();
  zn_tcp_connection* c = connect(upper, server.port());
  ASSERT_NE(c, nullptr);
  auto session = server.accept();
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->handshake());
  ASSERT_TRUE(upper.wait_for(ZN_TCP_EVENT_NEGOTIATE));

  // The ten words are the dispatcher's: the provider's INI file and its
  // size, its module file and its size, the initialised and configurable
  // flags, and four values passed through.
  int32_t id = 0;
  char name[64] = "";
  char ini_file[64] = "";
  char module_file[64] = "";
  int32_t initialized = -1;
  int32_t configurable = -1;
  char error[256] = "";
  ASSERT_EQ(zn_tcp_get_connection_cipher_crypto_provider_info(
                c, &id, name, sizeof name, reinterpret_cast<uintptr_t>(ini_file), sizeof ini_file,
                reinterpret_cast<uintptr_t>(module_file), sizeof module_file,
                reinterpret_cast<uintptr_t>(&initialized), reinterpret_cast<uintptr_t>(&configurable),
                7, 8, 9, 10, error, sizeof error),
            1)
      << error;
  EXPECT_EQ(id, 4);
  EXPECT_STREQ(name, "Sekura32");
  EXPECT_STREQ(ini_file, "Sekura32.ini");
  EXPECT_STREQ(module_file, "Sekura32.so");
  EXPECT_EQ(initialized, 1);
  EXPECT_EQ(configurable, 1);
  {
    std::lock_guard<std::mutex> lock(crypto->mutex_);
    EXPECT_EQ(crypto->info_values, (std::vector<uintptr_t>{7, 8, 9, 10}));
  }

  // A provider the dispatcher does not know: its failure and its text, with
  // the connection's own id and name still given.
  crypto->info_known = false;
  id = 0;
  name[0] = '\0';
  EXPECT_EQ(zn_tcp_get_connection_cipher_crypto_provider_info(c, &id, name, sizeof name, 0, 0, 0,
                                                              0, 0, 0, 0, 0, 0, 0, error,
                                                              sizeof error),
            0);
  EXPECT_STREQ(error, "Crypto provider \"Sekura32\" not installed");
  EXPECT_EQ(id, 4);
  EXPECT_STREQ(name, "Sekura32");
}

TEST_F(TransportTest, HandshakeModeZeroSendsNoRequest) {
  sd::ServerDouble server;
  Upper& upper = make_upper();
  zn_tcp_connection* c = connect(upper, server.port(), 0, 2, 0);
  ASSERT_NE(c, nullptr);
  auto session = server.accept();
  ASSERT_TRUE(session);
  std::optional<uint16_t> timeout = session->read_check_timeout();
  ASSERT_TRUE(timeout);
  EXPECT_EQ(*timeout, 3);
}

}  // namespace
}  // namespace kelda::dtcp::testing
