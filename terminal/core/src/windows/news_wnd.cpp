// The news window: headlines, bodies on demand and their drawing.
#include "terminal/news_wnd.h"

#include <algorithm>
#include <cstdio>

#include "terminal/data_feed_manager.h"
#include "terminal/main_frame.h"
#include "terminal/market_windows.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "ui/controls.h"

namespace kelda::terminal {
namespace {

// These are the control ids of the headline list and the body edit. ListWindow compares the list's
// id with the sender of each notify message to route the message to on_list_notify.
constexpr UINT kNewsListId = 142;
constexpr UINT kBodyId = 143;

// The brush is built once on first use and shared. It fills the rows whose body has arrived and
// paints the body edit's background through the colour messages in on_message.
const ui::Brush& body_brush() {
  static const ui::Brush brush = ui::Brush::solid(0xFFFFFF);
  return brush;
}

// The time is stored as hhmmss in decimal digits, so 93005 gives "09:30:05", and the headline
// follows after a space. snprintf cuts anything past 191 characters.
std::u16string headline_text(const KelapiNewsRecord& n) {
  char text[192];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d %s", n.time / 10000 % 100, n.time / 100 % 100, n.time % 100,
                std::string(field_text(n.headline)).c_str());
  return to_wide(text);
}

}  // namespace

NewsWnd::NewsWnd() : ListWindow(kind::news) {}

NewsWnd::~NewsWnd() {
  if (hwnd()) destroy();
}

// The window keeps its own copy of the font, using a default Font when none is given, plus a bold
// copy at weight 700. The list gets the bold one, and prepaint_row switches rows that have a body
// to the plain one. The body edit gets the plain font, and then the list is refitted.
bool NewsWnd::on_font(const ui::Font* font) {
  font_ = std::make_unique<ui::Font>(font != nullptr ? *font : ui::Font());
  ui::LogFont lf = font_->log_font();
  lf.weight = 700;
  bold_ = std::make_unique<ui::Font>(lf);
  ui::send_message(list(), ui::wm::set_font, bold_->handle(), 1);
  ui::send_message(body_, ui::wm::set_font, font_->handle(), 1);
  fit_headlines();
  return true;
}

// The order matters. The list and the body edit must exist before on_font sends them fonts and
// fit_headlines places them. The fonts must exist before the stored news is inserted, because
// measure selects them.
bool NewsWnd::on_create() {
  adopt_list(create_report_list(hwnd(), kNewsListId, ui::ws::vscroll | ui::lvs::no_column_header | ui::lvs::single_sel),
             kNewsListId);
  // There is a single column with no header. Its width is replaced by update_column_width as each
  // headline is measured.
  ui::ListViewControl{list()}.insert_column(0, u"", 240);
  ui::CreateParams p;
  p.class_name = ui::class_name::edit;
  p.style = ui::ws::child | ui::ws::visible | ui::ws::border | ui::ws::vscroll | ui::es::read_only |
            ui::es::multiline | ui::es::auto_vscroll;
  p.parent = hwnd();
  p.id = kBodyId;
  body_ = ui::create_window(p);
  on_font(manager()->table_font());
  // This books the news first, then loads the records already in the table, each inserted at its
  // own position as new.
  manager()->book_news();
  const auto& news = manager()->tables().news;
  for (std::size_t i = 0; i < news.size(); ++i) on_news(*news[i], static_cast<int>(i), true);
  return true;
}

// Each item's data is the address of its record in the manager's news table, as set by on_news.
const KelapiNewsRecord* NewsWnd::record(int item) const {
  return reinterpret_cast<const KelapiNewsRecord*>(ui::ListViewControl{list()}.item_data(item));
}

// The result is the headline's width in pixels in the font it is drawn with: plain once its body
// has arrived, bold before that. It is 0 when no device context is available.
int NewsWnd::measure(int item) {
  const KelapiNewsRecord* n = record(item);
  std::unique_ptr<ui::Canvas> canvas = ui::get_dc(list());
  if (!canvas) return 0;
  canvas->select_font(n != nullptr && n->body_received != 0 ? font_.get() : bold_.get());
  return canvas->text_extent(ui::ListViewControl{list()}.item_text(item, 0)).cx;
}

