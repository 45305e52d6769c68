// Armour: the body checked against Python's base64 module, marker lines,
// the decoder's refusals and the scan of mixed blocks.
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "armour.h"
#include "md5.h"

namespace kelda::sekura32 {
namespace {

// Owns one temporary memory stream and closes it when the wrapper is destroyed; the string
// constructor preloads the stream with the given bytes.
struct ArmourStream {
  ArmourStream() : s(skTempMemStream()) {}
  explicit ArmourStream(const std::string& bytes) : s(skTempMemStream()) {
    // After writing, the read position is rewound so the library under test reads from the first
    // preloaded byte.
    s->write(s, bytes.data(), uint32_t(bytes.size()));
    s->rewind_read(s);
  }
  ~ArmourStream() { s->close(s); }
  // Returns the stream's whole stored contents, whatever the read position is; only the buffer and
  // length reported by skLookMemStream are used.
  std::string text() const {
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0, length = 0, position = 0;
    skLookMemStream(s, &buffer, &capacity, &length, &position);
    return std::string(reinterpret_cast<char*>(buffer), length);
  }
  SkStream* s;
};

// Two lowercase hex digits per byte; an empty input becomes "-", so each input is still a separate
// command-line argument, and the script turns "-" back into empty bytes.
std::string hex(const std::string& bytes) {
  std::string out;
  char pair[3];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    out += pair;
  }
  return out.empty() ? "-" : out;
}

// Python's base64 of each input, split into 64-character lines ended by CRLF.
std::vector<std::string> python_bodies(const std::vector<std::string>& inputs) {
  // The script prints one line per argument, with the base64 split into 64-character chunks joined
  // by "|"; an empty result still yields one empty chunk. For 49 bytes (68 characters), the line
  // is 64 characters, "|", then 4 characters.
  std::string command =
      "python3 -c 'import base64,sys\n"
      "for h in sys.argv[1:]:\n"
      " b=base64.b64encode(bytes.fromhex(\"\" if h==\"-\" else h)).decode()\n"
      " print(\"|\".join([b[i:i+64] for i in range(0,len(b),64)] or [\"\"]))'";
  for (const auto& input : inputs) command += " " + hex(input);
  // pclose is the deleter, so the pipe is closed when the function returns.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::string> bodies;
  std::string line;
  // Each "|" becomes CRLF, and each newline ends a body with a final CRLF. An empty input
  // therefore gives the body "\r\n".
  for (int c; (c = std::fgetc(pipe.get())) != EOF;) {
    if (c != '\n') {
      line += c == '|' ? std::string("\r\n") : std::string(1, char(c));
      continue;
    }
    bodies.push_back(line + "\r\n");
    line.clear();
  }
  return bodies;
}

TEST(Armour, BodiesEqualPythonBase64AndDecodeBack) {
  std::mt19937 random(7);
  std::vector<std::string> inputs;
  // The sizes cover the line width and the padding: 48 bytes fill exactly one 64-character line,
  // 49 start a second line, 96 fill two lines, and neighbouring sizes leave remainders of 0, 1 and
  // 2 modulo 3.
  for (std::size_t n : {0, 1, 2, 3, 4, 47, 48, 49, 50, 51, 96, 97, 1000, 5000}) {
    std::string bytes(n, '\0');
    for (auto& b : bytes) b = char(random());
    inputs.push_back(bytes);
  }
  std::vector<std::string> expected = python_bodies(inputs);
  // A shorter list means the Python command failed or printed too little, and indexing by k below
  // would run past the end.
  ASSERT_EQ(expected.size(), inputs.size());
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    SCOPED_TRACE(inputs[k].size());
    ArmourStream in(inputs[k]), out;
    uint32_t written = 0;
    // With a null count the whole input is encoded, and with a null label no marker lines are
    // written. written receives the byte count of the output text.
    ASSERT_EQ(armour_write(in.s, out.s, nullptr, &written, nullptr), SK_OK);
    EXPECT_EQ(out.text(), expected[k]);
    EXPECT_EQ(written, expected[k].size());

    // With a count, only that many bytes are encoded: the trailing "tail" must not appear in the
    // output.
    ArmourStream counted_in(inputs[k] + "tail"), counted_out;
    uint32_t count = uint32_t(inputs[k].size());
    ASSERT_EQ(armour_write(counted_in.s, counted_out.s, &count, nullptr, nullptr), SK_OK);
    EXPECT_EQ(counted_out.text(), expected[k]);

    ArmourStream body(expected[k]), decoded;
    char line[100];
    uint32_t n = 0;
    // The body has no END line; decoding still succeeds at the end of the input, and n receives
    // the number of decoded bytes.
    ASSERT_EQ(armour_decode_body(body.s, decoded.s, &n, kMarkerBegin | kMarkerEnd, line, sizeof line), SK_OK);
    EXPECT_EQ(decoded.text(), inputs[k]);
    EXPECT_EQ(n, inputs[k].size());
  }
}

