// Streams: memory growth and refusal, spill into a temporary file, file and
// temporary file streams, handle streams, the text helpers.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "frame.h"
#include "stream.h"
#include "testsupport/freed_memory.h"
#include "testsupport/test_dir.h"

namespace kelda::sekura32 {
namespace {

// Rewinds for reading, then appends 700-byte chunks until a read returns 0, so content longer than
// one chunk takes several reads.
std::string read_all(SkStream* s) {
  s->rewind_read(s);
  std::string out;
  char chunk[700];
  while (uint32_t n = s->read(s, chunk, sizeof chunk)) out.append(chunk, n);
  return out;
}

TEST(MemoryStream, CallersBufferWithoutGrowthRefusesTheEleventhByte) {
  char buffer[10];
  SkStream* s = skMemStream(buffer, sizeof buffer, 0, &skDummyRealloc);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->write(s, "0123456789", 10), 10u);
  // skDummyRealloc cannot grow the ten-byte buffer, so the eleventh byte is refused: 0 bytes
  // written and the thread's error word set to SK_IO_ERROR.
  EXPECT_EQ(s->write(s, "X", 1), 0u);
  EXPECT_EQ(skIOerror, SK_IO_ERROR);
  // skIORet turns the error word into a status; 0 becomes SK_OK.
  EXPECT_EQ(skIORet(skIOerror), SK_IO_ERROR);
  EXPECT_EQ(skIORet(0), SK_OK);
  EXPECT_EQ(read_all(s), "0123456789");
  // The rewind and reads inside read_all leave the error word at 0 again.
  EXPECT_EQ(skIOerror, 0u);
  // A zero-length write reports 0 bytes, which here is no failure.
  EXPECT_EQ(s->write(s, "", 0), 0u);
  s->close(s);
}

// Capacity grows in 1024-byte steps: 1 byte needs 1024, 1 + 1024 = 1025 bytes need 2048, and 3000
// bytes at once need 3 × 1024 = 3072.
TEST(MemoryStream, TemporaryStreamGrowsInSteps) {
  auto capacity_of = [](SkStream* s) {
    uint32_t capacity = 0;
    skLookMemStream(s, nullptr, &capacity, nullptr, nullptr);
    return capacity;
  };
  SkStream* s = skTempMemStream();
  std::string bytes(3000, 'x');
  EXPECT_EQ(s->write(s, bytes.data(), 1), 1u);
  EXPECT_EQ(capacity_of(s), 1024u);
  EXPECT_EQ(s->write(s, bytes.data(), 1024), 1024u);
  EXPECT_EQ(capacity_of(s), 2048u);
  s->close(s);

  SkStream* t = skTempMemStream();
  EXPECT_EQ(t->write(t, bytes.data(), 3000), 3000u);
  EXPECT_EQ(capacity_of(t), 3072u);
  EXPECT_EQ(t->count, 3000u);
  EXPECT_EQ(t->remaining(t), 3000u);
  char two[2];
  t->rewind_read(t);
  t->read(t, two, 2);
  EXPECT_EQ(t->remaining(t), 2998u);
  // Dropping the first 2 of 3000 bytes leaves 2998, and the read position goes back to 0.
  skMemStreamTail(t, 2);
  uint32_t length = 0, position = 9;
  skLookMemStream(t, nullptr, nullptr, &length, &position);
  EXPECT_EQ(length, 2998u);
  EXPECT_EQ(position, 0u);
  // Asking to drop more than the stream holds (5000 > 2998) empties it.
  skMemStreamTail(t, 5000);
  EXPECT_EQ(t->remaining(t), 0u);
  t->close(t);
}

// Growing through the library's growth function leaves none of what a block
// held in it once it is outgrown (streams carry key packets and message
// texts): a temporary stream's, and a caller's block that wipes itself at
// the end.
TEST(MemoryStream, GrowthLeavesNothingInTheBlocksOutgrown) {
  // The check relies on the sanitizer's free hook to see every freed block.
  if (!test::FreedMemoryWatch::available()) GTEST_SKIP() << "needs the sanitizer allocator's free hook";
  const std::string held = "a-key-packet-held-by-the-stream-7319";
  const std::string filler(3000, 'f');
  test::FreedMemoryWatch watch({held});
  SkStream* s = skTempMemStream();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->write(s, held.data(), uint32_t(held.size())), held.size());
  // 36 + 3000 bytes outgrow the first 1024-byte block, so the stream moves to a larger one and
  // frees the old one.
  EXPECT_EQ(s->write(s, filler.data(), uint32_t(filler.size())), filler.size());
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  skLookMemStream(s, &bytes, nullptr, &length, nullptr);
  ASSERT_EQ(length, held.size() + filler.size());
  EXPECT_EQ(std::memcmp(bytes, held.data(), held.size()), 0);
  s->close(s);
  void* block = skMalloc(held.size());
  ASSERT_NE(block, nullptr);
  std::memcpy(block, held.data(), held.size());
  // skRealloc is given the old size, 36, along with the new one.
  block = skRealloc(block, 4096, held.size());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, held.data(), held.size()), 0);
  // The final block is wiped before it is freed, so only blocks outgrown by growth can count as
  // hits.
  wipe(block, 4096);
  skFree(block);
  EXPECT_EQ(watch.hits(), 0) << "outgrown blocks that kept what they held";
}

