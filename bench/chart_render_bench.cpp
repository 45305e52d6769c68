// Chart painting against QPainter in the same run:
//  - rendering a chart of 10 series (candles, bars and lines) with 50, 5,000
//    and 100,000 visible bars through the canvas, against QPainter drawing
//    the same lines and rectangles (replayed from a recording of the paint)
//    directly on a QImage: painted again unchanged, and painted after each
//    tick of the last bar;
//  - a crosshair move (pointer move and repaint of the chart window),
//    against one blit of an image of the same size.
// The two take turns round by round (paired.h); each benchmark reports the
// medians chart_ms and qt_ms and the median ratio = chart / Qt.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <chrono>
#include <cmath>
#include <vector>

#include "chart/chart.h"
#include "chart/chart_window.h"
#include "chart/graph.h"
#include "paired.h"
#include "platform/packed_time.h"
#include "ui/recording_canvas.h"
#include "ui/screen.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"

using namespace kelda;
using chart::CChart;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

ui::QtUi& session() {
  static ui::QtUi ui([] {
    ui::QtUiOptions o;
    o.show_window = false;
    o.screen = ui::ScreenConfig{kWidth, kHeight};
    return o;
  }());
  return ui;
}

// A chart with `bars` bars and 10 drawn series in one pane, all visible.
VizorChart makeChart(VizorWindow parent, int bars, int32_t* securityOut = nullptr) {
  const RECT rect{0, 0, kWidth, kHeight};
  VizorChart c = VizorCreateChart(parent, &rect, nullptr, nullptr);
  kelda::bench::require(c != nullptr, "VizorCreateChart");
  VizorChartParams p{};
  kelda::bench::require(VizorGetChartParams(c, &p) == 1, "VizorGetChartParams");
  p.interval = 1;
  p.minIntervals = 0;
  kelda::bench::require(VizorSetChartParams(c, &p) == 1, "VizorSetChartParams");
  const int32_t pane = VizorAddPane(c);
  kelda::bench::require(pane > 0, "VizorAddPane");
  const int32_t security = VizorAddGraphData(c);
  kelda::bench::require(security > 0, "VizorAddGraphData");
  if (securityOut != nullptr) *securityOut = security;
  const FILETIME base = platform::unpackDateTime(20240101, 0);
  const uint64_t start = (static_cast<uint64_t>(base.dwHighDateTime) << 32) | base.dwLowDateTime;
  for (int i = 0; i < bars; ++i) {
    const uint64_t at = start + static_cast<uint64_t>(i) * 600000000ull;  // one bar a minute
    const FILETIME t{static_cast<DWORD>(at), static_cast<DWORD>(at >> 32)};
    const double open = 100 + 10 * std::sin(i * 0.01);
    const double close = open + std::sin(i * 0.7);
    kelda::bench::require(VizorAddOHLCV(c, security, &t, open, std::max(open, close) + 0.5, std::min(open, close) - 0.5,
                                        close, 10, 0) == 1,
                          "VizorAddOHLCV");
  }
  const int32_t styles[10] = {3, 3, 3, 4, 4, 1, 1, 1, 1, 1};
  for (int i = 0; i < 10; ++i) {
    const int32_t id = VizorAddGraph(c, security, 1, pane);
    kelda::bench::require(id > 0, "VizorAddGraph");
    chart::CGraph& g = *CChart::fromHandle(c)->findGraphBySeries(id);
    VizorGraphParams gp = g.params();
    gp.style = styles[i];
    gp.colour = 0x102030u * static_cast<COLORREF>(i + 1);
    gp.scaleSide = 0;
    g.setParams(gp);
  }
  return c;
}

// The last of `bars` bars of makeChart's chart takes its n-th tick: its
// close (and high or low) moves by a cent either way, its volume grows.
void lastBarTicks(VizorChart c, int32_t security, int bars, int n) {
  const FILETIME base = platform::unpackDateTime(20240101, 0);
  const uint64_t at = ((static_cast<uint64_t>(base.dwHighDateTime) << 32) | base.dwLowDateTime) +
                      static_cast<uint64_t>(bars - 1) * 600000000ull;
  const FILETIME t{static_cast<DWORD>(at), static_cast<DWORD>(at >> 32)};
  const int i = bars - 1;
  const double open = 100 + 10 * std::sin(i * 0.01);
  const double close = open + std::sin(i * 0.7) + (n % 2 == 0 ? 0.01 : -0.01);
  kelda::bench::require(VizorAddOHLCV(c, security, &t, open, std::max(open, close) + 0.5, std::min(open, close) - 0.5,
                                      close, 10 + n, 1) == 1,
                        "VizorAddOHLCV");
}

