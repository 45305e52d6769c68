// What every message handler of the library shares: it finds the library,
// copies the decoded record (which may sit at any address), and lets nothing
// thrown leave the handler. Used on the receive thread, library lock held.
//
// A table names the messages it receives as rows of the handler table, one
// {id, handler} per message, the handler made by on_received from the record
// type and what the table does with the record (see orders/order_handlers.cpp);
// messages/handler_table.cpp joins the rows of every table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <type_traits>

#include "core/diag.h"
#include "core/message_rows.h"
#include "session/library.h"

namespace kelda::kelapi {

// Runs f(library) for a received record; no library or no record: nothing.
template <typename F>
void handle_message(uint16_t id, const void* record, F f) {
  Library* lib = current_library();
  if (lib == nullptr || record == nullptr) return;
  try {
    f(*lib);
  } catch (const std::exception& e) {
    diag("KeldaApi: message 0x%X not handled: %s\n", id, e.what());
  }
}

// The handler of a received record: copies it as far as its last member ends
// (`End`) and hands the copy to `Take(library, record)`. `Take` is a function
// or a lambda with no captures (a generic one serves several forms).
template <typename Record, auto Take, std::size_t End = sizeof(Record)>
void on_received(uint16_t id, const void* record) {
  handle_message(id, record, [&](Library& lib) { Take(lib, record_copy<Record>(record, End)); });
}

// The handler of a received message with no fields: `Take(library)`.
template <auto Take, WithoutRecord without_record = WithoutRecord::skip>
void on_received_signal(uint16_t id, const void* record) {
  static const uint8_t kNoFields = 0;
  if (without_record == WithoutRecord::run && record == nullptr) record = &kNoFields;
  handle_message(id, record, [&](Library& lib) { Take(lib); });
}

}  // namespace kelda::kelapi
