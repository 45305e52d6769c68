// Chart windows in the main view over a stand-in client library: the chart
// command opens at most one chart per class and security.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "dialog_fixture.h"
#include "terminal/instrument_pickers.h"
#include "terminal/login_dialog.h"
#include "terminal/main_view.h"
#include "terminal/market_windows.h"
#include "terminal_chart/chart_window.h"
#include "terminal_chart/data_lines.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/services.h"

namespace kelda::terminal {
namespace {

class NoLines final : public DataLines {
 public:
  bool register_line(int32_t, int32_t, int32_t, bool, ui::Hwnd, int32_t& line_id) override {
    line_id = ++registered;
    return true;
  }
  void unregister_line(int32_t) override {}
  int registered = 0;
};

class ChartWindows : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    set_data_lines(&lines);
    register_chart_window();
    register_market_windows();
    ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
    ASSERT_TRUE(m().connect_to_server(false));
    KelapiStartInfo info{};
    info.trade_date = 20240105;
    DataFeedManager::on_client_event(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
    DataFeedManager::on_client_event(KELAPI_EVENT_NEWCLASS, 0, 1);
    ui::process_pending();
    ASSERT_NE(m().tables().find_class("TQBR"), nullptr);
  }
  void TearDown() override {
    app.reset();
    set_data_lines(nullptr);
  }
  MainView& view() { return app->frame()->view(); }
  // The next new-window picker chooses the security numbered `number`.
  void pick(uint32_t number) {
    ui.script().on_dialog(kNewMarketWindowDialogId, [this, number](ui::DialogDriver& d) {
      const ui::ComboBoxControl securities{d.item(picker_id::security_list)};
      const ClassRecord& cls = *m().tables().find_class("TQBR");
      for (int i = 0; i < securities.count(); ++i) {
        if (picked_security(cls, securities.item_data(i)) == "S" + std::to_string(number)) {
          d.choose_index(picker_id::security_list, i);
        }
      }
      d.click(ui::id::ok);
    });
  }
  int charts() {
    int n = 0;
    for (int i = 0; i < kSlotCount; ++i) n += dynamic_cast<PriceChartWnd*>(view().slot(i)) != nullptr;
    return n;
  }
  NoLines lines;
};

TEST_F(ChartWindows, AChartOfAnInstrumentWithAnOpenChartActivatesIt) {
  pick(1);
  const int first = view().create_window_for_command(cmd::chart);
  ASSERT_GE(first, 0);
  const auto* chart = dynamic_cast<PriceChartWnd*>(view().slot(first));
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->config().security_code, "S1");
  EXPECT_EQ(lines.registered, 1) << "bound at once to its data line";
  // Another window comes to the front; the same instrument brings the chart
  // back without a second one or a second data line.
  pick(2);
  ASSERT_GE(view().create_window_for_command(cmd::quotes), 0);
  ASSERT_NE(view().active_slot(), first);
  const int open = view().open_count();
  pick(1);
  view().create_window_for_command(cmd::chart);
  EXPECT_EQ(view().active_slot(), first);
  EXPECT_EQ(view().open_count(), open);
  EXPECT_EQ(charts(), 1);
  EXPECT_EQ(lines.registered, 1);
  EXPECT_EQ(find_chart_wnd(view(), "TQBR", "S1"), first);
  EXPECT_EQ(find_chart_wnd(view(), "TQBR", "S2"), -1);
  // Another security of the class gets a chart of its own.
  pick(2);
  const int second = view().create_window_for_command(cmd::chart);
  ASSERT_GE(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(charts(), 2);
  EXPECT_EQ(view().active_slot(), second);
  EXPECT_TRUE(ui.script().all_used());
}

// The chart's menu runs the message loop: when that loop closed the window
// (an exit signal), the command chosen opens no dialog over a window that is
// gone.
TEST_F(ChartWindows, ACommandOfAMenuWhoseLoopClosedTheChartRunsNothing) {
  class ClosingMenu final : public ui::Services {
   public:
    int message_box(const ui::MessageBoxRequest&) override { return ui::id::ok; }
    std::optional<ui::FileDialogResult> file_dialog(const ui::FileDialogRequest&) override { return {}; }
    void run_modal(ui::ModalSession&) override { ++dialogs; }
    UINT track_popup_menu(const ui::PopupMenuRequest&) override {
      ++menus;
      if (close) std::exchange(close, nullptr)();
      return command;
    }
    std::function<void()> close;
    UINT command = 0;
    int dialogs = 0;
    int menus = 0;
  };
  pick(1);
  const int slot = view().create_window_for_command(cmd::chart);
  ASSERT_GE(slot, 0);
  auto* chart = dynamic_cast<PriceChartWnd*>(view().slot(slot));
  ASSERT_NE(chart, nullptr);
  const auto services = std::make_shared<ClosingMenu>();
  services->command = chart_cmd::add_indicator;
  services->close = [this] { view().close_active_window(); };
  const std::shared_ptr<ui::Services> old = ui::set_services(services);
  ui::send_message(chart->hwnd(), ui::wm::context_menu, 0, ui::make_lparam(20, 20));
  ui::process_pending();
  ui::set_services(old);
  EXPECT_EQ(services->menus, 1);
  EXPECT_EQ(services->dialogs, 0) << "a dialog opened for a closed chart";
  EXPECT_EQ(charts(), 0);
  EXPECT_TRUE(ui.script().all_used());
}

}  // namespace
}  // namespace kelda::terminal
