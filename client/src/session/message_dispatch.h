// The received messages of the tables the library composes: each table's
// rows (core/message_rows.h) bound to the one table of this library they
// belong to, looked up by message id.
//
// Threading: bound once while the library is built, then only read; a
// dispatch runs on the receive thread with the library lock held.
// Ownership: the tables belong to the library, which outlives its dispatch.
// Errors: binding a message id twice throws std::logic_error (a fault of the
// composition); a row that throws is reported and its message dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/message_rows.h"

namespace kelda::kelapi {

class MessageDispatch {
 public:
  MessageDispatch();

  template <typename Table>
  void bind(TableMessages<Table> messages, Table& table) {
    for (const MessageRow& row : messages.rows) bind_row(row, &table);
  }

  // Hands a received record (null for a message that came without one) to
  // the row of its id; false when no row has the id.
  bool dispatch(TableContext& ctx, uint16_t id, const void* record) const;

 private:
  struct Bound {
    const MessageRow* row;
    void* table;
  };
  void bind_row(const MessageRow& row, void* table);

  std::vector<Bound> bound_;
  // Index + 1 into bound_ of each message id; 0 for none.
  std::unique_ptr<uint16_t[]> slot_of_id_;
};

}  // namespace kelda::kelapi
