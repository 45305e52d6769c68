// The protocol library over the real transport and loopback sockets against
// the server double: the negotiation up to the permissions, messages both
// ways through the codec, pings, handlers, closing, and every failure text
// of the negotiation and the receive dispatch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "context.h"
#include "fake_crypto.h"
#include "library.h"
#include "server_double/server_double.h"
#include "test_messages.h"
#include "testsupport/deadline.h"
#include "zn_de/zn_de.h"

namespace sd = kelda::server_double;

namespace kelda::de::testing {
namespace {

using Bytes = std::vector<uint8_t>;

struct Client {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int32_t> events;
  uint32_t permissions = 0;
  std::vector<uint32_t> message_ids;
  std::string error_at_close;
  int32_t answer_to_negotiated = 0;
  std::function<void()> on_closed;  // runs inside event 3, before the link is marked down
  std::function<void()> before_close_text;  // runs inside event 3, before the text is read
  zn_connection* connection = nullptr;

  // Of each message event of a value message: the record's value and the
  // result word the event found; a message of `refused_value` is answered -1.
  std::vector<int32_t> message_values;
  std::vector<int32_t> message_results;
  std::optional<int32_t> refused_value;

  static int32_t callback(uintptr_t user, int32_t event, int32_t* result, void* data, uint32_t id,
                          const void* record, uint32_t size) {
    auto* self = reinterpret_cast<Client*>(user);
    std::unique_lock<std::mutex> lock(self->mutex);
    self->events.push_back(event);
    if (event == ZN_EVENT_PERMISSIONS) self->permissions = *static_cast<uint32_t*>(data);
    if (event == ZN_EVENT_MESSAGE) self->message_ids.push_back(id);
    int32_t answer = event == ZN_EVENT_NEGOTIATED ? self->answer_to_negotiated : 0;
    if (event == ZN_EVENT_MESSAGE && id == kValueMessage && size == sizeof(int32_t)) {
      int32_t value = 0;
      std::memcpy(&value, record, sizeof value);
      self->message_values.push_back(value);
      self->message_results.push_back(*result);
      if (self->refused_value == value) answer = -1;
    }
    if (event == ZN_EVENT_CLOSED) {
      char text[1024] = "";
      zn_connection* c = self->connection;
      std::function<void()> hook = self->on_closed;
      std::function<void()> first = self->before_close_text;
      lock.unlock();
      if (first) first();
      zn_get_last_error(c, text, sizeof text);
      if (hook) hook();
      lock.lock();
      self->error_at_close = text;
    }
    lock.unlock();
    self->cv.notify_all();
    return answer;
  }
  bool wait_for(int32_t event, int timeout_ms = kelda::test::patience_ms()) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      return std::find(events.begin(), events.end(), event) != events.end();
    });
  }
  bool wait_for_count(int32_t event, int n, int timeout_ms = kelda::test::patience_ms()) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      return std::count(events.begin(), events.end(), event) >= n;
    });
  }
  int count(int32_t event) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }
};

class Protocol : public ::testing::Test {
 protected:
  void SetUp() override {
    crypto = std::make_shared<dtcp::testing::FakeCrypto>();
    dtcp::set_crypto_port(crypto);
    use_test_messages();
  }
  void TearDown() override {
    end_links();
    dtcp::set_crypto_port(nullptr);
  }

  // Opens a connection to the server double and accepts it there.
  zn_connection* open(Client& client, uint32_t check_timeout = 0) {
    params = zn_conn_params{1, check_timeout, sd::ServerDouble::address(), server.port(), nullptr};
    setup = zn_conn_setup{};
    setup.mode = ZN_SETUP_RECORD;
    setup.params = &params;
    crypto_params = zn_crypto_params{};
    crypto_params.version = 1;
    crypto_params.open_context = 1;
    crypto_params.selection_mode = 1;
    char error[512] = "";
    std::lock_guard<std::mutex> lock(client.mutex);
    client.connection = zn_connect_ex(nullptr, nullptr, "test", nullptr, &crypto_params, 0, 0, 0,
                                      0, &setup, &Client::callback,
                                      reinterpret_cast<uintptr_t>(&client), 0, 0, 0, 0, error,
                                      sizeof error);
    EXPECT_NE(client.connection, nullptr) << error;
    session = server.accept();
    EXPECT_TRUE(session);
    return client.connection;
  }

  Client& make_client() { return *clients_.emplace_back(std::make_unique<Client>()); }

