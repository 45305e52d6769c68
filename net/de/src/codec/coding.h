// Encoding and decoding by compiled plans: the inner loops shared by the
// record, message and envelope functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "byte_swap.h"
#include "plan.h"
#include "zn_de/codec.h"

namespace kelda::de::detail {

// Why a record could not be coded; value and limit for count failures.
struct Failure {
  CodecStatus status;
  uint32_t value;
  uint32_t limit;
};

std::string failure_text(const Failure& failure);

bool encode_plan(const Plan& plan, const uint8_t* record, std::span<uint8_t> wire,
                 std::size_t& written, Failure& failure);
// Decodes into plan.native_size bytes at native, writing every one of them
// (zero where the wire gives nothing).
bool decode_plan(const Plan& plan, std::span<const uint8_t> wire, uint8_t* native,
                 Failure& failure);
// decode_plan into native bytes that are already zero, by the checking
// program.
bool decode_checked(const Plan& plan, std::span<const uint8_t> wire, uint8_t* native,
                    Failure& failure);
// n characters from the wire's code page to the native one.
void translate_to_native(uint8_t* dst, const uint8_t* src, std::size_t n);

// Runs the program of a fixed plan (Plan::fixed) into a zeroed record, the
// body's length checked before. Inline in the message decoder, which runs it
// for every received block.
inline void run_fixed(const Plan& plan, const uint8_t* pos, uint8_t* rec) {
  for (const Op& op : plan.ops) {
    uint8_t* dst = rec + op.offset;
    switch (op.kind) {
      case OpKind::int16:
        store<uint16_t>(dst, big_endian(load<uint16_t>(pos)));
        pos += 2;
        break;
      case OpKind::int32:
        store<uint32_t>(dst, big_endian(load<uint32_t>(pos)));
        pos += 4;
        break;
      case OpKind::int64:
        store<uint64_t>(dst, big_endian(load<uint64_t>(pos)));
        pos += 8;
        break;
      case OpKind::bytes:
        std::memcpy(dst, pos, op.count);
        pos += op.count;
        break;
      case OpKind::chars:
        translate_to_native(dst, pos, op.count);
        pos += op.count;
        break;
      case OpKind::swap16:
        swap_copy<uint16_t>(dst, pos, op.count);
        pos += std::size_t{op.count} * 2;
        break;
      case OpKind::swap32:
        swap_copy<uint32_t>(dst, pos, op.count);
        pos += std::size_t{op.count} * 4;
        break;
      case OpKind::swap64:
        swap_copy<uint64_t>(dst, pos, op.count);
        pos += std::size_t{op.count} * 8;
        break;
      case OpKind::text:
      case OpKind::counted:
      case OpKind::records:
        break;  // not in a fixed plan
    }
  }
}

// decode_plan into native bytes that are already zero: a plan of
// fixed-length fields checks the body's length once and copies without a
// check a field.
inline bool decode_into_zeroed(const Plan& plan, std::span<const uint8_t> wire, uint8_t* native,
                               Failure& failure) {
  if (plan.fixed) {
    if (wire.size() < plan.fixed_wire) {
      failure = {CodecStatus::short_body, 0, 0};
      return false;
    }
    run_fixed(plan, wire.data(), native);
    return true;
  }
  return decode_checked(plan, wire, native, failure);
}

}  // namespace kelda::de::detail
