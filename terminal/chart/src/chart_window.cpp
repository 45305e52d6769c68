// The chart window.
#include "terminal_chart/chart_window.h"

#include "chart_window_parts.h"

#include <algorithm>
#include <numeric>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "platform/last_error.h"
#include "platform/number_text.h"
#include "platform/time.h"
#include "terminal/data_feed_manager.h"
#include "terminal/instrument_pickers.h"
#include "terminal/layout_files.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/tables.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "terminal_chart/chart_properties_dialog.h"
#include "terminal_chart/data_lines.h"
#include "terminal_chart/indicator_dialogs.h"
#include "ui/menu.h"
#include "ui/services.h"
#include "ui/window.h"

namespace kelda::terminal {
namespace {

// The open chart windows, so that a notification acts only for a live one.
std::vector<PriceChartWnd*>& open_charts() {
  static std::vector<PriceChartWnd*> windows;
  return windows;
}

bool request_archive() {
  DataFeedManager* m = manager();
  return m != nullptr && m->settings().request_archive;
}

std::u16string pane_item(std::size_t n) {
  return to_wide(cp1251("Окно" + std::to_string(n + 1)));
}

// The data-line bar as posted: five doubles, then date and time as integers.
struct PostedBar {
  double open, high, low, close, volume;
  uint32_t date, time;
};
static_assert(sizeof(PostedBar) == 48);

}  // namespace

PriceChartWnd* find_chart_by_handle(VizorChart chart) {
  // A window whose chart is not made (or already gone) holds no handle.
  if (chart == nullptr) return nullptr;
  for (PriceChartWnd* w : open_charts()) {
    if (w->chart() == chart) return w;
  }
  return nullptr;
}

int chart_font_size() {
  DataFeedManager* m = manager();
  return m != nullptr ? m->settings().font_size : 18;
}

int chart_font_size_for(int height) {
  constexpr int kLinesPerHeight = 12;
  constexpr int kSmallest = 8;
  const int setting = chart_font_size();
  return height <= 0 ? setting : std::min(setting, std::max(kSmallest, height / kLinesPerHeight));
}

PriceChartWnd::PriceChartWnd(ChartConfig config) : TerminalWindow(kChartWindowKind), config_(std::move(config)) {
  set_caption(config_.caption);
  open_charts().push_back(this);
}

PriceChartWnd::~PriceChartWnd() {
  destroy_chart();
  std::erase(open_charts(), this);
}

void PriceChartWnd::destroy_chart() {
  unregister_line();
  if (chart_ != nullptr) VizorDestroyChart(chart_);
  chart_ = nullptr;
  price_ = 0;
}

bool PriceChartWnd::bind(const ClassRecord& cls) {
  if (cls.code() != config_.class_code) return false;
  const SecurityRecord* sec = cls.find_security(config_.security_code);
  if (sec == nullptr) return false;
  config_.class_id = static_cast<int32_t>(cls.record.class_number);
  config_.security_id = static_cast<int32_t>(sec->record.security_number);
  unregister_line();
  register_line();
  return true;
}

void PriceChartWnd::register_line() {
  if (config_.class_id < 0 || config_.security_id < 0) return;
  int32_t line = -1;
  if (data_lines().register_line(config_.class_id, config_.security_id, config_.minutes, request_archive(),
                                 ui::get_parent(hwnd()), line)) {
    line_id_ = line;
  }
}

void PriceChartWnd::unregister_line() {
  if (line_id_ == -1) return;
  data_lines().unregister_line(line_id_);
  line_id_ = -1;
}

void PriceChartWnd::add_bar(WPARAM line, LPARAM bar) {
  if (price_ == 0 || chart_ == nullptr || bar == 0 || static_cast<int32_t>(line) != line_id_) return;
  PostedBar b;
  std::memcpy(&b, reinterpret_cast<const void*>(bar), sizeof b);
  SYSTEMTIME st{};
  st.wYear = static_cast<uint16_t>(std::min<uint32_t>(b.date / 10000, 0xFFFF));
  st.wMonth = static_cast<uint16_t>(b.date / 100 % 100);
  st.wDay = static_cast<uint16_t>(b.date % 100);
  st.wHour = static_cast<uint16_t>(std::min<uint32_t>(b.time / 10000, 0xFFFF));
  st.wMinute = static_cast<uint16_t>(b.time / 100 % 100);
  st.wSecond = static_cast<uint16_t>(b.time % 100);
  FILETIME t{};
  // A bar at an impossible time would sit at time 0 before every other: dropped.
  if (b.date > 99991231 || !platform::system_time_to_file_time(st, t)) {
    log_line("ERROR: a bar of chart %s with the date %u and time %u dropped.", config_.caption.c_str(), b.date,
             b.time);
    return;
  }
  if (!VizorAddOHLCV(chart_, price_, &t, b.open, b.high, b.low, b.close, b.volume, 1)) {
    const auto n = [](double v) { return platform::general_text(v, 15); };
    log_line("ERROR: the chart %s refused the bar of %u %06u: open %s, high %s, low %s, close %s, volume %s.",
             config_.caption.c_str(), b.date, b.time, n(b.open).c_str(), n(b.high).c_str(), n(b.low).c_str(),
             n(b.close).c_str(), n(b.volume).c_str());
  }
}

std::vector<int32_t> PriceChartWnd::pane_ids() const {
  std::vector<int32_t> ids;
  for (const ChartPane& p : panes_) ids.push_back(p.id);
  return ids;
}

void PriceChartWnd::resize_panes_evenly() {
  const std::size_t count = panes_.size();
  const double first = count == 2 ? 0.7 : (count == 1 ? 1.0 : 0.5 - 0.1 * (static_cast<double>(count) - 3));
  config_.proportions.assign(count, count > 1 ? (1.0 - first) / static_cast<double>(count - 1) : 1.0);
  if (count > 0) config_.proportions[0] = first;
  VizorSetPaneSizes(chart_, static_cast<int32_t>(count), config_.proportions.data());
}

void PriceChartWnd::add_indicator() {
  if (config_.graphs.size() >= static_cast<std::size_t>(kMaxChartGraphs)) {
    ui::message_box(hwnd(), u"Невозможно добавить больше индикаторов.", u"Ошибка", ui::mb::ok | ui::mb::icon_error);
    return;
  }
  IndicatorDlg dialog(pane_ids(), params_check());
  // The dialog's loop may have closed the window and its chart (an exit signal).
  if (dialog.do_modal(hwnd()) != ui::id::ok || chart_ == nullptr) return;
  GraphSettings g = dialog.settings();
  const bool new_pane = g.pane_id == -1;
  if (new_pane) {
    if (!add_pane(-1)) return;
    resize_panes_evenly();
    g.pane_id = panes_.back().id;
  }
  if (!add_graph(g)) {
    // The chart holds all the series it can before the window's own count
    // of indicators is reached (composites take several): the user hears
    // what the window's count would have said.
    const bool full = platform::get_last_error() == VIZOR_ERROR_TOO_MANY;
    // Refused: nothing stays on the chart, not even the pane made for it.
    if (new_pane) {
      VizorDeletePane(chart_, panes_.back().id);
      panes_.pop_back();
      resize_panes_evenly();
    }
    VizorRedraw(chart_, price_);
    if (full) {
      ui::message_box(hwnd(), u"Невозможно добавить больше индикаторов.", u"Ошибка", ui::mb::ok | ui::mb::icon_error);
    }
    return;
  }
  config_.graphs.push_back(std::move(g));
  VizorRedraw(chart_, price_);
}

void PriceChartWnd::edit_graph(std::size_t index) {
  if (index >= config_.graphs.size()) return;
  const int32_t graph_id = config_.graphs[index].graph_id;
  IndicatorDlg dialog(config_.graphs[index], pane_ids(), params_check());
  // Found again by its id: the dialog's loop may have changed the list.
  if (dialog.do_modal(hwnd()) != ui::id::ok || chart_ == nullptr) return;
  const auto at = std::find_if(config_.graphs.begin(), config_.graphs.end(),
                               [&](const GraphSettings& s) { return s.graph_id == graph_id; });
  if (at == config_.graphs.end()) return;
  GraphSettings& old = *at;
  // The window takes the new settings only once the chart has taken them.
  GraphSettings g = dialog.settings();
  g.pane_id = old.pane_id;
  if (g.kind == old.kind) {
    g.graph_id = old.graph_id;
    const VizorGraphParams graph = g.graph_block();
    if (VizorSetGraphParams(chart_, g.graph_id, &graph, g.params_data(), g.params_size())) {
      old = std::move(g);
    } else {
      log_line("ERROR: VizorSetGraphParams failed.");
      // A composite may have taken some of its lines' settings before it
      // refused: the old settings go back.
      const VizorGraphParams kept = old.graph_block();
      VizorSetGraphParams(chart_, old.graph_id, &kept, old.params_data(), old.params_size());
    }
  } else if (add_graph(g)) {
    // The new graph is the chart's last: its settings go last too, since a
    // saved trend names its graph by its place among the chart's graphs.
    VizorDeleteGraph(chart_, old.graph_id);
    config_.graphs.erase(at);
    config_.graphs.push_back(std::move(g));
  } else if (platform::get_last_error() == VIZOR_ERROR_TOO_MANY) {
    // The new graph is made while the old one still stands: a chart that
    // holds all the series it can refuses it, and the graph keeps its kind.
    // The user hears it as an add that has no room.
    VizorRedraw(chart_, price_);
    ui::message_box(hwnd(), u"Невозможно добавить больше индикаторов.", u"Ошибка", ui::mb::ok | ui::mb::icon_error);
    return;
  }
  VizorRedraw(chart_, price_);
}

void PriceChartWnd::delete_graph(std::size_t index) {
  if (index >= config_.graphs.size()) return;
  VizorDeleteGraph(chart_, config_.graphs[index].graph_id);
  config_.graphs.erase(config_.graphs.begin() + static_cast<std::ptrdiff_t>(index));
  VizorRedraw(chart_, price_);
}

void PriceChartWnd::delete_pane(std::size_t index) {
  if (index >= panes_.size()) return;
  const int32_t pane = panes_[index].id;
  std::erase_if(config_.graphs, [&](const GraphSettings& g) {
    if (g.pane_id != pane) return false;
    VizorDeleteGraph(chart_, g.graph_id);
    return true;
  });
  VizorDeletePane(chart_, pane);
  panes_.erase(panes_.begin() + static_cast<std::ptrdiff_t>(index));
  if (index < config_.proportions.size()) {
    config_.proportions.erase(config_.proportions.begin() + static_cast<std::ptrdiff_t>(index));
  }
  VizorRedraw(chart_, price_);
}

void PriceChartWnd::chart_properties() {
  ChartPropertiesDlg dialog;
  dialog.interval = config_.minutes;
  dialog.mode = config_.period_mode;
  dialog.bar_count = config_.last_bars;
  if (dialog.do_modal(hwnd()) != ui::id::ok || chart_ == nullptr) return;
  const bool new_interval = dialog.interval != config_.minutes;
  if (new_interval) VizorStartIntervalChanging(chart_);
  config_.minutes = dialog.interval;
  config_.period_mode = dialog.mode;
  config_.last_bars = dialog.bar_count;
  VizorGetChartParams(chart_, &params_);
  params_.mode = config_.period_mode;
  params_.barCount = config_.last_bars;
  if (new_interval) params_.interval = config_.minutes;
  if (!VizorSetChartParams(chart_, &params_)) log_line("ERROR: VizorSetChartParams failed.");
  if (new_interval) {
    VizorClear(chart_, price_, 0);
    unregister_line();
    register_line();
  }
  VizorRedraw(chart_, price_);
}

ui::Hmenu PriceChartWnd::build_menu() const {
  const ui::Hmenu menu = ui::create_popup_menu();
  ui::append_menu(menu, ui::mf::string, chart_cmd::add_indicator, u"Добавить индикатор");
  const ui::Hmenu edit = ui::create_popup_menu();
  const ui::Hmenu remove = ui::create_popup_menu();
  for (std::size_t i = 0; i < config_.graphs.size(); ++i) {
    const std::u16string legend(config_.graphs[i].graph.legend);
    ui::append_menu(edit, ui::mf::string, chart_cmd::edit_graph + i, legend);
    ui::append_menu(remove, ui::mf::string, chart_cmd::delete_graph + i, legend);
  }
  ui::append_menu(menu, ui::mf::popup, edit.value(), u"Редактировать индикатор");
  ui::append_menu(menu, ui::mf::popup, remove.value(), u"Удалить индикатор");
  const ui::Hmenu panes = ui::create_popup_menu();
  for (std::size_t n = 0; n < panes_.size(); ++n) {
    ui::append_menu(panes, ui::mf::string, chart_cmd::delete_pane + n, pane_item(n));
  }
  ui::append_menu(menu, ui::mf::popup, panes.value(), u"Удалить окно");
  const ui::Hmenu trends = ui::create_popup_menu();
  ui::append_menu(trends, ui::mf::string, chart_cmd::sloped_trend, u"Наклонная");
  ui::append_menu(trends, ui::mf::string, chart_cmd::horizontal_trend, u"Горизонтальная");
  ui::append_menu(trends, ui::mf::string, chart_cmd::vertical_trend, u"Вертикальная");
  ui::append_menu(menu, ui::mf::popup, trends.value(), u"Добавить линию тренда");
  const bool any_trend = chart_ != nullptr && VizorGetTrendCount(chart_) >= 1;
  ui::append_menu(menu, any_trend ? ui::mf::string : ui::mf::grayed, chart_cmd::delete_all_trends,
                  u"Удалить все линии тренда");
  ui::append_menu(menu, ui::mf::string, chart_cmd::chart_properties, u"Настройки диаграммы");
  return menu;
}

void PriceChartWnd::run_command(UINT command) {
  if (chart_ == nullptr) return;
  switch (command) {
    case chart_cmd::add_indicator: add_indicator(); return;
    case chart_cmd::chart_properties: ui::post_message(hwnd(), UM_CHARTPROPS); return;
    case chart_cmd::sloped_trend: VizorSetTrendType(chart_, 1); return;
    case chart_cmd::horizontal_trend: VizorSetTrendType(chart_, 3); return;
    case chart_cmd::vertical_trend: VizorSetTrendType(chart_, 2); return;
    case chart_cmd::delete_all_trends:
      for (const ChartPane& p : panes_) VizorDeleteAllTrends(chart_, p.id);
      return;
    default: break;
  }
  if (command >= chart_cmd::delete_pane) {
    delete_pane(command - chart_cmd::delete_pane);
  } else if (command >= chart_cmd::delete_graph) {
    delete_graph(command - chart_cmd::delete_graph);
  } else if (command >= chart_cmd::edit_graph) {
    edit_graph(command - chart_cmd::edit_graph);
  }
}

void PriceChartWnd::context_menu(LPARAM position) {
  const ui::Hmenu menu = build_menu();
  const int x = static_cast<int16_t>(position & 0xFFFF);
  const int y = static_cast<int16_t>((position >> 16) & 0xFFFF);
  const UINT command = ui::track_popup_menu(menu, ui::tpm::return_cmd, x, y, hwnd());
  ui::destroy_menu(menu);
  if (command != 0) run_command(command);
}

void PriceChartWnd::on_chart_notify(VizorChart chart, void*, int32_t code, UINT message, WPARAM, LPARAM lparam,
                                    void* record, int32_t size) {
  PriceChartWnd* window = find_chart_by_handle(chart);
  if (window == nullptr) return;
  if (code == 6) {
    VizorSetTrendType(chart, 0);
    return;
  }
  if (code != 5 || message != ui::wm::context_menu || record == nullptr ||
      size < static_cast<int32_t>(sizeof(VizorTrendMenuInfo))) {
    return;
  }
  const auto* info = static_cast<const VizorTrendMenuInfo*>(record);
  if (info->change == nullptr) return;
  const ui::Hmenu menu = ui::create_popup_menu();
  ui::append_menu(menu, ui::mf::string, chart_cmd::delete_trend, u"Удалить");
  const int x = static_cast<int16_t>(lparam & 0xFFFF);
  const int y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
  const UINT command = ui::track_popup_menu(menu, ui::tpm::return_cmd, x, y, window->hwnd());
  ui::destroy_menu(menu);
  if (command == chart_cmd::delete_trend) VizorChangeTrendline(chart, 1, info->change);
}

void PriceChartWnd::write_state(SectionText& section) const {
  ChartConfig config = config_;
  if (chart_ != nullptr && !panes_.empty()) {
    std::vector<double> sizes(panes_.size());
    if (VizorGetPaneSizes(chart_, static_cast<int32_t>(sizes.size()), sizes.data())) config.proportions = sizes;
  }
  config.trends.clear();
  const int32_t trends = chart_ != nullptr ? VizorGetTrendCount(chart_) : 0;
  if (trends > 0) {
    config.trends.resize(static_cast<std::size_t>(trends));
    if (!VizorGetTrendsInfo(chart_, trends, config.trends.data())) config.trends.clear();
  }
  // The panes are written numbered from 1 in their order, the graphs' panes
  // with them: the library's numbers grow as panes go and come, and a new
  // chart numbers the panes it reads afresh, so a layout read and saved
  // again, nothing changed, would otherwise not be the text it was.
  std::vector<int32_t> ids = pane_ids();
  for (GraphSettings& g : config.graphs) {
    const auto at = std::find(ids.begin(), ids.end(), g.pane_id);
    if (at != ids.end()) g.pane_id = static_cast<int32_t>(at - ids.begin()) + 1;
  }
  std::iota(ids.begin(), ids.end(), 1);
  write_chart_config(config, ids, section);
}

void PriceChartWnd::restore_state(const SavedSection& section) {
  config_ = read_chart_config(section);
  config_.caption = caption();
}

LRESULT PriceChartWnd::window_proc(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case ui::wm::create:
      if (!create_chart()) {
        destroy_chart();
        return -1;
      }
      // Each class the terminal already holds is offered until one binds.
      if (DataFeedManager* m = manager()) {
        for (const auto& entry : m->tables().classes) {
          if (entry.second && bind(*entry.second)) break;
        }
      }
      break;
    case ui::wm::size: {
      const RECT r{0, 0, static_cast<int32_t>(lparam & 0xFFFF), static_cast<int32_t>((lparam >> 16) & 0xFFFF)};
      height_ = r.bottom;
      if (chart_ != nullptr) {
        // A turned screen changes the height: the font follows it.
        if (VizorGetChartParams(chart_, &params_) && params_.font.height != -chart_font_size_for(height_)) {
          params_.font.height = -chart_font_size_for(height_);
          VizorSetChartParams(chart_, &params_);
        }
        VizorMoveChart(chart_, &r);
      }
      break;
    }
    case ui::wm::context_menu: context_menu(lparam); return 0;
    case ui::wm::destroy: destroy_chart(); break;
    case UM_MATCHROW:
      return wparam != 0 && bind(*reinterpret_cast<const ClassRecord*>(wparam)) ? 1 : 0;
    case UM_CLEAR:
      if (chart_ != nullptr) VizorClear(chart_, price_, 1);
      config_.class_id = config_.security_id = -1;
      // The client library keeps its lines across a reconnect: a line only
      // forgotten here would go on feeding bars beside the one the next bind
      // registers, one more after every reconnect.
      unregister_line();
      return 1;
    case UM_SETFONT:
      if (chart_ != nullptr) {
        VizorGetChartParams(chart_, &params_);
        params_.font.height = -chart_font_size_for(height_);
        VizorSetChartParams(chart_, &params_);
      }
      return 1;
    case UM_CHARTPROPS: chart_properties(); return 0;
    case UM_DATALINE: add_bar(wparam, lparam); return 0;
    case UM_ARCHIVE:
      if (chart_ != nullptr) {
        VizorClear(chart_, price_, 0);
        unregister_line();
        register_line();
        VizorRedraw(chart_, price_);
      }
      break;
    default: break;
  }
  return TerminalWindow::window_proc(msg, wparam, lparam);
}

