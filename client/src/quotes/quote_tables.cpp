/*
 * Keeps quotes as heap-allocated records in a vector sorted by quote number; put and find share
 * one binary search, put replacing a found record in place or inserting a new one at the position
 * the search reports, so the order holds after every call.
 */
#include "quotes/quote_tables.h"

#include <cstring>

#include "core/bsearch_rows.h"
#include "core/row_growth.h"

namespace kelda::kelapi {
namespace {

// Orders a searched number against a row's number as -1, 0 or 1.
int compare_number(const int32_t& number, const std::unique_ptr<QuoteRecord>& row) {
  return number < row->number ? -1 : (number > row->number ? 1 : 0);
}

}  // namespace

bool QuoteTable::put(const QuoteRecord& q) {
  std::size_t position = 0;
  // On a miss, bsearch_rows leaves in position the index where the number belongs.
  const int64_t found = bsearch_rows(q.number, rows_.data(), rows_.size(), compare_number, &position);
  if (found >= 0) {
    QuoteRecord& held = *rows_[static_cast<std::size_t>(found)];
    // The whole record is compared byte for byte, so an equal number with any differing field
    // counts as a change.
    const bool changed = std::memcmp(&held, &q, sizeof q) != 0;
    held = q;
    return changed;
  }
  // Makes room before inserting, starting at kQuoteFirstBlock rows.
  make_room_for_row(rows_, kQuoteFirstBlock);
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(position), std::make_unique<QuoteRecord>(q));
  return true;
}

const QuoteRecord* QuoteTable::find(int32_t number) const {
  const int64_t found = bsearch_rows(number, rows_.data(), rows_.size(), compare_number);
  return found < 0 ? nullptr : rows_[static_cast<std::size_t>(found)].get();
}

void QuoteTable::clear() {
  rows_.clear();
  // Releases the capacity too, not just the rows.
  rows_.shrink_to_fit();
}

}  // namespace kelda::kelapi
