// How the library's tables make room for a row: a full table doubles its
// room (from a first block), so that filling a table of n rows moves O(n)
// rows in all, however large it grows. Growing by a fixed step instead moves
// the whole table every step, which costs O(n^2) over a reload.
//
// Not thread-safe: the table's own rules apply.
#pragma once

#include <cstddef>

namespace kelda::kelapi {

// Makes room for one more row in `rows` (a std::vector) when it is full.
template <typename Rows>
void make_room_for_row(Rows& rows, std::size_t first_block) {
  if (rows.size() < rows.capacity()) return;
  rows.reserve(rows.size() < first_block ? first_block : rows.size() * 2);
}

}  // namespace kelda::kelapi
