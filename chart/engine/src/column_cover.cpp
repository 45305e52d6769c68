#include "column_cover.h"

#include <algorithm>

namespace kelda::chart {

void ColumnCover::add(int column, int top, int bottom) {
  if (column != column_) {
    flush();
    column_ = column;
  }
  runs_.push_back(Run{top, bottom});
}

void ColumnCover::flush() {
  if (runs_.empty()) return;
  if (runs_.size() > 1) {
    std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.top < b.top; });
    size_t kept = 0;
    for (size_t i = 1; i < runs_.size(); ++i) {
      if (runs_[i].top <= runs_[kept].bottom + 1) {
        runs_[kept].bottom = std::max(runs_[kept].bottom, runs_[i].bottom);
      } else {
        runs_[++kept] = runs_[i];
      }
    }
    runs_.resize(kept + 1);
  }
  for (const Run& run : runs_) canvas_.fill_rect(RECT{column_, run.top, column_ + 1, run.bottom + 1}, brush_);
  runs_.clear();
}

}  // namespace kelda::chart
