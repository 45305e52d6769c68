// Encoding and decoding records by their compiled layouts.
//
// Native members are read and written with memcpy: their offsets are aligned
// from the record's start, but the caller's record need not be.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "byte_swap.h"
#include "coding.h"
#include "kit/codepage.h"
#include "plan.h"

namespace kelda::de::detail {
namespace {

// Two 256-entry tables indexed by byte value: to_wire maps code page 1251 to 866 for encoding, and
// to_native maps 866 back to 1251 for decoding.
struct CharTables {
  uint8_t to_wire[256];
  uint8_t to_native[256];
};

// The tables are filled once, on first use, as a function-local static, whose initialization C++
// makes thread-safe. Every caller then reads the same immutable object without a lock.
const CharTables& char_tables() {
  static const CharTables tables = [] {
    CharTables t{};
    for (int b = 0; b < 256; ++b) {
      t.to_wire[b] = kelda::kit::cp1251_to_cp866(static_cast<uint8_t>(b));
      t.to_native[b] = kelda::kit::cp866_to_cp1251(static_cast<uint8_t>(b));
    }
    return t;
  }();
  return tables;
}

// Both code pages keep ASCII (0x00-0x7F) as it is, so a run of ASCII bytes
// is copied as it stands: eight at a time, then four; a group with a byte of
// the upper half goes through the table byte by byte.
void translate(uint8_t* dst, const uint8_t* src, std::size_t n, const uint8_t* table) {
  std::size_t i = 0;
  // The mask tests the top bit of every byte in the group. For example, n = 13 gives one 8-byte
  // group (0..7), one 4-byte group (8..11), and byte 12 through the table.
  for (; i + 8 <= n; i += 8) {
    const uint64_t group = load<uint64_t>(src + i);
    if ((group & 0x8080808080808080ull) == 0) {
      store<uint64_t>(dst + i, group);
    } else {
      for (std::size_t k = i; k < i + 8; ++k) dst[k] = table[src[k]];
    }
  }
  if (i + 4 <= n) {
    const uint32_t group = load<uint32_t>(src + i);
    if ((group & 0x80808080u) == 0) {
      store<uint32_t>(dst + i, group);
    } else {
      for (std::size_t k = i; k < i + 4; ++k) dst[k] = table[src[k]];
    }
    i += 4;
  }
  for (; i < n; ++i) dst[i] = table[src[i]];
}

// Walks plan.steps over a native record and appends wire bytes at pos_, never past end_. On any
// failure it fills the shared Failure and stops with false, leaving whatever was already written
// in the output.
class Encoder {
 public:
  Encoder(uint8_t* out, std::size_t size, Failure& failure)
      : pos_(out), end_(out + size), failure_(failure) {}

  // Nested records come back here through elements() with their own base address, so recursion
  // depth follows the nesting that compile limits.
  bool record(const Plan& plan, const uint8_t* rec) {
    for (const Step& step : plan.steps) {
      const uint8_t* src = rec + step.offset;
      switch (step.kind) {
        case StepKind::single:
          if (!elements(step.element, src, 1)) return false;
          break;
        case StepKind::fixed_array:
          if (!elements(step.element, src, step.count)) return false;
          break;
        case StepKind::char_array: {
          // Up to and including the first NUL, or all N characters.
          const void* nul = std::memchr(src, 0, step.count);
          const std::size_t n =
              nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - src) + 1 : step.count;
          if (!room(n)) return false;
          translate(pos_, src, n, char_tables().to_wire);
          pos_ += n;
          break;
        }
        case StepKind::counted_array: {
          // The count is read from the record in native order. It is checked against the capacity
          // before anything is written; the count and the capacity go into failure.value and
          // failure.limit for failure_text.
          const uint16_t count = load<uint16_t>(src);
          if (count > step.count) {
            failure_ = {CodecStatus::count_over_capacity, count, step.count};
            return false;
          }
          if (!room(2)) return false;
          store<uint16_t>(pos_, big_endian(count));
          pos_ += 2;
          // The elements beyond the count are stepped over, not packed.
          if (!elements(step.element, rec + step.items_offset, count)) return false;
          break;
        }
      }
    }
    return true;
  }

  uint8_t* position() const { return pos_; }

