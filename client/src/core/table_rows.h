// What the tables whose rows the server numbers share: the number a caller
// sees for a row, and asking the server for a table's rows from the start
// (the table's request message with a zero start number), which the booking
// does and which the server's "send the rows again" message asks for; a
// request of that message the link refused leaves the table not booked.
//
// Threading: called with the library lock held, like the tables.
// Ownership: nothing is kept.
// Errors: a request returns what sending returned (0 when nothing was sent,
// e.g. without a connection); nothing throws.
#pragma once

#include <cstdint>

#include "core/diag.h"
#include "core/message_rows.h"
#include "core/table_context.h"

namespace kelda::kelapi {

// The caller's number of a row, as an event word: the server's number plus 1.
inline uintptr_t caller_number(int32_t number) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(number) + 1u);
}

// Sends the request for a table's rows with a zero start number.
inline int32_t request_rows_from_start(TableContext& ctx, uint16_t request) {
  const int32_t zero = 0;
  return ctx.send_kept(request, zero);
}

// The server's "send the rows again": asks for the table's rows from the
// start. A request the link refused (it is ending, the library not told yet)
// leaves the table not booked, so that booking it again asks again.
inline void ask_rows_again(TableContext& ctx, Booked table, uint16_t request) {
  if (request_rows_from_start(ctx, request) != 0 || !ctx.connected() || !ctx.booked(table)) return;
  ctx.set_booked(table, false);
  diag("KeldaApi: the request 0x%X for a table's rows again was refused: %s; booking the table again asks again\n",
       request, ctx.last_error_text());
}

namespace table_rows_detail {

template <typename Table, uint16_t Request, Booked Of>
void ask_again(TableContext& ctx, Table&) {
  ask_rows_again(ctx, Of, Request);
}

}  // namespace table_rows_detail

// The row of the server's message that asks for a table's rows again: it
// has no fields and is handled with or without a record.
template <typename Table, uint16_t Request, Booked Of>
constexpr MessageRow rows_again_row(uint16_t id) {
  return RowsOf<Table>::template signal<table_rows_detail::ask_again<Table, Request, Of>, WithoutRecord::run>(id);
}

}  // namespace kelda::kelapi
