// Bounded texts, scaled numbers, packed times, lists, the row search, the
// bar-block list, tagged memory and result texts.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/bar_blocks.h"
#include "core/bsearch_rows.h"
#include "core/numbers.h"
#include "core/result_text.h"
#include "core/tagged_memory.h"
#include "core/text_util.h"
#include "files/binary_file.h"
#include "market/multi_index.h"
#include "testsupport/test_dir.h"

namespace kelda::kelapi {
namespace {

// copy_bounded copies at most n characters and zero-fills up to index n, writing nothing past it.
// dst is n + 8 bytes of '#' so that a stray write shows. For example, "exactly13chrs" with n 12
// keeps 12 characters and puts the terminator at index 12.
TEST(CopyBounded, CopiesAtMostNAndAlwaysTerminates) {
  struct Case {
    std::string source;
    std::size_t n;
    std::string expected;
  };
  const Case cases[] = {
      {std::string(100, 'x'), 79, std::string(79, 'x')},
      {"short", 79, "short"},
      {"", 5, ""},
      {"exactly12chr", 12, "exactly12chr"},
      {"exactly13chrs", 12, "exactly13chr"},
  };
  for (const Case& c : cases) {
    std::vector<char> dst(c.n + 8, '#');
    copy_bounded(dst.data(), c.source.c_str(), c.n);
    EXPECT_EQ(std::string(dst.data()), c.expected) << c.source;
    // Every byte from the end of the copy through index n must be zero, not only the first one.
    for (std::size_t i = c.expected.size(); i <= c.n; ++i) EXPECT_EQ(dst[i], '\0') << c.source << " at " << i;
    EXPECT_EQ(dst[c.n + 1], '#') << "wrote past n + 1 bytes";
  }
}

TEST(ScaledNumbers, RepeatedTenthsGiveTheServersBits) {
  // The expected values are what multiplying by 0.1 once per decimal place gives, 1 × 0.1 × 0.1,
  // rather than 1 / 100, and they are compared bit for bit.
  EXPECT_EQ(scaled_to_double(1, 2), 0.010000000000000002);
  EXPECT_EQ(scaled_to_double(15, 2), 0.15000000000000002);
  EXPECT_EQ(scaled_to_double(123, 0), 123.0);
  // A negative count of places leaves the value as it is.
  EXPECT_EQ(scale_down(5.0, -3), 5.0);
  // scale_up multiplies by ten per place: 1.5 with 2 places is 150, and with 0 places it is
  // unchanged.
  EXPECT_EQ(scale_up(2, 1.5), 150.0);
  EXPECT_EQ(scale_up(0, 1.5), 1.5);
}

TEST(PackedTimes, ConvertBothWays) {
  // Packed as HHMMSS: 12 h 34 min 56 s is 12·3600 + 34·60 + 56 = 45296 seconds, and back again.
  EXPECT_EQ(time_to_seconds(123456), 45296);
  EXPECT_EQ(seconds_to_time(45296), 123456);
  const uint64_t ft = packed_to_file_time(20240229, 235959);
  ASSERT_NE(ft, 0u);
  int32_t date = -1;
  EXPECT_EQ(file_time_to_packed(ft, &date), 235959);
  EXPECT_EQ(date, 20240229);
  // An invalid day, hour 24 and a negative date all give zero rather than a time.
  for (const auto& [d, t] : std::vector<std::pair<int32_t, int32_t>>{{20230229, 0}, {20240101, 246000}, {-1, 0}}) {
    EXPECT_EQ(packed_to_file_time(d, t), 0u) << d << " " << t;
  }
  // A file time out of range gives 0 and sets the date to 0 as well.
  EXPECT_EQ(file_time_to_packed(~0ull, &date), 0);
  EXPECT_EQ(date, 0);
}

TEST(Lists, MatchItemsAndMergeWithinCapacity) {
  // Items are trimmed of spaces and matched whole without regard to case, so "ab" does not match
  // "abc"; empty and null lists match nothing.
  EXPECT_EQ(in_list("abc", '|', " x | ABC |y"), 1);
  EXPECT_EQ(in_list("ab", '|', "abc|x"), 0);
  EXPECT_EQ(in_list("a", '|', ""), 0);
  EXPECT_EQ(in_list("a", '|', nullptr), 0);

  char dest[16] = "";
  // Items are trimmed, empty and repeated ones are dropped, and each one is appended after a
  // leading separator.
  merge_list(" one | two |one||", dest, sizeof dest, '|');
  EXPECT_STREQ(dest, "|one|two");
  // "|one|two|three" plus its terminator needs 15 bytes: it fits in 15, not in 14.
  char fits[16] = "|one|two";
  merge_list("three", fits, 15, '|');
  EXPECT_STREQ(fits, "|one|two|three");
  char full[16] = "|one|two";
  // When the result would not fit, dest is left as it was rather than cut.
  merge_list("three", full, 14, '|');
  EXPECT_STREQ(full, "|one|two");
}

// Texts are code page 1251: Cyrillic letters match and order without regard
// to case as Latin ones do, by the system's rule (А to Я, and Ё, І, Ї, Є, Ў
// and the other capitals of U+0400 to U+040F), whatever the process's locale.
TEST(Lists, CyrillicLettersMatchAndOrderWithoutRegardToCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"\xC8\xE2\xE0\xED", "\xE8\xC2\xC0\xCD", true},  // Иван, иВАН
      {"\xA8\xEB\xEA\xE0", "\xB8\xEB\xEA\xE0", true},  // Ёлка, ёлка
      {"\xB2\xAF\xAA\xA1", "\xB3\xBF\xBA\xA2", true},  // ІЇЄЎ, іїєў
      {"\xC5", "\xA8", false},                                 // Е is not Ё
      {"\xB9", "\xBA", false},                                 // № is not a letter
      {"\xDF", "\xFF", true},                                  // Я, я
      {"ABC", "abd", false},
  };
  // The equality test and the ordering must agree on every case.
  for (const Case& c : cases) {
    EXPECT_EQ(equal_nocase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(compare_nocase(c.a, c.b) == 0, c.equal) << c.a << " / " << c.b;
  }
  // in_list applies the same case rule after trimming the spaces.
  EXPECT_EQ(in_list("\xE8\xE2\xE0\xED", '|', " X | \xC8\xC2\xC0\xCD "), 1);
  // Анна, борис, Вера: in the order of their small letters.
  EXPECT_LT(compare_nocase("\xC0\xED\xED\xE0", "\xE1\xEE\xF0\xE8\xF1"), 0);
  EXPECT_LT(compare_nocase("\xE1\xEE\xF0\xE8\xF1", "\xC2\xE5\xF0\xE0"), 0);
  // A prefix orders before the longer text, whatever the case of either.
  EXPECT_LT(compare_nocase("ab", "ABC"), 0);
  EXPECT_GT(compare_nocase("b", "A"), 0);
}

TEST(Lists, LongItemsAreMergedAndMatchedLikeShortOnes) {
  // 1500-character items are trimmed, merged and matched as short ones, giving a separator, the
  // item, a separator and x.
  const std::string long_item(1500, 'q');
  std::vector<char> dest(4096, '\0');
  merge_list((" " + long_item + " |x|" + long_item).c_str(), dest.data(), dest.size(), '|');
  EXPECT_EQ(std::string(dest.data()), "|" + long_item + "|x");
  EXPECT_EQ(in_list(long_item.c_str(), '|', dest.data()), 1);
}

TEST(BsearchRows, FindsRowsAndInsertionPositions) {
  const std::vector<int> rows = {10, 20, 30, 40, 50};
  // A three-way comparison, negative when the key goes before the row.
  const auto cmp = [](int key, int row) { return key < row ? -1 : key > row ? 1 : 0; };
  struct Case {
    std::size_t count;
    int key;
    int64_t found;
    std::size_t position;
  };
  // Each case gives the index found or -1, plus the insertion position. With count 4 and key 45,
  // only 10 to 40 are searched, so the position is 4 even though 50 follows.
  const Case cases[] = {
      {0, 10, -1, 0}, {5, 30, 2, 2}, {5, 10, 0, 0}, {5, 50, 4, 4},
      {5, 60, -1, 5}, {5, 5, -1, 0}, {5, 35, -1, 3}, {4, 45, -1, 4}, {1, 15, -1, 1},
  };
  for (const Case& c : cases) {
    // Preset to 999, so a call that leaves the position unset fails.
    std::size_t position = 999;
    EXPECT_EQ(bsearch_rows(c.key, rows.data(), c.count, cmp, &position), c.found) << c.count << "/" << c.key;
    EXPECT_EQ(position, c.position) << c.count << "/" << c.key;
  }
}

TEST(MultiIndex, AgreesWithAPlainMultimapUnderInsertsAndErasures) {
  MultiIndex index;
  std::map<int64_t, std::set<uint32_t>> reference;
  // A fixed seed, so every run replays the same steps.
  std::mt19937 random(11);
  // Few keys and many rows: collisions, shared keys and wrapped probe chains.
  for (int step = 0; step < 20000; ++step) {
    // Keys run from -150 to 149 and rows from 0 to 499, and one step in three is an erasure.
    const int64_t key = static_cast<int64_t>(random() % 300) - 150;
    const uint32_t row = random() % 500;
    if (random() % 3 == 0) {
      index.erase(key, row);
      reference[key].erase(row);
    } else {
      index.insert(key, row);
      reference[key].insert(row);
    }
    // Every 97th step checks each key ever used, including keys whose rows have all been erased,
    // where first must give -1.
    if (step % 97 == 0) {
      for (const auto& [k, rows] : reference) {
        // first gives the smallest row, and for_each must visit the rows in ascending order, as
        // the set holds them.
        ASSERT_EQ(index.first(k), rows.empty() ? -1 : int64_t{*rows.begin()}) << "key " << k;
        std::vector<uint32_t> seen;
        index.for_each(k, [&](uint32_t r) { seen.push_back(r); });
        ASSERT_EQ(seen, std::vector<uint32_t>(rows.begin(), rows.end())) << "key " << k;
      }
    }
  }
  index.clear();
  EXPECT_EQ(index.first(0), -1);
}

TEST(TaggedMemory, CountsBlocksAndKeepsThemAligned) {
  // The running total is compared at the end, so every byte counted must be uncounted again by
  // tagged_free.
  const std::size_t before = allocated_total();
  void* a = tagged_alloc(AllocTag::extuser, 5);
  void* b = tagged_alloc(AllocTag::minutes, 100);
  // Aligned to 16 bytes, even for a 5-byte block.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
  EXPECT_EQ(tagged_block_tag(b), AllocTag::minutes);
  EXPECT_GE(allocated_bytes(AllocTag::extuser), 5u);
  // The tag survives a reallocation that may move the block.
  b = tagged_realloc(b, 1000);
  EXPECT_EQ(tagged_block_tag(b), AllocTag::minutes);
  EXPECT_STREQ(alloc_tag_name(AllocTag::minutes), "__MINUTES__");
  tagged_free(a);
  tagged_free(b);
  EXPECT_EQ(allocated_total(), before);
}

TEST(BarBlocks, ClearingFreesTheBlocksOfEveryEntry) {
  const std::size_t before = allocated_total();
  {
    BarBlockList list;
    for (uint32_t k = 0; k < 4; ++k) {
      // Entry k has the key (k, k+1, k+2) and one 64-byte block.
      const int i = list.add(k, k + 1, k + 2, 0);
      list.at(i).blocks.push_back(tagged_alloc(AllocTag::minutes, 64));
    }
    EXPECT_EQ(list.find(2, 3, 4), 2);
    EXPECT_EQ(list.find(2, 3, 5), -1);
    // Removing index 0 shifts the rest down, so (1, 2, 3) is then found at 0.
    list.remove(0, true);
    EXPECT_EQ(list.find(1, 2, 3), 0);
    list.clear();
    EXPECT_EQ(list.size(), 0u);
  }
  // The total is back where it started, so each entry's block has been freed, the removed one's
  // included.
  EXPECT_EQ(allocated_total(), before);
}

TEST(ResultText, OwnCodesHaveTextsOthersTheirNumber) {
  // Codes outside the library's own set fall back to "Error with code" and the signed decimal
  // number, even the code right after the last own one.
  const std::pair<KelapiResult, std::string> cases[] = {
      {KELAPI_OK, "Ok."},
      {KELAPI_E_NOT_INITIALIZED, "KeldaApi library not initialized."},
      {KELAPI_E_STRUCT_SIZE, "The size of structure is incorrect."},
      {KELAPI_E_OVERFLOW, "Value overflow."},
      {KELAPI_E_OVERFLOW + 1, "Error with code -2147220484."},
      {KELAPI_E_POINTER, "Error with code -2147467261."},
      {5, "Error with code 5."},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(result_text(code), text) << code;
}

TEST(CountedText, LongFieldsAreCutAndSkippedWhole) {
  const std::string value(300, 'v');
  {
    auto f = ReplacingFile::create("counted.bin");
    ASSERT_TRUE(f);
    // A 300-character text, then a null one, then a marker word.
    ASSERT_TRUE(f->write_counted_text(value.c_str()));
    ASSERT_TRUE(f->write_counted_text(nullptr));
    ASSERT_TRUE(f->write_u32(0xABCD));
    ASSERT_TRUE(f->commit());
  }
  auto in = InputFile::open("counted.bin");
  ASSERT_TRUE(in);
  char buffer[256];
  // Read into 256 bytes, the text is cut to 255 characters and the terminator. The rest of the
  // field is skipped, so the next read finds the null field as an empty text and the marker after
  // it.
  ASSERT_TRUE(in->read_counted_text(buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), std::string(255, 'v'));
  ASSERT_TRUE(in->read_counted_text(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(in->read_u32(), 0xABCDu);
  // Past the end of the file, reading a text fails.
  EXPECT_FALSE(in->read_counted_text(buffer, sizeof buffer));
}

}  // namespace
}  // namespace kelda::kelapi
