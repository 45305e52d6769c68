// The chart on the Qt backend, offscreen: a chart of three panes (candles
// with a moving average, bars, a volume histogram) in a frame, photographed in
// portrait, landscape and on the VGA screen (PNG files in the build folder).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "chart/chart.h"
#include "chart/chart_window.h"
#include "chart/graph.h"
#include "chart_fixture.h"
#include "ui/loop.h"
#include "ui/screen.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"

namespace kelda::chart::testing {
namespace {

// Starts a Qt UI that shows no window on a chosen screen size and fills its work area with a popup
// Frame. Builds a chart inside the frame through the Vizor calls, then adjusts each graph directly
// through CChart and CGraph. photograph saves a PNG and checks that every pane rectangle, shifted
// into screen coordinates, holds enough pixels that are neither the chart background nor white.
// The trend test restores trend records anchored on bar times and closes, then looks for each
// tool's exact colour in the screenshot.
class Frame : public ui::Window {
 public:
  explicit Frame(RECT rect) {
    ui::CreateParams p;
    p.style = ui::ws::popup | ui::ws::visible;
    p.rect = rect;
    create(p);
  }
};

// Looks the graph up by the id VizorAddGraph answered and copies its current params. It overrides
// style, colour and scale side only, so every other field keeps the value the chart chose.
void style(VizorChart chart, int32_t id, int32_t drawing, COLORREF colour, const char16_t* legend, int32_t side) {
  CGraph& g = *CChart::fromHandle(chart)->findGraphBySeries(id);
  VizorGraphParams p = g.params();
  p.style = drawing;
  p.colour = colour;
  p.scaleSide = side;
  std::u16string_view text(legend);
  // The legend is zero-filled first, so a shorter text leaves no tail of the old one. The text
  // must be shorter than the array to stay terminated.
  std::fill(std::begin(p.legend), std::end(p.legend), u'\0');
  std::copy(text.begin(), text.end(), p.legend);
  g.setParams(p);
}

// Builds the three-pane chart in `frame`; answers its handle.
VizorChart buildChart(ui::Hwnd frame, RECT rect) {
  VizorChart chart = VizorCreateChart(frame.value(), &rect, nullptr, nullptr);
  VizorChartParams cp{};
  VizorGetChartParams(chart, &cp);
  // An interval of 15 matches the 15-minute step of the bars generated below.
  cp.interval = 15;
  cp.minIntervals = 0;
  // paintedSomething treats this background value as unpainted.
  cp.background = 0x202020;
  cp.gridColour = 0x505050;
  cp.axisColour = 0xC0C0C0;
  cp.textColour = 0xE0E0E0;
  VizorSetChartParams(chart, &cp);
  const int32_t top = VizorAddPane(chart);
  const int32_t middle = VizorAddPane(chart);
  const int32_t bottom = VizorAddPane(chart);
  // Fractions of the height for each pane from top to bottom: half for the candles and the
  // average, a quarter for each of the other two.
  const double sizes[] = {0.5, 0.25, 0.25};
  VizorSetPaneSizes(chart, 3, sizes);
  const int32_t security = VizorAddGraphData(chart);
  // All four graphs draw the one series; the type argument here and the later style call decide
  // how each looks.
  const int32_t candles = VizorAddGraph(chart, security, 1, top);
  const int32_t average = VizorAddGraph(chart, security, 3, top);
  const int32_t line = VizorAddGraph(chart, security, 1, middle);
  const int32_t volume = VizorAddGraph(chart, security, 2, bottom);
  double close = 100.0;
  for (int i = 0; i < 60; ++i) {
    // Bar i starts 15 minutes per bar after 10:00 and rolls over midnight. For i = 59 that is 1485
    // minutes: the day argument plus 1, time 4500 in HHMMSS form.
    const int minutes = 10 * 60 + i * 15;
    const FILETIME t = at(20240304 + minutes / (24 * 60), (minutes % (24 * 60)) / 60 * 10000 + minutes % 60 * 100);
    // Each close comes from the previous one plus a sine swing and a nudge that alternates in
    // sign, so the prices wander both ways.
    const double open = close;
    // Priced in hundredths, as a security is quoted.
    close = std::round((open + std::sin(i * 0.4) * 1.5 + (i % 3 == 0 ? -0.8 : 0.6)) * 100.0) / 100.0;
    // High and low reach past the candle body by fixed margins, so every candle has wicks.
    const double high = std::max(open, close) + 0.7;
    const double low = std::min(open, close) - 0.6;
    // The volume cycles within 1000..1499 as (i*37) mod 500.
    VizorAddOHLCV(chart, security, &t, open, high, low, close, 1000 + (i * 37) % 500, 1);
  }
  style(chart, candles, 3, 0x40C040, u"Security", 0);
  {
    // style does not set price labels, so this graph's params are fetched and written back a
    // second time.
    CGraph& g = *CChart::fromHandle(chart)->findGraphBySeries(candles);
    VizorGraphParams p = g.params();
    p.priceLabels = 1;
    g.setParams(p);
  }
  style(chart, average, 1, 0x00C0FF, u"Average", 0);
  style(chart, volume, 2, 0x4040FF, u"Volume", 0);
  style(chart, line, 4, 0xFFA040, u"Bars", 0);
  // The params were changed directly on the graphs, so the chart is marked for a full repaint.
  CChart::fromHandle(chart)->invalidate(true);
  return chart;
}

// Counts the pixels in r, clipped to the shot, whose RGB is neither the 0x202020 background nor
// white. More than 100 such pixels count as drawn.
bool paintedSomething(const ui::Bitmap& shot, RECT r) {
  int coloured = 0;
  for (int y = r.top; y < r.bottom && y < shot.height(); ++y) {
    for (int x = r.left; x < r.right && x < shot.width(); ++x) {
      const uint32_t p = shot.pixel(x, y) & 0xFFFFFF;
      coloured += p != 0x202020 && p != 0xFFFFFF;
    }
  }
  return coloured > 100;
}

void photograph(ui::ScreenConfig screen, const std::string& name) {
  ui::QtUiOptions o;
  o.show_window = false;
  o.screen = screen;
  // The QtUi is made before any window and lives until the function ends, so the frame and chart
  // belong to this configured screen.
  ui::QtUi qt(o);
  const ui::ScreenInfo info = ui::screen_info();
  Frame frame(info.work_area);
  const RECT client = ui::get_client_rect(frame.hwnd());
  VizorChart chart = buildChart(frame.hwnd(), client);
  ASSERT_NE(CChart::fromHandle(chart)->window(), nullptr);
  // Paints now, so the screenshot holds the chart.
  ui::update_window(CChart::fromHandle(chart)->window()->hwnd());
  const std::string dir = KELDA_GALLERY_DIR;
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(qt.save_screenshot(dir + "/chart_" + name + ".png"));
  const ui::Bitmap shot = qt.screenshot();
  EXPECT_EQ(CChart::fromHandle(chart)->controller().paneRects().size(), 3u);
  // The pane rects are shifted by the work area's top-left corner, where the frame sits, to land
  // in screenshot coordinates.
  for (const RECT& r : CChart::fromHandle(chart)->controller().paneRects()) {
    EXPECT_TRUE(paintedSomething(shot, ui::offset_rect(r, info.work_area.left, info.work_area.top))) << name;
  }
  // A lower bound on the file size guards against an almost empty image.
  EXPECT_GT(std::filesystem::file_size(dir + "/chart_" + name + ".png"), 1000u);
  VizorDestroyChart(chart);
}

TEST(ChartGallery, ThreePanesInPortraitLandscapeAndVga) {
  // Each size gets its own QtUi, frame and chart.
  photograph(ui::ScreenConfig{240, 320}, "portrait");
  photograph(ui::ScreenConfig{320, 240}, "landscape");
  photograph(ui::ScreenConfig{480, 640}, "vga");
}

// Every trend tool kind on the candles of the top pane, in its own colour.
TEST(ChartGallery, EveryTrendTool) {
  ui::QtUiOptions o;
  o.show_window = false;
  o.screen = ui::ScreenConfig{480, 640};
  ui::QtUi qt(o);
  const ui::ScreenInfo info = ui::screen_info();
  Frame frame(info.work_area);
  VizorChart chart = buildChart(frame.hwnd(), ui::get_client_rect(frame.hwnd()));
  CChart& object = *CChart::fromHandle(chart);
  ui::update_window(object.window()->hwnd());
  // Anchor times are read from the chart's own bars, so each tool sits exactly on a bar.
  const auto time = [&](int i) { return object.bars()[i].time; };
  const auto close = [&](int i) {
    double o = 0, h = 0, l = 0, c = 0, v = 0;
    const FILETIME t = time(i);
    // The close is read back by bar time, with the FILETIME split into its two DWORD halves.
    VizorGetCandle(chart, 1, t.dwLowDateTime, t.dwHighDateTime, &o, &h, &l, &c, &v);
    return c;
  };
  struct Tool {
    int32_t type;
    int first, second, third;
    COLORREF colour;
  };
  // Each tool gives bar indices for up to three anchors. A third of 0 still takes bar 0's time but
  // leaves price3 at 0.
  const Tool tools[] = {{1, 2, 12, 0, 0x00FFFF},   {2, 20, 20, 0, 0xFF00FF},  {3, 30, 40, 0, 0xFFFF00},
                        {4, 5, 20, 0, 0x80FF80},   {6, 35, 45, 0, 0x8080FF},  {7, 40, 44, 0, 0xFF8080},
                        {9, 44, 52, 48, 0x00A0FF}, {10, 48, 56, 0, 0xA000FF}, {11, 22, 30, 30, 0xFFA0A0}};
  std::vector<VizorTrendInfo> records;
  for (const Tool& t : tools) {
    VizorTrendInfo r{};
    r.type = t.type;
    r.colour = t.colour;
    r.penWidth = 1;
    r.time1 = time(t.first), r.time2 = time(t.second), r.time3 = time(t.third);
    // A third anchor is lifted 3 above its bar's close.
    r.price1 = close(t.first), r.price2 = close(t.second), r.price3 = t.third != 0 ? close(t.third) + 3 : 0;
    records.push_back(r);
  }
  // All records are restored in one call, which answers 1 on success.
  ASSERT_EQ(VizorRestoreSavedTrends(chart, static_cast<int32_t>(records.size()), records.data()), 1);
  object.invalidate(true);
  ui::update_window(object.window()->hwnd());
  const std::string dir = KELDA_GALLERY_DIR;
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(qt.save_screenshot(dir + "/chart_trends.png"));
  const ui::Bitmap shot = qt.screenshot();
  for (const Tool& t : tools) {
    // COLORREF 0x00BBGGRR against the screenshot's 0xRRGGBB pixels.
    const uint32_t rgb = ((t.colour & 0xFF) << 16) | (t.colour & 0xFF00) | ((t.colour >> 16) & 0xFF);
    int found = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) found += (shot.pixel(x, y) & 0xFFFFFF) == rgb;
    }
    // Only exact RGB matches count; each tool needs more than ten of them somewhere on the screen.
    EXPECT_GT(found, 10) << "type " << t.type;
  }
  VizorDestroyChart(chart);
}

}  // namespace
}  // namespace kelda::chart::testing