// A growth function that gives up after the first block.
void* limited_growth(void* block, size_t new_size, size_t old_size) {
  // Refuses any size above 1024 bytes, so a stream can never grow past its first block.
  return new_size > 1024 ? nullptr : skRealloc(block, new_size, old_size);
}

TEST(MemoryStream, TemporaryStreamSpillsIntoAFileAndStaysReadable) {
  SkStream* s = skTempStream();
  s->u.memory.grow = limited_growth;
  std::string first(1000, 'a'), second(3000, 'b');
  EXPECT_EQ(s->write(s, first.data(), 1000), 1000u);
  EXPECT_EQ(s->kind, SK_STREAM_MEMORY);
  // 1000 + 3000 bytes need more than the 1024 that limited_growth allows, so the stream turns into
  // a file stream holding both writes.
  EXPECT_EQ(s->write(s, second.data(), 3000), 3000u);
  EXPECT_EQ(s->kind, SK_STREAM_FILE);
  std::string path = s->name;
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(read_all(s), first + second);
  s->close(s);
  // Closing the spilled stream deletes its temporary file.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FileStream, WritesReadsAndTakesTheFilesTime) {
  std::string path = (test::test_dir() / "data.bin").string();
  std::string windows_style = path;
  SkStream* s = skFileStream(path.c_str());
  // The stream has no file open until a rewind, so this read gets 0 and sets SK_IO_ERROR.
  EXPECT_EQ(s->read(s, nullptr, 1), 0u);  // nothing open yet
  EXPECT_EQ(skIOerror, SK_IO_ERROR);
  // Rewinds return 0 on success and an errno value on failure, as the missing file below shows.
  EXPECT_EQ(s->rewind_write(s), 0);
  EXPECT_EQ(s->write(s, "hello", 5), 5u);
  EXPECT_EQ(s->count, 5u);
  EXPECT_EQ(read_all(s), "hello");
  EXPECT_GT(s->time, 0u);
  s->rewind_read(s);
  EXPECT_EQ(s->remaining(s), 5u);
  s->close(s);

  // A name with backslashes names the same file.
  std::string backslashed = (test::test_dir().string() + "\\data.bin");
  SkStream* b = skFileStream(backslashed.c_str());
  EXPECT_EQ(read_all(b), "hello");
  b->close(b);

  SkStream* missing = skFileStream((test::test_dir() / "missing").string().c_str());
  // The errno value goes both to the return value and to the error word.
  EXPECT_EQ(missing->rewind_read(missing), ENOENT);
  EXPECT_EQ(skIOerror, uint32_t(ENOENT));
  missing->close(missing);
}

// The 260-byte bound is the settings defaults' own: a stream keeps and opens
// a longer name whole (a deep work folder is not cut to another file).
TEST(FileStream, NameLongerThanTheSettingsBoundIsKeptWhole) {
  std::filesystem::path folder = test::test_dir() / std::string(120, 'd') / std::string(120, 'e');
  std::filesystem::create_directories(folder);
  std::string path = (folder / (std::string(60, 'f') + ".bin")).string();
  // The + 1 counts the terminating NUL against SK_MAX_PATH.
  ASSERT_GT(path.size() + 1, std::size_t{SK_MAX_PATH});
  SkStream* s = skFileStream(path.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s->name), path);
  EXPECT_EQ(s->rewind_write(s), 0);
  EXPECT_EQ(s->write(s, "long", 4), 4u);
  EXPECT_EQ(read_all(s), "long");
  s->close(s);
  EXPECT_EQ(std::filesystem::file_size(path), 4u);
}

