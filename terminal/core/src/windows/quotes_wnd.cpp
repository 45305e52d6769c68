// The order-book window: binding, the in-place refresh walk, colours and the
// double tap that opens the order window.
#include "terminal/quotes_wnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "terminal/data_feed_manager.h"
#include "terminal/instrument_pickers.h"
#include "terminal/layout_files.h"
#include "terminal/table_window.h"
#include "terminal/market_windows.h"
#include "terminal/order_prefill.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "ui/controls.h"

namespace kelda::terminal {
namespace {

// Control identifier under which the order-book list is created and adopted in on_create.
constexpr UINT kQuotesListId = 101;
constexpr COLORREF kBidColor = 0x0078FF78;    // RGB(120,255,120)
constexpr COLORREF kOfferColor = 0x007878FF;  // RGB(255,120,120)

// The record's positive volume is read as the bid quantity at that price and its negative volume
// as the offer quantity.
int bid_volume(const KelapiPriceRecord& r) { return r.positive_volume; }
int offer_volume(const KelapiPriceRecord& r) { return r.negative_volume; }
// A level with any bid volume shows the bid; only a level with no bid shows its offer volume, so a
// level holding both shows the bid.
int shown_volume(const KelapiPriceRecord& r) { return bid_volume(r) > 0 ? bid_volume(r) : offer_volume(r); }

std::u16string price_text(double price, int precision) {
  const Settings& s = manager()->settings();
  char text[64];
  format_real(text, sizeof text, price, precision, s.decimal_separator, s.group_separator, s.digit_grouping);
  return to_wide(text);
}

std::u16string volume_text(int volume) {
  const Settings& s = manager()->settings();
  char text[32];
  format_integer(text, sizeof text, volume, s.decimal_separator, s.group_separator, s.digit_grouping);
  return to_wide(text);
}

// A negative depth setting counts as zero, which makes every display window empty.
int depth() { return std::max(0, manager()->settings().quotes_depth); }

}  // namespace

// Returns the half-open index range [start, end) of levels to show: s is the first level with
// offer volume, and the range takes up to depth levels on each side of it. Example: ten levels
// with offers from index 6 and depth 3 give {3, 9}; with no offers s is n, so only the last depth
// levels remain; an empty list gives {0, 0}.
std::pair<int, int> quotes_display_window(std::span<const KelapiPriceRecord> list, int depth) {
  const int n = static_cast<int>(list.size());
  int s = 0;
  while (s < n && offer_volume(list[static_cast<std::size_t>(s)]) <= 0) ++s;
  depth = std::max(depth, 0);
  // In 64 bits: a depth near the largest integer must not wrap the end.
  const auto end = std::min<long long>(static_cast<long long>(s) + depth, n);
  return {std::max(s - depth, 0), static_cast<int>(end)};
}

// Codes are cut to 12 characters, the same limit restore_state reads them with.
QuotesWnd::QuotesWnd(QuotesSetup setup) : ListWindow(kind::quotes), setup_(std::move(setup)) {
  if (setup_.class_code.size() > 12) setup_.class_code.resize(12);
  if (setup_.security_code.size() > 12) setup_.security_code.resize(12);
}

QuotesWnd::~QuotesWnd() {
  if (hwnd()) destroy();
}

bool QuotesWnd::on_create() {
  adopt_list(create_report_list(hwnd(), kQuotesListId, ui::lvs::no_sort_header), kQuotesListId);
  const ui::ListViewControl lv{list()};
  lv.insert_column(0, u"Цена", 60, ui::lvcfmt::left);
  // An alignment setting of 2 right-aligns the volume column, as the UM_ALIGNMENT message also
  // does.
  lv.insert_column(1, u"Кол-во", 60, manager()->settings().alignment == 2 ? ui::lvcfmt::right : ui::lvcfmt::left);
  // The widths from the setup replace the 60 given at insertion.
  lv.set_column_width(0, setup_.price_width);
  lv.set_column_width(1, setup_.volume_width);
  bind();
  return true;
}

// Stops at the first class that matches; if none does, the list stays empty until a later
// UM_MATCHROW or rebind finds the instrument.
void QuotesWnd::bind() {
  for (auto& [code, cls] : manager()->tables().classes) {
    if (match(*cls)) return;
  }
}

// Binding needs the class code and then the security code within that class; on success the
// numbers are stored, the manager is asked to book the instrument's price list (undone in
// on_destroy) and the stored prices are drawn at once. Returning true ends the search in bind and
// answers UM_MATCHROW.
bool QuotesWnd::match(ClassRecord& cls) {
  if (cls.code() != setup_.class_code) return false;
  const SecurityRecord* sec = cls.find_security(setup_.security_code);
  if (sec == nullptr) return false;
  class_number_ = static_cast<int32_t>(cls.record.class_number);
  security_number_ = static_cast<int32_t>(sec->record.security_number);
  manager()->book_price_list(cls.record.class_number, sec->record.security_number);
  redraw_from_stored();
  return true;
}

void QuotesWnd::redraw_from_stored() {
  const SecurityRecord* sec = manager()->tables().find_security(static_cast<uint32_t>(class_number_),
                                                                static_cast<uint32_t>(security_number_));
  if (sec == nullptr) return;
  // The walk below starts from what the list shows: start from nothing.
  ui::ListViewControl{list()}.delete_all_items();
  // An empty previous book makes the walk insert every level of the stored one.
  on_quotes(class_number_, security_number_, sec->prices, {});
}

void QuotesWnd::on_quotes(int32_t class_number, int32_t security_number, std::span<const KelapiPriceRecord> now,
                          std::span<const KelapiPriceRecord> before) {
  // A class number of -1 skips the instrument check, so such a call is applied to whatever this
  // window shows.
  if (class_number != -1 && (class_number != class_number_ || security_number != security_number_)) return;
  // An emptied book clears the rows instead of walking.
  if (now.empty()) {
    ui::ListViewControl{list()}.delete_all_items();
    return;
  }
  refresh(now, before);
}

void QuotesWnd::set_volume(int item, const KelapiPriceRecord& level) {
  const ui::ListViewControl lv{list()};
  lv.set_item_text(item, 1, volume_text(shown_volume(level)));
  // Item data 1 marks a bid row and 0 an offer row; prepaint_row colours by it and centre_spread
  // finds the spread by it.
  lv.set_item_data(item, bid_volume(level) > 0 ? 1 : 0);
}

void QuotesWnd::insert_level(int item, const KelapiPriceRecord& level, int precision) {
  // The row is inserted with data 0 and set_volume then sets its bid flag.
  ui::ListViewControl{list()}.insert_item(item, price_text(level.price, precision), 0);
  set_volume(item, level);
}

// Walks the new and the previous display windows side by side, from the
// bottom item of the list upwards: items at index k and below are final.
void QuotesWnd::refresh(std::span<const KelapiPriceRecord> now, std::span<const KelapiPriceRecord> before) {
  const SecurityRecord* sec = manager()->tables().find_security(static_cast<uint32_t>(class_number_),
                                                                static_cast<uint32_t>(security_number_));
  if (sec == nullptr) return;
  const int precision = sec->record.scale;
  const int d = depth();
  // Plain names, not structured bindings: the lambdas below capture them.
  const auto now_window = quotes_display_window(now, d);
  const auto before_window = quotes_display_window(before, d);
  const int ns = now_window.first, ne = now_window.second;
  const int ps = before_window.first, pe = before_window.second;
  const bool buy_on_top = manager()->settings().buy_on_top;
  const int step = buy_on_top ? -1 : 1;
  int n = buy_on_top ? ne - 1 : ns;
  int p = buy_on_top ? pe - 1 : ps;
  const auto n_inside = [&] { return step > 0 ? n < ne : n >= ns; };
  const auto p_inside = [&] { return step > 0 ? p < pe : p >= ps; };
  const ui::ListViewControl lv{list()};
  // Taken before the walk changes the rows: the spread is recentred only if it was never centred,
  // the list is empty, or the view still stands where centre_spread last left it, so a user who
  // scrolled away is not moved.
  const bool follow = centred_top_ < 0 || lv.item_count() == 0 || lv.top_index() == centred_top_;
  // k starts below the last row, so before any match nothing is final.
  int k = lv.item_count();
  // Deletes the row just above the final ones, whose level is gone from the book; with k at 0
  // there is no row and only the previous index advances.
  const auto drop_previous = [&] {
    if (k > 0) lv.delete_item(--k);
    p += step;
  };
  // Each pass advances n, p or both, so the loop ends once both windows are used up. Example:
  // after redraw_from_stored, k is 0 and p is never inside, so levels a, b, c are each inserted at
  // index 0 and read c, b, a from top to bottom.
  while (n_inside() || p_inside()) {
    if (!n_inside()) {
      drop_previous();
      continue;
    }
    const KelapiPriceRecord& next = now[static_cast<std::size_t>(n)];
    if (!p_inside()) {
      insert_level(k, next, precision);
      n += step;
      continue;
    }
    const KelapiPriceRecord& prev = before[static_cast<std::size_t>(p)];
    // Prices are doubles, so equality takes a tolerance: the existing row just above the final
    // ones is kept and becomes final, and its volume is rewritten only when a side changed.
    if (std::fabs(next.price - prev.price) < 1e-6) {
      if (k > 0) --k;
      if (bid_volume(next) != bid_volume(prev) || offer_volume(next) != offer_volume(prev)) set_volume(k, next);
      n += step;
      p += step;
    } else if (next.price < prev.price) {
      insert_level(k, next, precision);
      n += step;
    } else {
      drop_previous();
    }
  }
  centre_spread(follow);
}

void QuotesWnd::centre_spread(bool follow) {
  const ui::ListViewControl lv{list()};
  const int n = lv.item_count();
  const int page = lv.count_per_page();
  // Nothing to do when the user scrolled away, the list is empty or no full row fits.
  if (!follow || n == 0 || page <= 0) return;
  // The rows of one side come first: the spread is where the other begins.
  const LRESULT first_side = lv.item_data(0);
  int spread = 0;
  while (spread < n && lv.item_data(spread) == first_side) ++spread;
  // One side alone: bids stand below the spread unless they are on top.
  if (spread == n && (first_side != 0) != (manager()->settings().buy_on_top != 0)) spread = 0;
  // The top row puts the spread mid-page, clamped so the page neither starts above row 0 nor runs
  // past the last row. Example: 40 rows, 10 per page and the spread at 20 give top 20 - 5 = 15.
  const int top = std::clamp(spread - (page + 1) / 2, 0, std::max(n - page, 0));
  // Scrolling down, the last row of the target page is made visible so the page ends there;
  // scrolling up, its first row.
  if (lv.top_index() < top) lv.ensure_visible(std::min(top + page - 1, n - 1));
  else lv.ensure_visible(top);
  // Remembered so refresh and on_size can tell whether the user has scrolled since.
  centred_top_ = lv.top_index();
}

void QuotesWnd::on_size() {
  const ui::ListViewControl lv{list()};
  // Taken before the base class resizes the list, since the resize may change the top index.
  const bool follow = centred_top_ < 0 || lv.item_count() == 0 || lv.top_index() == centred_top_;
  ListWindow::on_size();
  centre_spread(follow);
}

LRESULT QuotesWnd::prepaint_row(ui::ListViewCustomDraw& draw) {
  // The row's item data is the bid flag set in set_volume.
  draw.text_bk_color = draw.nmcd.item_lparam != 0 ? kBidColor : kOfferColor;
  return ui::cdrf::do_default;
}

void QuotesWnd::on_list_double_tap(POINT client) {
  // The instrument is looked up afresh by its numbers; an unbound or vanished one opens nothing.
  const ClassRecord* cls = manager()->tables().find_class(static_cast<uint32_t>(class_number_));
  const SecurityRecord* sec = cls != nullptr ? cls->find_security(static_cast<uint32_t>(security_number_)) : nullptr;
  if (sec == nullptr) return;
  const std::span<const KelapiPriceRecord> stored = sec->prices;
  // The tapped row is mapped back to the stored book through the same display window refresh uses:
  // with buys on top row i is s0 + i, otherwise the window is read from its end.
  const auto [s0, e0] = quotes_display_window(stored, depth());
  const int i = ui::ListViewControl{list()}.hit_test(client);
  OrderPrefill prefill;
  prefill.set_class(setup_.class_code);
  prefill.set_security(setup_.security_code);
  // A tap below the rows or past the window leaves only class and security in the prefill.
  if (i >= 0 && i < e0 - s0) {
    const KelapiPriceRecord& level =
        stored[static_cast<std::size_t>(manager()->settings().buy_on_top ? s0 + i : e0 - 1 - i)];
    // A level without offer volume counts as a bid row.
    const bool bid_row = offer_volume(level) < 1;
    prefill.set_price(level.price, sec->record.scale);
    prefill.set_quantity(bid_row ? bid_volume(level) : offer_volume(level));
    // An offer is there to be bought, a bid to be sold into.
    prefill.set_direction(!bid_row);
  }
  open_order_window(prefill);
}

void QuotesWnd::write_state(SectionText& keys) const {
  const ui::ListViewControl lv{list()};
  keys.put("class", setup_.class_code);
  keys.put("sec", setup_.security_code);
  keys.put_int("price", lv.column_width(0));
  keys.put_int("volume", lv.column_width(1));
}

void QuotesWnd::restore_state(const SavedSection& section) {
  // Missing keys give empty codes and widths of 60; stored widths are held between 0 and
  // kMaxColumnWidth.
  setup_.class_code = section.get("class", "", 12);
  setup_.security_code = section.get("sec", "", 12);
  setup_.price_width = section.get_int_in("price", 60, 0, kMaxColumnWidth);
  setup_.volume_width = section.get_int_in("volume", 60, 0, kMaxColumnWidth);
}

// Writes the widths to the shared QuotesWnd section, from which register_quotes_window takes the
// widths of new books.
bool QuotesWnd::save_columns() {
  if (!list()) return false;
  const ui::ListViewControl lv{list()};
  SectionText body;
  body.put_int("price", lv.column_width(0));
  body.put_int("volume", lv.column_width(1));
  write_kind_section("QuotesWnd", body);
  return false;
}

void QuotesWnd::on_destroy() {
  // Unbooks what match booked; resetting to -1 keeps a second call from unbooking again.
  if (class_number_ != -1 && security_number_ != -1) {
    manager()->unbook_price_list(static_cast<uint32_t>(class_number_), static_cast<uint32_t>(security_number_));
  }
  class_number_ = security_number_ = -1;
}

void QuotesWnd::rebind() {
  // Clearing first lets match redraw from the stored book under the new settings.
  ui::ListViewControl{list()}.delete_all_items();
  bind();
}

// New separators or grouping need every price and volume text rebuilt, so the book is bound and
// drawn afresh.
bool QuotesWnd::on_grouping() {
  rebind();
  return false;
}

LRESULT QuotesWnd::on_message(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case UM_MATCHROW:
      // wparam carries a ClassRecord; 1 answers that this window bound to it.
      return wparam != 0 && match(*reinterpret_cast<ClassRecord*>(wparam)) ? 1 : 0;
    case UM_ALIGNMENT:
      ui::ListViewControl{list()}.set_column_format(1, wparam == 2 ? ui::lvcfmt::right : ui::lvcfmt::left);
      return 1;
    case UM_DEPTH:
    case UM_BUYONTOP:
      // A new depth or side order changes which levels show and where, so the book is redrawn; the
      // message still reaches the base class.
      rebind();
      break;
    default:
      break;
  }
  return ListWindow::on_message(msg, wparam, lparam);
}

}  // namespace kelda::terminal