void NewsWnd::update_column_width() {
  // The column is as wide as the widest measured headline plus 10 pixels, or 10 pixels with no
  // items.
  const int widest = widths_.empty() ? 0 : *std::max_element(widths_.begin(), widths_.end());
  ui::ListViewControl{list()}.set_column_width(0, widest + 10);
  // A headline wider than the window brings the list's horizontal bar.
  fit_headlines();
}

// A new record is placed at the position the list actually inserted it, and widths_ gets a slot
// there, clamped to its end, so widths_ stays parallel to the items. An update whose index lies
// outside widths_ is ignored. If the updated record is the selected one and its body has arrived,
// the body pane is shown again.
void NewsWnd::on_news(const KelapiNewsRecord& news, int index, bool is_new) {
  const ui::ListViewControl lv{list()};
  if (is_new) {
    index = lv.insert_item(index, headline_text(news));
    if (index < 0) return;
    widths_.insert(widths_.begin() + std::min<std::ptrdiff_t>(index, std::ssize(widths_)), 0);
  }
  if (index < 0 || index >= std::ssize(widths_)) return;
  lv.set_item_data(index, reinterpret_cast<LPARAM>(&news));
  widths_[static_cast<std::size_t>(index)] = measure(index);
  update_column_width();
  const int mark = lv.selection_mark();
  if (mark >= 0 && record(mark) == &news && news.body_received != 0) show_body(mark);
}

// A record without a body clears the pane. Otherwise the client returns the body, which is shown
// after the date (stored as year, month and day digits and printed day first), the time and the
// source. A failed call clears the pane and logs the result. The row then draws in the plain font,
// so it is measured again and the list redrawn.
void NewsWnd::show_body(int mark) {
  const KelapiNewsRecord* n = mark >= 0 ? record(mark) : nullptr;
  if (n == nullptr) return;
  if (n->body_received == 0) {
    ui::set_window_text(body_, u"");
    return;
  }
  ClientApi& client = manager()->client();
  char* body = nullptr;
  const KelapiResult r = client.get_news_body(n->number, &body);
  if (r != KELAPI_OK || body == nullptr) {
    ui::set_window_text(body_, u"");
    log_line("ERROR: KelapiGetNewsBody failed for nNewsId = %d, hr = %d.", n->number, static_cast<int>(r));
    return;
  }
  char head[160];
  std::snprintf(head, sizeof head, "%02d.%02d.%04d %02d:%02d:%02d %s ", n->date % 100, n->date / 100 % 100,
                n->date / 10000, n->time / 10000 % 100, n->time / 100 % 100, n->time % 100,
                std::string(field_text(n->source)).c_str());
  ui::set_window_text(body_, to_wide(std::string(head) + body));
  // The body buffer comes from the client and goes back to it once its text has been copied into
  // the edit.
  client.free(body);
  widths_[static_cast<std::size_t>(mark)] = measure(mark);
  update_column_width();
  ui::invalidate_rect(list(), nullptr, true);
}

// Only a change from unselected to selected loads a body; deselection and other state changes do
// nothing. change.item is used because the selection mark has not moved yet.
void NewsWnd::on_list_item_changed(const ui::ListViewNotify& change) {
  // The item that became selected (the list moves its selection mark only
  // after telling).
  if ((change.new_state & ui::lvis::selected) != 0 && (change.old_state & ui::lvis::selected) == 0) {
    show_body(change.item);
  }
}

// The tap point is not used: the selection mark decides the record. Only a record still without a
// body gets its body booked from the client, and the result is logged.
void NewsWnd::on_list_double_tap(POINT) {
  const int mark = ui::ListViewControl{list()}.selection_mark();
  const KelapiNewsRecord* n = mark >= 0 ? record(mark) : nullptr;
  if (n != nullptr && n->body_received == 0) {
    const KelapiResult r = manager()->client().book_news_body(n->number);
    log_line("KelapiBookNewsBody, nNewsId = %d, hr = %d.", n->number, static_cast<int>(r));
  }
}