TEST(TempFileStream, UniquePrivateNamesAndNoFileLeftAfterClose) {
  SkStream* a = skTempFileStream();
  SkStream* b = skTempFileStream();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STRNE(a->name, b->name);
  std::filesystem::path folder = std::filesystem::path(a->name).parent_path();
  // The temporary files' folder is open to its owner only.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  std::string content(5000, 'k');
  a->write(a, content.data(), uint32_t(content.size()));
  // Flushing the FILE pushes its buffered bytes to disk, so file_size sees all 5000.
  std::fflush(a->u.file.file);
  std::string path = a->name;
  EXPECT_EQ(std::filesystem::file_size(path), 5000u);
  // Reopening for writing wipes the old content first; closing deletes.
  a->rewind_write(a);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  a->close(a);
  EXPECT_FALSE(std::filesystem::exists(path));
  b->close(b);
}

TEST(HandleStream, ReadsAndWritesAnOpenHandleWithoutOwningIt) {
  std::string path = (test::test_dir() / "handle.bin").string();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  SkStream* s = skHandleStream(fd);
  EXPECT_EQ(s->write(s, "abc", 3), 3u);
  // remaining on a handle stream reports 0 and sets SK_IO_ERROR.
  EXPECT_EQ(s->remaining(s), 0u);
  EXPECT_EQ(skIOerror, SK_IO_ERROR);
  EXPECT_EQ(s->rewind_read(s), 0);
  ::lseek(fd, 0, SEEK_SET);
  char back[3];
  EXPECT_EQ(s->read(s, back, 3), 3u);
  EXPECT_EQ(std::string(back, 3), "abc");
  s->close(s);
  // A close that returns 0 shows the stream's close left the descriptor open.
  EXPECT_EQ(::close(fd), 0);  // still open after the stream's close
  SkStream* bad = skHandleStream(-1);
  EXPECT_EQ(bad->read(bad, back, 3), 0u);
  // Reading from descriptor -1 puts EBADF in the error word.
  EXPECT_EQ(skIOerror, uint32_t(EBADF));
  bad->close(bad);
}

TEST(DummyStream, SwallowsAndCounts) {
  SkStream* s = skDummyStream();
  EXPECT_EQ(s->write(s, "abcd", 4), 4u);
  EXPECT_EQ(s->count, 4u);
  char c;
  EXPECT_EQ(s->read(s, &c, 1), 0u);
  s->rewind_write(s);
  // Rewinding for writing sets the count back to 0.
  EXPECT_EQ(s->count, 0u);
  EXPECT_STREQ(skNewName(s, "dummy"), "dummy");
  // A null name clears the stream's name and returns null.
  EXPECT_EQ(skNewName(s, nullptr), nullptr);
  EXPECT_EQ(s->name, nullptr);
  s->close(s);
}

TEST(StreamText, LinesAndTexts) {
  SkStream* s = skTempMemStream();
  // Returns 5 for "abc", the text plus a two-byte line end; 10 is only an upper bound.
  EXPECT_EQ(stream_write_line(s, "abc", 10), 5u);
  // At most 4 bytes are written, so "long" goes out, followed by the '\n' below.
  EXPECT_EQ(stream_write_text(s, "longer text", 4), 4u);
  EXPECT_EQ(stream_write_text(s, "", 4), 0u);
  EXPECT_EQ(stream_write_byte(s, '\n'), '\n');
  stream_write_text(s, "a\rb\r\r\n", 100);
  stream_write_text(s, "tail\r", 100);
  s->rewind_read(s);
  char line[4];
  bool ended = true;
  // The return counts bytes consumed, line end included, while the buffer gets the text without
  // it.
  EXPECT_EQ(stream_read_line(s, line, sizeof line, &ended), 5u);
  EXPECT_STREQ(line, "abc");
  EXPECT_FALSE(ended);
  // With a 4-byte buffer "long\n" yields "lon" plus NUL, yet all 5 bytes are consumed.
  EXPECT_EQ(stream_read_line(s, line, sizeof line, &ended), 5u);  // cut, still consumed
  EXPECT_STREQ(line, "lon");
  char wide[16];
  EXPECT_EQ(stream_read_line(s, wide, sizeof wide), 6u);
  // Only the final "\r\n" is removed; the lone carriage returns stay in the text.
  EXPECT_STREQ(wide, "a\rb\r");
  EXPECT_EQ(stream_read_line(s, wide, sizeof wide, &ended), 5u);
  EXPECT_STREQ(wide, "tail\r");
  // "tail\r" has no line end, so the read stops at the end of the stream and sets ended.
  EXPECT_TRUE(ended);
  EXPECT_EQ(stream_read_line(s, wide, sizeof wide, &ended), 0u);
  EXPECT_STREQ(wide, "");
  s->close(s);
  // A null stream makes stream_write_byte return -1 instead of the byte.
  EXPECT_EQ(stream_write_byte(nullptr, 1), -1);
}

}  // namespace
}  // namespace kelda::sekura32
