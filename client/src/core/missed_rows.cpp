// The missed row of a table of the user's own rows.
#include "core/missed_rows.h"

#include "core/table_context.h"

namespace kelda::kelapi {

void MissedRow::dropped(const TableContext& ctx, int32_t number) {
  if (ctx.classes.securities_asked()) {
    if (!number_ || number < *number_) number_ = number;
    asked_again_ = false;
  } else if (number_ == number) {
    clear();  // came again, its security still unknown: given up
  }
}

void MissedRow::ask_again(TableContext& ctx, uint16_t request_after, int32_t after_held) {
  if (!number_ || asked_again_ || !ctx.connected()) return;
  const int32_t from = ask_from(after_held);
  asked_again_ = ctx.send_message(request_after, &from) != 0;
}

}  // namespace kelda::kelapi
