// The message codec against memcpy of the same bytes: a security
// description (a nested record of about 100 wire bytes) and a counted array
// of 225 32-bit values, encoded and decoded, in messages per second. Each
// codec benchmark alternates with memcpy of its wire bytes (paired.h) and
// reports the median ratio as the counter "x_memcpy" (for information: no
// decoder comes near it). BM_DecodeSecurityByHand measures the security
// record's decoding against what a decoder of that one layout written by
// hand costs: the same wire bytes into the same record as a plain sequence
// of length-checked reads (big-endian numbers, texts up to their NUL through
// the code-page table, every other byte zero), alternating; the counter
// "x_hand_written" is the median of the codec's time over it. Both decoders
// are out-of-line functions, so that an instruction count gives each one's
// cost per record: callgrind_annotate --tree=calling --inclusive=yes over
// the output of
//   valgrind --tool=callgrind build/rel/bin/codec_bench
//     --benchmark_filter=ByHand --benchmark_min_time=0.05
// shows each function's instructions and calls.
// Release build, 8-core machine under a load average of about 17, pinned
// with taskset -c 5, two runs each: while the decoder interpreted the
// layout's steps (a switch on the step and one on the element, a zero-fill
// before every member, the code-page table looked up per text, a call per
// single number, a length check per member), 1,573 instructions a record
// against the hand-written 894 (1.76x), x_hand_written 1.46 and 1.49; since
// it runs a flat program of operations with absolute offsets (nested
// records written out, one length check per run of fixed-length members,
// the record zeroed once, single numbers swapped in place) and copies ASCII
// runs of text eight bytes at a time, 816 against 894 (0.91x),
// x_hand_written 0.90 and 0.88.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "kit/codepage.h"
#include "paired.h"
#include "zn_de/codec.h"

namespace {

using kelda::de::RecordLayout;

struct Prices {
  int16_t scale;
  int32_t lot;
  int64_t step_price;
};
MessageLayout kPrices[] = {0, ZN_FIELD_INT16, ZN_FIELD_INT32, ZN_FIELD_INT64, 0};

struct Security {
  int32_t server_id;
  char class_code[13];
  char code[13];
  char short_name[21];
  char name[129];
  char isin[13];
  Prices prices;
  int64_t face_value;
  int32_t flags;
  int16_t currency;
};
MessageLayout kSecurity[] = {0,
                             ZN_FIELD_INT32,
                             ZN_FIELD_ARRAY(13), ZN_FIELD_CHAR,
                             ZN_FIELD_ARRAY(13), ZN_FIELD_CHAR,
                             ZN_FIELD_ARRAY(21), ZN_FIELD_CHAR,
                             ZN_FIELD_ARRAY(129), ZN_FIELD_CHAR,
                             ZN_FIELD_ARRAY(13), ZN_FIELD_CHAR,
                             ZN_FIELD_NESTED(kPrices),
                             ZN_FIELD_INT64,
                             ZN_FIELD_INT32,
                             ZN_FIELD_INT16,
                             0};

struct Values {
  uint16_t count;
  int32_t values[225];
};
MessageLayout kValues[] = {0, ZN_FIELD_COUNTED_ARRAY(225), ZN_FIELD_INT32, 0};

Security make_security() {
  Security s{};
  s.server_id = 1042;
  std::strcpy(s.class_code, "TQBR");
  std::strcpy(s.code, "SBER");
  std::strcpy(s.short_name, "Sberbank");
  std::strcpy(s.name, "Sberbank of Russia, ordinary share");
  std::strcpy(s.isin, "RU0009029540");
  s.prices = {2, 10, 1000};
  s.face_value = 300;
  s.flags = 0x41;
  s.currency = 643;
  return s;
}

Values make_values() {
  Values v{};
  v.count = 225;
  for (int i = 0; i < 225; ++i) v.values[i] = i * 1000003;
  return v;
}

struct Subject {
  RecordLayout layout;
  std::vector<uint8_t> native;
  std::vector<uint8_t> wire;
};

template <typename R>
Subject make_subject(MessageLayout* layout, const R& record) {
  RecordLayout compiled = RecordLayout::compile(layout).value();
  std::vector<uint8_t> native(sizeof(R));
  std::memcpy(native.data(), &record, sizeof(R));
  std::vector<uint8_t> wire(kelda::de::kWorkAreaSize);
  wire.resize(kelda::de::encode_record(compiled, native.data(), wire).value());
  return {std::move(compiled), std::move(native), std::move(wire)};
}

// The wire's code page to the record's, byte by byte.
const uint8_t* to_native_table() {
  static const auto table = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = kelda::kit::cp866_to_cp1251(static_cast<uint8_t>(b));
    return t;
  }();
  return table.data();
}

// The security record decoded by hand: every read checks the bytes left.
class HandDecoder {
 public:
  explicit HandDecoder(std::span<const uint8_t> wire)
      : pos_(wire.data()), end_(wire.data() + wire.size()) {}