  std::shared_ptr<dtcp::testing::FakeCrypto> crypto;
  std::deque<std::unique_ptr<Client>> clients_;  // outlive the library's end
  sd::ServerDouble server;
  std::unique_ptr<sd::Session> session;
  zn_conn_params params{};
  zn_conn_setup setup{};
  zn_crypto_params crypto_params{};
};

Bytes int32_body(int32_t v) {
  Bytes b;
  sd::put32(b, static_cast<uint32_t>(v));
  return b;
}

TEST_F(Protocol, SessionFromNegotiationToDisconnect) {
  Client& client = make_client();
  zn_connection* c = open(client);
  sd::HandshakeScript script;
  script.permissions = 0x4000;
  std::optional<sd::HandshakeResult> hs = session->handshake(script);
  ASSERT_TRUE(hs);
  EXPECT_FALSE(hs->layout_check.has_check_word);
  EXPECT_EQ(hs->check_timeout, 0);
  ASSERT_TRUE(client.wait_for(ZN_EVENT_PERMISSIONS));
  EXPECT_EQ(client.permissions, 0x4000u);

  // Server to client: stored, announced, then handled on zn_recvmsg.
  session->send_ping();
  session->send_message(kValueMessage, int32_body(-7));
  std::optional<sd::Message> pong = session->read_message();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->id, sd::kPong);
  EXPECT_TRUE(pong->has_check_word);
  ASSERT_TRUE(client.wait_for(ZN_EVENT_STORED));
  EXPECT_EQ(client.message_ids, (std::vector<uint32_t>{kValueMessage}));  // the ping is not passed on
  char error[512] = "";
  ASSERT_EQ(zn_recvmsg(c, error, sizeof error), 1) << error;
  EXPECT_EQ(g_handled, (std::vector<int32_t>{-7}));
  EXPECT_EQ(zn_recvmsg(c, error, sizeof error), 1);  // empty queue: nothing to handle
  EXPECT_EQ(g_handled.size(), 1u);

  // Client to server, counted.
  int32_t value = 0x01020304;
  ASSERT_EQ(zn_sendmsg(c, kValueMessage, &value, error, sizeof error), 1) << error;
  std::optional<sd::Message> m = session->read_message();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, kValueMessage);
  EXPECT_EQ(m->body, (Bytes{1, 2, 3, 4}));
  EXPECT_TRUE(m->has_check_word);
  zn_statistics* stats = zn_getstataddr(c, error, sizeof error);
  ASSERT_NE(stats, nullptr);
  // The transport's threads add to the counters while they are read.
  auto load = [](uint32_t& counter) { return std::atomic_ref<uint32_t>(counter).load(); };
  EXPECT_EQ(load(stats->messages_sent), 1u);
  EXPECT_EQ(load(stats->message_bytes_sent), 8u);
  EXPECT_EQ(load(stats->messages_received), 1u);
  EXPECT_EQ(load(stats->message_bytes_received), 6u);  // the block less 2
  EXPECT_GT(load(stats->bytes_written), 0u);
  EXPECT_GT(load(stats->bytes_read), 0u);

  // Logout, then disconnect.
  ASSERT_EQ(zn_sendmsg(c, ZN_MSG_LOGOUT, nullptr, error, sizeof error), 1);
  ASSERT_EQ(zn_disconnect(c, 0, error, sizeof error), 1);
  std::optional<sd::Message> logout = session->read_message();
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->id, sd::kLogout);
  EXPECT_TRUE(session->wait_closed());
  ASSERT_TRUE(client.wait_for(ZN_EVENT_FREEING));
  EXPECT_EQ(client.count(ZN_EVENT_CLOSED), 1);
  EXPECT_EQ(client.count(ZN_EVENT_NEGOTIATED), 1);
  zn_tcp_fin();  // every event has returned
  EXPECT_EQ(zn_sendmsg(c, kValueMessage, &value, error, sizeof error), 0);
  EXPECT_STREQ(error, "Wrong connection handle info was set.");
}

