// The journal record of a table's gap: the rows a link left to come when it
// was handed a later row before its table was asked for (core/missed_rows.h).
// The gap lives in memory; this record keeps it across a restart, so that
// the first booking after it still asks from the gap on.
//
// The record goes under a length-prefixed tag that readers of the journal
// read and skip (72): a journal with it stays readable by a library that
// does not know it, and a journal without it (every older one) is replayed
// as before, with no gap. The payload is 16 bytes: the mark "RGAP", the
// table's code, three zero bytes, the first row not come and the row after
// the gap's last (i32 little-endian). A gap whose first row is not below its
// end is closed. A record of the tag in another form is not this one and is
// skipped.
//
// Pure functions; any thread; never throws.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kelda::kelapi {

inline constexpr uint8_t kJournalRowGap = 72;

// The tables that keep a gap, by their code in the record.
enum class GapTable : uint8_t {
  trades = 1,
  orders = 2,
  stop_orders = 3,
  quotes = 4,
  negotiated_deals = 5,
  negotiated_trades = 6,
  negotiated_reports = 7,
};

struct RowGapRecord {
  GapTable table;
  int32_t from;  // the first row not come
  int32_t to;    // the row after the gap's last; from >= to: no gap
};

using RowGapPayload = std::array<uint8_t, 16>;

RowGapPayload row_gap_payload(const RowGapRecord& gap) noexcept;
// The record in a payload of the tag; none for a payload in another form
// or of a table not named above.
std::optional<RowGapRecord> read_row_gap(std::span<const uint8_t> payload) noexcept;

}  // namespace kelda::kelapi
