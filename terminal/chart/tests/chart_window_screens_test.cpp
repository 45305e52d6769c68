// The chart window on the Qt backend, offscreen: a chart of one indicator of
// each family with a trend line is fed bars through its data line, saved to
// its layout section, restored into a new window that gets the same bars, and
// both are photographed in portrait and landscape (PNG files in the build
// folder): the restored chart looks exactly like the saved one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "terminal/layout_files.h"
#include "terminal/tables.h"
#include "terminal/text_log.h"
#include "terminal_chart/chart_window.h"
#include "terminal_chart/data_lines.h"
#include "testsupport/test_dir.h"
#include "terminal_chart/indicator_dialogs.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/screen.h"
#include "ui/services.h"
#include "ui/testing.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"

namespace kelda::terminal {
namespace {

class OneLine final : public DataLines {
 public:
  bool register_line(int32_t, int32_t, int32_t, bool, ui::Hwnd, int32_t& line_id) override {
    line_id = 1;
    return true;
  }
  void unregister_line(int32_t) override {}
};

struct Frame : ui::Window {};

struct Bar {
  double open, high, low, close, volume;
  uint32_t date, time;
};

void feed(PriceChartWnd& w) {
  double close = 100.0;
  for (int i = 0; i < 120; ++i) {
    const int minutes = 10 * 60 + i * 15;
    Bar b{};
    b.open = close;
    close = b.open + std::sin(i * 0.3) * 1.2 + (i % 4 == 0 ? -0.7 : 0.4);
    b.close = close;
    b.high = std::max(b.open, b.close) + 0.6;
    b.low = std::min(b.open, b.close) - 0.5;
    b.volume = 1000 + (i * 53) % 700;
    b.date = 20260105 + static_cast<uint32_t>(minutes / (24 * 60));
    b.time = static_cast<uint32_t>((minutes % (24 * 60)) / 60 * 10000 + minutes % 60 * 100);
    ui::send_message(w.hwnd(), UM_DATALINE, 1, reinterpret_cast<LPARAM>(&b));
  }
}

// One indicator of each family, over four panes, and a sloped trend.
ChartConfig family_chart() {
  ChartConfig c;
  c.caption = "GAZP [TQBR]";
  c.class_code = "TQBR";
  c.security_code = "GAZP";
  c.saved_pane_ids = {1, 2, 3, 4};
  c.proportions = {0.4, 0.2, 0.2, 0.2};
  const std::pair<int32_t, int32_t> graphs[] = {{indicator::price, 1}, {indicator::moving_average, 1},
                                                {indicator::bollinger, 1}, {indicator::alligator, 1},
                                                {indicator::volume, 2}, {20, 2},  // on-balance volume
                                                {indicator::macd, 3}, {8, 4},     // stochastic
                                                {30, 4}};                         // ADX
  for (const auto& [kind, pane] : graphs) {
    GraphSettings g;
    g.kind = kind;
    set_indicator_defaults(g);
    g.pane_id = pane;
    c.graphs.push_back(std::move(g));
  }
  VizorTrendInfo trend{};
  trend.bar1 = 20;
  trend.price1 = 100;
  trend.bar2 = 90;
  trend.price2 = 110;
  trend.type = 1;
  trend.colour = 0x0000FF;
  trend.penWidth = 2;
  c.trends.push_back(trend);
  return c;
}

std::unique_ptr<PriceChartWnd> open(const Frame& frame, ChartConfig config) {
  auto w = std::make_unique<PriceChartWnd>(std::move(config));
  ui::CreateParams p;
  p.style = ui::ws::child | ui::ws::visible;
  p.parent = frame.hwnd();
  EXPECT_TRUE(w->create(p));
  // The class arrives and the window binds to its security's data line.
  ClassRecord cls;
  std::strcpy(cls.record.code, "TQBR");
  cls.record.class_number = 1;
  auto sec = std::make_unique<SecurityRecord>();
  sec->record.security_number = 1;
  cls.securities["GAZP"] = std::move(sec);
  EXPECT_EQ(ui::send_message(w->hwnd(), UM_MATCHROW, reinterpret_cast<WPARAM>(&cls)), 1);
  const RECT r = ui::get_client_rect(frame.hwnd());
  ui::move_window(w->hwnd(), 0, 0, r.right, r.bottom, true);
  feed(*w);
  ui::update_window(w->hwnd());
  return w;
}

ui::QtUiOptions offscreen(ui::ScreenConfig screen) {
  ui::QtUiOptions o;
  o.show_window = false;
  o.screen = screen;
  return o;
}

// The frame the chart windows live in, over the screen's work area; the
// data line stand-in; the gallery folder made.
std::string set_stage(Frame& frame, OneLine& line) {
  ui::CreateParams fp;
  fp.style = ui::ws::popup | ui::ws::visible;
  fp.rect = ui::screen_info().work_area;
  EXPECT_TRUE(frame.create(fp));
  set_data_lines(&line);
  const std::string dir = KELDA_GALLERY_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

void photograph(ui::ScreenConfig screen, const std::string& name) {
  ui::QtUi qt(offscreen(screen));
  Frame frame;
  OneLine line;
  const std::string dir = set_stage(frame, line);
  auto saved = open(frame, family_chart());
  ASSERT_EQ(saved->config().graphs.size(), 9u);
  ASSERT_TRUE(qt.save_screenshot(dir + "/terminal_chart_" + name + ".png"));
  const ui::Bitmap before = qt.screenshot();
  const std::string path = (test::test_dir() / ("layout_" + name + ".txt")).string();
  std::string text;
  ASSERT_EQ(ui::send_message(saved->hwnd(), UM_SAVESTATE, 1, reinterpret_cast<LPARAM>(&text)), 1);
  {
    std::ofstream out(path);
    out << text;
  }
  saved.reset();
  auto restored = open(frame, read_chart_config(SavedSection(path, "ActiveWnd1")));
  EXPECT_EQ(VizorGetTrendCount(restored->chart()), 1);
  ASSERT_TRUE(qt.save_screenshot(dir + "/terminal_chart_" + name + "_restored.png"));
  const ui::Bitmap after = qt.screenshot();
  ASSERT_EQ(before.width(), after.width());
  ASSERT_EQ(before.height(), after.height());
  // The window's area only: the shell's clock above it may tick meanwhile.
  const RECT area = ui::screen_info().work_area;
  int differing = 0, coloured = 0;
  for (int y = area.top; y < area.bottom && y < before.height(); ++y) {
    for (int x = area.left; x < area.right && x < before.width(); ++x) {
      differing += before.pixel(x, y) != after.pixel(x, y);
      const uint32_t p = before.pixel(x, y) & 0xFFFFFF;
      coloured += p != 0xFFFFFF && p != 0;
    }
  }
  EXPECT_EQ(differing, 0) << name;
  EXPECT_GT(coloured, 1000) << name;
  restored.reset();
  set_data_lines(nullptr);
}

TEST(ChartWindowScreens, EveryFamilySavedAndRestoredInPortraitAndLandscape) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  reset_log();
  photograph(ui::ScreenConfig{240, 320}, "portrait");
  photograph(ui::ScreenConfig{320, 240}, "landscape");
}

// A new chart of a quiet market (a price that moves within one and a half
// units), in the window the main view gives it: on the turned screen too the
// price pane's scale carries labels beside the last price's box.
TEST(ChartWindowScreens, ThePricePaneShowsItsScaleOnATurnedScreen) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  reset_log();
  // The chart window's client area in the program (the screen less its
  // title bar, the view's header and the command bar).
  for (const auto& [name, screen, width, height] :
       {std::tuple{"portrait", ui::ScreenConfig{240, 320}, 240, 250}, std::tuple{"landscape", ui::ScreenConfig{320, 240}, 320, 170}}) {
    SCOPED_TRACE(name);
    ui::QtUi qt(offscreen(screen));
    Frame frame;
    OneLine line;
    const std::string dir = set_stage(frame, line);
    ChartConfig config;
    config.caption = "GAZP [TQBR]";
    config.class_code = "TQBR";
    config.security_code = "GAZP";
    auto w = std::make_unique<PriceChartWnd>(config);
    ui::CreateParams p;
    p.style = ui::ws::child | ui::ws::visible;
    p.parent = frame.hwnd();
    ASSERT_TRUE(w->create(p));
    ClassRecord cls;
    std::strcpy(cls.record.code, "TQBR");
    cls.record.class_number = 1;
    auto sec = std::make_unique<SecurityRecord>();
    sec->record.security_number = 1;
    cls.securities["GAZP"] = std::move(sec);
    ASSERT_EQ(ui::send_message(w->hwnd(), UM_MATCHROW, reinterpret_cast<WPARAM>(&cls)), 1);
    ui::move_window(w->hwnd(), 0, 0, width, height, true);
    for (int i = 0; i < 120; ++i) {
      const int minutes = 10 * 60 + i * 5;
      Bar b{};
      b.open = 160.0 + 0.6 * std::sin(i * 0.2);
      b.close = 160.0 + 0.6 * std::sin(i * 0.2 + 0.1);
      b.high = std::max(b.open, b.close) + 0.05;
      b.low = std::min(b.open, b.close) - 0.05;
      b.volume = 20 + i % 20;
      b.date = 20260105;
      b.time = static_cast<uint32_t>(minutes / 60 * 10000 + minutes % 60 * 100);
      ui::send_message(w->hwnd(), UM_DATALINE, 1, reinterpret_cast<LPARAM>(&b));
    }
    ui::update_window(w->hwnd());
    ASSERT_TRUE(qt.save_screenshot(dir + "/terminal_chart_quiet_" + name + ".png"));
    // The lines of black text at the right of the price pane (the upper half
    // of the window): the scale's labels. The last price's box is green.
    // Measured on the picture: the chart draws through its off-screen one.
    const ui::Bitmap picture = qt.screenshot();
    const RECT on_screen = ui::get_window_rect(w->hwnd());
    int labels = 0;
    bool in_text = false;
    for (int y = on_screen.top; y < on_screen.top + height / 2; ++y) {
      int dark = 0;
      for (int x = on_screen.left + width - 50; x < on_screen.left + width - 2; ++x) {
        const uint32_t px = picture.pixel(x, y);
        const int r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, bl = px & 0xFF;
        // Black or grey (anti-aliased) only: not the green of the box.
        const bool grey = std::abs(r - g) < 0x18 && std::abs(g - bl) < 0x18;
        dark += r < 0x70 && g < 0x70 && bl < 0x70 && grey ? 1 : 0;
      }
      // A row dark all across is a pane's frame, not text.
      const bool text = dark >= 2 && dark < 40;
      if (text && !in_text) ++labels;
      in_text = text;
    }
    EXPECT_GE(labels, 2) << "lines of scale labels in the price pane";
    w.reset();
    set_data_lines(nullptr);
  }
}

// Message boxes drawn as the user sees them (the layer's own box), each
// photographed while it is open and then answered; the dialogs themselves
// are scripted.
class PhotographedBoxes final : public ui::ScriptedServices {
 public:
  explicit PhotographedBoxes(ui::QtUi& qt) : qt_(qt) {}
  int message_box(const ui::MessageBoxRequest& request) override {
    texts.push_back(request.text);
    const std::string name = next_name;
    on_any_dialog([this, name](ui::DialogDriver& d) {
      ui::update_window(d.dialog());
      ui::process_pending();
      shots += qt_.save_screenshot(name) ? 1 : 0;
      d.click(ui::id::ok);
    });
    return ui::default_services()->message_box(request);
  }
  std::string next_name;
  std::vector<std::u16string> texts;
  int shots = 0;

