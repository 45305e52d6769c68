// Frames and blocks read from a socket pair: prefixes of both widths, server
// frames, and the sizes that a peer must not be trusted with.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "connection.h"
#include "fake_crypto.h"

namespace kelda::dtcp::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// A connected socket pair: one end is adopted by the connection's link, the other is kept as peer
// so the test writes what the server would send; width is the prefix width, 2 or 4.
struct Pair {
  explicit Pair(uint32_t width) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    c = std::make_shared<Connection>();
    c->width = width;
    c->link.adopt(fds[0]);
    peer = fds[1];
  }
  ~Pair() { ::close(peer); }
  // Shutting the write side after the bytes gives the reader end-of-stream, so a short prefix or
  // body fails with kPeerClosed instead of waiting.
  void feed(const Bytes& b, bool close_after = true) {
    ASSERT_EQ(::write(peer, b.data(), b.size()), ssize_t(b.size()));
    if (close_after) ::shutdown(peer, SHUT_WR);
  }
  std::shared_ptr<Connection> c;
  int peer = -1;
};

// What reading a fed server frame gives: its block is announced as a
// server message (length -1), then read.
struct ServerMessageRead {
  int result = 0;
  std::string error;
  int32_t answer = 0;
};

// A server frame starts with the marker, so the first read must give length -1;
// read_server_message then reads the frame's fields after it.
ServerMessageRead read_fed_server_message(Pair& p) {
  ServerMessageRead r;
  std::vector<uint8_t> buffer;
  int64_t length = 0;
  EXPECT_EQ(p.c->read_block(buffer, length, r.error), kOk);
  EXPECT_EQ(length, -1);
  r.result = p.c->read_server_message(r.answer, r.error);
  return r;
}

