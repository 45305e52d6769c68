// NewsWnd: the news window (window kind 13). The headlines the data manager
// keeps, newest as they come, in a list over a read-only body field that
// shows the selected item's body. Bodies are fetched on the user's double
// tap and shown when they arrive if their headline is still selected;
// headlines without a loaded body are drawn bold.
//
// Threading: user-interface thread. Ownership: item data words point to the
// data manager's news records, which outlive the items (UM_CLEAR empties the
// list before the records go).
#pragma once

#include <memory>
#include <vector>

#include "terminal/market_windows.h"
#include "ui/gdi.h"

namespace kelda::terminal {

class NewsWnd : public ListWindow {
 public:
  NewsWnd();
  ~NewsWnd() override;

  ui::Hwnd list() const { return list_hwnd(); }
  ui::Hwnd body() const { return body_; }

  void on_news(const KelapiNewsRecord& news, int index, bool is_new) override;

 private:
  bool on_create() override;
  void on_destroy() override;
  // The headlines over the top 30 %, the body under them.
  void on_size() override;
  // The headlines' pane made whole rows high: the top 30 % of the window
  // rounded down to whole rows (one at least, however low the window), as
  // the list's border and bars are now; the body takes the rest (placed
  // again when the headlines' pane changes, or always with `place_body`).
  void fit_headlines(bool place_body = false);
  // The selected headline's body is shown.
  void on_list_item_changed(const ui::ListViewNotify& change) override;
  // A headline whose body has not come is asked for it.
  void on_list_double_tap(POINT) override;
  bool draws_rows() const override { return true; }
  // Headlines without their body in bold; those with it on the body's
  // background in the plain font.
  LRESULT prepaint_row(ui::ListViewCustomDraw& draw) override;
  bool on_clear() override;
  // The bold font made from the new one goes to the list, the font itself
  // to the body.
  bool on_font(const ui::Font* font) override;
  LRESULT on_message(UINT msg, WPARAM wparam, LPARAM lparam) override;
  const KelapiNewsRecord* record(int item) const;
  int measure(int item);
  void update_column_width();
  // Shows the body of `item`'s news (empty while it is not loaded).
  void show_body(int item);

  ui::Hwnd body_;
  std::unique_ptr<ui::Font> font_;
  std::unique_ptr<ui::Font> bold_;
  std::vector<int> widths_;  // per item: its text's width in the font it is drawn in
};

}  // namespace kelda::terminal
