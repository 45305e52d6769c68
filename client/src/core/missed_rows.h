// The row of the user's own tables (trades, orders, stop orders, quotes)
// that was missed while the day's securities were being asked for.
//
// The server can answer a request sent on one day with the next day's rows
// while the library learns the day's server ids again: a row that comes
// then names a security not known yet and is dropped. Such a row is missed:
// the rows after it are not taken either, so that the table holds nothing
// past it and every request for the rows after the last one held (the
// booking, also after a restart from the journal) asks from it on; once the
// securities are known the table asks for its rows again, as every request
// does from the first row not held (a row before the missed one may never
// have been sent: the server answers a request of the day before with the
// rows past its number, and the new day's tables are empty). The
// missed row taken ends the hold; the missed row coming again with its
// security still unknown and no securities asked for is given up, and the
// rows after it are taken again.
//
// A row of an unknown security while no securities are asked for is
// dropped and holds nothing back. The hold ends with the link: a new link
// asks for the rows after the last one held.
//
// The gap: a link that has not asked for the table's rows yet may still be
// handed new ones (a server sends every new row to every link). Such a row
// is taken, but the rows between the last one held before it and it were
// made while the caller was away and have not come: the table's request
// asks from the first of them on, not from the row after the last one held.
// The gap is filled as its rows come (in ascending order, as a request's
// answer brings them); it outlives the link and ends with the table's rows.
// Rows that come once the link has asked for the table's rows (`asked`)
// follow that request and open no gap, unless the table's numbers run on
// without skipping any (the trades, orders and stop orders: each the
// server's running number of the row, `taken_in_run`): there a row past the
// one after the last held opens the gap on any link, as rows that leave out
// of their order may be cut off by the end of the link, a later one come
// while an earlier one was lost. A row of the gap held already comes again
// with the answer and changes nothing. Each change of the gap is journalled
// (files/row_gap_record.h) once the table's code is set (`journal_as`), and
// the journal's replay brings it back (`restore_gap`): a restarted caller's
// first booking still asks for the gap.
//
// Runs under the library lock; never throws.
#pragma once

#include <cstdint>
#include <optional>

#include "files/row_gap_record.h"

namespace kelda::kelapi {

class TableContext;

class MissedRow {
 public:
  // Whether the row with the number waits behind the missed one (it is not
  // taken). A row held back is asked for again once the missed row is taken
  // (ask_after_hold): the server's answer may bring its rows out of their
  // order, a later one before the missed one.
  bool holds_back(int32_t number) noexcept {
    if (!number_ || number <= *number_) return false;
    held_back_ = true;
    return true;
  }
  // The row with the number was dropped for its unknown security.
  void dropped(const TableContext& ctx, int32_t number);
  // The row with the number was taken; `after_held` is the number after the
  // last row the table held before it. A change of the gap is journalled.
  void taken(TableContext& ctx, int32_t number, int32_t after_held);
  // As taken(), for a table whose numbers run on without skipping any.
  void taken_in_run(TableContext& ctx, int32_t number, int32_t after_held);
  // The table's code in the journal's gap records (set once by the owner).
  void journal_as(GapTable table) noexcept { table_ = table; }
  // The journal's last record of the gap: from >= to closes it.
  void restore_gap(int32_t from, int32_t to) noexcept {
    if (from < to) {
      gap_ = Gap{from, to};
    } else {
      gap_.reset();
    }
  }
  // Whether the number lies in the gap (its row has not come yet).
  bool in_gap(int32_t number) const noexcept { return gap_ && number >= gap_->from && number < gap_->to; }
  // The table's rows were asked for on this link from ask_from() on: the
  // rows that come from now on follow that request.
  void asked(const TableContext& ctx) noexcept;
  // Where a request for the rows after the last one held starts: the number
  // after the last held row, or the missed row or the gap when lower.
  int32_t ask_from(int32_t after_held) const noexcept {
    int32_t from = number_ && *number_ < after_held ? *number_ : after_held;
    if (gap_ && gap_->from < from) from = gap_->from;
    return from;
  }
  // After a row was taken: when it was the missed one and rows after it were
  // held back meanwhile, asks for the rows with the table's request from
  // ask_from(after_held) on (the row after the missed one, now held).
  void ask_after_hold(TableContext& ctx, uint16_t request_after, int32_t after_held);
  // The securities are known again: asks for the rows with the table's
  // request from ask_from(after_held) on (once for each miss; again after a
  // refused send).
  void ask_again(TableContext& ctx, uint16_t request_after, int32_t after_held);
  // The link is gone: nothing is held back any more (the gap stays).
  void link_lost() noexcept {
    number_.reset();
    asked_again_ = false;
    held_back_ = false;
    ask_after_hold_ = false;
  }
  // The table's rows are gone.
  void clear() noexcept {
    link_lost();
    gap_.reset();
  }

 private:
  struct Gap {
    int32_t from;  // the first row not come
    int32_t to;    // the row after the gap's last
  };
  std::optional<int32_t> number_;
  bool asked_again_ = false;
  bool held_back_ = false;       // a row after the missed one was held back
  bool ask_after_hold_ = false;  // the missed row was taken with rows held back
  std::optional<Gap> gap_;
  std::optional<GapTable> table_;
  // The session generation of the link that asked for the rows (a new link
  // or trading session has a new one).
  std::optional<uint32_t> asked_in_;
};

}  // namespace kelda::kelapi
