// GraphInk: the canvas calls a graph's last paint of its points made (lines,
// polylines and fills, each with its pen or brush), kept with what they were
// drawn from: the frame, the series' count of changes, the process' every-bar
// switch and the canvas' mix mode. A paint from the same is those calls again,
// so a redraw of a chart whose bars and view did not change replays them
// instead of reading every bar. InkCapture is the canvas the painters draw on
// to gather them; it answers the mix mode of the canvas drawn on, and marks
// any other call (rectangles, ellipses, text...) as one it does not keep.
// Not thread-safe; allocation failures throw std::bad_alloc.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "chart/graph.h"
#include "column_cover.h"
#include "column_thinning.h"
#include "graph_painter.h"
#include "ui/canvas.h"

namespace kelda::chart {

struct GraphInkKey {
  GraphDrawnFrame drawn;
  uint64_t changes = 0;  // the series' count of changes
  bool everyBar = false;
  int rop2 = 0;
  bool same(const GraphInkKey& other) const;
  // The same but for the series' changes.
  bool sameFrame(const GraphInkKey& other) const;
};

// Where a paint of a line, candles or bars can be taken up again: before the
// slot `slot`, with `ops` calls and `points` points of the ink drawn, and
// what the walk over the slots held there.
struct PaintCheckpoint {
  int32_t slot;
  uint32_t ops;
  uint32_t points;
  ColumnCover::Held fills;
  // A line's
  int32_t anchor = 0;  // the last valid point before the slot
  double endValue = 0.0;
  int endRow = 0;
  LineThinner::State thinning;
  // Candles' and bars'
  double x = 0.0;
  GraphPainter::HeldRun held;
  GraphPainter::HeldRun heldBars;
};

struct GraphInk {
  enum class Kind : uint8_t { line, polyline, fill };
  struct Op {
    Kind kind;
    ui::Pen pen;        // lines and polylines
    ui::Brush brush;    // fills
    RECT rect;          // a fill's rectangle
    uint32_t first;     // the points of a line (2) or polyline, in points
    uint32_t count;
  };
  bool kept = false;  // ops hold a whole paint drawn from key
  GraphInkKey key;
  std::vector<Op> ops;
  std::vector<POINT> points;
  // Of a paint of a line, candles or bars: the slots walked and the
  // checkpoints, in slot order.
  GraphPainter::Slots slots;
  std::vector<PaintCheckpoint> checkpoints;

  // The last checkpoint a paint of the same frame and slots may be taken up
  // from when the points from `changed` on changed since: none when none.
  const PaintCheckpoint* checkpointBefore(int32_t changed) const;

  // Draws the kept calls on `canvas`, leaving it with the last pen drawn
  // with selected (the caller selects its own again).
  void replay(ui::Canvas& canvas) const;
};

// The canvas the painters draw on to fill a GraphInk.
class InkCapture final : public ui::Canvas {
 public:
  // Gathers a paint from the start, or from `from`, one of the ink's
  // checkpoints: what the ink holds before it stays.
  InkCapture(GraphInk& ink, int rop2, const PaintCheckpoint* from = nullptr);
  // False when a call was made that the ink does not keep.
  bool complete() const { return complete_; }
  std::unique_ptr<ui::Canvas> create_compatible(int, int) override { return nullptr; }

 protected:
  void do_line(POINT from, POINT to) override;
  void do_polyline(std::span<const POINT> points) override;
  void do_rectangle(const RECT&) override { complete_ = false; }
  void do_ellipse(const RECT&) override { complete_ = false; }
  void do_polygon(std::span<const POINT>) override { complete_ = false; }
  void do_fill(const RECT& r, const ui::Brush& brush) override;
  void do_invert(const RECT&) override { complete_ = false; }
  void do_set_pixel(int, int, COLORREF) override { complete_ = false; }
  COLORREF do_get_pixel(int, int) override {
    complete_ = false;
    return 0;
  }
  void do_text(int, int, std::u16string_view) override { complete_ = false; }
  void do_blit(const RECT&, ui::Canvas&, POINT, DWORD) override { complete_ = false; }
  void do_draw_bitmap(POINT, const ui::Bitmap&, const RECT&, DWORD) override { complete_ = false; }
  void do_pat_blt(const RECT&, DWORD) override { complete_ = false; }

 private:
  GraphInk& ink_;
  bool complete_ = true;
};

}  // namespace kelda::chart