// Rows without a record, or without a body, get the bold font. Rows with a body get the white
// background filled first and then the plain font. Returning new_font tells the list that a font
// was selected.
LRESULT NewsWnd::prepaint_row(ui::ListViewCustomDraw& draw) {
  if (draw.nmcd.canvas == nullptr) return ui::cdrf::do_default;
  const auto* n = reinterpret_cast<const KelapiNewsRecord*>(draw.nmcd.item_lparam);
  if (n == nullptr || n->body_received == 0) {
    draw.nmcd.canvas->select_font(bold_.get());
  } else {
    draw.nmcd.canvas->fill_rect(draw.nmcd.rc, body_brush());
    draw.nmcd.canvas->select_font(font_.get());
  }
  return ui::cdrf::new_font;
}

void NewsWnd::on_destroy() {
  if (body_) ui::destroy_window(body_);
  body_ = {};
}

// The list takes the top 30% of the client area first, because fit_headlines reads the list's
// frame and scroll bar at that width.
void NewsWnd::on_size() {
  // At the new width first: the list's bars follow its width.
  fill_band(list(), 0, static_cast<int>(client_rect().bottom * 0.3));
  fit_headlines(true);
}

// The list's height is rounded down to whole rows. row is the height one more row adds to
// view_size, and frame is the window height minus the client height. Example: a 300-pixel client
// gives top 90. With frame 4, none.cy 2 and 20-pixel rows, rows = (90-4-2)/20 = 4 and top = 4+2+80
// = 86. The list is resized only when its height differs, and the body is then placed below it as
// well.
void NewsWnd::fit_headlines(bool place_body) {
  if (!list() || !body_) return;
  const RECT r = client_rect();
  int top = static_cast<int>(r.bottom * 0.3);
  const ui::ListViewControl lv{list()};
  const SIZE none = lv.view_size(0);
  const int row = lv.view_size(1).cy - none.cy;
  const RECT outer = ui::get_window_rect(list());
  if (row > 0) {
    const int frame = (outer.bottom - outer.top) - ui::get_client_rect(list()).bottom;  // its border and bar
    const int rows = std::max(1, (top - frame - none.cy) / row);
    top = std::min<int>(r.bottom, frame + none.cy + rows * row);
  }
  if (outer.bottom - outer.top != top) {
    fill_band(list(), 0, top);
    place_body = true;
  }
  if (place_body) fill_band(body_, top);
}

// The list, the widths parallel to it and the body pane are emptied together. Returning true keeps
// UM_CLEAR from going on to on_message.
bool NewsWnd::on_clear() {
  ui::ListViewControl{list()}.delete_all_items();
  widths_.clear();
  ui::set_window_text(body_, u"");
  return true;
}

// The body edit is painted black on white with the shared brush for both the edit and the static
// colour messages. Every other message goes to ListWindow.
LRESULT NewsWnd::on_message(UINT msg, WPARAM wparam, LPARAM lparam) {
  const bool body_colour =
      msg == ui::wm::ctl_color_edit || msg == ui::wm::ctl_color_static;
  if (body_colour && ui::Hwnd(static_cast<uintptr_t>(lparam)) == body_ && wparam != 0) {
    auto* canvas = reinterpret_cast<ui::Canvas*>(wparam);
    canvas->set_text_color(0x000000);
    canvas->set_bk_color(0xFFFFFF);
    return reinterpret_cast<LRESULT>(&body_brush());
  }
  return ListWindow::on_message(msg, wparam, lparam);
}

// Each creation of the news kind makes a fresh NewsWnd.
void register_news_window() {
  register_window_kind({.kind = kind::news,
                        .command = cmd::news,
                        .caption = cp1251("Новости"),
                        .create = [] { return std::make_unique<NewsWnd>(); }});
}

}  // namespace kelda::terminal
