/*
 * Routes received messages to the table handlers bound to their ids. bind_row appends each row
 * with its table and stores the row's index + 1 in a 65536-entry slot array indexed by message id.
 * dispatch reads that slot directly, so a lookup costs the same for any id, and slot 0 means
 * unbound. All binding has to be done before any dispatch. An exception thrown by a handler is
 * reported through diag and swallowed, so the receive loop goes on.
 */
#include "session/message_dispatch.h"

#include <exception>
#include <limits>
#include <stdexcept>

#include "core/diag.h"

namespace kelda::kelapi {

MessageDispatch::MessageDispatch() : slot_of_id_(std::make_unique<uint16_t[]>(0x10000)) {}

void MessageDispatch::bind_row(const MessageRow& row, void* table) {
  if (row.take == nullptr || table == nullptr) throw std::logic_error("message row without a handler or a table");
  if (slot_of_id_[row.id] != 0) throw std::logic_error("message id bound twice");
  if (bound_.size() >= std::numeric_limits<uint16_t>::max()) throw std::logic_error("too many message rows");
  bound_.push_back(Bound{&row, table});
  slot_of_id_[row.id] = static_cast<uint16_t>(bound_.size());
}

bool MessageDispatch::dispatch(TableContext& ctx, uint16_t id, const void* record) const {
  const uint16_t slot = slot_of_id_[id];
  if (slot == 0) return false;
  const Bound& bound = bound_[slot - 1u];
  static const uint8_t kNoFields = 0;
  if (record == nullptr) {
    if (bound.row->without_record == WithoutRecord::skip) return true;
    record = &kNoFields;
  }
  try {
    bound.row->take(ctx, bound.table, record);
  } catch (const std::exception& e) {
    diag("KeldaApi: message 0x%X not handled: %s\n", id, e.what());
  }
  return true;
}

}  // namespace kelda::kelapi
