// Code-page conversion of a 1 MiB buffer by the kit's tables beside glibc's
// iconv on the same input in the same run: 1251 to 866 (byte mapping) and
// 1251 to UTF-16. Each kit benchmark takes turns with iconv round by round
// and reports the median of its time over iconv's as the counter
// "vs_iconv" (below 1 is faster).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/codepage.h"
#include "paired.h"

namespace {

constexpr std::size_t kSize = 1 << 20;

// Text iconv can map both ways: ASCII, the Cyrillic letters and Yo.
const std::string& input() {
  static const std::string text = [] {
    std::string s(kSize, ' ');
    uint32_t x = 12345;
    for (char& c : s) {
      x = x * 1103515245u + 12345u;
      const unsigned r = (x >> 16) % 100;
      if (r < 40) c = static_cast<char>(0x20 + (x >> 8) % 0x5F);
      else if (r < 98) c = static_cast<char>(0xC0 + (x >> 8) % 0x40);
      else c = r == 98 ? '\xA8' : '\xB8';
    }
    return s;
  }();
  return text;
}

// The kit's conversion against iconv's of the same buffer, alternating
// (paired.h): "vs_iconv" is the median of the kit's time over iconv's.
template <typename Kit>
void against_iconv(benchmark::State& state, const char* to, std::size_t out_size, Kit kit) {
  iconv_t cd = iconv_open(to, "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  std::vector<char> out(out_size);
  bool failed = false;
  const auto paired = kelda::bench::paired(state, "vs_iconv", kit, [&] {
    char* src = const_cast<char*>(input().data());
    std::size_t src_left = kSize;
    char* dst = out.data();
    std::size_t dst_left = out.size();
    failed |= iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1);
    benchmark::DoNotOptimize(out.data());
  });
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * paired.runs) * static_cast<int64_t>(kSize));
  if (failed) state.SkipWithError("iconv failed");
}

void BM_Kit_1251_to_866(benchmark::State& state) {
  std::vector<char> out(kSize);
  against_iconv(state, "CP866", kSize, [&] {
    kelda::kit::mem_cp1251_to_cp866(input().data(), out.data(), kSize);
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_Kit_1251_to_utf16(benchmark::State& state) {
  std::vector<char16_t> out(kSize);
  against_iconv(state, "UTF-16LE", kSize * 2, [&] {
    kelda::kit::decode(kelda::kit::CodePage::cp1251, input(), out);
    benchmark::DoNotOptimize(out.data());
  });
}

}  // namespace

BENCHMARK(BM_Kit_1251_to_866)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Kit_1251_to_utf16)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
