// The messages the library receives, composed from the rows of its tables:
// the session binds each table's rows to its own table, and the handler
// table of the protocol library names the same ids.
//
// Threading: bind_table_messages runs while a library is built; the ids are
// computed once. Errors: a message id in two tables' rows throws
// std::logic_error (a fault of the composition).
#pragma once

#include <cstdint>
#include <vector>

#include "session/message_dispatch.h"
#include "zn_de/message_layout.h"

namespace kelda::kelapi {

class Library;

// Binds the rows of every table to the library's tables.
void bind_table_messages(Library& lib, MessageDispatch& dispatch);

// The rows of every table.
std::vector<MessageRow> table_message_rows();

// The protocol library's handler of every id of the tables' rows: it hands
// the record to the current library's dispatch.
void on_table_message(uint16_t id, const void* record);

}  // namespace kelda::kelapi
