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
// Runs under the library lock; never throws.
#pragma once

#include <cstdint>
#include <optional>

namespace kelda::kelapi {

class TableContext;

class MissedRow {
 public:
  // Whether the row with the number waits behind the missed one (it is not
  // taken).
  bool holds_back(int32_t number) const noexcept { return number_ && number > *number_; }
  // The row with the number was dropped for its unknown security.
  void dropped(const TableContext& ctx, int32_t number);
  // The row with the number was taken.
  void taken(int32_t number) noexcept {
    if (number_ == number) clear();
  }
  // Where a request for the rows after the last one held starts: the number
  // after the last held row, or the missed row when it is lower.
  int32_t ask_from(int32_t after_held) const noexcept {
    return number_ && *number_ < after_held ? *number_ : after_held;
  }
  // The securities are known again: asks for the rows with the table's
  // request from ask_from(after_held) on (once for each miss; again after a
  // refused send).
  void ask_again(TableContext& ctx, uint16_t request_after, int32_t after_held);
  void clear() noexcept {
    number_.reset();
    asked_again_ = false;
  }

 private:
  std::optional<int32_t> number_;
  bool asked_again_ = false;
};

}  // namespace kelda::kelapi
