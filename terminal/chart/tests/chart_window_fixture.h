// Shared set-up of the chart window tests: a host window, a stand-in for the
// data lines, the headless dialog service, windows opened from a
// configuration, and indicators added through the context menu's dialog.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "terminal/text_log.h"
#include "terminal_chart/chart_window.h"
#include "terminal_chart/data_lines.h"
#include "terminal_chart/indicator_dialogs.h"
#include "testsupport/test_dir.h"
#include "ui/testing.h"

namespace kelda::terminal::chart_test {

class FakeLines final : public DataLines {
 public:
  bool register_line(int32_t class_id, int32_t security_id, int32_t minutes, bool, ui::Hwnd,
                     int32_t& line_id) override {
    registered.push_back({class_id, security_id, minutes});
    line_id = next++;
    return true;
  }
  void unregister_line(int32_t line_id) override { unregistered.push_back(line_id); }
  std::vector<std::array<int32_t, 3>> registered;
  std::vector<int32_t> unregistered;
  int32_t next = 7;
};



struct Host : ui::Window {};

class ChartWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
    reset_log();
    register_chart_window();
    set_data_lines(&lines);
    ui::CreateParams p;
    p.style = ui::ws::popup;
    p.rect = {0, 0, 240, 320};
    ASSERT_TRUE(host.create(p));
  }
  void TearDown() override { set_data_lines(nullptr); }
  std::unique_ptr<PriceChartWnd> open(ChartConfig config) {
    auto w = std::make_unique<PriceChartWnd>(std::move(config));
    ui::CreateParams p;
    p.style = ui::ws::child | ui::ws::visible;
    p.parent = host.hwnd();
    p.rect = {0, 0, 240, 300};
    EXPECT_TRUE(w->create(p));
    return w;
  }
  // Adds an indicator of the kind through the context menu's dialog, in a
  // new pane or the pane listed as `pane_text`.
  void add(PriceChartWnd& w, const std::u16string& kind, const std::u16string& pane_text = u"Новое окно") {
    ui.script().on_dialog(kIndicatorDialogId, [=](ui::DialogDriver& d) {
      EXPECT_TRUE(d.choose(indicator_id::type, kind));
      EXPECT_TRUE(d.choose(indicator_id::window, pane_text));
      d.click(ui::id::ok);
    });
    w.run_command(chart_cmd::add_indicator);
  }
  ui::HeadlessUi ui;
  FakeLines lines;
  Host host;
};

}  // namespace kelda::terminal::chart_test
