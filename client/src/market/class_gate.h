// The class gate of the row events: a row of orders, trades or stop orders
// is announced to the caller only once the link has started and the class
// of its security is complete (its securities and parameters have arrived)
// and not withdrawn (the server lists it in this connection); the rows of a
// class completed later are announced when the class is.
//
// Runs under the library lock; never throws. `Context` is the table context
// (core/table_context.h) that the announcing function takes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/announced_rows.h"
#include "core/event_guard.h"
#include "core/numbers.h"
#include "core/table_context.h"

namespace kelda::kelapi {

// The class index of a security index, or -1 when either is unknown.
inline int32_t class_of_security(const TableContext& lib, int64_t security) {
  if (security < 0 || static_cast<std::size_t>(security) >= lib.securities.size()) return -1;
  const int32_t c = lib.securities.at(static_cast<std::size_t>(security)).class_index;
  return lib.classes.valid_index(c) ? c : -1;
}

// Whether the rows of the security's class may be announced: a class the
// server listed again is not complete while its securities (or parameters
// or texts) are asked for again, even though it was before. Nothing is
// announced on a link whose start has not come (a new trading session's
// rows may come before it): the caller could not read the row, and one
// given on the connection is not given again; the booking after the start
// gives the rows held.
inline bool class_gate_open(const TableContext& lib, int64_t security) {
  if (lib.connected() && !lib.start_fired()) return false;
  const int32_t c = class_of_security(lib, security);
  if (c < 0) return false;
  const ClassRecord& cls = lib.classes.at(static_cast<std::size_t>(c));
  return cls.d.server_id != -1 && ClassTable::complete(cls);
}

// Raises `Event` for a row of the user's own (an order, a trade, a stop
// order), named by its row number, once the class gate of its security is
// open.
template <uint32_t Event, typename Row>
void announce_gated_row(TableContext& ctx, const Row& row) {
  if (!class_gate_open(ctx, row.security)) return;
  ctx.raise_event(Event, 0, static_cast<uintptr_t>(static_cast<uint32_t>(row.sequence) + 1));
}

// A row of the user's own as it comes (new or changed): raised once its
// class gate is open, and from then on given on this connection (the
// booking and the class's announcement do not give it again). A row that
// comes again as the table holds it (`changed` false), already given, is
// not raised again: the server's copy of a row it had already sent, as
// when the booking's request crosses the row on its way.
template <uint32_t Event, typename Row>
void announce_new_row(TableContext& ctx, AnnouncedRows& given, bool changed, const Row& row) {
  if (!class_gate_open(ctx, row.security)) return;
  if (!given.first(ctx.session_generation(), row.sequence) && !changed) return;
  ctx.raise_event(Event, 0, static_cast<uintptr_t>(static_cast<uint32_t>(row.sequence) + 1));
}

// A held row as the booking or its class's announcement gives it: only
// when the caller has not been given it on this connection.
template <uint32_t Event, typename Row>
auto held_row_announcer(AnnouncedRows& given) {
  return [&given](TableContext& ctx, const Row& row) {
    if (!class_gate_open(ctx, row.security) || !given.first(ctx.session_generation(), row.sequence)) return;
    ctx.raise_event(Event, 0, static_cast<uintptr_t>(static_cast<uint32_t>(row.sequence) + 1));
  };
}

// Announces the rows with the given sequence numbers that the table still
// holds. The caller's callback runs under the lock and may read a row in
// read-once mode, which removes it from the table: the rows are therefore
// named by number, not by place, and each is looked up again before its
// event. The walk ends when the callback ended the tables.
template <typename Context, typename Table, typename Announce>
void announce_rows(Context& lib, const Table& table, const std::vector<int32_t>& sequences, Announce announce) {
  const TablesWatch watch(lib);
  for (const int32_t sequence : sequences) {
    if (!watch.kept()) return;
    if (const auto* row = table.find(sequence)) announce(lib, *row);
  }
}

// Announces every row of a table whose security belongs to the class.
template <typename Context, typename Table, typename Announce>
void announce_rows_of_class(Context& lib, const Table& table, int32_t class_index, Announce announce) {
  std::vector<int32_t> sequences;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (class_of_security(lib, table.at(i).security) == class_index) sequences.push_back(table.at(i).sequence);
  }
  announce_rows(lib, table, sequences, announce);
}

// Announces every row of a table, in table order.
template <typename Context, typename Table, typename Announce>
void announce_all_rows(Context& lib, const Table& table, Announce announce) {
  std::vector<int32_t> sequences;
  sequences.reserve(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) sequences.push_back(table.at(i).sequence);
  announce_rows(lib, table, sequences, announce);
}

// The number after the last row the table has held (0 when it held none):
// where a request for the rows after the ones held starts. A row the
// caller read once and the table let go counts: the server is not asked
// for it again.
template <typename Table>
int32_t after_last_row(const Table& table) {
  const auto highest = table.highest();
  return highest ? next_wire_number(*highest) : 0;
}

// The worker's part of booking a table of the user's own rows: announces the
// rows held, then asks the server for the rows after the last one held (from
// a missed row on, when it is lower) and for a fresh copy of every row still
// active. The rows that come on the link from then on follow the request
// (core/missed_rows.h).
template <typename Context, typename Table, typename Announce>
void announce_and_request_rows(Context& lib, Table& table, Announce announce, uint16_t request_after,
                               uint16_t request_row, uint32_t active_flag) {
  announce_all_rows(lib, table, announce);
  if (!lib.connected()) return;
  const int32_t from = table.missed.ask_from(after_last_row(table));
  if (lib.send_kept(request_after, from) != 0) table.missed.asked(lib);
  for (std::size_t i = 0; i < table.size(); ++i) {
    if ((table.at(i).flags & active_flag) != 0) lib.send_kept(request_row, table.at(i).sequence);
  }
}

}  // namespace kelda::kelapi
