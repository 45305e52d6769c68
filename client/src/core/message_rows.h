// The messages a table receives, as rows: each row names a message id, the
// record type it decodes to (through the function the row is made with) and
// what the table does with the record. A table gives its rows as
// TableMessages<Table>; the session binds them to the table it composes
// (session/message_dispatch.h) and the handler table of the protocol library
// is assembled from the same rows.
//
// A row's function runs on the library's receive thread with the library
// lock held. It gets the context, the table the rows were bound to and the
// decoded record, which belongs to the protocol library and may sit at any
// address: the function copies it (record_copy) before the table sees it. It
// may throw; the dispatcher reports and drops what it throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "core/table_context.h"

namespace kelda::kelapi {

// A decoded record holds its members and no padding after the last one:
// `size` is where its last member ends (sizeof when nothing pads the end).
template <typename Record>
Record record_copy(const void* record, std::size_t size = sizeof(Record)) {
  static_assert(std::is_trivially_copyable_v<Record>);
  Record r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(&r, record, size < sizeof r ? size : sizeof r);
  return r;
}

// Where the last member of a record ends.
#define KELAPI_RECORD_END(Record, last) (offsetof(Record, last) + sizeof(static_cast<Record*>(nullptr)->last))

// Whether a message with no fields is handled when it comes without a record.
enum class WithoutRecord : uint8_t { skip, run };

struct MessageRow {
  uint16_t id;
  // What the table does with the record (never null when it runs: a message
  // without a record is handed a record of no fields, or skipped).
  void (*take)(TableContext& ctx, void* table, const void* record);
  WithoutRecord without_record;
  // The record type the message decodes to: its size, and where its last
  // member ends (how much the row copies); 0 for a message with no fields.
  // The tests hold both against the layout registered for the id.
  uint32_t record_size;
  uint32_t record_end;
};

// The rows of one table, typed by the table they must be bound to.
template <typename Table>
struct TableMessages {
  std::span<const MessageRow> rows;
};

namespace rows_detail {

template <typename Table, typename Record, auto Take, std::size_t End>
void take_record(TableContext& ctx, void* table, const void* record) {
  Take(ctx, *static_cast<Table*>(table), record_copy<Record>(record, End));
}

template <typename Table, auto Take>
void take_signal(TableContext& ctx, void* table, const void*) {
  Take(ctx, *static_cast<Table*>(table));
}

}  // namespace rows_detail

// The row makers of one table's messages.
template <typename Table>
struct RowsOf {
  // A message decoded to `Record`, copied as far as its last member ends
  // (`End`) and handed to `Take(ctx, table, record)`. `Take` is a function or
  // a lambda with no captures (a generic one serves several forms).
  template <typename Record, auto Take, std::size_t End = sizeof(Record)>
  static constexpr MessageRow received(uint16_t id) {
    static_assert(End <= sizeof(Record));
    return MessageRow{id, &rows_detail::take_record<Table, Record, Take, End>, WithoutRecord::skip,
                      static_cast<uint32_t>(sizeof(Record)), static_cast<uint32_t>(End)};
  }

  // A message with no fields: `Take(ctx, table)`.
  template <auto Take, WithoutRecord without_record = WithoutRecord::skip>
  static constexpr MessageRow signal(uint16_t id) {
    return MessageRow{id, &rows_detail::take_signal<Table, Take>, without_record, 0, 0};
  }
};

}  // namespace kelda::kelapi
