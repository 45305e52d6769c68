// The client portfolio window: the client list, the figures and their
// once-a-second recalculation.
#include "terminal/portfolio_wnd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include "terminal/column_setup_dialog.h"
#include "terminal/data_feed_manager.h"
#include "terminal/layout_files.h"
#include "terminal/table_window.h"
#include "terminal/main_frame.h"
#include "terminal/market_windows.h"
#include "terminal/profile.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "ui/controls.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace kelda::terminal {
namespace {

// These are the list's id, which ListWindow matches against notify senders, and the client combo's
// id, which on_message matches against command messages.
constexpr UINT kPortfolioListId = 101;
constexpr UINT kClientsId = 1009;
// This is the command id of the one popup-menu entry, returned directly by track_popup_menu.
constexpr UINT kCmdTableSetup = 301;
// This section of the window-table file holds both the column widths and the chosen value codes.
constexpr const char* kSection = "MarginalRowsWnd";

// "val<n>code": the code of the n-th shown value, from 0.
std::string value_code_key(std::size_t n) { return "val" + std::to_string(n) + "code"; }

// Figure k of a row, counted from the first (freeMoney).
double figure(const MargoMarginalRow& row, int k) {
  // k counts freeMoney as 1 and each later double as the next, so k = 3 reads 16 bytes past
  // freeMoney. The bytes are copied out, so the row's members from freeMoney on are read as
  // consecutive doubles. A k below 1, or an offset past the end of the row, gives 0.
  double v = 0;
  const std::size_t at = offsetof(MargoMarginalRow, freeMoney) + sizeof(double) * static_cast<std::size_t>(k - 1);
  if (k < 1 || at + sizeof v > sizeof row) return 0;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&row) + at, sizeof v);
  return v;
}

// What each catalogue entry shows: figure `a` (minus figure `b` when set);
// `typed` hides it from clients whose type flag is clear; `percent` shows
// (a - b) / b x 100 and only while b > 0.
struct Shows {
  int a;
  int b;
  bool typed;
  bool percent;
};
// There is one entry per catalogue position, in catalogue order. b = 0 means nothing is
// subtracted. The fifteenth entry shows figure 24 minus figure 23, and the last shows the same
// pair as a percent.
constexpr std::array<Shows, kPortfolioValueCount> kShows{{{3, 0, false, false},
                                                         {9, 0, false, false},
                                                         {11, 0, true, false},
                                                         {12, 0, true, false},
                                                         {5, 0, false, false},
                                                         {6, 0, false, false},
                                                         {10, 0, false, false},
                                                         {13, 0, false, false},
                                                         {16, 0, false, false},
                                                         {17, 0, false, false},
                                                         {18, 0, true, false},
                                                         {19, 0, true, false},
                                                         {20, 0, true, false},
                                                         {21, 0, true, false},
                                                         {24, 23, true, false},
                                                         {23, 0, true, false},
                                                         {24, 0, true, false},
                                                         {24, 23, true, true}}};

// The figures whose movement redraws the list.
constexpr int kWatched[] = {9, 12, 2, 3, 4, 11, 18, 20, 19, 13, 16, 17, 10, 1, 6, 5, 23, 24};

}  // namespace

// Each catalogue position pairs a saved code with a name. Codes run from 1 to 18, but 14 comes
// before 13, so a code's position is found by search, never as code - 1.
const std::array<PortfolioValue, kPortfolioValueCount>& portfolio_catalogue() {
  static const std::array<PortfolioValue, kPortfolioValueCount> catalogue{{{1, "Плечо"},
                                                                           {2, "Активы"},
                                                                           {3, "Лимит"},
                                                                           {4, "ДостЛимит"},
                                                                           {5, "Шорты"},
                                                                           {6, "Лонги"},
                                                                           {7, "Ур.маржи"},
                                                                           {8, "БлокПокупка"},
                                                                           {9, "БлокПродажа"},
                                                                           {10, "БлокПокНеМарж"},
                                                                           {11, "На покупку"},
                                                                           {12, "На продажу"},
                                                                           {14, "НаПокупНеМаржин"},
                                                                           {13, "НаПокупОбесп"},
                                                                           {15, "Прибыль/убытки"},
                                                                           {16, "ВходСредств"},
                                                                           {17, "ТекСредств"},
                                                                           {18, "ПроцИзмен"}}};
  return catalogue;
}

