// The kept canvas calls of a graph's paint and their replay.
#include "graph_ink.h"

#include <algorithm>

namespace kelda::chart {

// Ink is reusable only when the series' change count and the whole frame both match.
bool GraphInkKey::same(const GraphInkKey& o) const { return changes == o.changes && sameFrame(o); }

bool GraphInkKey::sameFrame(const GraphInkKey& o) const {
  const GraphDrawnFrame& a = drawn;
  const GraphDrawnFrame& b = o.drawn;
  // Every field must be equal: a one-pixel move of the rectangle, a new bar width, a scroll or
  // another pen colour each forces a fresh capture.
  return everyBar == o.everyBar && rop2 == o.rop2 && a.rect.left == b.rect.left &&
         a.rect.top == b.rect.top && a.rect.right == b.rect.right && a.rect.bottom == b.rect.bottom &&
         a.min == b.min && a.max == b.max && a.firstSlot == b.firstSlot && a.barWidth == b.barWidth &&
         a.firstInRange == b.firstInRange && a.countInRange == b.countInRange &&
         a.scrollPosition == b.scrollPosition && a.style == b.style && a.penWidth == b.penWidth &&
         a.colour == b.colour && a.shift == b.shift && a.shiftFlag == b.shiftFlag;
}

// Fills need no pen. A pen is selected only when it differs from the one selected last, so a run
// of ops with equal pens selects once; selected points into ops, which outlive the loop.
void GraphInk::replay(ui::Canvas& canvas) const {
  const ui::Pen* selected = nullptr;
  for (const Op& op : ops) {
    if (op.kind == Kind::fill) {
      canvas.fill_rect(op.rect, op.brush);
      continue;
    }
    if (selected == nullptr || !(*selected == op.pen)) {
      canvas.select_pen(&op.pen);
      selected = &op.pen;
    }
    // first and count index points; a line op always has count 2, as do_line records it.
    const std::span<const POINT> at(points.data() + op.first, op.count);
    if (op.kind == Kind::line) {
      canvas.move_to(at[0].x, at[0].y);
      canvas.line_to(at[1].x, at[1].y);
    } else {
      canvas.polyline(at);
    }
  }
}

// upper_bound finds the first checkpoint whose slot is greater than changed, and the one before it
// is returned. With checkpoints at slots 0, 1024 and 2048, a change at 1500 or at 1024 returns
// 1024; a change before the first checkpoint's slot returns null.
const PaintCheckpoint* GraphInk::checkpointBefore(int32_t changed) const {
  const auto after = std::upper_bound(checkpoints.begin(), checkpoints.end(), changed,
                                      [](int32_t slot, const PaintCheckpoint& c) { return slot < c.slot; });
  return after == checkpoints.begin() ? nullptr : &*(after - 1);
}

// The ink stays unkept until the caller sets kept from complete().
InkCapture::InkCapture(GraphInk& ink, int rop2, const PaintCheckpoint* from) : ink_(ink) {
  ink_.kept = false;
  // from must point into ink_.checkpoints: ops and points are cut back to the counts recorded
  // there, and checkpoints up to and including from are kept.
  if (from != nullptr) {
    ink_.ops.resize(from->ops);
    ink_.points.resize(from->points);
    ink_.checkpoints.resize(static_cast<size_t>(from - ink_.checkpoints.data()) + 1);
  } else {
    ink_.ops.clear();
    ink_.points.clear();
    ink_.checkpoints.clear();
  }
  // The painters read the capture's rop2, so it must equal the target canvas' mix mode.
  set_rop2(rop2);
}

void InkCapture::do_line(POINT from, POINT to) {
  const auto first = static_cast<uint32_t>(ink_.points.size());
  ink_.points.push_back(from);
  ink_.points.push_back(to);
  ink_.ops.push_back(GraphInk::Op{GraphInk::Kind::line, pen(), ui::Brush{}, RECT{}, first, 2});
}

// The span's points are copied into the ink, so the caller's buffer need not outlive the op.
void InkCapture::do_polyline(std::span<const POINT> points) {
  const auto first = static_cast<uint32_t>(ink_.points.size());
  ink_.points.insert(ink_.points.end(), points.begin(), points.end());
  ink_.ops.push_back(
      GraphInk::Op{GraphInk::Kind::polyline, pen(), ui::Brush{}, RECT{}, first, static_cast<uint32_t>(points.size())});
}

// A fill holds only its rectangle and brush, with no points.
void InkCapture::do_fill(const RECT& r, const ui::Brush& brush) {
  ink_.ops.push_back(GraphInk::Op{GraphInk::Kind::fill, ui::Pen{}, brush, r, 0, 0});
}

}  // namespace kelda::chart