// An all-ones prefix of either width reads as -1 (a server frame) and all zeros as an empty block;
// otherwise the big-endian value is the length.
TEST(Frames, BlockPrefixesOfBothWidths) {
  struct Case {
    uint32_t width;
    Bytes bytes;
    int64_t length;
  };
  const std::vector<Case> cases = {
      {2, {0xFF, 0xFF}, -1},
      {2, {0x00, 0x00}, 0},
      {2, {0x00, 0x05, 1, 2, 3, 4, 5}, 5},
      {4, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {4, {0x00, 0x00, 0x00, 0x00}, 0},
      {4, {0x00, 0x00, 0x00, 0x02, 7, 8}, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "width " << k.width << " length " << k.length);
    Pair p(k.width);
    p.feed(k.bytes);
    std::vector<uint8_t> buffer;
    // Preset to 99 so that a read that left the length unset would show as a mismatch.
    int64_t length = 99;
    std::string error;
    ASSERT_EQ(p.c->read_block(buffer, length, error), kOk) << error;
    EXPECT_EQ(length, k.length);
  }
}

// Blocks that arrive together are read ahead in one go and handed out from
// there: each comes out whole, once and in order, and a prefix or a block
// that did not arrive whole is read as it comes (or fails) all the same.
TEST(Frames, BlocksReadAheadTogetherComeOutWholeInOrder) {
  // Each case lists its reads in order; the first case traces as 3 bytes, the keep-alive 0, 1
  // byte, 2 bytes, then a prefix of 4 with only 3 bytes left, which fails with kPeerClosed.
  struct Read {
    int result;
    int64_t length;
    Bytes bytes;
  };
  struct Case {
    const char* what;
    uint32_t width;
    Bytes bytes;
    std::vector<Read> reads;
  };
  const std::vector<Case> cases = {
      {"2-byte prefixes, a keep-alive among them, the last block a byte short", 2,
       {0, 3, 1, 2, 3, 0, 0, 0, 1, 9, 0, 2, 7, 8, 0, 4, 5, 6, 7},
       {{kOk, 3, {1, 2, 3}}, {kOk, 0, {}}, {kOk, 1, {9}}, {kOk, 2, {7, 8}}, {kPeerClosed, 4, {}}}},
      {"2-byte prefixes, then a server frame's marker", 2,
       {0, 1, 4, 0, 2, 5, 6, 0xFF, 0xFF},
       {{kOk, 1, {4}}, {kOk, 2, {5, 6}}, {kOk, -1, {}}}},
      {"4-byte prefixes, a keep-alive among them, the last prefix cut short", 4,
       {0, 0, 0, 2, 1, 2, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0, 0},
       {{kOk, 2, {1, 2}}, {kOk, 0, {}}, {kOk, 1, {3}}, {kPeerClosed, 0, {}}}},
      {"4-byte prefixes, then a length no block may have", 4,
       {0, 0, 0, 1, 7, 0, 0x20, 0, 0, 1},
       {{kOk, 1, {7}}, {kApplicationError, 0x200000, {}}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Pair p(k.width);
    p.feed(k.bytes);
    std::vector<uint8_t> buffer;
    for (std::size_t i = 0; i < k.reads.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "read " << i);
      const Read& want = k.reads[i];
      std::span<const uint8_t> block;
      int64_t length = -99;
      std::string error;
      // The block is a view into buffer, compared as bytes on each read.
      ASSERT_EQ(p.c->read_block_view(buffer, block, length, error), want.result) << error;
      // A failed read ends the case, as no read is listed after it.
      if (want.result != kOk) break;
      EXPECT_EQ(length, want.length);
      EXPECT_EQ(Bytes(block.begin(), block.end()), want.bytes);
    }
  }
}

// The peer's bytes end too soon or give a length that is refused, and the error text names which.
TEST(Frames, BadReadsFailWithTheirTexts) {
  struct Case {
    const char* what;
    uint32_t width;
    Bytes bytes;
    int result;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"peer closes inside the prefix", 2, {0x00}, kPeerClosed, "Can't get message size from net"},
      {"peer closes inside the body", 2, {0x00, 0x04, 1}, kPeerClosed, "Can't get data from net"},
      {"negative length with 4-byte prefixes", 4, {0x80, 0, 0, 0}, kApplicationError,
       "Wrong data size was received: -2147483648"},
      {"a 4-byte length far beyond any block", 4, {0x7F, 0xFF, 0xFF, 0xF0}, kApplicationError,
       "Wrong data size was received: 2147483632"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Pair p(k.width);
    p.feed(k.bytes);
    std::vector<uint8_t> buffer;
    int64_t length = 0;
    std::string error;
    EXPECT_EQ(p.c->read_block(buffer, length, error), k.result);
    EXPECT_EQ(error, k.text);
    // Bounds the buffer after the read, so a refused length of about 2 GiB did not make it
    // allocate that much.
    EXPECT_LT(buffer.size(), 1024u * 1024u + 1);  // nothing was allocated for the peer's size
  }
}

// Layout of a plain server frame: 0xFF 0xFF, the processing word, a 4-byte start magic, id, code
// and text size as big-endian words, the text, then the end string (an empty end adds nothing).
Bytes server_frame(uint32_t processing, const char* start, uint32_t id, uint32_t code, uint32_t size,
                   const Bytes& text, const char* end) {
  Bytes b = {0xFF, 0xFF};
  auto put = [&b](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  };
  put(processing);
  b.insert(b.end(), start, start + 4);
  put(id);
  put(code);
  put(size);
  b.insert(b.end(), text.begin(), text.end());
  b.insert(b.end(), end, end + std::strlen(end));
  return b;
}

TEST(Frames, ServerMessageFramesAreCheckedField_by_field) {
  struct Case {
    const char* what;
    Bytes bytes;
    int result;
    std::string text;
  };
  // Three bytes with the NUL, matching the size 3 given in most cases.
  const Bytes ok = {'o', 'k', 0};
  // Processing 1 is plain and 2 encrypted (next test); 3 is refused. Id 3 is read as an error
  // message, 4 as message information, as their texts show.
  const std::vector<Case> cases = {
      {"processing identifier 3", server_frame(3, "ASTA", 3, 1, 3, ok, "AFIN"), kApplicationError,
       "Read request answer: Wait for request answer processing identifier but received wrong "
       "value - 3"},
      {"other start magic", server_frame(1, "XSTA", 3, 1, 3, ok, "AFIN"), kApplicationError,
       "Read request answer: Wait for ZN_START_REQUEST_ANSWER_MAGIC, but received wrong value - "
       "\"XSTA\""},
      {"answer id 2 in place of a server message", server_frame(1, "ASTA", 2, 1, 3, ok, "AFIN"),
       kApplicationError,
       "Read request answer: Wait for request answer identifier but wrong value received - 2"},
      {"other end magic", server_frame(1, "ASTA", 3, 1, 3, ok, "AFIX"), kApplicationError,
       "Read request answer: Wait for ZN_END_REQUEST_ANSWER_MAGIC but wrong data was received "
       "from server - \"AFIX\"."},
      {"an error text larger than any server sends", server_frame(1, "ASTA", 3, 1, 0x7FFFFFFF, {}, ""),
       kApplicationError,
       "Read error message: Wait for error message size but received wrong value - 2147483647"},
      {"an information text cut short", server_frame(1, "ASTA", 4, 1, 50, ok, ""), kPeerClosed,
       "Read message info: Wait for message text "},
      {"an error frame with no text still reads its end", server_frame(1, "ASTA", 3, 1, 0, {}, "AFIN"),
       kOk, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Pair p(2);
    p.feed(k.bytes);
    const ServerMessageRead r = read_fed_server_message(p);
    EXPECT_EQ(r.result, k.result);
    EXPECT_EQ(r.error, k.text);
  }
}

// A server frame of processing identifier 2 carries its fields in a body
// decrypted with the connection's cipher: the fields are read from that body,
// which must hold them exactly.
TEST(Frames, EncryptedServerFramesAreReadFromTheirDecryptedBody) {
  // The fake decrypts to the same bytes, so the frame's body is read as written.
  auto crypto = std::make_shared<FakeCrypto>();  // decrypts to the same bytes
  set_crypto_port(crypto);
  auto be32 = [](Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  };
  // An error message {code 77, "abc"} as its decrypted body.
  Bytes message = {'A', 'S', 'T', 'A'};
  be32(message, 3);
  be32(message, 77);
  be32(message, 4);
  message.insert(message.end(), {'a', 'b', 'c', 0, 'A', 'F', 'I', 'N'});
  Bytes one_more = message;
  one_more.push_back(0x55);
  // 18 bytes: the 16 bytes of fields before the text and 2 of its 4 text bytes.
  const Bytes cut_in_text(message.begin(), message.begin() + 18);
  Bytes other_start = message;
  other_start[0] = 'X';
  struct Case {
    const char* what;
    Bytes body;
    bool fail_decrypt;
    int result;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a body of exactly the fields", message, false, kOk, ""},
      {"a byte after the end magic", one_more, false, kApplicationError,
       "Wrong size for request answer was received"},
      {"a body that ends inside the text", cut_in_text, false, kApplicationError,
       "Wrong size for request answer was received"},
      {"a body of length 0", {}, false, kApplicationError,
       "Read request answer: Wait for request answer encrypted size but received wrong value - 0"},
      {"a body that does not decrypt", message, true, kCryptoError, "decryption failed"},
      {"other start magic in the body", other_start, false, kApplicationError,
       "Read request answer: Wait for ZN_START_REQUEST_ANSWER_MAGIC, but received wrong value - "
       "\"XSTA\""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    crypto->fail_decrypt = k.fail_decrypt;
    Pair p(2);
    // Marker, processing 2 as a big-endian word, then the body's size in 2 big-endian bytes (24
    // gives 0x00 0x18), then the body.
    Bytes frame = {0xFF, 0xFF, 0, 0, 0, 2, static_cast<uint8_t>(k.body.size() >> 8),
                   static_cast<uint8_t>(k.body.size())};
    frame.insert(frame.end(), k.body.begin(), k.body.end());
    p.feed(frame);
    const ServerMessageRead r = read_fed_server_message(p);
    EXPECT_EQ(r.result, k.result);
    EXPECT_EQ(r.error, k.text);
    // Only an accepted frame sets the answer id and makes the server's text and code the
    // connection's last error.
    if (k.result == kOk) {
      EXPECT_EQ(r.answer, 3);
      EXPECT_EQ(p.c->error_text(), "abc");  // the server's error became the last error
      EXPECT_EQ(p.c->error_class(), 77);
    }
  }
  // Clears the port set at the start of this test.
  set_crypto_port(nullptr);
}

// A peer that takes nothing: a write that finds no room waits in rounds of a
// third of the check time-out and gives up (result 2) in the third round, at
// two thirds of it; without a check time-out it waits until the link stops.
TEST(Frames, AWriteToAPeerThatTakesNothingGivesUpAtTwoThirdsOfTheCheckTimeOut) {
  // 8 MiB is more than the socket pair's buffers hold, so with the peer reading nothing send_all
  // soon finds no room.
  std::vector<uint8_t> more_than_the_buffers(8 << 20, 1);
  uint32_t code = 0;
  {
    Pair p(2);
    // With 300 ms the third round of 100 ms ends at 200 ms, hence the wait of at least 200 ms
    // before kTimedOut.
    p.c->link.set_check_timeout_ms(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(p.c->link.send_all(more_than_the_buffers, code), kTimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  }
  {
    Pair p(2);
    // With no check time-out the writer would wait forever; stop() from this thread ends it with
    // kStopped.
    p.c->link.set_check_timeout_ms(0);
    int result = 0;
    std::thread writer([&] { result = p.c->link.send_all(more_than_the_buffers, code); });
    p.c->link.stop();
    writer.join();
    EXPECT_EQ(result, kStopped);
  }
}

}  // namespace
}  // namespace kelda::dtcp::testing
