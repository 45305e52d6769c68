// Shared set-up of the rendering tests: a windowless chart with a price
// series drawn in its pane, rendered onto a recording canvas.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "chart/chart.h"
#include "chart/graph.h"
#include "chart/pane.h"
#include "chart_fixture.h"
#include "ui/recording_canvas.h"

namespace kelda::chart::testing {

class RenderFixture : public ChartFixture {
 protected:
  void SetUp() override {
    ChartFixture::SetUp();
    price = VizorAddGraph(chart, security, 1, pane);
    ASSERT_GT(price, 0);
  }

  CGraph& graph(int32_t id) { return *object().findGraphBySeries(id); }
  void setStyle(int32_t id, int32_t style, COLORREF colour = 0x00FF00) {
    VizorGraphParams p = graph(id).params();
    p.style = style;
    p.colour = colour;
    graph(id).setParams(p);
  }
  // Lays the chart out and renders it; answers what was drawn.
  std::vector<ui::CanvasRecord> render(int w = 400, int h = 300) {
    ui::RecordingCanvas canvas(w, h);
    const RECT client{0, 0, w, h};
    object().layoutChart(&canvas, &client);
    canvas.clear();
    object().renderChart(canvas, client);
    return canvas.records();
  }
  static std::vector<ui::CanvasRecord> only(const std::vector<ui::CanvasRecord>& all, ui::CanvasOp op,
                                            COLORREF colour) {
    std::vector<ui::CanvasRecord> out;
    for (const auto& r : all) {
      const bool brushOp = op == ui::CanvasOp::fill_rect;
      if (r.op == op && (brushOp ? r.brush.color : r.pen.color) == colour) out.push_back(r);
    }
    return out;
  }

  // The records of the price graph alone drawn in `style` with the closes
  // given: bar width 20, plot 0..100 over 100 pixels (y = 100 - price), the
  // first visible slot 1 centred at x = 10.
  std::vector<ui::CanvasRecord> drawn_closes(int32_t style, const std::vector<double>& closes) {
    setStyle(price, style, 0x00FF00);
    render();
    EXPECT_GE(object().firstInRange() + object().countInRange(), static_cast<int32_t>(closes.size()));
    object().view().barWidth = 20.0;
    PointVector& points = series(price).getPoints();
    for (size_t i = 0; i < closes.size(); ++i) points[static_cast<int32_t>(i)].close = closes[i];
    GraphFrame frame;
    frame.rect = RECT{0, 0, 1000, 100};
    frame.min = 0.0;
    frame.max = 100.0;
    frame.firstSlot = 1;
    ui::RecordingCanvas canvas(1000, 100);
    graph(price).drawGraph(canvas, frame);
    return canvas.records();
  }

  int32_t price = 0;
};

}  // namespace kelda::chart::testing
