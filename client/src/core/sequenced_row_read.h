// The start every caller's read of a table of sequenced rows makes (orders,
// stop orders, trades): the checks of check_row_read, then the row that the
// caller's 1-based row number names.
//
// Called under the library lock on the caller's thread; never throws.
#pragma once

#include <cstdint>

#include "core/sequenced_rows.h"
#include "core/table_context.h"
#include "keldaapi/keldaapi.h"

namespace kelda::kelapi {

// KELAPI_OK with `row` set to the row the number names; otherwise the failed
// check's result, or KELAPI_E_INVALIDARG for a number that names no row held.
template <typename Row>
KelapiResult find_row_to_read(const TableContext& ctx, const SequencedRows<Row>& table, uint32_t number,
                              const void* record, uint32_t size, uint32_t expected_size, const Row*& row) {
  if (const KelapiResult checked = check_row_read(ctx, record, size, expected_size); checked != KELAPI_OK) {
    return checked;
  }
  const int64_t sequence = row_sequence(number);
  if (sequence < 0) return KELAPI_E_INVALIDARG;
  row = table.find(static_cast<int32_t>(sequence));
  return row == nullptr ? KELAPI_E_INVALIDARG : KELAPI_OK;
}

}  // namespace kelda::kelapi