 private:
  ui::QtUi& qt_;
};

// Each kind of refusal of an extra-parameter form, photographed: the message
// names the field and the values the chart library takes there.
TEST(ChartWindowScreens, RefusedIndicatorParametersNameTheFieldAndItsRange) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  reset_log();
  ui::QtUi qt(offscreen(ui::ScreenConfig{240, 320}));
  auto boxes = std::make_shared<PhotographedBoxes>(qt);
  ui::set_services(boxes);
  register_chart_window();
  Frame frame;
  OneLine line;
  const std::string dir = set_stage(frame, line);
  const struct {
    int32_t kind;
    int field;  // index in the form
    const char16_t* text;  // typed, or the list entry chosen
    const char* name;
    const char16_t* message;
  } cases[] = {
      {9, 0, u"1", "rsi_period", u"Введите число от 2 до 50000"},
      {35, 1, u"Smoothed", "cci_method", u"Допустимые значения: Simple, Exponential, Vol. Adjusted"},
      {5, 0, u"30", "macd_short_period", u"Введите число от "},
      {22, 0, u"12", "chaikin_short_period", u"Введите число от "},
      {10, 0, u"0", "sar_step", u"Введите число от "},
      {10, 1, u"150,5", "sar_maximum", u"Введите число от "},
  };
  int expected_shots = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChartConfig config;
    config.caption = "GAZP [TQBR]";
    config.class_code = "TQBR";
    config.security_code = "GAZP";
    config.saved_pane_ids = {1, 2};
    config.proportions = {0.7, 0.3};
    for (const auto& [kind, pane] : {std::pair{indicator::price, 1}, std::pair{c.kind, 2}}) {
      GraphSettings g;
      g.kind = kind;
      set_indicator_defaults(g);
      g.pane_id = pane;
      config.graphs.push_back(std::move(g));
    }
    auto w = open(frame, config);
    const std::vector<uint8_t> before = w->config().graphs[1].params;
    boxes->next_name = dir + "/terminal_chart_refused_" + c.name + ".png";
    const int field = 1220 + 2 * c.field;
    bool stayed_open = false;
    boxes->on_dialog(kIndicatorDialogId, [](ui::DialogDriver& d) {
      d.click(indicator_id::more);
      d.click(ui::id::ok);
    });
    boxes->on_dialog(indicator_params_dialog_id(c.kind), [&](ui::DialogDriver& d) {
      if (!d.choose(field, c.text)) d.set_text(field, c.text);
      d.click(ui::id::ok);
      stayed_open = d.open();
      d.click(ui::id::cancel);
    });
    const std::size_t shown = boxes->texts.size();
    w->run_command(chart_cmd::edit_graph + 1);
    ++expected_shots;
    EXPECT_TRUE(stayed_open);
    ASSERT_EQ(boxes->texts.size(), shown + 1);
    EXPECT_EQ(boxes->texts.back().rfind(c.message, 0), 0u) << to_narrow(boxes->texts.back());
    EXPECT_EQ(w->config().graphs[1].params, before);
  }
  EXPECT_EQ(boxes->shots, expected_shots);
  EXPECT_TRUE(boxes->problems().empty());
  set_data_lines(nullptr);
  ui::set_services(ui::default_services());
}

}  // namespace
}  // namespace kelda::terminal