std::string portfolio_value_text(int index, const MargoMarginalRow& row) {
  if (index < 0 || index >= kPortfolioValueCount) return {};
  const Shows& s = kShows[static_cast<std::size_t>(index)];
  if (s.typed && row.lag2 == 0) return {};
  double value = figure(row, s.a);
  if (s.percent) {
    const double base = figure(row, s.b);
    if (!(base > 0)) return {};
    value = (value - base) / base * 100;
  } else if (s.b != 0) {
    value -= figure(row, s.b);
  }
  const Settings& st = manager()->settings();
  char text[64];
  format_real(text, sizeof text, value, 2, st.decimal_separator, st.group_separator, st.digit_grouping);
  return text;
}

// At most 20 saved widths are kept. With no saved codes, the whole catalogue is shown in order.
// Otherwise each code is looked up: unknown codes, and any beyond kMaxPortfolioValues, are
// skipped, and duplicates stay.
MarginalRowsWnd::MarginalRowsWnd(PortfolioSetup setup) : ListWindow(kind::portfolio), setup_(std::move(setup)) {
  if (setup_.column_widths.size() > 20) setup_.column_widths.resize(20);
  const auto& catalogue = portfolio_catalogue();
  if (setup_.codes.empty()) {
    for (int i = 0; i < kPortfolioValueCount; ++i) shown_.push_back(i);
  } else {
    for (const int code : setup_.codes) {
      const auto it =
          std::find_if(catalogue.begin(), catalogue.end(), [&](const PortfolioValue& v) { return v.code == code; });
      if (it == catalogue.end() || shown_.size() >= kMaxPortfolioValues) continue;
      shown_.push_back(static_cast<int>(it - catalogue.begin()));
    }
  }
}

MarginalRowsWnd::~MarginalRowsWnd() {
  if (hwnd()) destroy();
}

// The label, combo and list are created, and then a 1000 ms timer starts the recalculation.
// rebuild_rows must precede fit_name_column, which measures the rows. fill_clients must precede
// take_selection, which reads the combo's choice.
bool MarginalRowsWnd::on_create() {
  ui::CreateParams p;
  p.class_name = ui::class_name::static_;
  p.text = u"Код клиента:";
  p.style = ui::ws::child | ui::ws::visible;
  p.parent = hwnd();
  label_ = ui::create_window(p);
  p.class_name = ui::class_name::combo_box;
  p.text = {};
  p.style = ui::ws::child | ui::ws::visible | ui::ws::vscroll | ui::ws::tab_stop | ui::cbs::sort |
            ui::cbs::drop_down_list;
  p.id = kClientsId;
  combo_ = ui::create_window(p);
  adopt_list(create_report_list(hwnd(), kPortfolioListId, ui::ws::border | ui::lvs::no_sort_header), kPortfolioListId);
  const ui::ListViewControl lv{list()};
  lv.insert_column(0, u"Параметр", static_cast<int>(120 * ui::scale_x()), ui::lvcfmt::left);
  lv.insert_column(1, u"Значение", static_cast<int>(70 * ui::scale_x()), ui::lvcfmt::right);
  ui::set_timer(hwnd(), kPortfolioTimer, 1000);
  // A width the window-table file does not hold keeps the creation width; the
  // name column then fits the longest shown name (60 pixels would cut most).
  bool fit_names = false;
  // Only the first two saved widths apply, because the list has two columns. An unsaved name width
  // makes the names fit. An unsaved value width makes the value column fill the rest of the list,
  // now and on every resize.
  for (std::size_t i = 0; i < setup_.column_widths.size() && i < 2; ++i) {
    if (setup_.column_widths[i] == kWidthNotSaved) {
      fit_names = fit_names || i == 0;
      fill_values_ = fill_values_ || i == 1;
    } else {
      lv.set_column_width(static_cast<int>(i), setup_.column_widths[i]);
    }
  }
  rebuild_rows();
  if (fit_names) fit_name_column();
  fill_value_column();
  fill_clients();
  take_selection();
  return true;
}