TEST(Armour, MarkerLinesAndTheEmptyBody) {
  ArmourStream in(""), out;
  ASSERT_EQ(armour_write(in.s, out.s, nullptr, nullptr, kArmourMessage), SK_OK);
  // Even an empty body is written as one CRLF-ended line, just like the empty Python body.
  EXPECT_EQ(out.text(), "-----BEGIN SEKURA MESSAGE-----\r\n\r\n\r\n-----END SEKURA MESSAGE-----\r\n");

  // marker_test returns the marker bit that the line matched, or 0 when it matches none.
  EXPECT_EQ(marker_test("-----BEGIN SEKURA MESSAGE-----", kMarkerBegin, nullptr, 0), kMarkerBegin);
  EXPECT_EQ(marker_test("-----END OTHER MESSAGE-----", 3, kArmourMessage, 13), kMarkerEnd);
  // Lines cut off before a complete marker match nothing.
  EXPECT_EQ(marker_test("-----END X", kMarkerBegin, nullptr, 0), 0u);
  EXPECT_EQ(marker_test("-----BEGIN ", kMarkerBegin, kArmourMessage, 13), 0u);
}

TEST(Armour, MalformedBodiesAreRefused) {
  const char* bodies[] = {
      "QUJD\r\nQU JD\r\n-----END SEKURA MESSAGE-----\r\n",  // a blank
      "QUJDR\r\n-----END SEKURA MESSAGE-----\r\n",          // one character pending
      "QUJDRA\r\n=\r\n",                                    // "=" after a partial group
      "Q===\r\n",                                           // a group of one character
      "QU*D\r\n",                                           // outside the alphabet
  };
  for (const char* body : bodies) {
    ArmourStream in(body), out;
    char line[100];
    // Each body is refused, whether or not an END line follows it.
    EXPECT_EQ(armour_decode_body(in.s, out.s, nullptr, 3, line, sizeof line), SK_BAD_FORMAT) << body;
  }
  // A four-character group may be split across lines: "QU" and "JD" decode together as "ABC".
  ArmourStream split("QU\r\nJD\r\n"), out;
  char line[100];
  ASSERT_EQ(armour_decode_body(split.s, out.s, nullptr, 3, line, sizeof line), SK_OK);
  EXPECT_EQ(out.text(), "ABC");
}

// The junk line is skipped, the message's header and blank line come before its body, and the
// clear-signed text's last line ends with a bare LF.
TEST(Armour, ScanFindsMessageClearTextAndSignature) {
  std::string input =
      "junk before\r\n"
      "-----BEGIN SEKURA MESSAGE-----\r\nVersion: x\r\n\r\nQUJD\r\n-----END SEKURA MESSAGE-----\r\n"
      "-----BEGIN SEKURA SIGNED MESSAGE-----\r\nline one\r\n\r\nlast\n"
      "-----BEGIN SEKURA SIGNATURE-----\r\n\r\nWFla\r\n-----END SEKURA SIGNATURE-----\r\n";
  ArmourStream in(input), message, clear, signature;
  SkMd5Context digest;
  md5_init(digest);
  char line[256];
  uint32_t flags = 0;
  ASSERT_EQ(armour_read(&flags, in.s, message.s, clear.s, signature.s, &digest, line, sizeof line), SK_OK);
  EXPECT_EQ(flags, kFoundMessage | kFoundClearSigned | kFoundSignature);
  EXPECT_EQ(message.text(), "ABC");
  // The clear text comes out with CRLF line ends, including the final line, and it is this
  // converted text that is fed into the digest.
  EXPECT_EQ(clear.text(), "line one\r\n\r\nlast\r\n");
  EXPECT_EQ(signature.text(), "XYZ");
  uint8_t got[16], want[16];
  md5_final(got, digest);
  md5_buffer("line one\r\n\r\nlast\r\n", 18, want);
  EXPECT_EQ(std::string(got, got + 16), std::string(want, want + 16));

  // "QUJ" is an incomplete group, so the scan fails even with null output streams.
  ArmourStream bad("-----BEGIN SEKURA MESSAGE-----\r\n\r\nQUJ\r\n-----END SEKURA MESSAGE-----\r\n");
  flags = 0;
  EXPECT_EQ(armour_read(&flags, bad.s, nullptr, nullptr, nullptr, nullptr, line, sizeof line), SK_BAD_FORMAT);
}

TEST(Armour, ClearTextWithALimit) {
  char line[64];
  ArmourStream exact("ab\ncd\n"), out;
  uint32_t limit = 6;
  // On input the limit counts source bytes; on return it counts bytes written after LF became CRLF
  // (6 bytes in, 8 out).
  ASSERT_EQ(read_clear_text(false, exact.s, out.s, &limit, 3, nullptr, line, sizeof line), SK_OK);
  EXPECT_EQ(out.text(), "ab\r\ncd\r\n");
  EXPECT_EQ(limit, 8u);
  ArmourStream over("ab\ncdef\n");
  limit = 5;
  // A limit of 5 ends partway through the "cdef" line.
  EXPECT_EQ(read_clear_text(false, over.s, nullptr, &limit, 3, nullptr, line, sizeof line), SK_BAD_FORMAT);
  ArmourStream short_input("ab\n");
  limit = 10;
  // A limit larger than the 3 bytes available is also refused.
  EXPECT_EQ(read_clear_text(false, short_input.s, nullptr, &limit, 3, nullptr, line, sizeof line), SK_BAD_FORMAT);
}

}  // namespace
}  // namespace kelda::sekura32