TEST_F(Protocol, TheLayoutCheckCarriesTheHighestVersionAndItsCheckWord) {
  Client& client = make_client();
  open(client);
  sd::HandshakeScript script;
  script.permissions.reset();
  std::optional<sd::HandshakeResult> hs = session->handshake(script);
  ASSERT_TRUE(hs);
  // By hand: each layout's check starts at 0 and mixes (rotate left by 2
  // within 16 bits, then XOR) 0x0B, its codes, 0x0D. {INT32}: 0x0B, then
  // 0x2C^4 = 0x28, then 0xA0^0x0D = 0xAD. {}: 0x0B, then 0x2C^0x0D = 0x21.
  // Version 3 XORs every layout of version 3 or lower: three {INT32} (0xAD)
  // and three {} (0x21) give 0xAD ^ 0x21 = 0x8C.
  EXPECT_EQ(hs->layout_check.body,
            (Bytes{0x00, 0x03, 0x00, 0x03, 0x00, 0x02, 0x00, 0x8C, 0, 0, 0, 0, 0, 0, 0, 3}));
}

TEST_F(Protocol, AMessageWithoutHandlerIsRefusedAndTheNextIsStillHandled) {
  Client& client = make_client();
  zn_connection* c = open(client);
  ASSERT_TRUE(session->handshake());
  session->send_message(kUnhandledMessage, int32_body(1));
  session->send_message(kValueMessage, int32_body(2));
  ASSERT_TRUE(client.wait_for(ZN_EVENT_STORED));
  ASSERT_TRUE(kelda::test::eventually([&] { return client.count(ZN_EVENT_STORED) >= 2; }));
  char error[512] = "";
  EXPECT_EQ(zn_recvmsg(c, error, sizeof error), 0);
  EXPECT_STREQ(error,
               "Unknown message 514. May be program version expired. Contact technical support.");
  EXPECT_EQ(zn_recvmsg(c, error, sizeof error), 1);
  EXPECT_EQ(g_handled, (std::vector<int32_t>{2}));
}