int find_chart_wnd(const MainView& view, const std::string& class_code, const std::string& security_code) {
  for (int i = 0; i < kSlotCount; ++i) {
    const auto* chart = dynamic_cast<const PriceChartWnd*>(view.slot(i));
    if (chart != nullptr && chart->config().class_code == class_code &&
        chart->config().security_code == security_code) {
      return i;
    }
  }
  return -1;
}

namespace {

// Asks for the class and security of a new chart; false cancels the command.
bool choose_instrument(std::string& caption, ChartConfig& config) {
  NewMarketWindowDlg dialog(false);
  // Owned by the view, as the order book's picker is: the frame waits under
  // it, so a tap on the frame cannot bury the question beneath it.
  MainView* owner = manager() != nullptr ? manager()->view() : nullptr;
  if (dialog.do_modal(owner != nullptr ? owner->hwnd() : ui::Hwnd{}) != ui::id::ok) return false;
  // Looked up after the dialog: the tables may have been cleared while it was open.
  const FoundInstrument chosen = dialog.find_chosen();
  if (chosen.cls == nullptr || chosen.security == nullptr) return false;
  const KelapiClassRecord& cls = chosen.cls->record;
  const KelapiSecurityRecord& sec = chosen.security->record;
  config.class_code = std::string(field_text(cls.code)).substr(0, 12);
  config.security_code = std::string(field_text(sec.code)).substr(0, 12);
  // At most one chart per instrument: an open one is shown instead.
  if (MainView* view = manager() != nullptr ? manager()->view() : nullptr) {
    const int open = find_chart_wnd(*view, config.class_code, config.security_code);
    if (open >= 0) {
      view->activate_slot(open);
      return false;
    }
  }
  caption = cp1251("График ") + std::string(field_text(sec.name)) + " [" + std::string(field_text(cls.name)) + "]";
  config.caption = caption.substr(0, 255);
  return true;
}

}  // namespace

void register_chart_window() {
  register_chart_properties_dialog();
  register_indicator_dialogs();
  register_prepared_window_kind<PriceChartWnd, ChartConfig>(
      {.kind = kChartWindowKind, .command = cmd::chart, .single = false, .caption = cp1251("График")},
      choose_instrument);
}

}  // namespace kelda::terminal
