// LineThinner: thinColumns (column_cover.h) for a polyline whose points come
// one at a time, drawn as it goes. A stretch of points in one pixel column is
// thinned once the point after it shows where it ends and no later point can
// change it (only the last point given may still move); each piece of the
// polyline is drawn as soon as the thinning cuts it, and the rows of the
// stretches go to a ColumnCover. The pieces and the rows are those
// thinColumns gives for the whole polyline. The thinning's state between two
// points is a value: taken after a stretch, it takes the thinning up again
// with the same points from there on (a redraw of a line changed only at its
// end draws its beginning no more).
// For polylines whose x never goes back and whose points lie within
// kThinFar of the origin (those of a line drawn left to right in a plot),
// which thinColumns asks for its cuts.
// Not thread-safe; the canvas, the cover and the points are borrowed;
// allocation failures throw std::bad_alloc.
#pragma once

#include <climits>
#include <cstddef>
#include <vector>

#include "column_cover.h"
#include "ui/canvas.h"

namespace kelda::chart {

// Coordinates beyond it are no screen's: the thinning's fixed-point steps stay
// in range within it.
constexpr int kThinFar = 1 << 14;

// The drawing's state between segments, in pixels.
struct LineStroke {
  POINT lastPixel{INT_MIN, INT_MIN};  // none yet
  int direction = 4;                  // right
  bool axisAligned = false;
  POINT pen{0, 0};
};

class LineThinner {
 public:
  struct State {
    LineStroke stroke;
    std::vector<POINT> raw;  // the points given from `base` on
    size_t base = 0;
    size_t next = 1;  // the point that ends the next segment to thin
    POINT front{0, 0};
    std::vector<POINT> out;  // the thinned polyline from its last cut on
  };

  // Thins the polyline whose points `points` gets (the caller appends them
  // and may move the last one), drawing its pieces on `canvas`.
  LineThinner(std::vector<POINT>& points, ui::Canvas& canvas, ColumnCover& fills)
      : raw_(points), canvas_(&canvas), fills_(fills) {}

  // Points given so far.
  size_t count() const { return state_.base + raw_.size(); }
  // Points given and not thinned yet, the pen's point among them.
  size_t pending() const { return count() - state_.next + 1; }
  // Points of the piece being drawn, thinned and not drawn yet.
  size_t undrawn() const { return state_.out.size(); }
  // Thins the stretches the points given so far settle.
  void advance() { thin(false); }
  // The polyline ends: thins and draws the rest, and starts a new one empty.
  void finish();
  // The state after the points given, and the thinning taken up from one.
  State state() const;
  void restore(const State& state);

 private:
  friend void thinColumns(std::vector<POINT>& points, std::vector<size_t>& starts, ColumnCover& fills);
  // The batch of thinColumns: the pieces stay in out, cut at `starts`.
  LineThinner(std::vector<POINT>& points, ColumnCover& fills, std::vector<size_t>& starts, bool forward)
      : raw_(points), fills_(fills), starts_(&starts), forward_(forward) {}
  const POINT& at(size_t i) const { return raw_[i - state_.base]; }
  void thin(bool finished);
  void stretch(size_t i, size_t end);
  void cut();
  void drawOut();

  std::vector<POINT>& raw_;       // the points from state_.base on
  ui::Canvas* canvas_ = nullptr;  // none: the batch's
  ColumnCover& fills_;
  std::vector<size_t>* starts_ = nullptr;
  bool forward_ = true;
  State state_;
  size_t scanFor_ = 0;  // a stretch from scanFor_ holds the points before scanEnd_
  size_t scanEnd_ = 0;
  std::vector<POINT> kept_;
};

}  // namespace kelda::chart