TEST_F(Protocol, NegotiationAndDispatchFailuresCloseWithTheirTexts) {
  struct Case {
    const char* what;
    int32_t answer_to_negotiated;
    std::function<void(dtcp::testing::FakeCrypto&)> prepare;
    std::function<void(sd::Session&)> script;
    std::string text;
  };
  auto to_permissions = [](sd::Session& s) {
    sd::HandshakeScript script;
    script.permissions.reset();
    s.handshake(script);
  };
  const std::vector<Case> cases = {
      {"a ping before the permissions", 0, nullptr,
       [&](sd::Session& s) {
         to_permissions(s);
         s.send_ping();
       },
       "Application error: Wait for SN_PERMS message, but receive network message with id 61441"},
      {"the server refuses the user", 0, nullptr,
       [&](sd::Session& s) {
         to_permissions(s);
         s.send_message(sd::kAccessRefused, {});
       },
       "Application error: Connection not established because the user description contain "
       "option <Access server>."},
      {"a block without the check word", 0, nullptr,
       [&](sd::Session& s) {
         to_permissions(s);
         s.send_message(SN_PERMS, int32_body(1), false);
       },
       "Application error: Security check asserted"},
      // After the permissions: blocks that the receive thread decodes on
      // the context it holds.
      {"a message shorter than its layout", 0, nullptr,
       [&](sd::Session& s) {
         s.handshake(sd::HandshakeScript{});
         s.send_message(kValueMessage, Bytes{1, 2});
       },
       "Application error: Can't decode network message with id 513: the body is shorter than "
       "its layout"},
      {"a message without a layout", 0, nullptr,
       [&](sd::Session& s) {
         s.handshake(sd::HandshakeScript{});
         s.send_message(0x0777, {});
       },
       "Application error: Can't decode network message with id 1911"},
      {"the server refuses the user after the permissions", 0, nullptr,
       [&](sd::Session& s) {
         s.handshake(sd::HandshakeScript{});
         s.send_message(sd::kAccessRefused, {});
       },
       "Application error: Connection not established because the user description contain "
       "option <Access server>."},
      {"the key exchange fails", 0,
       [](dtcp::testing::FakeCrypto& f) { f.steps = {{dtcp::kHandshakeError, {}}}; },
       [&](sd::Session& s) {
         sd::HandshakeScript script;
         script.expect_layout_check = false;
         script.permissions.reset();
         s.handshake(script);
       },
       "Crypto error: Connection not established. Possibly you try to connect with unregistered "
       "cipher keys. Error message: \"provider refused the key exchange\""},
      {"the caller refuses the negotiated link", -1, nullptr,
       [&](sd::Session& s) {
         sd::HandshakeScript script;
         script.expect_layout_check = false;
         script.permissions.reset();
         s.handshake(script);
         // No layout check follows: the next thing is the close.
         EXPECT_EQ(s.read_block(2000).kind, sd::Session::Kind::closed);
       },
       "Application error: When notify about receiving new data from net, TCP callback return "
       "negative value."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    crypto->steps.clear();
    if (k.prepare) k.prepare(*crypto);
    Client& client = make_client();
    client.answer_to_negotiated = k.answer_to_negotiated;
    open(client);
    k.script(*session);
    ASSERT_TRUE(client.wait_for(ZN_EVENT_FREEING));
    EXPECT_EQ(client.error_at_close, k.text);
    EXPECT_EQ(client.count(ZN_EVENT_CLOSED), 1);
  }
}

// After the permissions the receive thread handles the blocks on the
// context it holds: each message reaches the client in order with its record
// and the result word that keeps it, then is announced; pings are answered
// and neither passed on nor announced; a message the client refuses ends the
// link, and none after it is passed on.
TEST_F(Protocol, MessagesOfAHeldLinkReachTheClientInOrderUntilOneIsRefused) {
  struct Case {
    const char* what;
    std::optional<int32_t> refused;
    std::vector<int32_t> seen;
  };
  const std::vector<Case> cases = {
      {"every message kept", std::nullopt, {1, 2, 3, 4, 5, 6}},
      {"the first refused", 1, {1}},
      {"the fourth refused", 4, {1, 2, 3, 4}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Client& client = make_client();
    client.refused_value = k.refused;
    zn_connection* c = open(client);
    ASSERT_TRUE(session->handshake(sd::HandshakeScript{}));
    ASSERT_TRUE(client.wait_for(ZN_EVENT_PERMISSIONS));
    for (int32_t v = 1; v <= 6; ++v) {
      session->send_message(kValueMessage, int32_body(v));
      if (v % 2 == 0) session->send_ping();
    }
    if (k.refused) {
      ASSERT_TRUE(client.wait_for(ZN_EVENT_FREEING));
      EXPECT_EQ(client.error_at_close,
                "Application error: When notify about receiving new data from net, TCP "
                "callback return negative value.");
    } else {
      for (int i = 0; i < 3; ++i) {
        std::optional<sd::Message> pong = session->read_message();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->id, sd::kPong);
      }
      ASSERT_TRUE(client.wait_for_count(ZN_EVENT_STORED, 6));
      EXPECT_EQ(client.count(ZN_EVENT_STORED), 6);
      char error[512] = "";
      ASSERT_EQ(zn_disconnect(c, 0, error, sizeof error), 1) << error;
      ASSERT_TRUE(client.wait_for(ZN_EVENT_FREEING));
    }
    std::lock_guard<std::mutex> lock(client.mutex);
    EXPECT_EQ(client.message_values, k.seen);
    EXPECT_EQ(client.message_results, std::vector<int32_t>(k.seen.size(), ZN_KEEP_BLOCK));
  }
}

// The transport connection under a protocol connection (there is one).
std::shared_ptr<dtcp::Connection> only_link() {
  dtcp::Library& lib = dtcp::library();
  kelda::platform::SharedLock lock(lib.mutex);
  return lib.connections.size() == 1 ? lib.connections.begin()->second : nullptr;
}

TEST_F(Protocol, EachFailureOfTheLinkIsReportedWithItsOwnCause) {
  // While the link closes, the caller still sends and receives (as it does in
  // the middle of the class descriptions): those refusals say so to the
  // caller, but the text of the failure names the attack's own cause.
  struct Case {
    const char* what;
    bool permitted;                // the attack comes after the permissions
    uint16_t check_timeout;        // in "seconds" of 30 ms
    bool earlier_call_failure;     // a call failed before the attack
    std::function<void(sd::Session&)> attack;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"an unknown message id", true, 0, false,
       [](sd::Session& s) { s.send_message(0x7777, {}); },
       "Application error: Can't decode network message with id 30583"},
      {"an unknown message id before the permissions", false, 0, false,
       [](sd::Session& s) { s.send_message(0x7777, {}); },
       "Application error: Can't decode network message with id 30583"},
      {"a block without its check word", true, 0, false,
       [](sd::Session& s) { s.send_message(kValueMessage, int32_body(1), false); },
       "Application error: Security check asserted"},
      {"a server text longer than any accepted", true, 0, false,
       [](sd::Session& s) { s.send_server_frame(1, 3, 5, 100000, {}); },
       "Application error: Read error message: Wait for error message size but received wrong "
       "value - 100000"},
      {"a wrong answer id after the frame marker", true, 0, false,
       [](sd::Session& s) { s.send_server_frame(1, 9, 0, 0, {}); },
       "Application error: Read request answer: Wait for request answer identifier but wrong "
       "value received - 9"},
      {"a close in the middle of a block: no cause to name", true, 0, false,
       [](sd::Session& s) {
         const Bytes half = {0x00, 0x10, 0xF0, 0x01};
         s.write(half);
         s.drop();
       },
       ""},
      {"silence after an earlier call failed", true, 3, true, [](sd::Session&) {},
       "Timeout has expired. Connection with server was lost."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    dtcp::set_second_ms(30);
    Client& client = make_client();
    zn_connection* c = open(client, k.check_timeout);
    sd::HandshakeScript script;
    if (!k.permitted) script.permissions.reset();
    ASSERT_TRUE(session->handshake(script));
    if (k.permitted) {
      ASSERT_TRUE(client.wait_for(ZN_EVENT_PERMISSIONS));
    }
    char error[512] = "";
    if (k.earlier_call_failure) {
      session->send_message(kUnhandledMessage, int32_body(1));
      ASSERT_TRUE(client.wait_for(ZN_EVENT_STORED));
      ASSERT_EQ(zn_recvmsg(c, error, sizeof error), 0);
    }
    std::string sent_text;
    std::string received_text;
    client.before_close_text = [&] {
      int32_t value = 1;
      char text[512] = "";
      EXPECT_EQ(zn_sendmsg(c, kValueMessage, &value, text, sizeof text), 0);
      sent_text = text;
      EXPECT_EQ(zn_recvmsg(c, text, sizeof text), 0);
      received_text = text;
    };
    k.attack(*session);
    ASSERT_TRUE(client.wait_for(ZN_EVENT_FREEING));
    EXPECT_EQ(client.error_at_close, k.text);
    EXPECT_EQ(sent_text, ZN_TCP_TEXT_SHUTDOWN);  // the message was not sent, and says so
    EXPECT_EQ(received_text, ZN_TCP_TEXT_SHUTDOWN);
    dtcp::set_second_ms(1000);
  }
}

TEST_F(Protocol, TheReceivingSideRestsAfterAnsweringAPing) {
  Client& client = make_client();
  zn_connection* c = open(client);
  ASSERT_TRUE(session->handshake(sd::HandshakeScript{}));
  ASSERT_TRUE(client.wait_for(ZN_EVENT_PERMISSIONS));

  // The message behind a ping is stored only once the pause after the answer is over.
  const auto sent = std::chrono::steady_clock::now();
  session->send_ping();
  session->send_message(kValueMessage, int32_body(5));
  std::optional<sd::Message> pong = session->read_message();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->id, sd::kPong);
  ASSERT_TRUE(client.wait_for(ZN_EVENT_STORED));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(50));
  char error[512] = "";
  ASSERT_EQ(zn_recvmsg(c, error, sizeof error), 1) << error;
  EXPECT_EQ(g_handled, (std::vector<int32_t>{5}));
}

