/*
 * Encodes and decodes the 16-byte payload of the row-gap journal record. row_gap_payload writes
 * the mark, the table code and two little-endian 32-bit rows into zero-filled bytes. read_row_gap
 * takes only a payload that matches that layout exactly.
 */
#include "files/row_gap_record.h"

#include <cstring>

namespace kelda::kelapi {
namespace {

constexpr char kGapMark[4] = {'R', 'G', 'A', 'P'};

void put_i32(uint8_t* out, int32_t value) noexcept {
  // The bit pattern is written low byte first whatever the host, so -1 becomes FF FF FF FF.
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t get_i32(const uint8_t* in) noexcept {
  uint32_t v = 0;
  // The inverse of put_i32: the bytes 05 00 00 00 give 5.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

}  // namespace

RowGapPayload row_gap_payload(const RowGapRecord& gap) noexcept {
  // Zero-filled, so bytes 5 to 7 are the zeros that read_row_gap demands.
  RowGapPayload p{};
  std::memcpy(p.data(), kGapMark, sizeof kGapMark);
  p[4] = static_cast<uint8_t>(gap.table);
  put_i32(p.data() + 8, gap.from);
  put_i32(p.data() + 12, gap.to);
  return p;
}

std::optional<RowGapRecord> read_row_gap(std::span<const uint8_t> payload) noexcept {
  if (payload.size() != RowGapPayload{}.size() || std::memcmp(payload.data(), kGapMark, sizeof kGapMark) != 0) {
    return std::nullopt;
  }
  const uint8_t table = payload[4];
  // Only codes 1 to 7 pass; 0 and 8 or more are refused.
  if (table < static_cast<uint8_t>(GapTable::trades) || table > static_cast<uint8_t>(GapTable::negotiated_reports) ||
      payload[5] != 0 || payload[6] != 0 || payload[7] != 0) {
    return std::nullopt;
  }
  // Row numbers are never negative: a record that says so is not ours.
  const int32_t from = get_i32(payload.data() + 8);
  const int32_t to = get_i32(payload.data() + 12);
  // A closed gap (from not below to) is still a valid record and is returned as it is.
  if (from < 0 || to < 0) return std::nullopt;
  return RowGapRecord{static_cast<GapTable>(table), from, to};
}

}  // namespace kelda::kelapi
