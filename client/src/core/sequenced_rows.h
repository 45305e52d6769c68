// A table of fixed-size rows kept in ascending order of their sequence
// number (the `sequence` member), at most one row per number.
//
// The rows live in blocks that the table owns (core/row_memory.h): each
// block holds a run of rows, the first a few and each later one twice the
// one before it up to 2 MB, so that a table of n rows makes about log2(n) +
// n / 20,000 allocations and never moves a row. A block's room is not
// cleared before rows are copied into it (the system's fresh pages are zero
// already), and the slot of a removed row takes the next new one. The order is an array of row
// pointers that starts with room for 1024 rows and doubles when full. A row
// numbered past the last one is appended without a search (the usual stream
// of ascending numbers); any other number is found by a binary search and
// overwritten in place or inserted in order.
//
// Not thread-safe: used under the library lock. Allocation failure throws
// std::bad_alloc.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/announced_rows.h"
#include "core/bsearch_rows.h"
#include "core/missed_rows.h"
#include "core/row_memory.h"

namespace kelda::kelapi {

template <typename Row>
class SequencedRows {
  static_assert(std::is_trivially_copyable_v<Row> && std::is_trivially_default_constructible_v<Row>,
                "rows are copied byte for byte into blocks that are not cleared");
  static_assert(alignof(Row) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

 public:
  static constexpr std::size_t kFirstCapacity = 1024;
  // Rows of the first block and the most rows of a block.
  static constexpr std::size_t kFirstBlockRows = 16;
  static constexpr std::size_t kLargestBlockRows = std::max<std::size_t>(kFirstBlockRows, kLargeRowMemory / sizeof(Row));

  SequencedRows() = default;
  SequencedRows(const SequencedRows&) = delete;
  SequencedRows& operator=(const SequencedRows&) = delete;
  SequencedRows(SequencedRows&&) noexcept = default;
  SequencedRows& operator=(SequencedRows&&) noexcept = default;

  std::size_t size() const noexcept { return rows_.size(); }
  bool empty() const noexcept { return rows_.empty(); }
  const Row& at(std::size_t i) const { return *rows_[i]; }
  Row& at(std::size_t i) { return *rows_[i]; }
  const Row& back() const { return *rows_.back(); }
  // The blocks of memory the rows take.
  std::size_t blocks() const noexcept { return blocks_.size(); }

  // What put() stored, and whether it changed the table (false when the
  // table held the row byte for byte already).
  struct Put {
    Row& row;
    bool changed;
  };

  // Stores the row: replaces the row with its number or inserts it in order.
  Put put_row(const Row& row) {
    if (!highest_ || row.sequence > *highest_) highest_ = row.sequence;
    if (rows_.empty() || row.sequence > rows_.back()->sequence) {
      make_room();
      Row* fresh = take_slot(row);
      rows_.push_back(fresh);
      return {*fresh, true};
    }
    std::size_t position = 0;
    const int64_t found = bsearch_rows(row.sequence, rows_.data(), rows_.size(), compare, &position);
    if (found >= 0) {
      Row& stored = *rows_[static_cast<std::size_t>(found)];
      const bool changed = std::memcmp(&stored, &row, sizeof row) != 0;
      stored = row;
      return {stored, changed};
    }
    make_room();
    Row* fresh = take_slot(row);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(position), fresh);
    return {*fresh, true};
  }
  // Stores the row as put_row() does; returns the stored row.
  Row& put(const Row& row) { return put_row(row).row; }

  // The highest number stored since the rows were last forgotten, removed
  // rows included; none when nothing was stored.
  std::optional<int32_t> highest() const noexcept { return highest_; }

  // The row with the number, or null.
  const Row* find(int32_t sequence) const {
    const int64_t found = bsearch_rows(sequence, rows_.data(), rows_.size(), compare);
    return found < 0 ? nullptr : rows_[static_cast<std::size_t>(found)];
  }

  // Removes the row with the number; false when there is none. Its slot
  // takes the next new row.
  bool remove(int32_t sequence) {
    const int64_t found = bsearch_rows(sequence, rows_.data(), rows_.size(), compare);
    if (found < 0) return false;
    const auto at = rows_.begin() + static_cast<std::ptrdiff_t>(found);
    free_.push_back(*at);
    rows_.erase(at);
    return true;
  }

  // Forgets the rows and keeps the array and the blocks (a new trading
  // session fills them again).
  void clear_rows() {
    rows_.clear();
    free_.clear();
    block_ = 0;
    used_ = 0;
    highest_.reset();
    announced.clear();
    missed.clear();
  }
  // Frees the rows, the blocks and the array.
  void release() {
    rows_.clear();
    rows_.shrink_to_fit();
    free_.clear();
    free_.shrink_to_fit();
    blocks_.clear();
    blocks_.shrink_to_fit();
    block_ = 0;
    used_ = 0;
    highest_.reset();
    announced.clear();
    missed.clear();
  }

  // The rows the caller has been given on this connection, by sequence
  // number (for the tables whose rows are announced to the caller).
  AnnouncedRows announced;
  // The row dropped while the day's securities were asked for (for the
  // tables of the user's own rows).
  MissedRow missed;

 private:
  struct Block {
    RowMemory memory;
    std::size_t size = 0;  // rows
    Row* rows() const { return static_cast<Row*>(memory.data()); }
  };

  static int compare(const int32_t& sequence, const Row* row) {
    return sequence < row->sequence ? -1 : (sequence > row->sequence ? 1 : 0);
  }

  void make_room() {
    if (rows_.size() == rows_.capacity()) {
      rows_.reserve(rows_.capacity() == 0 ? kFirstCapacity : rows_.capacity() * 2);
    }
  }

  // A slot for a new row (a removed row's, or the next one of the blocks),
  // holding a copy of `row`.
  Row* take_slot(const Row& row) {
    Row* slot = nullptr;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      while (block_ < blocks_.size() && used_ == blocks_[block_].size) {
        ++block_;
        used_ = 0;
      }
      if (block_ == blocks_.size()) {
        const std::size_t rows = blocks_.empty() ? kFirstBlockRows
                                                 : std::min(blocks_.back().size * 2, kLargestBlockRows);
        // Left uncleared: every slot is written before it is read. A largest
        // block fills all but the end of its memory's 2 MB.
        const std::size_t bytes = rows == kLargestBlockRows ? kLargeRowMemory : rows * sizeof(Row);
        blocks_.push_back(Block{RowMemory(bytes), rows});
        used_ = 0;
      }
      slot = blocks_[block_].rows() + used_++;
    }
    std::memcpy(static_cast<void*>(slot), &row, sizeof row);
    return slot;
  }

  std::vector<Row*> rows_;
  std::optional<int32_t> highest_;
  std::vector<Block> blocks_;
  std::size_t block_ = 0;  // the block new rows go to
  std::size_t used_ = 0;   // its slots taken
  std::vector<Row*> free_;
};

}  // namespace kelda::kelapi