TEST_F(Protocol, WhileTheSendQueueIsFullPingAnswersAreDroppedAndOtherSendsFailWithAText) {
  Client& client = make_client();
  zn_connection* c = open(client);
  ASSERT_TRUE(session->handshake());
  ASSERT_TRUE(client.wait_for(ZN_EVENT_PERMISSIONS));
  std::shared_ptr<dtcp::Connection> link = only_link();
  ASSERT_TRUE(link);
  link->send_bound.store(64 * 1024);
  link->send_wait_ms.store(10);
  // The server reads nothing: once the socket's buffers are full, the queue
  // fills up to its bound.
  const Bytes filler(16000, 0x55);
  char error[512] = "";
  for (int i = 0; i < 100000; ++i) {
    if (zn_tcp_send(dtcp::handle_of(link.get()), filler.data(), filler.size(), error,
                    sizeof error) == 0) {
      break;
    }
  }
  ASSERT_STREQ(error, ZN_TCP_TEXT_SEND_QUEUE_FULL);
  // The socket's buffers may still grow and take some of the queue: from
  // here on the queue counts as full whatever it holds.
  link->send_bound.store(0);
  const uint32_t queued = link->queued_send_count();
  // Pings, then a message: once the message is stored every ping was handled.
  for (int i = 0; i < 3; ++i) session->send_ping();
  session->send_message(kValueMessage, int32_body(9));
  ASSERT_TRUE(client.wait_for(ZN_EVENT_STORED));
  EXPECT_LE(link->queued_send_count(), queued);  // no answer was queued
  EXPECT_EQ(client.count(ZN_EVENT_CLOSED), 0);   // nor did a dropped answer end the link
  int32_t value = 3;
  EXPECT_EQ(zn_sendmsg(c, kValueMessage, &value, error, sizeof error), 0);
  EXPECT_STREQ(error, ZN_TCP_TEXT_SEND_QUEUE_FULL);
  ASSERT_EQ(zn_recvmsg(c, error, sizeof error), 1) << error;
  EXPECT_EQ(g_handled, (std::vector<int32_t>{9}));

  // Closing the link: with the send wait at 0 the logout is refused at once
  // rather than waited for, and the disconnect follows at once.
  link->send_wait_ms.store(600000);
  ASSERT_EQ(zn_set_connection_param(c, ZN_TCP_PARAM_SEND_WAIT_MS, 0, 0, 0, error, sizeof error), 1)
      << error;
  const uint8_t no_fields[8] = {};
  EXPECT_EQ(zn_sendmsg(c, ZN_MSG_LOGOUT, no_fields, error, sizeof error), 0);
  EXPECT_STREQ(error, ZN_TCP_TEXT_SEND_QUEUE_FULL);
  ASSERT_EQ(zn_disconnect(c, 0, error, sizeof error), 1) << error;
  EXPECT_TRUE(client.wait_for(ZN_EVENT_FREEING));
}

