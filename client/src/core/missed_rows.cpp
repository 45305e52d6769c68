// The missed row of a table of the user's own rows.
#include "core/missed_rows.h"

#include <algorithm>

#include "core/table_context.h"

namespace kelda::kelapi {

void MissedRow::dropped(const TableContext& ctx, int32_t number) {
  if (ctx.classes.securities_asked()) {
    if (!number_ || number < *number_) number_ = number;
    asked_again_ = false;
  } else if (number_ == number) {
    link_lost();  // came again, its security still unknown: given up
  }
}

void MissedRow::taken(TableContext& ctx, int32_t number, int32_t after_held) {
  // On the link that asked, a row past the one after the last held follows
  // the request: the server skipped the numbers between.
  taken_in_run(ctx, number, asked_in_ == ctx.session_generation() ? std::max(number, after_held) : after_held);
}

void MissedRow::taken_in_run(TableContext& ctx, int32_t number, int32_t after_held) {
  if (number_ == number) {
    const bool held_back = held_back_;
    link_lost();
    ask_after_hold_ = held_back;
  }
  const std::optional<Gap> before = gap_;
  if (gap_ && number == gap_->from) {
    if (++gap_->from >= gap_->to) gap_.reset();
  }
  if (number > after_held) {
    // One gap from the lowest row missing to the newest row taken past one:
    // a row of that span held already comes again with the answer and
    // changes nothing.
    if (!gap_) {
      gap_ = Gap{after_held, number};
    } else {
      gap_->from = std::min(gap_->from, after_held);
      gap_->to = std::max(gap_->to, number);
    }
  }
  const bool same = before.has_value() == gap_.has_value() &&
                    (!gap_ || (before->from == gap_->from && before->to == gap_->to));
  if (same || !table_) return;
  const RowGapPayload record = row_gap_payload({*table_, gap_ ? gap_->from : 0, gap_ ? gap_->to : 0});
  ctx.journal_write(kJournalRowGap, record.data(), record.size(), true);
}

void MissedRow::asked(const TableContext& ctx) noexcept { asked_in_ = ctx.session_generation(); }

void MissedRow::ask_after_hold(TableContext& ctx, uint16_t request_after, int32_t after_held) {
  if (!ask_after_hold_) return;
  ask_after_hold_ = false;
  if (!ctx.connected()) return;
  const int32_t from = ask_from(after_held);
  ctx.send_message(request_after, &from);
}

void MissedRow::ask_again(TableContext& ctx, uint16_t request_after, int32_t after_held) {
  if (!number_ || asked_again_ || !ctx.connected()) return;
  const int32_t from = ask_from(after_held);
  asked_again_ = ctx.send_message(request_after, &from) != 0;
}

}  // namespace kelda::kelapi