// The label sits at 3,3 with size 85 by 17. The combo follows it and runs to the right edge, with
// a 150-high drop area. The list fills the rest from below both. All sizes are scaled: at scale 1,
// x = 91 and top = 26.
void MarginalRowsWnd::on_size() {
  const double sx = ui::scale_x();
  const double sy = ui::scale_y();
  const RECT r = client_rect();
  const int x = static_cast<int>(3 * sx) + static_cast<int>(85 * sx) + static_cast<int>(3 * sx);
  ui::move_window(label_, static_cast<int>(3 * sx), static_cast<int>(3 * sy), static_cast<int>(85 * sx),
                  static_cast<int>(17 * sy), true);
  ui::move_window(combo_, x, static_cast<int>(3 * sy) - 1, r.right - static_cast<int>(3 * sy) - x,
                  static_cast<int>(150 * sy), true);
  const int top = static_cast<int>(3 * sy) + static_cast<int>(17 * sy) + static_cast<int>(6 * sy);
  fill_band(list(), top);
  fill_value_column();
}

// The value column takes what column 0 leaves of the list's client width, never less than 70
// scaled pixels. A 300-wide list with a 120-wide name column gives 180.
void MarginalRowsWnd::fill_value_column() {
  if (!fill_values_ || !list()) return;
  const ui::ListViewControl lv{list()};
  const int rest = ui::get_client_rect(list()).right - lv.column_width(0);
  lv.set_column_width(1, std::max(static_cast<int>(70 * ui::scale_x()), rest));
}

// There is one row per shown value, named from the catalogue, and then the values are written with
// force for the chosen client.
void MarginalRowsWnd::rebuild_rows() {
  const ui::ListViewControl lv{list()};
  lv.delete_all_items();
  const auto& catalogue = portfolio_catalogue();
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    lv.insert_item(static_cast<int>(i), to_wide(cp1251(catalogue[static_cast<std::size_t>(shown_[i])].name)));
  }
  recompute(true);
}

void MarginalRowsWnd::clear_values() {
  const ui::ListViewControl lv{list()};
  for (int i = 0; i < lv.item_count(); ++i) lv.set_item_text(i, 1, u"");
}

// There is no row while no firm or client is chosen; otherwise the margin binding looks one up by
// firm and client.
MargoMarginalRow* MarginalRowsWnd::selected_row() const {
  if (client_.empty() && firm_.empty()) return nullptr;
  MarginBinding& margin = manager()->margin();
  return margin.row(margin.find_row(firm_, client_));
}

// The combo sorts its items, so each item's data is its index into entries_, which keeps the firm
// and client of each margin row. The choice is a held client wherever it sorts, otherwise the
// current client, otherwise item 0, or none on an empty combo. A held client that is found is
// forgotten.
void MarginalRowsWnd::fill_clients() {
  const ui::ComboBoxControl combo{combo_};
  combo.reset();
  entries_.clear();
  const MarginBinding& margin = manager()->margin();
  for (int i = 0; i < margin.row_count(); ++i) {
    const MargoMarginalRow& row = *margin.row(i);
    entries_.emplace_back(std::string(field_text(row.firmId)), std::string(field_text(row.clientCode)));
    const int item = combo.add(to_wide(entries_.back().second));
    combo.set_item_data(item, static_cast<LPARAM>(entries_.size() - 1));
  }
  // The client the tables took away comes first, then the one shown, then
  // the first entry.
  int chosen = combo.count() > 0 ? 0 : -1;
  bool held_back = false;
  for (int i = 0; i < combo.count(); ++i) {
    const auto& e = entries_[static_cast<std::size_t>(combo.item_data(i))];
    if (!held_back && e.first == firm_ && e.second == client_) chosen = i;
    if (!held_client_.empty() && e.first == held_firm_ && e.second == held_client_) {
      chosen = i;
      held_back = true;
    }
  }
  if (held_back) {
    held_firm_.clear();
    held_client_.clear();
  }
  combo.set_cur_sel(chosen);
}

// Firm and client come from the selected item, or stay empty without a selection. Clearing
// have_saved_ makes the next recompute write every value whether or not it moved.
void MarginalRowsWnd::take_selection() {
  const std::string firm_before = std::move(firm_);
  const std::string client_before = std::move(client_);
  firm_.clear();
  client_.clear();
  have_saved_ = false;
  const ui::ComboBoxControl combo{combo_};
  const int sel = combo.cur_sel();
  const auto index = sel < 0 ? entries_.size() : static_cast<std::size_t>(combo.item_data(sel));
  if (index < entries_.size()) {
    firm_ = entries_[index].first;
    client_ = entries_[index].second;
  }
  // The figures shown belong to the client chosen before: another client
  // (one whose firm has no rules yet included) starts from empty values.
  if (firm_ != firm_before || client_ != client_before || firm_.empty()) clear_values();
}

