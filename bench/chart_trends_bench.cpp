// Trend tool hit testing beside a plain reference in the same run:
//   - 200 trend tools (lines, retracements, fans, channels, pitchforks) on a
//     chart of 200 bars, drawn once; a tap is looked up among all of them
//     through the controller (pane, graphs, recorded segments);
//   - reference: a plain loop over 200 bounding boxes asking which holds the
//     point.
// The two take turns round by round (paired.h); "vs_bounding_boxes" is the
// median ratio of their times.
#include <benchmark/benchmark.h>

#include <vector>

#include "chart/chart.h"
#include "chart/graph.h"
#include "chart/trend.h"
#include "paired.h"
#include "platform/packed_time.h"
#include "platform/time.h"
#include "ui/recording_canvas.h"

namespace {

using kelda::chart::CChart;

constexpr int kTools = 200;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr uint64_t kMinute = 60ull * 10'000'000ull;

struct TrendChart {
  TrendChart() {
    const RECT rect{0, 0, kWidth, kHeight};
    chart = VizorCreateChart(0, &rect, nullptr, nullptr);
    kelda::bench::require(chart != nullptr, "VizorCreateChart");
    VizorChartParams p{};
    kelda::bench::require(VizorGetChartParams(chart, &p) == 1, "VizorGetChartParams");
    p.interval = 1;
    p.minIntervals = 0;
    kelda::bench::require(VizorSetChartParams(chart, &p) == 1, "VizorSetChartParams");
    const int32_t pane = VizorAddPane(chart);
    kelda::bench::require(pane > 0, "VizorAddPane");
    const int32_t security = VizorAddGraphData(chart);
    kelda::bench::require(security > 0, "VizorAddGraphData");
    kelda::bench::require(VizorAddGraph(chart, security, 1, pane) > 0, "VizorAddGraph");
    const uint64_t start = kelda::platform::to_u64(kelda::platform::unpackDateTime(20240304, 100000));
    std::vector<FILETIME> times;
    for (int i = 0; i < 200; ++i) {
      const FILETIME t = kelda::platform::to_filetime(start + static_cast<uint64_t>(i) * kMinute);
      times.push_back(t);
      const double price = 100.0 + (i % 37) * 0.5;
      kelda::bench::require(VizorAddOHLCV(chart, security, &t, price, price + 2, price - 2, price + 1, 10.0, 1) == 1,
                            "VizorAddOHLCV");
    }
    const int32_t types[] = {1, 4, 6, 9, 11};
    std::vector<VizorTrendInfo> records(kTools);
    for (int k = 0; k < kTools; ++k) {
      VizorTrendInfo& r = records[static_cast<size_t>(k)];
      r.type = types[k % 5];
      r.penWidth = 1;
      r.time1 = times[static_cast<size_t>(k % 180)];
      r.time2 = times[static_cast<size_t>(k % 180 + 15)];
      r.time3 = times[static_cast<size_t>(k % 180 + 8)];
      r.price1 = 95.0 + (k % 23);
      r.price2 = 96.0 + (k % 19);
      r.price3 = 100.0 + (k % 7);
    }
    kelda::bench::require(VizorRestoreSavedTrends(chart, kTools, records.data()) == 1, "VizorRestoreSavedTrends");
    kelda::ui::RecordingCanvas canvas(kWidth, kHeight);
    const RECT client{0, 0, kWidth, kHeight};
    object().layoutChart(&canvas, &client);
    object().renderChart(canvas, client);
  }
  ~TrendChart() { VizorDestroyChart(chart); }
  CChart& object() { return *CChart::fromHandle(chart); }
  VizorChart chart = nullptr;
};

// Taps spread over the plot, most of them on no tool.
std::vector<POINT> taps() {
  std::vector<POINT> out;
  for (int y = 20; y < kHeight - 40; y += 37) {
    for (int x = 20; x < kWidth - 40; x += 41) out.push_back(POINT{x, y});
  }
  return out;
}

// Taps looked up through the controller against the plain loop over
// bounding boxes, taking turns round by round (paired.h):
// "vs_bounding_boxes".
void BM_HitTest200Tools(benchmark::State& state) {
  TrendChart chart;
  std::vector<RECT> boxes;
  for (int k = 0; k < kTools; ++k) {
    const int x = (k * 53) % (kWidth - 100), y = (k * 31) % (kHeight - 100);
    boxes.push_back(RECT{x, y, x + 60 + k % 40, y + 30 + k % 50});
  }
  const std::vector<POINT> points = taps();
  size_t i = 0;
  size_t j = 0;
  kelda::bench::paired(
      state, "vs_bounding_boxes",
      [&] {
        int32_t part = 0;
        benchmark::DoNotOptimize(chart.object().controller().findTool(points[i++ % points.size()], nullptr, &part));
      },
      [&] {
        const POINT p = points[j++ % points.size()];
        const RECT* found = nullptr;
        for (const RECT& r : boxes) {
          if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
            found = &r;
            break;
          }
        }
        benchmark::DoNotOptimize(found);
      });
}
BENCHMARK(BM_HitTest200Tools)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
