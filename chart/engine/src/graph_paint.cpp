// Painting of a graph: the level lines, the price labels, the trends and the
// points in the graph's drawing style (graph_painter.h). A paint keeps the
// frame it drew against; the point boxes come from the same painters run
// again over that frame onto a canvas that draws nothing, when a hit test
// first asks. A paint of the styles that draw lines, polylines and fills
// alone keeps those calls (graph_ink.h) and a redraw from the same points and
// frame replays them, and a line's paint after a change of its last points
// is taken up again where its points changed.
#include <algorithm>
#include <memory>
#include <span>
#include <string_view>

#include "chart/chart.h"
#include "chart/data.h"
#include "chart/data_aux.h"
#include "chart/data_common.h"
#include "chart/data_ichimoku.h"
#include "chart/graph.h"
#include "graph_ink.h"
#include "graph_painter.h"

namespace kelda::chart {

namespace {

// A canvas that draws nothing: the painters run on it to box their points.
class NoPicture final : public ui::Canvas {
 public:
  std::unique_ptr<ui::Canvas> create_compatible(int, int) override { return std::make_unique<NoPicture>(); }

 protected:
  void do_line(POINT, POINT) override {}
  void do_polyline(std::span<const POINT>) override {}
  void do_rectangle(const RECT&) override {}
  void do_ellipse(const RECT&) override {}
  void do_polygon(std::span<const POINT>) override {}
  void do_fill(const RECT&, const ui::Brush&) override {}
  void do_invert(const RECT&) override {}
  void do_set_pixel(int, int, COLORREF) override {}
  COLORREF do_get_pixel(int, int) override { return 0; }
  void do_text(int, int, std::u16string_view) override {}
  void do_blit(const RECT&, ui::Canvas&, POINT, DWORD) override {}
  void do_draw_bitmap(POINT, const ui::Bitmap&, const RECT&, DWORD) override {}
  void do_pat_blt(const RECT&, DWORD) override {}
};

}  // namespace

void CGraph::clearPointBoxes() {
  drawn_.reset();
  boxes_.clear();
  boxesBuilt_ = false;
}

const std::vector<GraphPointBox>& CGraph::pointBoxes() const {
  if (boxesBuilt_ || !drawn_) return boxes_;
  boxesBuilt_ = true;
  NoPicture canvas;
  GraphPainter painter(canvas, *drawn_, &boxes_, pointsToRead(*series_), nullptr);
  if (painter.drawable()) {
    boxes_.reserve(static_cast<size_t>(std::max(drawn_->countInRange, 0)) * 2 + 2);
    paintStyle(painter, drawn_->style, *series_);
  }
  return boxes_;
}

void CGraph::drawGraph(ui::Canvas& canvas, const GraphFrame& frame) {
  clearPointBoxes();
  RECT work = frame.rect;
  if (!frame.aligned) {
    work.left += 2;
    work.right += 2;
  }
  const double min = frame.min;
  const double max = frame.max;
  for (const VizorLevelLine& line : levelLines_) {
    if (line.price >= min && line.price <= max) drawPriceLabel(canvas, work, min, max, line.price);
  }
  const ui::Pen* oldPen = &canvas.pen();
  {
    const GraphDrawnFrame drawn{work,
                                min,
                                max,
                                frame.firstSlot,
                                chart_->view().barWidth,
                                chart_->firstInRange(),
                                chart_->countInRange(),
                                chart_->scrollPosition(),
                                params_.style,
                                params_.penWidth,
                                params_.colour,
                                params_.shift,
                                params_.shiftFlag};
    const PointVector& points = pointsToRead(*series_);
    const PointSummary* summary = summaryOf(*series_);
    GraphPainter painter(canvas, drawn, nullptr, points, summary);
    if (painter.drawable()) {
      drawn_ = drawn;
      auto* cloud = dynamic_cast<CDataIchimoku*>(series_);
      if (keepsInk(params_.style, *series_) && cloud == nullptr && summary != nullptr) {
        // The same points against the same frame draw the same calls: a
        // redraw replays those of the paint before.
        const GraphInkKey key{drawn, summary->changes(), everyBarDrawn(), canvas.rop2()};
        if (ink_ == nullptr) ink_ = std::make_unique<GraphInk>();
        if (!ink_->kept || !ink_->key.same(key)) {
          // A line, candles or bars whose points changed from a slot on
          // since the paint kept are taken up again from the last
          // checkpoint before it.
          const PaintCheckpoint* from = nullptr;
          int32_t changed = 0;
          if (ink_->kept && ink_->key.sameFrame(key) && ink_->slots == painter.slots() &&
              summary->changedSince(ink_->key.changes, &changed)) {
            from = ink_->checkpointBefore(changed);
          }
          InkCapture capture(*ink_, canvas.rop2(), from);
          GraphPainter gathering(capture, drawn, nullptr, points, summary);
          gathering.keepCheckpoints(ink_.get());
          paintStyle(gathering, params_.style, *series_, from);
          ink_->key = key;
          ink_->slots = gathering.slots();
          ink_->kept = capture.complete();
        }
        if (ink_->kept) {
          ink_->replay(canvas);
        } else {
          paintStyle(painter, params_.style, *series_);
        }
      } else {
        paintStyle(painter, params_.style, *series_);
        if (cloud != nullptr) painter.drawCloud(cloud->spanA(), cloud->spanB());
      }
    }
    canvas.select_pen(oldPen);
  }
  double last = 0.0;
  if (series_->hasData() && lastVisibleClose(&last)) drawPriceLabel(canvas, frame.rect, min, max, last);
  if (max > min) {
    const double k = (work.top - work.bottom) / (max - min);
    for (const VizorLevelLine& line : levelLines_) {
      if (line.price < min || line.price > max) continue;
      const int y = static_cast<int>((line.price - min) * k + work.bottom);
      const VizorChartParams& cp = chart_->params();
      const ui::Pen pen{line.style == 5 || line.style == 8 ? ui::ps::dot : ui::ps::solid, cp.levelLinePenWidth,
                        cp.levelLineColour};
      canvas.select_pen(&pen);
      canvas.move_to(work.left, y);
      canvas.line_to(work.right, y);
      canvas.select_pen(oldPen);
    }
  }
  // Vertical lines cross every pane: the controller draws them after the panes.
  const TrendView view{frame.rect.left, frame.rect.top, frame.rect.right, frame.rect.bottom, min, max,
                       frame.firstPosition, frame.lastPosition};
  for (const auto& trend : trends_) {
    if (trend->type() != 2) trend->layout(&canvas, &view, 1.0, 1.0);
  }
}

}  // namespace kelda::chart
