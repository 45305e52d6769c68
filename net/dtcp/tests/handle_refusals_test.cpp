// The transport's calls on a connection handle that is not one of its
// connections, and on missing arguments: each answers 0 with a text in the
// caller's error buffer (and nothing when there is no buffer), and a
// connection without a proxy has no proxy description.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "harness.h"

namespace sd = kelda::server_double;

namespace kelda::dtcp::testing {
namespace {

// Checks how the transport's calls refuse bad input. Eleven calls get a null handle and a handle
// the transport never issued, and each must return 0. Each must also write a text when it has a
// usable error buffer, and must not touch a null buffer or one of size 0. Four calls on a live,
// negotiated connection then lack an out-place or get null bytes, and must return 0 with a text. A
// connection without a proxy must give no proxy description and leave both buffers unchanged. The
// connection is disconnected last, and the test waits for the freeing event.
class HandleRefusals : public TransportTest {};

TEST_F(HandleRefusals, CallsOnABadHandleOrWithoutTheirArgumentsAnswerZeroWithAText) {
  Upper& upper = make_upper();
  sd::ServerDouble server(0, 2);
  zn_tcp_connection* live = connect(upper, server.port());
  ASSERT_NE(live, nullptr);
  std::unique_ptr<sd::Session> session = server.accept();
  ASSERT_TRUE(session);
  sd::HandshakeScript script;
  script.permissions.reset();
  ASSERT_TRUE(session->handshake(script));
  // The upper layer runs its own negotiate() inside this event, so once it is seen the connection
  // has been through the handshake.
  ASSERT_TRUE(upper.wait_for(ZN_TCP_EVENT_NEGOTIATE));
  int not_a_connection = 0;
  // The address of a local int: a non-null pointer that zn_tcp_connect never returned.
  auto* made_up = reinterpret_cast<zn_tcp_connection*>(&not_a_connection);

  using Call = std::function<int32_t(zn_tcp_connection*, char*, uint32_t)>;
  // Out-places the lambdas fill in, captured by reference. They outlive every call made below.
  uint32_t count = 0;
  uint32_t written = 0;
  uint32_t read = 0;
  int32_t code = 0;
  void* block = nullptr;
  char text[64] = "";
  // Every call is reduced to the same shape (handle, error buffer, size), so one loop can apply
  // the same checks to all of them.
  struct Case {
    const char* name;
    Call call;
  };
  // The other arguments of each call are fixed, so only the handle and the error buffer vary
  // between runs.
  const Case on_handle[] = {
      {"handshake", [](zn_tcp_connection* c, char* e, uint32_t s) { return zn_tcp_handshake(c, 0, 0, 0, 0, e, s); }},
      {"context params",
       [](zn_tcp_connection* c, char* e, uint32_t s) {
         return zn_tcp_set_crypto_provider_context_params(c, 0, 0, 0, 0, 0, e, s);
       }},
      {"send", [](zn_tcp_connection* c, char* e, uint32_t s) { return zn_tcp_send(c, "x", 1, e, s); }},
      {"recv", [&](zn_tcp_connection* c, char* e, uint32_t s) { return zn_tcp_recv(c, &block, &count, e, s); }},
      {"disconnect", [](zn_tcp_connection* c, char* e, uint32_t s) { return zn_tcp_disconnect(c, 0, e, s); }},
      {"last error", [&](zn_tcp_connection* c, char* e, uint32_t s) { return zn_tcp_get_last_error(c, &code, e, s); }},
      {"statistics",
       [&](zn_tcp_connection* c, char* e, uint32_t s) { return zn_tcp_set_statistics_params(c, &written, &read, e, s); }},
      {"connection param",
       [](zn_tcp_connection* c, char* e, uint32_t s) { return zn_tcp_set_connection_param(c, 8, 10, 0, 0, e, s); }},
      {"buffered count",
       [&](zn_tcp_connection* c, char* e, uint32_t s) { return zn_tcp_get_buffered_send_msg_count(c, &count, e, s); }},
      {"proxy description",
       [&](zn_tcp_connection* c, char* e, uint32_t s) {
         return zn_tcp_get_proxy_settings_description(c, text, sizeof text, 0, 0, 0, 0, e, s);
       }},
      {"provider info",
       [&](zn_tcp_connection* c, char* e, uint32_t s) {
         return zn_tcp_get_connection_cipher_crypto_provider_info(c, &code, text, sizeof text, 0, 0, 0, 0, 0, 0,
                                                                  0, 0, 0, 0, e, s);
       }},
  };
  for (const Case& c : on_handle) {
    // Each case runs twice, with a null handle and with the made-up one: 11 cases make 22 runs.
    for (zn_tcp_connection* bad : {static_cast<zn_tcp_connection*>(nullptr), made_up}) {
      SCOPED_TRACE(std::string(c.name) + (bad == nullptr ? ", null handle" : ", made-up handle"));
      char error[256] = "";
      EXPECT_EQ(c.call(bad, error, sizeof error), 0);
      EXPECT_STRNE(error, "");
      // A null buffer with size 0 must still return 0 and write nothing.
      EXPECT_EQ(c.call(bad, nullptr, 0), 0) << "no buffer: no text, no harm";
      // The buffer holds 'x' rather than a terminator, so any write, even a lone '\0', would show.
      char small[1] = {'x'};
      EXPECT_EQ(c.call(bad, small, 0), 0);
      EXPECT_EQ(small[0], 'x') << "a buffer of size 0 is left alone";
    }
  }

  // Missing arguments on the live connection.
  const Case missing[] = {
      {"recv without a block place",
       [&](zn_tcp_connection* c, char* e, uint32_t s) { return zn_tcp_recv(c, nullptr, &count, e, s); }},
      {"recv without a length place",
       [&](zn_tcp_connection* c, char* e, uint32_t s) { return zn_tcp_recv(c, &block, nullptr, e, s); }},
      {"send of null bytes", [](zn_tcp_connection* c, char* e, uint32_t s) { return zn_tcp_send(c, nullptr, 4, e, s); }},
      {"buffered count without a place",
       [](zn_tcp_connection* c, char* e, uint32_t s) { return zn_tcp_get_buffered_send_msg_count(c, nullptr, e, s); }},
  };
  // These calls run on the live connection, so the refusal here comes from the missing argument
  // and not from the handle.
  for (const Case& c : missing) {
    SCOPED_TRACE(c.name);
    char error[256] = "";
    EXPECT_EQ(c.call(live, error, sizeof error), 0);
    EXPECT_STRNE(error, "");
  }

  // Without a proxy there is no description: 0, and the error buffer stays
  // as it was.
  char error[64] = "untouched";
  // Filled beforehand so that any write to the description would show.
  std::snprintf(text, sizeof text, "kept");
  EXPECT_EQ(zn_tcp_get_proxy_settings_description(live, text, sizeof text, 0, 0, 0, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "untouched");
  EXPECT_STREQ(text, "kept");

  char closing[256] = "";
  // Passes 1 where the lambdas above pass 0. The text is not checked.
  zn_tcp_disconnect(live, 1, closing, sizeof closing);
  // Waiting for the freeing event lets the connection end before the fixture's TearDown ends the
  // library with zn_tcp_fin.
  EXPECT_TRUE(upper.wait_for(ZN_TCP_EVENT_FREEING));
}

}  // namespace
}  // namespace kelda::dtcp::testing