// Nothing is written for a missing row, an unbound row (binding 0) or a failed
// MargoCalcMarginalRow. Unless forced, the list is rewritten only when a watched figure has moved
// by 0.005 or more since the last write: 100.004 to 100.008 is no move. The row is copied to
// saved_ after each write.
void MarginalRowsWnd::recompute(bool force) {
  MargoMarginalRow* row = selected_row();
  if (row == nullptr || row->binding == 0 || !MargoCalcMarginalRow(row)) return;
  if (!force && have_saved_) {
    const bool moved = std::any_of(std::begin(kWatched), std::end(kWatched), [&](int k) {
      return std::fabs(figure(*row, k) - figure(saved_, k)) >= 0.005;
    });
    if (!moved) return;
  }
  const ui::ListViewControl lv{list()};
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    lv.set_item_text(static_cast<int>(i), 1, to_wide(portfolio_value_text(shown_[i], *row)));
  }
  saved_ = *row;
  have_saved_ = true;
}

// When the removed row is the one shown, the selection and the values are cleared before the combo
// is rebuilt. fill_clients then falls back to the first entry.
void MarginalRowsWnd::on_margin_row(const std::string& firm, const std::string& client, bool added) {
  if (!added && firm == firm_ && client == client_) {
    firm_.clear();
    client_.clear();
    clear_values();
  }
  fill_clients();
  take_selection();
}

// screen is the point in screen coordinates. return_cmd makes track_popup_menu return the chosen
// command instead of sending it.
void MarginalRowsWnd::on_list_hold(POINT screen) {
  const ui::Hmenu menu = ui::create_popup_menu();
  ui::append_menu(menu, ui::mf::string, kCmdTableSetup, u"Настройки таблицы");
  const UINT chosen = ui::track_popup_menu(menu, ui::tpm::return_cmd, screen.x, screen.y, hwnd());
  ui::destroy_menu(menu);
  // The loops of the menu and the dialog may have closed the window (an exit
  // signal).
  if (chosen != kCmdTableSetup || !hwnd()) return;
  const bool values_chosen = choose_values();
  // The dialog's own loop may close the window too.
  if (!hwnd()) return;
  if (values_chosen) rebuild_rows();
  fit_name_column();
  fill_value_column();
}

// Returns false when the dialog is cancelled, leaving shown_ and the file as they were.
bool MarginalRowsWnd::choose_values() {
  const auto& catalogue = portfolio_catalogue();
  ColumnChoice choice;
  for (const PortfolioValue& v : catalogue) choice.names.push_back(cp1251(v.name));
  choice.chosen = shown_;
  choice.limit = static_cast<int>(kMaxPortfolioValues);
  if (!run_column_setup_dialog(hwnd(), choice)) return false;
  shown_ = std::move(choice.chosen);
  // The kind's section: every catalogue position cleared first, then the
  // chosen codes from the last to the first, then their count.
  // Every change in memory, then one write of the file.
  ProfileEdit file(window_table_path());
  // Zeroing every position leaves no code from an earlier, longer choice behind past numvals.
  for (std::size_t n = catalogue.size(); n-- > 0;) file.set_string(kSection, value_code_key(n), "0");
  for (std::size_t k = shown_.size(); k-- > 0;) {
    file.set_int(kSection, value_code_key(k), catalogue[static_cast<std::size_t>(shown_[k])].code);
  }
  file.set_int(kSection, "numvals", static_cast<int>(shown_.size()));
  file.commit();
  return true;
}

// Column 0 as wide as the widest shown name plus 5 pixels, each name measured
// whole on the list's own device context.
void MarginalRowsWnd::fit_name_column() {
  std::unique_ptr<ui::Canvas> canvas = ui::get_dc(list());
  // Without a device context the column keeps its width.
  if (!canvas) return;
  const ui::ListViewControl lv{list()};
  int widest = 0;
  for (int i = 0; i < lv.item_count(); ++i) widest = std::max(widest, canvas->text_extent(lv.item_text(i, 0)).cx);
  lv.set_column_width(0, widest + 5);
}

