// A block that reaches the server in parts: a read that times out between
// them keeps what came, and the next read takes the block whole; the blocks
// behind it follow unchanged (the serve thread reads with a short time-out,
// so a client slowed between the parts of a block must not cut the stream).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "server_double/server_double.h"

namespace sd = kelda::server_double;

namespace {

void write_raw(int fd, std::span<const uint8_t> bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

sd::Bytes block(uint32_t width, const std::string& text) {
  sd::Bytes out;
  if (width == 2) {
    sd::put16(out, static_cast<uint16_t>(text.size()));
  } else {
    sd::put32(out, static_cast<uint32_t>(text.size()));
  }
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::string text_of(const sd::Bytes& b) { return std::string(b.begin(), b.end()); }

struct CutCase {
  const char* name;
  uint32_t width;
  std::size_t cut;  // the bytes of the first block written before the pause
};
void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class CutBlocks : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutBlocks, AReadThatTimesOutBetweenThePartsKeepsWhatCame) {
  const CutCase& c = GetParam();
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  sd::Session server(fds[0], c.width);
  const std::string first(300, 'f');
  const sd::Bytes one = block(c.width, first);
  const sd::Bytes two = block(c.width, "second");
  write_raw(fds[1], std::span(one).first(c.cut));
  EXPECT_EQ(server.read_block(20).kind, sd::Session::Kind::timeout);
  std::vector<uint8_t> rest(one.begin() + static_cast<std::ptrdiff_t>(c.cut), one.end());
  rest.insert(rest.end(), two.begin(), two.end());
  write_raw(fds[1], rest);
  sd::Session::Received r = server.read_block(sd::kDefaultTimeoutMs);
  ASSERT_EQ(r.kind, sd::Session::Kind::data);
  EXPECT_EQ(text_of(r.bytes), first);
  r = server.read_block(sd::kDefaultTimeoutMs);
  ASSERT_EQ(r.kind, sd::Session::Kind::data);
  EXPECT_EQ(text_of(r.bytes), "second");
  ::close(fds[1]);
}

INSTANTIATE_TEST_SUITE_P(Parts, CutBlocks,
                         ::testing::Values(CutCase{"InTheBody", 2, 150}, CutCase{"InTheLength", 2, 1},
                                           CutCase{"InTheLongLength", 4, 3}, CutCase{"AfterTheLength", 4, 4}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