 private:
  // pos_ only advances after this check passes, so end_ - pos_ never goes negative.
  bool room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - pos_) >= n) return true;
    failure_ = {CodecStatus::too_long, 0, 0};
    return false;
  }

  // For scalar kinds, room for the whole run is checked once and then copied in bulk: bytes
  // unchanged, characters translated, integers byte-swapped by swap_copy. Nested records go
  // element by element at a stride of el.size. A zero count returns before room(), so it cannot
  // fail on a full buffer.
  bool elements(const Element& el, const uint8_t* src, uint32_t n) {
    if (el.kind == Kind::nested) {
      for (uint32_t i = 0; i < n; ++i) {
        if (!record(*el.nested, src + std::size_t{i} * el.size)) return false;
      }
      return true;
    }
    const std::size_t bytes = std::size_t{n} * el.size;
    if (bytes == 0) return true;
    if (!room(bytes)) return false;
    switch (el.kind) {
      case Kind::byte: std::memcpy(pos_, src, bytes); break;
      case Kind::character: translate(pos_, src, bytes, char_tables().to_wire); break;
      case Kind::int16: swap_copy<uint16_t>(pos_, src, n); break;
      case Kind::int32: swap_copy<uint32_t>(pos_, src, n); break;
      case Kind::int64: swap_copy<uint64_t>(pos_, src, n); break;
      case Kind::nested: break;
    }
    pos_ += bytes;
    return true;
  }

  uint8_t* pos_;
  uint8_t* end_;
  Failure& failure_;
};

// Runs a plan's decoder program (plan.h) into a zeroed record.
class Decoder {
 public:
  Decoder(const uint8_t* in, std::size_t size, Failure& failure)
      : pos_(in), end_(in + size), failure_(failure) {}

  // Runs plan.ops, the flat program built by set_decoder, rather than plan.steps. A nonzero
  // op.check sits on the first op of a run of fixed-length ops and holds the run's whole wire
  // length, so one have() covers the run and the later ops in it read unchecked.
  bool record(const Plan& plan, uint8_t* rec) {
    for (const Op& op : plan.ops) {
      uint8_t* dst = rec + op.offset;
      if (op.check != 0 && !have(op.check)) return false;
      switch (op.kind) {
        case OpKind::int16: value<uint16_t>(dst); break;
        case OpKind::int32: value<uint32_t>(dst); break;
        case OpKind::int64: value<uint64_t>(dst); break;
        case OpKind::bytes:
          std::memcpy(dst, pos_, op.count);
          pos_ += op.count;
          break;
        case OpKind::chars:
          translate(dst, pos_, op.count, to_native());
          pos_ += op.count;
          break;
        case OpKind::swap16: values<uint16_t>(dst, op.count); break;
        case OpKind::swap32: values<uint32_t>(dst, op.count); break;
        case OpKind::swap64: values<uint64_t>(dst, op.count); break;
        // Only the bytes that remain, up to the capacity, are scanned for a NUL. When a NUL is
        // found, the text through it is consumed and the rest of the native array keeps its zeros.
        // Without a NUL, all count bytes must be present. For example, with capacity 8 and 5 bytes
        // left starting "AB" then NUL, n is 3.
        case OpKind::text: {
          const std::size_t available = remaining();
          const std::size_t scan = available < op.count ? available : op.count;
          const void* nul = std::memchr(pos_, 0, scan);
          std::size_t n = op.count;
          if (nul != nullptr) {
            n = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - pos_) + 1;
          } else if (!have(n)) {
            return false;
          }
          translate(dst, pos_, n, to_native());
          pos_ += n;
          break;
        }
        // pos_ moves past the count only after the capacity test. The count is stored in native
        // order; elements beyond it are not written.
        case OpKind::counted: {
          if (!have(2)) return false;
          const uint16_t count = big_endian(load<uint16_t>(pos_));
          if (count > op.count) {
            failure_ = {CodecStatus::count_over_capacity, count, op.count};
            return false;
          }
          pos_ += 2;
          store<uint16_t>(dst, count);
          if (!elements(op.element, rec + op.items_offset, count)) return false;
          break;
        }
        // Fixed arrays of more than kRecordsWrittenOut nested records; each nested record's own
        // ops carry their own checks.
        case OpKind::records:
          if (!elements(op.element, dst, op.count)) return false;
          break;
      }
    }
    return true;
  }

 private:
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }

  bool have(std::size_t n) {
    if (remaining() >= n) return true;
    failure_ = {CodecStatus::short_body, 0, 0};
    return false;
  }

  // One value, its length checked before.
  template <typename T>
  void value(uint8_t* dst) {
    store<T>(dst, big_endian(load<T>(pos_)));
    pos_ += sizeof(T);
  }

  template <typename T>
  void values(uint8_t* dst, uint32_t n) {
    swap_copy<T>(dst, pos_, n);
    pos_ += std::size_t{n} * sizeof(T);
  }

  // n elements of a counted array or of a long array of records.
  bool elements(const Element& el, uint8_t* dst, uint32_t n) {
    if (el.kind == Kind::nested) {
      for (uint32_t i = 0; i < n; ++i) {
        if (!record(*el.nested, dst + std::size_t{i} * el.size)) return false;
      }
      return true;
    }
    if (!have(std::size_t{n} * el.size)) return false;
    switch (el.kind) {
      case Kind::byte:
        std::memcpy(dst, pos_, n);
        pos_ += n;
        break;
      case Kind::character:
        translate(dst, pos_, n, to_native());
        pos_ += n;
        break;
      case Kind::int16: values<uint16_t>(dst, n); break;
      case Kind::int32: values<uint32_t>(dst, n); break;
      case Kind::int64: values<uint64_t>(dst, n); break;
      case Kind::nested: break;
    }
    return true;
  }

  // Looked up where characters are met: most records have none.
  static const uint8_t* to_native() { return char_tables().to_native; }

  const uint8_t* pos_;
  const uint8_t* end_;
  Failure& failure_;
};

