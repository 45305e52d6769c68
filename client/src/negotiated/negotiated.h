// Negotiated deals, negotiated trades and reports on negotiated deals: three
// tables of the rows the server reports, each kept in arrival order and
// found by sequence number through an index, booked together, journalled,
// and read by the caller by row number (sequence number plus one).
//
// Each function is given the table context (core/table_context.h) and the
// negotiated tables. Everything runs under the library lock. Allocation
// failure throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/message_rows.h"
#include "core/missed_rows.h"
#include "core/row_growth.h"
#include "core/tagged_memory.h"
#include "keldaapi/keldaapi.h"
#include "messages/records_trades.h"

namespace kelda::kelapi {

class TableContext;

using NegDealRow = Msg8079_NegDeal;
using NegTradeRow = Msg807F_NegTrade;
using NegReportRow = Msg807E_NegReport;

// Rows in arrival order; a row with a known sequence number is replaced in
// place. The rows a link hands over before it has been asked for them can
// leave a gap behind (core/missed_rows.h): the booking asks from it on.
template <typename Row>
class ArrivalRows {
 public:
  std::size_t size() const noexcept { return rows_.size(); }
  // Rows it holds before it grows again.
  std::size_t capacity() const noexcept { return rows_.capacity(); }
  const Row& at(std::size_t i) const { return rows_[i]; }
  // True once the table has held a row (until it is released).
  bool ever_held() const noexcept { return ever_held_; }
  // The highest sequence number held: the last row's, unless the rows of a
  // gap came after it.
  std::optional<int32_t> highest() const noexcept { return highest_; }
  const Row& put(const Row& row) {
    if (!highest_ || row.sequence > *highest_) highest_ = row.sequence;
    const auto [it, added] = index_.try_emplace(row.sequence, rows_.size());
    if (!added) return rows_[it->second] = row;
    try {
      make_room_for_row(rows_, 100);
      rows_.push_back(row);
    } catch (...) {
      index_.erase(it);
      highest_ = highest_of_rows();
      throw;
    }
    ever_held_ = true;
    return rows_.back();
  }
  const Row* find(int32_t sequence) const {
    const auto it = index_.find(sequence);
    return it == index_.end() ? nullptr : &rows_[it->second];
  }
  // Drops the rows, keeping the room.
  void clear_rows() {
    rows_.clear();
    index_.clear();
    highest_.reset();
    missed.clear();
  }
  void release() {
    clear_rows();
    rows_.shrink_to_fit();
    ever_held_ = false;
  }

  MissedRow missed;

 private:
  std::optional<int32_t> highest_of_rows() const {
    std::optional<int32_t> h;
    for (const Row& r : rows_) {
      if (!h || r.sequence > *h) h = r.sequence;
    }
    return h;
  }

  std::vector<Row, TaggedAllocator<Row, AllocTag::negdeals>> rows_;
  std::unordered_map<int32_t, std::size_t> index_;
  std::optional<int32_t> highest_;
  bool ever_held_ = false;
};

struct NegotiatedTables {
  ArrivalRows<NegDealRow> deals;
  ArrivalRows<NegTradeRow> trades;
  ArrivalRows<NegReportRow> reports;
  void clear_rows() {
    deals.clear_rows();
    trades.clear_rows();
    reports.clear_rows();
  }
  void release() {
    deals.release();
    trades.release();
    reports.release();
  }
};

// ---- messages, worker command 11, journal ----
// The negotiated messages, as rows bound to the tables.
TableMessages<NegotiatedTables> negotiated_messages();
void on_neg_deal(TableContext& ctx, NegotiatedTables& negotiated, const Msg8079_NegDeal& m);
void on_neg_trade(TableContext& ctx, NegotiatedTables& negotiated, const Msg807F_NegTrade& m);
void on_neg_report(TableContext& ctx, NegotiatedTables& negotiated, const Msg807E_NegReport& m);
void run_book_negotiated(TableContext& ctx, NegotiatedTables& negotiated);
// Journal records of the three tables, the older forms brought to the newest
// one. False for a deal or negotiated-trade record of a size its tag does not
// have, which ends the replay; a report record of another size is skipped.
// The records of the forms 0x8011, 0x00F7, 0x00DE and 0x007D (tags 44, 37, 38
// and 23), whose fields are not known, are skipped.
bool replay_negotiated(NegotiatedTables& negotiated, uint8_t tag, std::span<const uint8_t> payload);

// ---- exports (lock taken inside) ----
KelapiResult book_negotiated(TableContext& ctx);
KelapiResult get_neg_deal(TableContext& ctx, const NegotiatedTables& negotiated, uint32_t number,
                          KelapiNegDealRecord* record, uint32_t size, uint32_t expected_size);
KelapiResult get_neg_trade(TableContext& ctx, const NegotiatedTables& negotiated, uint32_t number,
                           KelapiNegTradeRecord* record, uint32_t size, uint32_t expected_size);
KelapiResult get_neg_report(TableContext& ctx, const NegotiatedTables& negotiated, uint32_t number,
                            KelapiNegReportRecord* record, uint32_t size, uint32_t expected_size);

}  // namespace kelda::kelapi