  bool security(Security& out) {
    std::memset(&out, 0, sizeof out);
    return number(out.server_id) && text(out.class_code) && text(out.code) &&
           text(out.short_name) && text(out.name) && text(out.isin) &&
           number(out.prices.scale) && number(out.prices.lot) &&
           number(out.prices.step_price) && number(out.face_value) && number(out.flags) &&
           number(out.currency);
  }

 private:
  std::size_t left() const { return static_cast<std::size_t>(end_ - pos_); }

  template <typename T>
  bool number(T& out) {
    if (left() < sizeof(T)) return false;
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<decltype(v)>((v << 8) | pos_[i]);
    out = static_cast<T>(v);
    pos_ += sizeof(T);
    return true;
  }

  // Up to and including the first NUL, or all N characters.
  template <std::size_t N>
  bool text(char (&out)[N]) {
    const void* nul = std::memchr(pos_, 0, std::min(left(), N));
    const std::size_t n =
        nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - pos_) + 1 : N;
    if (left() < n) return false;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(to_native_[pos_[i]]);
    pos_ += n;
    return true;
  }

  const uint8_t* pos_;
  const uint8_t* end_;
  const uint8_t* to_native_ = to_native_table();
};

// The codec's body against memcpy of its wire bytes, alternating (paired.h):
// the counter "x_memcpy".
template <typename Body>
void against_memcpy(benchmark::State& state, std::size_t wire_bytes, Body body) {
  std::vector<uint8_t> from(wire_bytes, 0x5A), to(wire_bytes);
  const auto copy = [&] {
    std::memcpy(to.data(), from.data(), wire_bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  };
  const auto paired = kelda::bench::paired(state, "x_memcpy", body, copy);
  state.SetBytesProcessed(state.iterations() * paired.runs * static_cast<int64_t>(wire_bytes));
  state.counters["wire_bytes"] = static_cast<double>(wire_bytes);
}

void encode(benchmark::State& state, const Subject& s) {
  std::vector<uint8_t> out(kelda::de::kWorkAreaSize);
  against_memcpy(state, s.wire.size(), [&] {
    auto n = kelda::de::encode_record(s.layout, s.native.data(), out);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  });
}

void decode(benchmark::State& state, const Subject& s) {
  std::vector<uint8_t> native(s.layout.native_size());
  against_memcpy(state, s.wire.size(), [&] {
    auto n = kelda::de::decode_record(s.layout, s.wire, native);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  });
}

const Subject& security() {
  static const Subject s = make_subject(kSecurity, make_security());
  return s;
}

const Subject& values() {
  static const Subject s = make_subject(kValues, make_values());
  return s;
}

void BM_EncodeSecurity(benchmark::State& state) { encode(state, security()); }
void BM_DecodeSecurity(benchmark::State& state) { decode(state, security()); }

// The security record by the codec and by hand, each out of line so that an
// instruction count (callgrind) finds every call of either whole.
[[gnu::noinline]] bool security_by_codec(const Subject& s, std::span<uint8_t> native) {
  return static_cast<bool>(kelda::de::decode_record(s.layout, s.wire, native));
}
[[gnu::noinline]] bool security_by_hand(const Subject& s, Security& out) {
  return HandDecoder(s.wire).security(out);
}

void BM_DecodeSecurityByHand(benchmark::State& state) {
  const Subject& s = security();
  // The reference must give the codec's record byte for byte.
  Security by_hand;
  std::vector<uint8_t> by_codec(s.layout.native_size());
  // (The codec's record ends before the struct's end padding.)
  if (!security_by_hand(s, by_hand) || !security_by_codec(s, by_codec) || by_codec.size() > sizeof by_hand ||
      std::memcmp(by_codec.data(), &by_hand, by_codec.size()) != 0) {
    state.SkipWithError("the hand-written decoder differs from the codec");
    return;
  }
  kelda::bench::paired(
      state, "x_hand_written",
      [&] {
        bool ok = security_by_codec(s, by_codec);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
      },
      [&] {
        bool ok = security_by_hand(s, by_hand);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
      });
}
void BM_EncodeValues225(benchmark::State& state) { encode(state, values()); }
void BM_DecodeValues225(benchmark::State& state) { decode(state, values()); }

void BM_MemcpySecurityBytes(benchmark::State& state) {
  const std::size_t n = security().wire.size();
  std::vector<uint8_t> to(n);
  for (auto _ : state) {
    std::memcpy(to.data(), security().wire.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MemcpyValues225Bytes(benchmark::State& state) {
  const std::size_t n = values().wire.size();
  std::vector<uint8_t> to(n);
  for (auto _ : state) {
    std::memcpy(to.data(), values().wire.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_EncodeSecurity)->UseManualTime();
BENCHMARK(BM_DecodeSecurity)->UseManualTime();
BENCHMARK(BM_DecodeSecurityByHand)->UseManualTime();
BENCHMARK(BM_MemcpySecurityBytes);
BENCHMARK(BM_EncodeValues225)->UseManualTime();
BENCHMARK(BM_DecodeValues225)->UseManualTime();
BENCHMARK(BM_MemcpyValues225Bytes);

}  // namespace

BENCHMARK_MAIN();