// The column count, each column's width, the value count and the shown codes go into the kind's
// section. It returns false, so UM_SAVECOLUMNS goes on to on_message after the write.
bool MarginalRowsWnd::save_columns() {
  if (!list()) return false;
  const ui::ListViewControl lv{list()};
  SectionText body;
  const int columns = lv.column_count();
  body.put_int("numpars", columns);
  for (int i = 0; i < columns; ++i) body.put_int("par" + std::to_string(i) + "width", lv.column_width(i));
  body.put_int("numvals", static_cast<long long>(shown_.size()));
  const auto& catalogue = portfolio_catalogue();
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    body.put_int(value_code_key(i), catalogue[static_cast<std::size_t>(shown_[i])].code);
  }
  write_kind_section(kSection, body);
  return false;
}

// This stops the timer that on_create started.
void MarginalRowsWnd::on_destroy() { ui::kill_timer(hwnd(), kPortfolioTimer); }

// The figures and the rows go with the tables; the chosen client stays
// chosen: it is selected again when its row comes back, whatever rows come
// before it.
bool MarginalRowsWnd::on_clear() {
  // Only the first clear holds a client: a second clear before the rows return keeps the first
  // one. firm_ and client_ stay as they were.
  if (held_client_.empty() && !client_.empty()) {
    held_firm_ = firm_;
    held_client_ = client_;
  }
  // Clearing have_saved_ makes the next tick write every value once a row is found again.
  have_saved_ = false;
  entries_.clear();
  ui::ComboBoxControl{combo_}.reset();
  clear_values();
  return true;
}

// Rebuilding writes the values again with force, so they pick up the current grouping. Returning
// false lets UM_GROUPING go on to on_message.
bool MarginalRowsWnd::on_grouping() {
  rebuild_rows();
  return false;
}

LRESULT MarginalRowsWnd::on_message(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    // The window's background is the 3D face colour, and the label and any button draw black text
    // transparently on it.
    case ui::wm::paint: {
      ui::PaintSession paint(hwnd());
      paint.canvas().fill_rect(client_rect(), ui::get_sys_color_brush(ui::color::face_3d));
      return 0;
    }
    case ui::wm::ctl_color_static:
    case ui::wm::ctl_color_button:
      if (wparam != 0) {
        auto* canvas = reinterpret_cast<ui::Canvas*>(wparam);
        canvas->set_text_color(0x000000);
        canvas->set_bk_mode(ui::bk::transparent);
        return reinterpret_cast<LRESULT>(&ui::get_sys_color_brush(ui::color::face_3d));
      }
      break;
    case ui::wm::timer:
      // Each tick recalculates, but the list is written only when a watched figure moves.
      if (wparam == kPortfolioTimer) {
        recompute(false);
        return 0;
      }
      break;
    case ui::wm::command:
      // The person's pick drops any held client, so fill_clients will not override it.
      if (ui::lo_word(wparam) == kClientsId && ui::hi_word(wparam) == ui::cbn::sel_change) {
        held_firm_.clear();  // the person's own choice
        held_client_.clear();
        take_selection();
        return 0;
      }
      break;
    default:
      break;
  }
  return ListWindow::on_message(msg, wparam, lparam);
}

// The shown values and column widths the window-table file keeps.
PortfolioSetup read_portfolio_setup(const std::string& tcf) {
  // numpars is read as 0..20 and defaults to 2. A missing width key gives kWidthNotSaved, and a
  // present one is read within 0..kMaxColumnWidth. A missing value code defaults to its position
  // plus one, so a missing val0code gives code 1.
  const SavedSection section(tcf, kSection);
  PortfolioSetup setup;
  const int columns = std::clamp(section.get_int("numpars", 2), 0, 20);
  setup.column_widths.clear();
  for (int i = 0; i < columns; ++i) {
    const std::string width_key = "par" + std::to_string(i) + "width";
    setup.column_widths.push_back(
        section.has(width_key) ? section.get_int_in(width_key, kWidthNotSaved, 0, kMaxColumnWidth) : kWidthNotSaved);
  }
  const int values = std::clamp(section.get_int("numvals", 0), 0, static_cast<int>(kMaxPortfolioValues));
  for (int i = 0; i < values; ++i) setup.codes.push_back(section.get_int(value_code_key(static_cast<std::size_t>(i)), i + 1));
  return setup;
}

// Each new portfolio window reads its setup from the window-table file when it is created.
void register_portfolio_window() {
  register_window_kind({.kind = kind::portfolio,
                        .command = cmd::portfolio,
                        .caption = cp1251("Клиентский портфель"),
                        .create = [] {
                          return std::make_unique<MarginalRowsWnd>(read_portfolio_setup(window_table_path()));
                        }});
}

}  // namespace kelda::terminal