namespace kelda::terminal {

void register_quotes_window() {
  // Returns false to cancel creation: on a dismissed dialog, an instrument no longer found, or one
  // already shown in an open book.
  const auto ask = [](std::string& caption, QuotesSetup& setup) {
    MainView* view = manager()->view();
    NewMarketWindowDlg dlg(true);
    if (dlg.do_modal(view != nullptr ? view->hwnd() : ui::Hwnd{}) != ui::id::ok) return false;
    // Looked up after the dialog: the tables may have been cleared while it was open.
    const FoundInstrument chosen = dlg.find_chosen();
    const ClassRecord* cls = chosen.cls;
    const SecurityRecord* sec = chosen.security;
    if (cls == nullptr || sec == nullptr) return false;
    setup.class_code = cls->code();
    setup.security_code = std::string(field_text(sec->record.code));
    // An open book of the same instrument is shown instead of a new one.
    if (view != nullptr) {
      for (int i = 0; i < kSlotCount; ++i) {
        const auto* open = dynamic_cast<const QuotesWnd*>(view->slot(i));
        if (open != nullptr && open->setup().class_code == setup.class_code &&
            open->setup().security_code == setup.security_code) {
          view->activate_slot(i);
          return false;
        }
      }
    }
    char text[256];
    // The caption reads as the security name followed by the class name in brackets.
    std::snprintf(text, sizeof text, "%s [%s]", std::string(field_text(sec->record.name)).c_str(),
                  std::string(field_text(cls->record.name)).c_str());
    caption = text;
    // New books take the column widths last saved by save_columns, 60 if none were saved.
    const SavedSection columns(window_table_path(), "QuotesWnd");
    setup.price_width = columns.get_int_in("price", 60, 0, kMaxColumnWidth);
    setup.volume_width = columns.get_int_in("volume", 60, 0, kMaxColumnWidth);
    return true;
  };
  register_prepared_window_kind<QuotesWnd, QuotesSetup>({.kind = kind::quotes, .command = cmd::quotes, .single = false},
                                                        ask);
}

}  // namespace kelda::terminal