TEST_F(Protocol, ArgumentAndStateRefusals) {
  char error[512] = "";
  EXPECT_EQ(zn_init("", g_registry, g_handlers, 0, 0, 0, 0, 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Net library already was initialized");

  Client& client = make_client();
  zn_crypto_params version2{};
  version2.version = 2;
  uint32_t number = 0;
  EXPECT_EQ(zn_connect_ex(nullptr, nullptr, "x", &number, &version2, 0, 0, 0, 0, &setup,
                          &Client::callback, reinterpret_cast<uintptr_t>(&client), 0, 0, 0, 0,
                          error, sizeof error),
            nullptr);
  EXPECT_STREQ(error,
               "\xCD\xE5\xE2\xE5\xF0\xED\xEE \xF3\xEA\xE0\xE7\xE0\xED\xFB \xEF\xE0\xF0\xE0\xEC\xE5"
               "\xF2\xF0\xFB \xE8\xED\xE8\xF6\xE8\xE0\xEB\xE8\xE7\xE0\xF6\xE8\xE8 \xF1\xEE\xE5\xE4"
               "\xE8\xED\xE5\xED\xE8\xFF");
  EXPECT_EQ(number, 0u);

  zn_connection* c = open(client);
  ASSERT_TRUE(session->handshake());
  ASSERT_TRUE(client.wait_for(ZN_EVENT_PERMISSIONS));
  EXPECT_EQ(zn_set_connection_param(c, 7, 2, 0, 0, error, sizeof error), 0);
  uint32_t flag = 9;
  EXPECT_EQ(zn_get_connection_param(c, 7, &flag, 0, 0, error, sizeof error), 1);
  EXPECT_EQ(flag, 0u);
  EXPECT_EQ(zn_sendmsg(c, 0x7777, &flag, error, sizeof error), 0);
  EXPECT_NE(std::string(error), "");
  // A message with fields needs its record; one without fields does not.
  EXPECT_EQ(zn_sendmsg(c, kValueMessage, nullptr, error, sizeof error), 0);
  EXPECT_STREQ(error, "Wrong input params was set.");
  EXPECT_EQ(zn_sendmsg(c, ZN_MSG_LOGOUT, nullptr, error, sizeof error), 1) << error;
  EXPECT_EQ(zn_get_last_error(nullptr, error, sizeof error), 0);
  EXPECT_STREQ(error, "KeldaGetLastError: wrong connection info was set.");
}

TEST_F(Protocol, AMessageSentWhileTheLinkClosesIsReportedAsFailedWithAText) {
  Client& client = make_client();
  zn_connection* c = open(client);
  ASSERT_TRUE(session->handshake());
  ASSERT_TRUE(client.wait_for(ZN_EVENT_PERMISSIONS));
  // The link counts as up until the closing event returns; a transaction sent
  // meanwhile must not be taken for sent.
  int32_t sent = -1;
  std::string text;
  client.on_closed = [&] {
    int32_t value = 5;
    char error[512] = "";
    sent = zn_sendmsg(c, kValueMessage, &value, error, sizeof error);
    text = error;
  };
  char error[512] = "";
  ASSERT_EQ(zn_disconnect(c, 0, error, sizeof error), 1);
  ASSERT_TRUE(client.wait_for(ZN_EVENT_FREEING));
  EXPECT_EQ(sent, 0);
  EXPECT_NE(text, "");
}

TEST_F(Protocol, TheParameterCallbackMayCallTheLibrary) {
  // Mode 5: the caller's callback gives the parameters and asks the library
  // something on the way.
  struct Given {
    zn_conn_params params;
    int32_t initialized = -1;
  } given{{1, 0, sd::ServerDouble::address(), server.port(), nullptr}};
  setup = zn_conn_setup{};
  setup.mode = ZN_SETUP_CALLBACK;
  setup.user_data = reinterpret_cast<uintptr_t>(&given);
  setup.callback = [](uintptr_t user, zn_conn_params** out) -> int32_t {
    auto* g = reinterpret_cast<Given*>(user);
    g->initialized = zn_is_initialized();
    *out = &g->params;
    return 1;
  };
  crypto_params = zn_crypto_params{};
  crypto_params.version = 1;
  crypto_params.selection_mode = 1;
  Client& client = make_client();
  char error[512] = "";
  {
    std::lock_guard<std::mutex> lock(client.mutex);
    client.connection = zn_connect_ex(nullptr, nullptr, "cb", nullptr, &crypto_params, 0, 0, 0, 0,
                                      &setup, &Client::callback,
                                      reinterpret_cast<uintptr_t>(&client), 0, 0, 0, 0, error,
                                      sizeof error);
  }
  ASSERT_NE(client.connection, nullptr) << error;
  EXPECT_EQ(given.initialized, 1);
  session = server.accept();
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->handshake());
  EXPECT_TRUE(client.wait_for(ZN_EVENT_PERMISSIONS));
}

TEST_F(Protocol, TheLibraryEndLeavesNoCounterOfAFreedContextToALiveLink) {
  Client& client = make_client();
  zn_connection* c = open(client);
  ASSERT_TRUE(session->handshake());
  ASSERT_TRUE(client.wait_for(ZN_EVENT_PERMISSIONS));
  char error[512] = "";
  zn_tcp_connection* link = nullptr;
  {
    dtcp::Library& lib = dtcp::library();
    kelda::platform::SharedLock lock(lib.mutex);
    ASSERT_EQ(lib.connections.size(), 1u);
    link = dtcp::handle_of(lib.connections.begin()->second.get());
  }
  // The contexts go; the transport's link stays up and keeps counting bytes.
  zn_fin();
  session->send_keep_alive();
  const uint8_t block[4] = {0xF0, 0x02, 0x61, 0x29};
  EXPECT_EQ(zn_tcp_send(link, block, sizeof block, error, sizeof error), 1) << error;
  EXPECT_TRUE(session->read_data_block());
  EXPECT_EQ(zn_sendmsg(c, kValueMessage, block, error, sizeof error), 0);
  EXPECT_STREQ(error, "Wrong connection handle info was set.");
}

TEST_F(Protocol, AfterTheLibraryEndAMessageReachesNoFreedContextAndTheLinkCloses) {
  Client& client = make_client();
  zn_connection* c = open(client);
  ASSERT_TRUE(session->handshake());
  ASSERT_TRUE(client.wait_for(ZN_EVENT_PERMISSIONS));
  // A first message while the context lives: the receive thread has found it.
  session->send_message(kValueMessage, int32_body(1));
  ASSERT_TRUE(client.wait_for(ZN_EVENT_STORED));
  char error[512] = "";
  ASSERT_EQ(zn_recvmsg(c, error, sizeof error), 1) << error;
  zn_fin();
  session->send_message(kValueMessage, int32_body(2));
  EXPECT_TRUE(session->wait_closed());
  std::lock_guard<std::mutex> lock(client.mutex);
  EXPECT_EQ(client.message_ids, (std::vector<uint32_t>{kValueMessage}));
}

TEST_F(Protocol, AHandlerMayReceiveOnItsOwnConnectionAndOnAnotherInTheMiddleOfARun) {
  Client& a = make_client();
  zn_connection* ca = open(a);
  std::unique_ptr<sd::Session> sa = std::move(session);
  ASSERT_TRUE(sa && sa->handshake());
  Client& b = make_client();
  zn_connection* cb = open(b);
  std::unique_ptr<sd::Session> sb = std::move(session);
  ASSERT_TRUE(sb && sb->handshake());
  ASSERT_TRUE(a.wait_for(ZN_EVENT_PERMISSIONS));
  ASSERT_TRUE(b.wait_for(ZN_EVENT_PERMISSIONS));
  for (int32_t v : {0, 1, 2, 3}) sa->send_message(kValueMessage, int32_body(v));
  sb->send_message(kValueMessage, int32_body(10));
  const auto deadline = kelda::test::deadline();
  while ((a.count(ZN_EVENT_STORED) < 4 || b.count(ZN_EVENT_STORED) < 1) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(a.count(ZN_EVENT_STORED), 4);
  ASSERT_EQ(b.count(ZN_EVENT_STORED), 1);
  char error[512] = "";
  // The first call finds the connection; the next ones run on what it kept.
  ASSERT_EQ(zn_recvmsg(ca, error, sizeof error), 1) << error;
  std::vector<int32_t> nested;
  {
    std::lock_guard<std::mutex> lock(g_handled_mutex);
    g_after_value = [&](int32_t v) {
      if (v != 1) return;
      {
        std::lock_guard<std::mutex> inner(g_handled_mutex);
        g_after_value = nullptr;
      }
      char text[512] = "";
      nested.push_back(zn_recvmsg(cb, text, sizeof text));
      nested.push_back(zn_recvmsg(ca, text, sizeof text));
      int32_t value = 5;
      nested.push_back(zn_sendmsg(ca, kValueMessage, &value, text, sizeof text));
    };
  }
  ASSERT_EQ(zn_recvmsg(ca, error, sizeof error), 1) << error;
  EXPECT_EQ(nested, (std::vector<int32_t>{1, 1, 1}));
  ASSERT_EQ(zn_recvmsg(ca, error, sizeof error), 1) << error;
  EXPECT_EQ(zn_recvmsg(ca, error, sizeof error), 1) << error;  // none left
  EXPECT_EQ(zn_recvmsg(cb, error, sizeof error), 1) << error;  // none left
  EXPECT_EQ(handled(), (std::vector<int32_t>{0, 1, 10, 2, 3}));
  std::optional<sd::Message> sent = sa->read_message();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->id, kValueMessage);
  zn_statistics* stats_a = zn_getstataddr(ca, error, sizeof error);
  zn_statistics* stats_b = zn_getstataddr(cb, error, sizeof error);
  ASSERT_TRUE(stats_a && stats_b) << error;
  EXPECT_EQ(stats_a->messages_received, 4u);
  EXPECT_EQ(stats_b->messages_received, 1u);
}

TEST(ContextLayout, TheCountersOfEveryTakenMessageShareNoCacheLineWithWhatTheReceiveThreadReads) {
  // The caller's thread counts every message it takes in the statistics;
  // the transport's receive thread reads the layouts, the transport, the
  // callback and the flags for every block it decodes. Sharing a line, each
  // count takes the line from the other processor and the next block's
  // decoding takes it back: one connection in two, by where the allocator
  // put its context. Each place the type's alignment lets a context have
  // within a line is tried.
  constexpr uintptr_t kLine = 64;
  const auto lines = [](const void* from, std::size_t size) {
    const auto first = reinterpret_cast<uintptr_t>(from) / kLine;
    return std::pair{first, (reinterpret_cast<uintptr_t>(from) + size - 1) / kLine};
  };
  alignas(kLine) static unsigned char room[sizeof(Context) + kLine];
  for (std::size_t offset = 0; offset < kLine; offset += alignof(Context)) {
    Context* c = new (room + offset) Context;
    // The counters with the lock that the two counts of each message take.
    const auto counted = lines(&c->stats, reinterpret_cast<const char*>(&c->received_counts + 1) -
                                              reinterpret_cast<const char*>(&c->stats));
    // From the layouts to the last of the flags.
    const auto read = lines(&c->registry, reinterpret_cast<const char*>(&c->permissions + 1) -
                                              reinterpret_cast<const char*>(&c->registry));
    EXPECT_TRUE(counted.second < read.first || counted.first > read.second) << "at offset " << offset;
    c->~Context();
  }
}

}  // namespace
}  // namespace kelda::de::testing
