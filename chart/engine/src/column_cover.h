// Drawing of many bars to one pixel column. When a chart shows more bars than
// its plot has pixel columns, most bars of a column add no pixel to what the
// bars before them drew: ColumnCover gathers the rows a one-colour graph
// covers in each column and fills each run of rows once, with the pixels that
// drawing every bar gives. That holds for a one-pixel solid pen drawn with the
// copy mix mode, where a line from a to b covers along its axis the pixels from
// the lesser of a and b up to, not including, the greater (a line of no
// length covers its pixel). Runs are held for two neighbouring columns at a
// time, so that a bar's open tick, drawn in the column to the left of its
// own, joins the rows the bars of that column covered.
//
// thinColumns does the same for a polyline drawn with such a pen. One-pixel
// polylines are drawn segment by segment with a state carried from one to the
// next (the last pixel drawn and the direction): a pixel drawn twice is left
// out, one is added where a turn would leave a gap, and a segment that turns
// back over the one before it also covers its far end. Of a stretch of points
// in one pixel column the polyline keeps the first move, which meets the state
// the line enters the column with; the rows the moves after it cover are one
// run, handed to a ColumnCover, and of those moves the polyline keeps a
// one-row step into the last point that leaves the state the stretch leaves,
// its rows among the run's: as the first segment of a polyline of its own
// where it can, else going on from the first move. Where that step does not
// fit, the polyline keeps the stretch's highest and lowest point and the
// last, when that covers the same rows and leaves the same state. Each is
// replayed through that drawing from the state the stretch starts in.
// Not thread-safe; allocation failures throw std::bad_alloc.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "ui/canvas.h"

namespace kelda::chart {

class ColumnCover {
 public:
  struct Run {
    int top;
    int bottom;
  };
  struct Column {
    int column = 0;
    std::vector<Run> runs;  // none: the column holds nothing
  };
  // What is gathered and not drawn yet: restored, the cover draws what it
  // would have drawn from there on.
  struct Held {
    Column older;
    Column newer;
  };

  // Draws with `colour` on `canvas`; nothing is drawn before finish().
  ColumnCover(ui::Canvas& canvas, COLORREF colour) : canvas_(canvas), brush_(ui::Brush::solid(colour)) {}

  // The pixels a one-pixel line from row a to row b of `column` covers.
  void line(int column, int a, int b) {
    if (a < b) {
      rows(column, a, b - 1);
    } else if (a > b) {
      rows(column, b, a - 1);
    } else {
      rows(column, a, a);
    }
  }
  // Rows top to bottom of `column`, both included.
  void rows(int column, int top, int bottom) {
    // Bars of a column mostly touch the rows before them: grow the last run.
    if (column == newer_.column && !newer_.runs.empty()) {
      Run& last = newer_.runs.back();
      if (top <= last.bottom + 1 && bottom + 1 >= last.top) {
        last.top = std::min(last.top, top);
        last.bottom = std::max(last.bottom, bottom);
        return;
      }
    } else if (column == older_.column && !older_.runs.empty()) {
      // So mostly do the open ticks of a column's bars, drawn in the column
      // to its left.
      Run& last = older_.runs.back();
      if (top <= last.bottom + 1 && bottom + 1 >= last.top) {
        last.top = std::min(last.top, top);
        last.bottom = std::max(last.bottom, bottom);
        return;
      }
    }
    add(column, top, bottom);
  }
  // Draws what is gathered.
  void finish() {
    flush(older_);
    flush(newer_);
  }

  Held held() const { return Held{older_, newer_}; }
  void restore(const Held& held) {
    older_ = held.older;
    newer_ = held.newer;
  }

 private:
  void add(int column, int top, int bottom);
  // Fills the runs of `held` and empties it.
  void flush(Column& held);

  ui::Canvas& canvas_;
  ui::Brush brush_;
  Column older_;  // the column to the left of the newer one, or any other
  Column newer_;
};

// Thins each stretch of points of `points` that share an x, as above. The
// result is cut into polylines: the first from point 0, each next from the
// index `starts` gains (added in order, never 0), each of two points at
// least. Those polylines together with the rows handed to `fills` draw the
// pixels of one polyline through `points` (column_thinning.cpp; LineThinner
// in column_thinning.h thins a line as its points come).
void thinColumns(std::vector<POINT>& points, std::vector<size_t>& starts, ColumnCover& fills);

}  // namespace kelda::chart
