/*
 * Holds the row runs of at most two pixel columns at a time and fills each column's runs once,
 * when a third column pushes the older out or finish runs. add takes the runs rows could not merge
 * into a last run, and flush merges and draws one column.
 */
#include "column_cover.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstddef>
#include <cstdlib>

namespace kelda::chart {

void ColumnCover::add(int column, int top, int bottom) {
  const Run run{top, bottom};
  if (!newer_.runs.empty() && column == newer_.column) {
    newer_.runs.push_back(run);
    return;
  }
  if (!older_.runs.empty() && column == older_.column) {
    // The open ticks of the bars to the right mostly touch the one before.
    Run& last = older_.runs.back();
    if (top <= last.bottom + 1 && bottom + 1 >= last.top) {
      last.top = std::min(last.top, top);
      last.bottom = std::max(last.bottom, bottom);
    } else {
      older_.runs.push_back(run);
    }
    return;
  }
  if (newer_.runs.empty()) {
    newer_.column = column;
    newer_.runs.push_back(run);
    return;
  }
  // A third column: the one that is neither stays held beside the newer.
  flush(older_);
  if (column < newer_.column) {
    older_.column = column;
    older_.runs.push_back(run);
    return;
  }
  std::swap(older_, newer_);
  newer_.column = column;
  newer_.runs.push_back(run);
}

void ColumnCover::flush(Column& held) {
  std::vector<Run>& runs = held.runs;
  if (runs.empty()) return;
  if (runs.size() > 1) {
    // Sorted by top, runs that overlap or touch merge: 3..5, 6..8 and 10..12 leave 3..8 and
    // 10..12.
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.top < b.top; });
    size_t kept = 0;
    for (size_t i = 1; i < runs.size(); ++i) {
      if (runs[i].top <= runs[kept].bottom + 1) {
        runs[kept].bottom = std::max(runs[kept].bottom, runs[i].bottom);
      } else {
        runs[++kept] = runs[i];
      }
    }
    runs.resize(kept + 1);
  }
  // RECT excludes its right and bottom edges, hence the +1s.
  for (const Run& run : runs) canvas_.fill_rect(RECT{held.column, run.top, held.column + 1, run.bottom + 1}, brush_);
  runs.clear();
}


}  // namespace kelda::chart
