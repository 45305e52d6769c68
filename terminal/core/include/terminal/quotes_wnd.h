// QuotesWnd: the order book of one security (window kind 1). A two-column
// list ("Цена", "Кол-во") of the levels around the spread, bids on green and
// offers on red, refreshed in place from the data manager's stored price list
// of the security whenever a new list arrives: levels whose price stays keep
// their item, only changed volumes are rewritten.
//
// The window binds itself to its class and security by code when the class
// is known (at creation or on UM_MATCHROW), books the security's price list
// then and unbooks it when it goes.
//
// Threading: user-interface thread. Ownership: price lists belong to the
// data manager; the window keeps no copy.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "terminal/market_windows.h"

namespace kelda::terminal {

// What the creator hands a new order-book window.
struct QuotesSetup {
  int price_width = 60;
  int volume_width = 60;
  std::string class_code;     // at most 12 characters
  std::string security_code;  // at most 12 characters
};

// The rows [first, last) of a price list that an order book of `depth`
// levels a side shows: up to `depth` bids below the first offer and up to
// `depth` offers from it.
std::pair<int, int> quotes_display_window(std::span<const KelapiPriceRecord> list, int depth);

class QuotesWnd : public ListWindow {
 public:
  explicit QuotesWnd(QuotesSetup setup);
  ~QuotesWnd() override;

  const QuotesSetup& setup() const { return setup_; }
  int32_t class_number() const { return class_number_; }
  int32_t security_number() const { return security_number_; }
  ui::Hwnd list() const { return list_hwnd(); }

  void on_quotes(int32_t class_number, int32_t security_number, std::span<const KelapiPriceRecord> now,
                 std::span<const KelapiPriceRecord> before) override;
  void write_state(SectionText& keys) const override;
  void restore_state(const SavedSection& section) override;

 private:
  bool on_create() override;
  void on_destroy() override;
  void on_list_double_tap(POINT client) override;
  bool draws_rows() const override { return true; }
  // Bids on green, offers on red.
  LRESULT prepaint_row(ui::ListViewCustomDraw& draw) override;
  bool on_grouping() override;
  bool save_columns() override;
  LRESULT on_message(UINT msg, WPARAM wparam, LPARAM lparam) override;
  // Walks the manager's classes until one holds the window's instrument.
  void bind();
  // Empties the list and binds again (a setting the levels depend on changed).
  void rebind();
  bool match(ClassRecord& cls);
  void redraw_from_stored();
  void refresh(std::span<const KelapiPriceRecord> now, std::span<const KelapiPriceRecord> before);
  void set_volume(int item, const KelapiPriceRecord& level);
  void insert_level(int item, const KelapiPriceRecord& level, int precision);
  void on_size() override;
  // A book longer than the window shows (a turned screen has room for about
  // six rows) is scrolled so that the spread stands in the middle, with as
  // many offers above it as bids below; a list the person scrolled stays
  // where it was put.
  void centre_spread(bool follow);

  QuotesSetup setup_;
  int32_t class_number_ = -1;
  int32_t security_number_ = -1;
  int centred_top_ = -1;  // the top row the last centring left, -1 before the first
};



}  // namespace kelda::terminal