// Fixed arrays of nested records up to this long are written out in the
// program; longer ones loop over the nested plan.
constexpr uint32_t kRecordsWrittenOut = 8;

// The wire length of a fixed-length operation; 0 for the others.
uint32_t fixed_wire_size(const Op& op) {
  switch (op.kind) {
    case OpKind::int16: return 2;
    case OpKind::int32: return 4;
    case OpKind::int64: return 8;
    case OpKind::bytes:
    case OpKind::chars: return op.count;
    case OpKind::swap16: return 2 * op.count;
    case OpKind::swap32: return 4 * op.count;
    case OpKind::swap64: return 8 * op.count;
    case OpKind::text:
    case OpKind::counted:
    case OpKind::records: return 0;
  }
  return 0;
}

void append_plan(std::vector<Op>& ops, const Plan& plan, uint32_t base);

// One integer gets the plain op and an array gets the swap op; n == 0 adds nothing. For example,
// int32[3] at offset 8 becomes swap32 with count 3, which is 12 wire bytes.
void append_elements(std::vector<Op>& ops, const Element& el, uint32_t offset, uint32_t n) {
  if (n == 0) return;
  Op op;
  op.offset = offset;
  op.count = n;
  switch (el.kind) {
    case Kind::byte: op.kind = OpKind::bytes; break;
    case Kind::character: op.kind = OpKind::chars; break;
    case Kind::int16: op.kind = n == 1 ? OpKind::int16 : OpKind::swap16; break;
    case Kind::int32: op.kind = n == 1 ? OpKind::int32 : OpKind::swap32; break;
    case Kind::int64: op.kind = n == 1 ? OpKind::int64 : OpKind::swap64; break;
    case Kind::nested:
      if (n <= kRecordsWrittenOut) {
        for (uint32_t i = 0; i < n; ++i) append_plan(ops, *el.nested, offset + i * el.size);
        return;
      }
      op.kind = OpKind::records;
      op.element = el;
      break;
  }
  ops.push_back(op);
}

// Flattens steps into ops with offsets from the outermost record; base accumulates through inlined
// nested records. A zero-length char array gets no op. A counted array always gets one, even with
// capacity 0, because its 2-byte count is still on the wire.
void append_plan(std::vector<Op>& ops, const Plan& plan, uint32_t base) {
  for (const Step& step : plan.steps) {
    const uint32_t offset = base + step.offset;
    switch (step.kind) {
      case StepKind::single: append_elements(ops, step.element, offset, 1); break;
      case StepKind::fixed_array: append_elements(ops, step.element, offset, step.count); break;
      case StepKind::char_array: {
        Op op;
        op.kind = OpKind::text;
        op.offset = offset;
        op.count = step.count;
        if (step.count > 0) ops.push_back(op);
        break;
      }
      case StepKind::counted_array: {
        Op op;
        op.kind = OpKind::counted;
        op.offset = offset;
        op.count = step.count;
        op.items_offset = base + step.items_offset;
        op.element = step.element;
        ops.push_back(op);
        break;
      }
    }
  }
}

}  // namespace

