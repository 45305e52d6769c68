// The market windows' registration and the helpers they share.
#include "terminal/market_windows.h"

#include "terminal/data_feed_manager.h"
#include "ui/controls.h"

namespace kelda::terminal {

// Each of these registers one market window kind; the news and portfolio ones are defined in
// news_wnd.cpp and portfolio_wnd.cpp, and register_market_windows calls all four in the order
// listed.
void register_quotes_window();
void register_data_window();
void register_news_window();
void register_portfolio_window();

namespace {

// The table font's handle word for wm::set_font (0 when none).
WPARAM table_font_handle() {
  // The handle word is 0 when there is no manager, or when the manager has no table font.
  const DataFeedManager* m = manager();
  const ui::Font* font = m != nullptr ? m->table_font() : nullptr;
  return font != nullptr ? font->handle() : 0;
}

}  // namespace

void register_market_windows() {
  register_quotes_window();
  register_data_window();
  register_news_window();
  register_portfolio_window();
}

// The result is a visible report-style list view that is a child of parent, with the caller's
// extra styles added. Its table font is set with 0 as the last word, so it is not redrawn then,
// and full-row selection is switched on. The news and portfolio windows pass the result to
// adopt_list with the same id they give here.
ui::Hwnd create_report_list(ui::Hwnd parent, UINT id, DWORD extra_style) {
  ui::CreateParams p;
  p.class_name = ui::class_name::list_view;
  p.style = ui::ws::child | ui::ws::visible | ui::lvs::report | extra_style;
  p.parent = parent;
  p.id = id;
  const ui::Hwnd list = ui::create_window(p);
  ui::send_message(list, ui::wm::set_font, table_font_handle(), 0);
  ui::ListViewControl{list}.set_extended_style(ui::lvs_ex::full_row_select, ui::lvs_ex::full_row_select);
  return list;
}

}  // namespace kelda::terminal
