// Paints of a chart for tests that compare them: a fixture that holds the
// offscreen Qt interface (one per test program, made for its first suite),
// the picture of one paint on the Qt backend and the calls of one recorded.
// Single-threaded, as the interface is.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "chart/chart.h"
#include "chart/graph.h"
#include "chart_fixture.h"
#include "ui/recording_canvas.h"
#include "ui/screen.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"

namespace kelda::chart::testing {

class QtPictureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ui::QtUiOptions o;
    o.show_window = false;
    o.screen = ui::ScreenConfig{640, 480};
    qt_ = std::make_unique<ui::QtUi>(o);
  }
  static void TearDownTestSuite() { qt_.reset(); }
  static inline std::unique_ptr<ui::QtUi> qt_;
};

// The pixels, row by row, of a paint of the chart laid out in a client area
// of the size given; `everyBar` draws every bar rather than what each pixel
// column shows.
inline std::vector<COLORREF> paintedPixels(VizorChart chart, int width, int height, bool everyBar) {
  setEveryBarDrawn(everyBar);
  auto screen = ui::get_dc(ui::desktop_window());
  std::unique_ptr<ui::Canvas> canvas = screen->create_compatible(width, height);
  const RECT client{0, 0, width, height};
  CChart& object = *CChart::fromHandle(chart);
  object.layoutChart(canvas.get(), &client);
  object.renderChart(*canvas, client);
  canvas->flush();
  setEveryBarDrawn(false);
  std::vector<COLORREF> out;
  out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) out.push_back(canvas->get_pixel(x, y));
  }
  return out;
}

// The canvas calls of a paint of the chart laid out in a client area of the
// size given.
inline std::vector<ui::CanvasRecord> recordedPaint(VizorChart chart, int width, int height) {
  ui::RecordingCanvas canvas(width, height);
  const RECT client{0, 0, width, height};
  CChart& object = *CChart::fromHandle(chart);
  object.layoutChart(&canvas, &client);
  canvas.clear();
  object.renderChart(canvas, client);
  return canvas.records();
}

struct Bar {
  double open, high, low, close, volume;
};

// A slow wave under a fast ripple: with many bars to a pixel column, a
// column's closes go up and down.
inline Bar waveBar(int i) {
  const double open = 100.0 + 10.0 * std::sin(i * 0.01);
  const double close = open + std::sin(i * 0.7);
  return Bar{open, std::max(open, close) + 0.5, std::min(open, close) - 0.5, close, 10.0 + (i % 5) * 20};
}

}  // namespace kelda::chart::testing