// Only count_over_capacity uses value and limit. The 160-byte buffer holds the message with two
// 10-digit numbers.
std::string failure_text(const Failure& failure) {
  char text[160];
  switch (failure.status) {
    case CodecStatus::count_over_capacity:
      std::snprintf(text, sizeof text, "counted array of %u elements exceeds its capacity of %u",
                    failure.value, failure.limit);
      return text;
    case CodecStatus::short_body:
      return "the body is shorter than its layout";
    case CodecStatus::too_long:
      return "the packed record does not fit in its buffer";
    default:
      return "coding failed";
  }
}

// written is set only on success; on failure, Failure carries the status.
bool encode_plan(const Plan& plan, const uint8_t* record, std::span<uint8_t> wire,
                 std::size_t& written, Failure& failure) {
  Encoder encoder(wire.data(), wire.size(), failure);
  if (!encoder.record(plan, record)) return false;
  written = static_cast<std::size_t>(encoder.position() - wire.data());
  return true;
}

// For example, ops int16, int32, text, bytes(3) give check 6 on the int16 and check 3 on the
// bytes. The text op does its own bounds checks.
void set_decoder(Plan& plan) {
  std::vector<Op> ops;
  append_plan(ops, plan, 0);
  // Each run of fixed-length operations is checked once, at its start.
  Op* run = nullptr;
  for (Op& op : ops) {
    const uint32_t size = fixed_wire_size(op);
    if (size == 0) {
      run = nullptr;
      continue;
    }
    if (run == nullptr) run = &op;
    run->check += size;
  }
  // fixed holds only when every op has a fixed length. The whole record is then one run, so the
  // first op's check is its total wire length (0 when there are no ops).
  plan.fixed = std::all_of(ops.begin(), ops.end(), [](const Op& op) { return fixed_wire_size(op) != 0; });
  plan.fixed_wire = plan.fixed && !ops.empty() ? ops.front().check : 0;
  plan.ops = std::move(ops);
  constexpr uint32_t kPadding = alignof(std::max_align_t);
  const uint32_t used = std::max({plan.native_size, plan.padded_size, uint32_t{1}});
  // This takes the larger of the native and padded sizes, at least 1, rounded up to
  // alignof(std::max_align_t). For example, with an alignment of 16, 21 becomes 32.
  plan.message_block = (used + kPadding - 1) / kPadding * kPadding;
}

bool decode_plan(const Plan& plan, std::span<const uint8_t> wire, uint8_t* native,
                 Failure& failure) {
  // Zeroing first is what leaves alignment gaps, text after its NUL, and elements beyond a count
  // as zero.
  if (plan.native_size > 0) std::memset(native, 0, plan.native_size);
  Decoder decoder(wire.data(), wire.size(), failure);
  return decoder.record(plan, native);
}

void translate_to_native(uint8_t* dst, const uint8_t* src, std::size_t n) {
  translate(dst, src, n, char_tables().to_native);
}

// Unlike decode_plan, the record is not zeroed here: bytes the wire does not give keep what native
// already held.
bool decode_checked(const Plan& plan, std::span<const uint8_t> wire, uint8_t* native,
                    Failure& failure) {
  Decoder decoder(wire.data(), wire.size(), failure);
  return decoder.record(plan, native);
}

}  // namespace kelda::de::detail

namespace kelda::de {

CodecResult<std::size_t> encode_record(const RecordLayout& layout, const void* record,
                                       std::span<uint8_t> wire) {
  detail::Failure failure{};
  std::size_t written = 0;
  if (!detail::encode_plan(RecordLayoutAccess::plan(layout), static_cast<const uint8_t*>(record),
                           wire, written, failure)) {
    return CodecError{failure.status, "Can't encode record: " + detail::failure_text(failure)};
  }
  return written;
}

// The size check comes before any write; a native buffer that is too small is reported as
// too_long.
CodecResult<std::size_t> decode_record(const RecordLayout& layout, std::span<const uint8_t> wire,
                                       std::span<uint8_t> native) {
  const detail::Plan& plan = RecordLayoutAccess::plan(layout);
  if (native.size() < plan.native_size) {
    return CodecError{CodecStatus::too_long, "Can't decode record: the native buffer is too small"};
  }
  detail::Failure failure{};
  if (!detail::decode_plan(plan, wire, native.data(), failure)) {
    return CodecError{failure.status, "Can't decode record: " + detail::failure_text(failure)};
  }
  return std::size_t{plan.native_size};
}

}  // namespace kelda::de
