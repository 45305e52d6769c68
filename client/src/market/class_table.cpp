/*
 * Stores the class rows in one vector and answers every lookup by a linear scan in index order,
 * returning the first matching index or -1. Callers treat a server id of -1 as an unconfirmed
 * class and a request number of 0 as no pending request.
 */
#include "market/class_table.h"

#include <cstring>

#include "core/text_util.h"

namespace kelda::kelapi {

uint32_t ClassTable::append() {
  // Reserving kMaxClasses on the first append means later appends, up to that many rows, do not
  // reallocate and so do not move rows a caller may still hold a reference to.
  if (rows_.capacity() < kMaxClasses) rows_.reserve(kMaxClasses);
  ClassRecord zero;
  // Every field, text array and padding byte starts at zero, so a new class has no pending request
  // and is neither complete nor confirmed until its description is written.
  std::memset(&zero, 0, sizeof zero);
  rows_.push_back(zero);
  return static_cast<uint32_t>(rows_.size() - 1);
}

void ClassTable::assign(std::vector<ClassRecord>&& rows) {
  rows_.assign(rows.begin(), rows.end());
}

void ClassTable::clear() {
  rows_.clear();
  // Releases the memory as well as the rows; the next append reserves it again.
  rows_.shrink_to_fit();
}

int64_t ClassTable::find_by_code(std::string_view code) const noexcept {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (field_text(rows_[i].d.code) == code) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t ClassTable::find_confirmed_by_code(std::string_view code) const noexcept {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].d.server_id != -1 && field_text(rows_[i].d.code) == code) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t ClassTable::find_by_server_id(int32_t server_id) const noexcept {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].d.server_id == server_id) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t ClassTable::find_by_request(uint32_t ClassRecord::*field, uint32_t request) const noexcept {
  if (request == 0) return -1;  // 0 is no request
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].*field == request) return static_cast<int64_t>(i);
  }
  return -1;
}

bool ClassTable::any_request_pending() const noexcept {
  for (const ClassRecord& c : rows_) {
    // The texts request is not counted here, although complete() does count it.
    if (c.securities_request != 0 || c.params_request != 0) return true;
  }
  return false;
}

bool ClassTable::securities_asked() const noexcept {
  for (const ClassRecord& c : rows_) {
    if (c.securities_request != 0) return true;
  }
  return false;
}

uint32_t ClassTable::table_flags_union() const noexcept {
  uint32_t flags = 0;
  for (const ClassRecord& c : rows_) flags |= c.d.table_flags;
  return flags;
}

}  // namespace kelda::kelapi