QColor qcolor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// QPainter drawing what the recording holds: lines, polylines, fills, text.
void replay(QPainter& painter, const std::vector<ui::CanvasRecord>& records) {
  QPen pen(Qt::black, 0);
  pen.setCapStyle(Qt::FlatCap);
  std::vector<QPoint> points;
  for (const ui::CanvasRecord& r : records) {
    switch (r.op) {
      case ui::CanvasOp::line_to:
        pen.setColor(qcolor(r.pen.color));
        painter.setPen(pen);
        painter.drawLine(r.points[0].x, r.points[0].y, r.points[1].x, r.points[1].y);
        break;
      case ui::CanvasOp::polyline:
        pen.setColor(qcolor(r.pen.color));
        painter.setPen(pen);
        points.clear();
        for (const POINT& p : r.points) points.emplace_back(p.x, p.y);
        painter.drawPolyline(points.data(), static_cast<int>(points.size()));
        break;
      case ui::CanvasOp::fill_rect:
        painter.fillRect(r.rect.left, r.rect.top, r.rect.right - r.rect.left, r.rect.bottom - r.rect.top,
                         qcolor(r.brush.color));
        break;
      case ui::CanvasOp::draw_text:
      case ui::CanvasOp::text_out:
        painter.setPen(qcolor(r.text_color));
        painter.drawText(r.rect.left, r.rect.top + 10, QString::fromUtf16(r.text.data(), r.text.size()));
        break;
      default:
        break;
    }
  }
}

// One round of ours and Qt's, taking turns (paired.h): each answers its
// milliseconds; the iteration's time is ours.
template <class Ours, class Qt>
void round(benchmark::State& state, kelda::bench::Pairs& pairs, Ours ours, Qt qt) {
  double o = 0;
  double q = 0;
  if (pairs.reference_first()) {
    q = qt();
    o = ours();
  } else {
    o = ours();
    q = qt();
  }
  pairs.add(o, q);
  state.SetIterationTime(o / 1000.0);
}

void report(benchmark::State& state, const kelda::bench::Pairs& pairs) {
  state.counters["chart_ms"] = pairs.subject_median();
  state.counters["qt_ms"] = pairs.reference_median();
  state.counters["ratio"] = pairs.ratio();
  state.counters["rounds"] = static_cast<double>(pairs.rounds());
}

// Ten series painted again and again, as redraws of an unchanged chart are
// (tick: false), or each paint after the last bar changed, as a live chart's
// are (tick: true; the change and its recalculation are not timed).
void paintTenSeries(benchmark::State& state, bool tick) {
  session();
  const int bars = static_cast<int>(state.range(0));
  int32_t security = 0;
  VizorChart c = makeChart(0, bars, &security);
  CChart& chart = *CChart::fromHandle(c);
  const RECT client{0, 0, kWidth, kHeight};
  auto screen = ui::get_dc(ui::desktop_window());
  auto canvas = screen->create_compatible(kWidth, kHeight);
  chart.layoutChart(canvas.get(), &client);
  ui::RecordingCanvas recording(kWidth, kHeight);
  chart.renderChart(recording, client);
  const std::vector<ui::CanvasRecord> records = recording.records();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  kelda::bench::Pairs pairs;
  int ticks = 0;
  for (auto _ : state) {
    round(
        state, pairs,
        [&] {
          if (tick) lastBarTicks(c, security, bars, ++ticks);
          const auto start = Clock::now();
          chart.renderChart(*canvas, client);
          canvas->flush();
          return msSince(start);
        },
        [&] {
          image.fill(Qt::white);
          const auto start = Clock::now();
          {
            QPainter painter(&image);
            replay(painter, records);
          }
          return msSince(start);
        });
  }
  report(state, pairs);
  state.counters["records"] = static_cast<double>(records.size());
  VizorDestroyChart(c);
}

void BM_PaintTenSeries(benchmark::State& state) { paintTenSeries(state, false); }
void BM_PaintTenSeriesAfterATick(benchmark::State& state) { paintTenSeries(state, true); }

class Frame : public ui::Window {
 public:
  Frame() {
    ui::CreateParams p;
    p.style = ui::ws::popup | ui::ws::visible;
    p.rect = RECT{0, 0, kWidth, kHeight};
    create(p);
  }
};

void BM_CrosshairMove(benchmark::State& state) {
  session();
  Frame frame;
  ui::set_foreground_window(frame.hwnd());
  VizorChart c = makeChart(frame.hwnd().value(), 5000);
  kelda::bench::require(VizorToggleCursorCrosshair(1) == 1, "VizorToggleCursorCrosshair");
  CChart& chart = *CChart::fromHandle(c);
  const ui::Hwnd wnd = chart.window()->hwnd();
  ui::update_window(wnd);
  const int32_t renders = chart.window()->renderCount();
  QImage source(kWidth, kHeight, QImage::Format_RGB32);
  source.fill(Qt::darkGray);
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  int x = 100;
  kelda::bench::Pairs pairs;
  for (auto _ : state) {
    x = x >= 500 ? 100 : x + 1;
    round(
        state, pairs,
        [&] {
          const auto start = Clock::now();
          ui::send_message(wnd, ui::wm::mouse_move, 0, static_cast<LPARAM>((200 << 16) | x));
          ui::update_window(wnd);
          return msSince(start);
        },
        [&] {
          const auto start = Clock::now();
          {
            QPainter painter(&target);
            painter.drawImage(0, 0, source);
          }
          return msSince(start);
        });
  }
  report(state, pairs);
  state.counters["renders"] = chart.window()->renderCount() - renders;
  kelda::bench::require(VizorToggleCursorCrosshair(0) == 1, "VizorToggleCursorCrosshair");
  VizorDestroyChart(c);
}

BENCHMARK(BM_PaintTenSeries)->Arg(50)->Arg(5000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintTenSeriesAfterATick)->Arg(5000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrosshairMove)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
