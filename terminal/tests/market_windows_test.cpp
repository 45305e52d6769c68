// The market windows over a stand-in client library: the order book's
// display window and in-place refresh, the current-parameters cells, rows
// and subscriptions, news bodies on demand, the portfolio's client list
// when the tables are cleared and its values chosen in the column setup
// dialog.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include <cstdlib>
#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include "dialog_fixture.h"
#include "terminal/column_setup_dialog.h"
#include "terminal/exit_signals.h"
#include "terminal/layout_files.h"
#include "terminal/data_wnd.h"
#include "terminal/instrument_pickers.h"
#include "terminal/login_dialog.h"
#include "terminal/main_view.h"
#include "terminal/market_windows.h"
#include "terminal/main_frame.h"
#include "terminal/news_wnd.h"
#include "terminal/order_prefill.h"
#include "terminal/portfolio_wnd.h"
#include "terminal/quotes_wnd.h"
#include "terminal/terminal_app.h"
#include "terminal/table_window.h"
#include "terminal/text_log.h"
#include "terminal/trade_windows.h"
#include "testsupport/test_dir.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/screen.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

KelapiPriceRecord bid(double price, int volume) {
  KelapiPriceRecord r{};
  r.price = price;
  r.positive_volume = volume;
  return r;
}
KelapiPriceRecord offer(double price, int volume) {
  KelapiPriceRecord r{};
  r.price = price;
  r.negative_volume = volume;
  return r;
}

std::vector<std::u16string> column(ui::Hwnd list, int sub_item) {
  const ui::ListViewControl lv{list};
  std::vector<std::u16string> texts;
  for (int i = 0; i < lv.item_count(); ++i) texts.push_back(lv.item_text(i, sub_item));
  return texts;
}

// A connected, started terminal over the stand-in library's class TQBR.
class MarketWindows : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    register_market_windows();
    ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
    ASSERT_TRUE(m().connect_to_server(false));
    KelapiStartInfo info{};
    info.trade_date = 20240105;
    post(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
    post(KELAPI_EVENT_NEWCLASS, 0, 1);
    cls = m().tables().find_class("TQBR");
    ASSERT_NE(cls, nullptr);
    set_order_window_opener([this](const OrderPrefill& p) {
      choices.push_back(p);
      return true;
    });
  }
  void TearDown() override {
    set_order_window_opener(nullptr);
    DialogFixture::TearDown();
  }
  // The next new-window picker chooses security `chosen`.
  void pick() {
    ui.script().on_dialog(kNewMarketWindowDialogId, [this](ui::DialogDriver& d) {
      const ui::ComboBoxControl securities{d.item(picker_id::security_list)};
      for (int i = 0; i < securities.count(); ++i) {
        if (picked_security(*cls, securities.item_data(i)) == "S" + std::to_string(chosen)) {
          d.choose_index(picker_id::security_list, i);
        }
      }
      d.click(ui::id::ok);
    });
  }
  // The next add dialog chooses the securities `add_keys`.
  void add() {
    ui.script().on_dialog(kAddTableItemDialogId, [this](ui::DialogDriver& d) {
      const ui::ListBoxControl items{d.item(picker_id::items)};
      for (int i = 0; i < items.count(); ++i) {
        const std::string code = picked_security(*cls, items.item_data(i));
        for (const uint32_t key : add_keys) {
          if (code == "S" + std::to_string(key)) items.set_sel(i, true);
        }
      }
      d.click(ui::id::ok);
    });
  }
  MainView& view() { return app->frame()->view(); }
  void post(uint32_t code, uintptr_t w, uintptr_t l) {
    DataFeedManager::on_client_event(code, w, l);
    ui::process_pending();
  }
  template <typename W>
  W& open(UINT command) {
    const int slot = view().create_window_for_command(command);
    EXPECT_GE(slot, 0);
    return dynamic_cast<W&>(*view().slot(slot));
  }
  void book(std::vector<KelapiPriceRecord> levels) {
    client.book = std::move(levels);
    post(KELAPI_EVENT_NEWPRICE, cls->record.class_number, chosen);
  }

  ClassRecord* cls = nullptr;
  uint32_t chosen = 1;
  std::vector<uint32_t> add_keys{1, 2};
  std::vector<OrderPrefill> choices;
};

TEST(QuotesDisplayWindow, ShowsDepthLevelsEachSideOfTheSpread) {
  const std::vector<KelapiPriceRecord> bids{bid(1, 1), bid(2, 1), bid(3, 1)};
  const std::vector<KelapiPriceRecord> offers{offer(4, 1), offer(5, 1), offer(6, 1)};
  std::vector<KelapiPriceRecord> both = bids;
  both.insert(both.end(), offers.begin(), offers.end());
  struct Case {
    std::span<const KelapiPriceRecord> list;
    int depth;
    std::pair<int, int> shown;
  } cases[] = {{bids, 2, {1, 3}}, {offers, 2, {0, 2}}, {both, 2, {1, 5}}, {both, 5, {0, 6}}, {{}, 5, {0, 0}},
                 // The largest depth shows the whole book (s + depth once wrapped and emptied it).
                 {both, INT_MAX, {0, 6}}, {offers, INT_MAX, {0, 3}}, {both, INT_MIN, {3, 3}}};
  for (const Case& c : cases) EXPECT_EQ(quotes_display_window(c.list, c.depth), c.shown);
}

TEST_F(MarketWindows, OrderBookRefreshesInPlaceAndFollowsTheSettings) {
  m().settings().quotes_depth = 2;
  pick();
  auto& w = open<QuotesWnd>(cmd::quotes);
  EXPECT_EQ(w.class_number(), static_cast<int32_t>(cls->record.class_number));
  book({bid(90, 5), bid(100, 7), bid(110, 1), offer(120, 3), offer(130, 4), offer(140, 8)});
  EXPECT_EQ(column(w.list(), 0), (std::vector<std::u16string>{u"130", u"120", u"110", u"100"}));
  EXPECT_EQ(column(w.list(), 1), (std::vector<std::u16string>{u"4", u"3", u"1", u"7"}));
  const ui::ListViewControl lv{w.list()};
  EXPECT_EQ(lv.item_data(1), 0);
  EXPECT_EQ(lv.item_data(2), 1);

  // A changed volume keeps its item; a new level slides in; the book moves.
  lv.set_item_state(2, ui::lvis::selected, ui::lvis::selected);
  book({bid(100, 7), bid(110, 6), bid(115, 2), offer(120, 3), offer(130, 4)});
  EXPECT_EQ(column(w.list(), 0), (std::vector<std::u16string>{u"130", u"120", u"115", u"110"}));
  EXPECT_EQ(column(w.list(), 1), (std::vector<std::u16string>{u"4", u"3", u"2", u"6"}));
  EXPECT_EQ(lv.item_state(3, ui::lvis::selected), ui::lvis::selected) << "the 11 level kept its item";

  m().settings().buy_on_top = true;
  ui::send_message(w.hwnd(), UM_BUYONTOP);
  EXPECT_EQ(column(w.list(), 0), (std::vector<std::u16string>{u"110", u"115", u"120", u"130"}));
  book({bid(110, 6), offer(120, 1), offer(125, 9), offer(130, 4)});
  EXPECT_EQ(column(w.list(), 0), (std::vector<std::u16string>{u"110", u"120", u"125"}));
  EXPECT_EQ(column(w.list(), 1), (std::vector<std::u16string>{u"6", u"1", u"9"}));

  // A double tap on a level, and below the last one.
  const RECT r = lv.item_rect(1);
  ui::scripted::double_tap_at(w.list(), {r.left + 5, (r.top + r.bottom) / 2});
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].flags, 0x6Bu);
  EXPECT_STREQ(choices[0].price, "120");
  EXPECT_STREQ(choices[0].quantity, "1");
  EXPECT_NE(choices[0].buy, 0) << "an offer is bought";
  ui::move_window(w.hwnd(), 0, 0, 200, 200);
  ui::scripted::double_tap_at(w.list(), {5, 190});
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[1].flags, 0x3u) << "below the last level: the instrument only";
  EXPECT_STREQ(choices[1].security_code, "S1");

  view().fan_out_quotes(-1, -1, {}, {});
  EXPECT_EQ(lv.item_count(), 0);
  // The same instrument again: the open window, no second one.
  const int open_count = view().open_count();
  pick();
  EXPECT_EQ(view().create_window_for_command(cmd::quotes), -1);
  EXPECT_EQ(view().open_count(), open_count);
}

// A book longer than the window (a turned screen shows about six rows) keeps
// its spread in the middle: the offers nearest to it above, the bids nearest
// to it below, as many of each as fit; a list the person scrolled stays where
// it was put while the book moves.
// The volume column stands right-aligned while "alignment" is 2 and
// left-aligned otherwise, as the book opens and when the setting changes;
// the price column stays left-aligned.
TEST_F(MarketWindows, TheBooksVolumeColumnFollowsTheAlignmentSetting) {
  const auto format = [](ui::Hwnd list, int column) {
    ui::ListViewColumn c;
    c.mask = ui::lvcf::fmt;
    return ui::send_message(list, ui::lvm::get_column, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c)) != 0
               ? c.fmt
               : -1;
  };
  const struct {
    int at_opening;
    int told;
  } cases[] = {{1, 2}, {2, 1}, {2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at_opening);
    m().settings().alignment = c.at_opening;
    ++chosen;
    pick();
    auto& w = open<QuotesWnd>(cmd::quotes);
    EXPECT_EQ(format(w.list(), 0), ui::lvcfmt::left);
    EXPECT_EQ(format(w.list(), 1), c.at_opening == 2 ? ui::lvcfmt::right : ui::lvcfmt::left);
    EXPECT_EQ(ui::send_message(w.hwnd(), UM_ALIGNMENT, static_cast<WPARAM>(c.told)), 1);
    EXPECT_EQ(format(w.list(), 1), c.told == 2 ? ui::lvcfmt::right : ui::lvcfmt::left);
    EXPECT_EQ(format(w.list(), 0), ui::lvcfmt::left);
  }
}

TEST_F(MarketWindows, AnOrderBookTallerThanItsWindowKeepsTheSpreadInTheMiddle) {
  m().settings().quotes_depth = 5;
  pick();
  auto& w = open<QuotesWnd>(cmd::quotes);
  const ui::ListViewControl lv{w.list()};
  const auto levels = [](int shift) {
    std::vector<KelapiPriceRecord> l;
    for (int i = 0; i < 5; ++i) l.push_back(bid(100 + shift + i, 1));
    for (int i = 0; i < 5; ++i) l.push_back(offer(110 + shift + i, 1));
    return l;
  };
  struct Case {
    const char* name;
    bool buy_on_top;
    int height;
  };
  for (const Case& c : {Case{"offers on top, six rows", false, 0}, Case{"bids on top, six rows", true, 0},
                        Case{"offers on top, four rows", false, -2}}) {
    SCOPED_TRACE(c.name);
    m().settings().buy_on_top = c.buy_on_top;
    ui::send_message(w.hwnd(), UM_BUYONTOP);
    ui::move_window(w.hwnd(), 0, 0, 200, 600);
    book(levels(0));
    ASSERT_EQ(lv.item_count(), 10);
    EXPECT_EQ(lv.top_index(), 0) << "the whole book fits";
    const RECT row = lv.item_rect(0);
    ui::move_window(w.hwnd(), 0, 0, 200, (row.bottom - row.top) * (6 + c.height) + row.top + 2);
    const int page = lv.count_per_page();
    ASSERT_GE(page, 3);
    ASSERT_LT(page, 10);
    int offers = 0, bids = 0;
    for (int i = lv.top_index(); i < lv.top_index() + page; ++i) (lv.item_data(i) != 0 ? bids : offers) += 1;
    EXPECT_LE(std::abs(offers - bids), 1) << offers << " offers and " << bids << " bids shown";
    bool best_shown = false, best_bid_shown = false;
    for (int i = lv.top_index(); i < lv.top_index() + page; ++i) {
      best_shown |= lv.item_text(i, 0) == u"110";
      best_bid_shown |= lv.item_text(i, 0) == u"104";
    }
    EXPECT_TRUE(best_shown && best_bid_shown);

    // Scrolled to the top by the person, the list stays there as the book moves.
    lv.ensure_visible(0);
    book(levels(1));
    EXPECT_EQ(lv.top_index(), 0);
    // Refilled (a setting changed), it is centred again.
    ui::send_message(w.hwnd(), UM_DEPTH);
    EXPECT_NE(lv.top_index(), 0);
  }
}

// Where a child window lies in its parent's client area.
RECT place_in(ui::Hwnd parent, ui::Hwnd child) {
  const RECT at = ui::get_window_rect(child);
  const POINT corner = ui::screen_to_client(parent, {at.left, at.top});
  return {corner.x, corner.y, corner.x + (at.right - at.left), corner.y + (at.bottom - at.top)};
}

// A resized data window lays its list over its whole width down to its
// bottom: a table, the order book and the current parameters over all of
// it, the news headlines over the top 30 % (in whole rows) with the body
// under them, the
// portfolio's list under the client choice.
TEST_F(MarketWindows, ListsFillTheirWindowWhenItIsResized) {
  register_table_windows();
  pick();
  auto& quotes = open<QuotesWnd>(cmd::quotes);
  add();
  auto& params = open<DataWnd>(cmd::current_params);
  auto& news = open<NewsWnd>(cmd::news);
  auto& portfolio = open<MarginalRowsWnd>(cmd::portfolio);
  auto& trades = open<TableWnd>(cmd::trades);
  const std::array<const ui::Window*, 5> windows{&quotes, &params, &news, &portfolio, &trades};
  for (const SIZE size : {SIZE{200, 150}, SIZE{320, 240}}) {
    for (const ui::Window* w : windows) ui::move_window(w->hwnd(), 0, 0, size.cx, size.cy);
    const auto whole = [](const ui::Window& w) { return ui::get_client_rect(w.hwnd()); };
    const auto same = [](RECT a, RECT b) {
      return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    EXPECT_TRUE(same(place_in(quotes.hwnd(), quotes.list()), whole(quotes))) << size.cx;
    EXPECT_TRUE(same(place_in(params.hwnd(), params.list()), whole(params))) << size.cx;
    EXPECT_TRUE(same(place_in(trades.hwnd(), trades.list().hwnd), whole(trades))) << size.cx;

    const RECT r = whole(news);
    const RECT headlines = place_in(news.hwnd(), news.list());
    EXPECT_TRUE(same(headlines, RECT{0, 0, r.right, headlines.bottom})) << size.cx;
    EXPECT_LE(headlines.bottom, static_cast<int>(r.bottom * 0.3)) << size.cx;
    EXPECT_TRUE(same(place_in(news.hwnd(), news.body()), RECT{0, headlines.bottom, r.right, r.bottom})) << size.cx;

    const RECT p = whole(portfolio);
    const RECT list = place_in(portfolio.hwnd(), portfolio.list());
    EXPECT_GT(list.top, place_in(portfolio.hwnd(), portfolio.clients()).top) << "under the client choice";
    EXPECT_TRUE(same(list, RECT{0, list.top, p.right, p.bottom})) << size.cx;
  }
}

TEST(DataCells, FormatsByTheParameterKind) {
  KelapiSecurityRecord sec{};
  sec.scale = 3;
  struct Case {
    uint16_t flags;
    uint16_t scale;
    double value;
    const char* text;
  } cases[] = {{0x2, 0, 1, "Продажа"}, {0x2, 0, 2, ""},      {0x1, 0, 93005, "09:30:05"},
               {0x40, 0, 20240105, "2024 01 05"}, {0x4, 1, 2.5, "2.500"}, {0, 1, 2.54, "2.5"},
               // Values no integer holds, as a damaged feed may send them.
               {0x2, 0, std::nan(""), ""}, {0x1, 0, 1e300, ""}, {0x40, 0, -1e300, ""},
               {0x1, 0, std::numeric_limits<double>::infinity(), ""}};
  ui::HeadlessUi ui;
  TerminalApp app;
  for (const Case& c : cases) {
    KelapiClassParamRecord p{};
    p.flags = c.flags;
    p.scale = c.scale;
    copy_text(p.enum_desc, cp1251("Покупка|Продажа"));
    EXPECT_EQ(format_param_value(p, sec, c.value), cp1251(c.text)) << c.flags;
  }
}

TEST_F(MarketWindows, CurrentParametersBindRowsFillCellsAndSubscribe) {
  add_keys = {1, 2, 99999};
  copy_text(cls->params[2].short_name, cp1251("Bid price"));
  cls->params[2].scale = 2;
  add();
  auto& w = open<DataWnd>(cmd::current_params);
  const ui::ListViewControl lv{w.list()};
  ASSERT_EQ(lv.item_count(), 2);
  EXPECT_EQ(lv.column_count(), 5) << "the four default columns";
  EXPECT_EQ(lv.column_title(1), u"Bid price") << "the class's short name";
  EXPECT_EQ(cls->window_secs, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(cls->window_params, (std::vector<int16_t>{2, 3, 1})) << "bid, offer, last";

  KelapiValueRecord values[2]{};
  values[0].value = 101.25;
  copy_text(values[0].db_name, "BID");
  values[1].value = 7;
  copy_text(values[1].db_name, "VOLTODAY");
  KelapiDataEvent event{};
  event.class_number = cls->record.class_number;
  event.security_number = 2;
  event.count = 2;
  event.values = values;
  m().on_values(event);
  EXPECT_EQ(lv.item_text(1, 1), u"101.25");
  EXPECT_EQ(lv.item_text(0, 1), u"");

  // A security already shown adds nothing; the 21st row is refused.
  add_keys = {2};
  add();
  w.add_securities();
  EXPECT_EQ(lv.item_count(), 2);
  add_keys.clear();
  for (uint32_t i = 3; i <= 25; ++i) add_keys.push_back(i);
  ui.script().answer_message_box(ui::id::ok, u"не более 20 бумаг");
  add();
  w.add_securities();
  EXPECT_EQ(lv.item_count(), 20);
  EXPECT_EQ(cls->window_secs.size(), 20u);

  view().close_active_window();
  EXPECT_TRUE(cls->window_secs.empty()) << "closing empties the window lists";
  EXPECT_TRUE(ui.script().problems().empty());
}

// Client events are handled while a picker is open, and a new trading
// session clears the tables under it. The choice is looked up by its codes
// once the dialog has returned: a class that has gone adds and creates
// nothing, one the server has sent again is used as it now is.
TEST_F(MarketWindows, APickerChoiceOutlivesTheTablesClearedWhileItWasOpen) {
  // The next picker chooses its first entries, then a new session clears
  // the tables (and the class comes back when `back`), then OK.
  bool back = false;
  const auto close_all = [&] {
    while (view().open_count() > 0) view().close_active_window();
  };
  const auto clear_while_open = [&](int dialog) {
    if (m().tables().classes.empty()) post(KELAPI_EVENT_NEWCLASS, 0, 1);
    ui.script().on_dialog(dialog, [&, dialog](ui::DialogDriver& d) {
      if (dialog == kAddTableItemDialogId) {
        // S2 and S3, or the first two parameters.
        const ui::ListBoxControl items{d.item(picker_id::items)};
        const ClassRecord& listed = *m().tables().find_class("TQBR");
        for (int i = 0; i < items.count(); ++i) {
          const std::string code = picked_security(listed, items.item_data(i));
          if (code == "S2" || code == "S3" || (items.count() < 5 && i < 2)) items.set_sel(i, true);
        }
      }
      post(KELAPI_EVENT_NEWSTATUS, 2, 0);
      ASSERT_TRUE(m().tables().classes.empty());
      if (back) post(KELAPI_EVENT_NEWCLASS, 0, 1);
      d.click(ui::id::ok);
    });
  };
  for (const bool class_back : {false, true}) {
    SCOPED_TRACE(class_back ? "the class came back" : "the class is gone");
    back = class_back;
    close_all();
    clear_while_open(kAddTableItemDialogId);
    const int created = view().create_window_for_command(cmd::current_params);
    ASSERT_EQ(created >= 0, class_back);
    if (class_back) {
      EXPECT_EQ(dynamic_cast<DataWnd&>(*view().slot(created)).table_set().rows(), 2);
      close_all();
    }

    clear_while_open(kNewMarketWindowDialogId);
    const int quotes = view().create_window_for_command(cmd::quotes);
    ASSERT_EQ(quotes >= 0, class_back);
    if (class_back) {
      EXPECT_EQ(dynamic_cast<QuotesWnd&>(*view().slot(quotes)).setup().class_code, "TQBR");
      close_all();
    }

    if (m().tables().classes.empty()) post(KELAPI_EVENT_NEWCLASS, 0, 1);
    add_keys = {1};
    cls = m().tables().find_class("TQBR");
    add();
    auto& w = open<DataWnd>(cmd::current_params);
    ASSERT_EQ(w.table_set().rows(), 1);
    const int columns = w.table_set().columns();
    clear_while_open(kAddTableItemDialogId);
    w.add_securities();
    EXPECT_EQ(w.table_set().rows(), class_back ? 3 : 1);
    clear_while_open(kAddTableItemDialogId);
    w.add_params();
    EXPECT_EQ(w.table_set().columns(), columns) << "the class's parameters are the window's columns already";
  }
  close_all();
  EXPECT_TRUE(ui.script().all_used());
  EXPECT_TRUE(ui.script().problems().empty());
}

TEST_F(MarketWindows, RowCaptionsAreCutToTheirFieldAndFollowTheClassNameSetting) {
  TableSetRow row;
  const std::string name(30, 'N');
  const std::string class_name(128, 'C');
  format_row_caption(row, name, class_name, true);
  EXPECT_EQ(std::strlen(row.caption), sizeof row.caption - 1);
  EXPECT_EQ(std::string(row.caption).substr(0, 32), name + " [");

  add_keys = {1};
  std::strcpy(cls->find_security(1)->record.name, "Gazprom");
  std::strcpy(cls->record.name, "Shares");
  add();
  auto& w = open<DataWnd>(cmd::current_params);
  const ui::ListViewControl lv{w.list()};
  EXPECT_EQ(lv.item_text(0, 0), u"Gazprom");
  m().settings().class_names = true;
  ui::send_message(w.hwnd(), UM_CLASSNAME, 1);
  EXPECT_EQ(lv.item_text(0, 0), u"Gazprom [Shares]");
}

TEST_F(MarketWindows, LayoutFilesKeepInstrumentsRowsAndColumns) {
  pick();
  open<QuotesWnd>(cmd::quotes);
  add();
  auto& data = open<DataWnd>(cmd::current_params);
  ui::ListViewControl{data.list()}.set_column_width(1, 77);
  const std::string second(field_text(data.table_set().row[1].security_code));
  view().save_window_layout(true);
  EXPECT_EQ(view().open_count(), 0);
  const std::string tcf = test::read_file_bytes(m().window_kinds_path());
  EXPECT_NE(tcf.find("[QuotesWnd]\nprice=60\nvolume=60\n"), std::string::npos) << tcf;
  EXPECT_NE(tcf.find("parwidth0=77\nparname0="), std::string::npos) << tcf;

  view().load_window_layout();
  ASSERT_EQ(view().open_count(), 2);
  const auto& quotes = dynamic_cast<const QuotesWnd&>(*view().slot(0));
  EXPECT_EQ(quotes.setup().security_code, "S1");
  EXPECT_EQ(quotes.security_number(), 1) << "bound again to its security";
  const auto& restored = dynamic_cast<const DataWnd&>(*view().slot(1));
  ASSERT_EQ(restored.table_set().rows(), 2);
  EXPECT_EQ(field_text(restored.table_set().row[1].security_code), second);
  EXPECT_EQ(ui::ListViewControl{restored.list()}.column_width(1), 77);
}

// Column widths from a hand-edited or damaged pair of layout files are kept
// within what a list can lay out: the largest integers would overflow the
// list's sum of its column widths.
TEST_F(MarketWindows, HugeOrNegativeColumnWidthsInTheLayoutFilesAreReplaced) {
  const std::string huge = std::to_string(INT_MAX);
  std::ofstream(m().open_windows_path(), std::ios::binary)
      << "[general]\nversion=1\nnum=3\nactive=1\n\n"
      << "[ActiveWnd1]\ntype=1\ncaption=Q\nclass=TQBR\nsec=S1\nprice=" << huge << "\nvolume=" << huge << "\n\n"
      << "[ActiveWnd2]\ntype=2\ncaption=D\nnumsecs=1\nclass0=TQBR\nsec0=S1\ncaption0=S1\n\n"
      << "[ActiveWnd3]\ntype=12\ncaption=P\n\n";
  std::ofstream(m().window_kinds_path(), std::ios::binary)
      << "[DataWnd]\ncapwidth=" << huge << "\nnumpars=2\nparwidth0=" << huge << "\nparname0=A\npardb0=bid\n"
      << "parwidth1=-7\nparname1=B\npardb1=offer\n\n"
      << "[MarginalRowsWnd]\nnumpars=2\npar0width=" << huge << "\npar1width=" << huge << "\n\n";
  view().load_window_layout();
  ASSERT_EQ(view().open_count(), 3);
  for (int slot = 0; slot < 3; ++slot) {
    view().activate_slot(slot);
    ui::process_pending();
    const ui::Hwnd list = ui::get_dlg_item(view().slot(slot)->hwnd(), 101);
    ASSERT_TRUE(list) << slot;
    const ui::ListViewControl lv{list};
    for (int c = 0; c < lv.column_count(); ++c) {
      EXPECT_GE(lv.column_width(c), 0) << slot << " " << c;
      EXPECT_LE(lv.column_width(c), kMaxColumnWidth) << slot << " " << c;
    }
  }
  EXPECT_NE(test::read_file_bytes(test::test_dir() / "infolog.txt").find("ERROR: Bad value"), std::string::npos)
      << "the replaced widths are logged";
}

// An exit signal handled inside a window's own menu or dialog (their loops
// run the messages) closes the terminal with that window; the window's
// object outlives the handler that runs the loop, which then stops.
TEST_F(MarketWindows, AnExitSignalWhileAWindowsDialogIsOpenClosesTheWindowUnderIt) {
  add_keys = {1};
  add();
  auto& w = open<DataWnd>(cmd::current_params);
  const ui::Hwnd frame = app->frame()->hwnd();
  bool dialog_ran = false;
  ui.script().choose_menu_command(117);  // "Добавить инструмент"
  ui.script().on_dialog(kAddTableItemDialogId, [&](ui::DialogDriver&) {
    dialog_ran = true;
    ui::send_message(frame, kExitSignalMessage, 15, 0);
  });
  ui::GestureNotify gesture;
  gesture.hdr.from = w.list();
  gesture.hdr.id_from = 101;
  gesture.hdr.code = ui::gn::context_menu;
  ui::send_message(w.hwnd(), ui::wm::notify, 101, reinterpret_cast<LPARAM>(&gesture));
  EXPECT_TRUE(dialog_ran);
  EXPECT_FALSE(ui::is_window(frame));
  EXPECT_EQ(view().open_count(), 0);
  const std::string awf = test::read_file_bytes(m().open_windows_path());
  EXPECT_NE(awf.find("[ActiveWnd1]\ntype=2\n"), std::string::npos) << "saved with the window: " << awf;
  EXPECT_NE(test::read_file_bytes(m().window_kinds_path()).find("[DataWnd]"), std::string::npos);
}

// The headlines' pane shows whole rows, never a cut one, at a small and a
// large table font, in a portrait and a landscape window and a low one,
// with few headlines and with more than fit (the vertical bar), and once a
// headline wider than the window brings the horizontal bar; it keeps to the
// top 30 % (one row at least) and the body fills the rest.
TEST_F(MarketWindows, TheHeadlinesPaneShowsWholeRows) {
  const auto headline = [&](int n, const std::string& text) {
    client.news = {};
    client.news.number = n;
    client.news.date = 20240105;
    client.news.time = 93000 + n;
    copy_text(client.news.headline, text);
    post(KELAPI_EVENT_NEWNEWS, 0, static_cast<uintptr_t>(n));
  };
  headline(1, "Short");
  auto& w = open<NewsWnd>(cmd::news);
  const ui::ListViewControl lv{w.list()};
  int n = 1;
  for (const char* stage : {"few", "more than fit", "one wider than the window"}) {
    if (stage[0] == 'm') {
      while (lv.item_count() < 12) {
        ++n;
        headline(n, "Headline " + std::to_string(n));
      }
    } else if (stage[0] == 'o') {
      headline(++n, std::string(60, 'W'));
    }
    for (const int font_size : {10, 18}) {
      m().settings().font_size = font_size;
      m().create_table_font();
      ASSERT_EQ(ui::send_message(w.hwnd(), UM_SETFONT, reinterpret_cast<WPARAM>(m().table_font())), 1);
      for (const SIZE size : {SIZE{240, 294}, SIZE{320, 214}, SIZE{240, 90}}) {
        ui::move_window(w.hwnd(), 0, 0, size.cx, size.cy);
        SCOPED_TRACE(std::string(stage) + ", " + std::to_string(font_size) + " px, " + std::to_string(size.cx) +
                     "x" + std::to_string(size.cy));
        const RECT item = lv.item_rect(0);
        const int row = item.bottom - item.top;
        ASSERT_GT(row, font_size);
        const int shown = ui::get_client_rect(w.list()).bottom;
        EXPECT_GE(shown, row);
        EXPECT_EQ(shown % row, 0) << shown << " px of " << row << " px rows";
        const RECT r = ui::get_client_rect(w.hwnd());
        const RECT headlines = place_in(w.hwnd(), w.list());
        if (shown > row) {
          EXPECT_LE(headlines.bottom, static_cast<int>(r.bottom * 0.3));
        }
        EXPECT_EQ(headlines.top, 0);
        const RECT body = place_in(w.hwnd(), w.body());
        EXPECT_EQ(body.top, headlines.bottom);
        EXPECT_EQ(body.bottom, r.bottom);
        EXPECT_EQ(body.right, r.right);
      }
    }
  }
}

TEST_F(MarketWindows, NewsBodiesAreFetchedOnDemandAndShownForTheSelectedHeadline) {
  for (int n = 1; n <= 2; ++n) {
    client.news = {};
    client.news.number = n;
    client.news.date = 20240105;
    client.news.time = 93000 + n;
    copy_text(client.news.headline, "Headline " + std::to_string(n));
    post(KELAPI_EVENT_NEWNEWS, 0, static_cast<uintptr_t>(n));
  }
  auto& w = open<NewsWnd>(cmd::news);
  const ui::ListViewControl lv{w.list()};
  ASSERT_EQ(lv.item_count(), 2);
  EXPECT_EQ(lv.item_text(0, 0), u"09:30:01 Headline 1");

  const auto centre = [&](int item) {
    const RECT r = lv.item_rect(item);
    return POINT{r.left + 5, (r.top + r.bottom) / 2};
  };
  ui::move_window(w.hwnd(), 0, 0, 240, 300);
  ui::set_window_text(w.body(), u"old");
  ui::scripted::tap_at(w.list(), centre(0));
  EXPECT_EQ(ui::get_window_text(w.body()), u"") << "no body loaded yet";
  ui::scripted::double_tap_at(w.list(), centre(0));
  EXPECT_EQ(client.body_requests, std::vector<int32_t>{1});

  // Headline 2's body arrives while 1 is selected: not shown until chosen.
  client.bodies[2] = "Second body";
  client.news.body_received = 1;
  post(KELAPI_EVENT_NEWNEWS, 0, 2);
  EXPECT_EQ(ui::get_window_text(w.body()), u"");
  ui::scripted::tap_at(w.list(), centre(1));
  EXPECT_EQ(ui::get_window_text(w.body()), u"05.01.2024 09:30:02  Second body");

  ui::send_message(w.hwnd(), UM_CLEAR);
  EXPECT_EQ(lv.item_count(), 0);
  EXPECT_EQ(ui::get_window_text(w.body()), u"");
}

// The news are booked once a session, however often a news window opens
// (closed and opened again, or brought back by a loaded layout): the library
// refuses a second booking. A new session books them again.
TEST_F(MarketWindows, NewsAreBookedOnceASession) {
  const auto news_bookings = [&] { return std::count(client.booked.begin(), client.booked.end(), "News"); };
  for (int i = 0; i < 3; ++i) {
    open<NewsWnd>(cmd::news);
    view().close_active_window();
  }
  EXPECT_EQ(news_bookings(), 1);
  open<NewsWnd>(cmd::news);
  m().disconnect();
  ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  ASSERT_TRUE(m().connect_to_server(false));
  KelapiStartInfo info{};
  info.trade_date = 20240105;
  post(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
  EXPECT_EQ(news_bookings(), 2) << "the open window's news in the new session";
  view().close_active_window();
  open<NewsWnd>(cmd::news);
  EXPECT_EQ(news_bookings(), 2);
}

// UM_CLEAR: the windows that show the manager's records let them go and
// answer 1; the order book and the current parameters do not handle it and
// keep their rows until the next refresh.
TEST_F(MarketWindows, ClearingEmptiesNewsAndPortfolioValuesButNotTheBookOrTheParameters) {
  pick();
  auto& quotes = open<QuotesWnd>(cmd::quotes);
  book({bid(100, 7), offer(120, 3)});
  add();
  auto& data = open<DataWnd>(cmd::current_params);
  post(KELAPI_EVENT_NEWNEWS, 0, 1);
  auto& news = open<NewsWnd>(cmd::news);
  m().margin().register_client("F1", "A", true);
  auto& portfolio = open<MarginalRowsWnd>(cmd::portfolio);
  const struct {
    const char* window;
    ui::Hwnd hwnd;
    ui::Hwnd list;
    LRESULT answer;
    int rows_after;
  } cases[] = {{"order book", quotes.hwnd(), quotes.list(), 0, 2},
               {"current parameters", data.hwnd(), data.list(), 0, 2},
               {"news", news.hwnd(), news.list(), 1, 0},
               {"portfolio", portfolio.hwnd(), portfolio.list(), 1, kPortfolioValueCount}};
  for (const auto& c : cases) {
    ASSERT_GT(ui::ListViewControl{c.list}.item_count(), 0) << c.window;
    EXPECT_EQ(ui::send_message(c.hwnd, UM_CLEAR), c.answer) << c.window;
    EXPECT_EQ(ui::ListViewControl{c.list}.item_count(), c.rows_after) << c.window;
  }
  EXPECT_EQ(portfolio.client(), "A") << "the portfolio keeps its client, its value names stay";
}

// UM_SETFONT: every data window hands the table font to its list and answers 1.
// The windows of the view take no typing: one that takes the focus hides
// the keyboard button a dialog or the order window left shown, so that it no
// longer sits over the menu bar. So does its list when the focus goes back to
// it straight (a dialog over the frame closes: the frame gives the focus to
// the control that had it).
TEST_F(MarketWindows, AWindowTakingTheFocusHidesTheKeyboardButton) {
  pick();
  auto& quotes = open<QuotesWnd>(cmd::quotes);
  add();
  auto& data = open<DataWnd>(cmd::current_params);
  post(KELAPI_EVENT_NEWNEWS, 0, 1);
  auto& news = open<NewsWnd>(cmd::news);
  m().margin().register_client("F1", "A", true);
  auto& portfolio = open<MarginalRowsWnd>(cmd::portfolio);
  // From the view to the window, and from nowhere (a dialog had the focus
  // and is gone) straight to the list.
  const struct {
    const char* window;
    ui::Hwnd from;
    ui::Hwnd hwnd;
  } cases[] = {{"order book", view().hwnd(), quotes.hwnd()},
               {"current parameters", view().hwnd(), data.hwnd()},
               {"news", view().hwnd(), news.hwnd()},
               {"portfolio", view().hwnd(), portfolio.hwnd()},
               {"order book's list", {}, quotes.list_hwnd()},
               {"current parameters' list", {}, data.list_hwnd()},
               {"news headlines", {}, news.list_hwnd()},
               {"portfolio's list", {}, portfolio.list_hwnd()}};
  for (const auto& c : cases) {
    ui::set_focus(c.from);
    m().input_panel_button = true;  // as a dialog with fields leaves it
    show_sip_button();
    ASSERT_TRUE(ui::is_window_visible(ui::sip_button())) << c.window;
    ui::set_focus(c.hwnd);
    if (!c.from) {
      ASSERT_EQ(ui::get_focus(), c.hwnd) << c.window;
    }
    EXPECT_FALSE(m().input_panel_button) << c.window;
    EXPECT_FALSE(ui::is_window_visible(ui::sip_button())) << c.window;
  }
}

// A dialog with fields over the frame shows the keyboard button; when it
// closes, the focus goes back to whatever control of the window had it (the
// portfolio's client box here), and the button goes as it does when the
// view takes the focus.
TEST_F(MarketWindows, TheKeyboardButtonLeavesWithADialogWhateverControlGetsTheFocusBack) {
  m().margin().register_client("F1", "A", true);
  auto& portfolio = open<MarginalRowsWnd>(cmd::portfolio);
  ui::set_focus(portfolio.clients());
  ui.advance(200);
  ASSERT_EQ(ui::get_focus(), portfolio.clients());
  ASSERT_FALSE(ui::is_window_visible(ui::sip_button()));
  bool shown = false;
  ui.script().on_dialog(kLoginDialogId, [&](ui::DialogDriver& d) {
    ui.advance(200);
    shown = ui::is_window_visible(ui::sip_button());
    d.click(ui::id::cancel);
  });
  LoginDlg login;
  EXPECT_EQ(login.do_modal(app->frame()->hwnd()), ui::id::cancel);
  ui.advance(200);
  EXPECT_TRUE(shown);
  EXPECT_EQ(ui::get_focus(), portfolio.clients());
  EXPECT_FALSE(m().input_panel_button);
  EXPECT_FALSE(ui::is_window_visible(ui::sip_button()));
}

TEST_F(MarketWindows, EveryDataWindowTakesTheTableFontAndAnswersOne) {
  pick();
  auto& quotes = open<QuotesWnd>(cmd::quotes);
  add();
  auto& data = open<DataWnd>(cmd::current_params);
  post(KELAPI_EVENT_NEWNEWS, 0, 1);
  auto& news = open<NewsWnd>(cmd::news);
  m().margin().register_client("F1", "A", true);
  auto& portfolio = open<MarginalRowsWnd>(cmd::portfolio);
  ui::LogFont lf;
  lf.height = -17;
  const ui::Font font(lf);
  const struct {
    const char* window;
    ui::Hwnd hwnd;
    ui::Hwnd list;
  } cases[] = {{"order book", quotes.hwnd(), quotes.list()},
               {"current parameters", data.hwnd(), data.list()},
               {"news", news.hwnd(), news.list()},
               {"portfolio", portfolio.hwnd(), portfolio.list()}};
  for (const auto& c : cases) {
    EXPECT_EQ(ui::send_message(c.hwnd, UM_SETFONT, reinterpret_cast<WPARAM>(&font)), 1) << c.window;
    const ui::Font* taken = ui::get_font(c.list);
    ASSERT_NE(taken, nullptr) << c.window;
    EXPECT_EQ(taken->log_font().height, -17) << c.window;
  }
}

// The tables go (a reconnect, a new session): the client list and the figures
// go with them, the chosen client does not. Its row is selected again when it
// comes back, even after rows that sort before it; a client the person
// chooses meanwhile is kept.
TEST_F(MarketWindows, PortfolioKeepsItsChosenClientWhenTheTablesGo) {
  MarginBinding& margin = m().margin();
  margin.register_client("F1", "B", true);
  margin.register_client("F1", "A", true);
  auto& w = open<MarginalRowsWnd>(cmd::portfolio);
  const ui::ComboBoxControl combo{w.clients()};
  ASSERT_EQ(combo.count(), 2);
  EXPECT_EQ(w.client(), "A") << "the first in sorted order";
  EXPECT_EQ(ui::ListViewControl{w.list()}.item_count(), kPortfolioValueCount);

  margin.register_client("F1", "A", false);
  EXPECT_EQ(combo.count(), 1);
  EXPECT_EQ(w.client(), "B");

  margin.register_client("F1", "A", true);
  ASSERT_TRUE(ui::scripted::choose_index(w.clients(), 1));
  ASSERT_EQ(w.client(), "B");
  for (const bool chooses_meanwhile : {false, true}) {
    SCOPED_TRACE(chooses_meanwhile ? "another client chosen before the row is back" : "rows come back");
    m().clear_tables();
    EXPECT_EQ(combo.count(), 0);
    EXPECT_EQ(ui::ListViewControl{w.list()}.item_count(), kPortfolioValueCount) << "the value names stay";
    ui.advance(2000);  // timer 105 runs with no row to reach
    margin.register_client("F1", "A", true);
    EXPECT_EQ(w.client(), "A") << "the only row there is, shown until the chosen one is back";
    if (chooses_meanwhile) {
      margin.register_client("F1", "C", true);
      ASSERT_TRUE(ui::scripted::choose_index(w.clients(), 1));
      ASSERT_EQ(w.client(), "C");
    }
    margin.register_client("F1", "B", true);
    EXPECT_EQ(w.client(), chooses_meanwhile ? "C" : "B");
    EXPECT_EQ(ui::ComboBoxControl{w.clients()}.text(combo.cur_sel()), to_wide(w.client()));
    if (chooses_meanwhile) continue;
    margin.register_client("F1", "A", false);
    EXPECT_EQ(w.client(), "B");
  }
}

// Another client chosen in the list never shows the figures of the one before:
// a client whose firm has no rules yet shows empty values, and one that has
// them shows its own.
TEST_F(MarketWindows, PortfolioShowsNoFiguresOfTheClientChosenBefore) {
  MarginBinding& margin = m().margin();
  margin.register_client("F1", "A", true);
  margin.register_client("F2", "B", true);
  m().tables().values.add_column("PREVPRICE");  // the stand-in class lacks the column the library asks for
  ASSERT_TRUE(MargoSetDliniFile("F1", ""));
  ASSERT_TRUE(MargoInitMarginalRow(margin.row(margin.find_row("F1", "A"))));
  auto& w = open<MarginalRowsWnd>(cmd::portfolio);
  ASSERT_EQ(w.client(), "A");
  ui.advance(1000);
  const std::vector<std::u16string> none(kPortfolioValueCount);
  ASSERT_NE(column(w.list(), 1), none) << "the bound client's figures";
  ASSERT_TRUE(ui::scripted::choose_index(w.clients(), 1));
  ASSERT_EQ(w.client(), "B");
  EXPECT_EQ(column(w.list(), 1), none) << "B's firm has no rules: nothing of A's is left";
  ui.advance(1000);
  EXPECT_EQ(column(w.list(), 1), none);
  ASSERT_TRUE(ui::scripted::choose_index(w.clients(), 0));
  ui.advance(1000);
  EXPECT_NE(column(w.list(), 1), none) << "back on A, its figures come back";
}

// The portfolio's tap-and-hold menu entry "Настройки таблицы" opens the
// column setup dialog over the value catalogue: "Отмена" keeps the values,
// "Да" shows the chosen ones in their order and keeps their codes, more than
// twenty are cut after a warning; the name column then fits the widest name.
TEST_F(MarketWindows, PortfolioValuesAreChosenInTheColumnSetupDialog) {
  auto& w = open<MarginalRowsWnd>(cmd::portfolio);
  const ui::ListViewControl lv{w.list()};
  const auto hold = [&] {
    ui.script().choose_menu_command(kTableSettingsCommand);
    ui::GestureNotify g;
    g.hdr.from = w.list();
    g.hdr.id_from = 101;
    g.hdr.code = ui::gn::context_menu;
    ui::send_notify(w.hwnd(), g.hdr);
  };
  const auto widest_name = [&] {
    const std::unique_ptr<ui::Canvas> dc = ui::get_dc(w.list());
    int widest = 0;
    for (int i = 0; i < lv.item_count(); ++i) widest = std::max(widest, dc->text_extent(lv.item_text(i, 0)).cx);
    return widest;
  };
  const auto names = [&] { return column(w.list(), 0); };
  const auto name = [](const char* utf8) { return to_wide(cp1251(utf8)); };

  ui.script().on_dialog(kColumnSetupPortraitId, [](ui::DialogDriver& d) {
    EXPECT_EQ(ui::ListBoxControl{d.item(column_setup_id::available)}.count(), kPortfolioValueCount);
    EXPECT_EQ(ui::ListBoxControl{d.item(column_setup_id::current)}.count(), kPortfolioValueCount);
    d.click(column_setup_id::remove_all);
    d.click(ui::id::cancel);
  });
  hold();
  EXPECT_EQ(lv.item_count(), kPortfolioValueCount) << "cancelled: the values stay";
  const int all_names = widest_name();
  EXPECT_EQ(lv.column_width(0), all_names + 5);

  ui.script().on_dialog(kColumnSetupPortraitId, [](ui::DialogDriver& d) {
    d.click(column_setup_id::remove_all);
    const ui::ListBoxControl available{d.item(column_setup_id::available)};
    available.set_sel(0, true);   // "Плечо"
    available.set_sel(17, true);  // "ПроцИзмен"
    d.click(column_setup_id::add);
    ui::ListBoxControl{d.item(column_setup_id::current)}.set_sel(1, true);
    d.click(column_setup_id::move_up);
    d.click(ui::id::ok);
  });
  hold();
  EXPECT_EQ(names(), (std::vector<std::u16string>{name("ПроцИзмен"), name("Плечо")}));
  EXPECT_EQ(lv.column_width(0), widest_name() + 5);
  EXPECT_LT(lv.column_width(0), all_names + 5);
  {
    const SavedSection saved(window_table_path(), "MarginalRowsWnd");
    EXPECT_EQ(saved.get_int("numvals", -1), 2);
    EXPECT_EQ(saved.get_int("val0code", -1), 18);
    EXPECT_EQ(saved.get_int("val1code", -1), 1);
    EXPECT_EQ(saved.get_int("val2code", -1), 0) << "the positions beyond are cleared";
    EXPECT_EQ(saved.get_int("val17code", -1), 0);
  }
  EXPECT_EQ(read_portfolio_setup(window_table_path()).codes, (std::vector<int>{18, 1})) << "a new window reads them";

  // Every value twice: 36 asked for, 20 kept after one warning.
  ui.script().on_dialog(kColumnSetupPortraitId, [](ui::DialogDriver& d) {
    d.click(column_setup_id::remove_all);
    d.click(column_setup_id::add_all);
    d.click(column_setup_id::add_all);
    d.click(ui::id::ok);
  });
  ui.script().answer_message_box(ui::id::ok, u"Достигнуто максимальное количество параметров");
  hold();
  ASSERT_EQ(lv.item_count(), 20);
  EXPECT_EQ(lv.item_text(18, 0), name("Плечо")) << "the second round begins after the eighteenth";
  EXPECT_EQ(SavedSection(window_table_path(), "MarginalRowsWnd").get_int("numvals", -1), 20);
  EXPECT_TRUE(ui.script().all_used());
}

TEST(PortfolioValues, TypedFiguresAndThePercentChange) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);  // where the terminal's files go
  ui::HeadlessUi ui;
  TerminalApp app;
  MargoMarginalRow row{};
  row.leverage = 2.5;          // figure 3
  row.availableLimitCopy = 7;  // figure 19
  row.openingValue = 0;        // figure 23
  row.currentValue = 150;      // figure 24
  EXPECT_EQ(portfolio_value_text(0, row), "2.50");
  EXPECT_EQ(portfolio_value_text(11, row), "") << "typed: hidden while the type flag is clear";
  row.lag2 = 1;
  EXPECT_EQ(portfolio_value_text(11, row), "7.00");
  EXPECT_EQ(portfolio_value_text(17, row), "") << "no entry funds: no percentage";
  row.openingValue = 100;
  EXPECT_EQ(portfolio_value_text(14, row), "50.00");
  EXPECT_EQ(portfolio_value_text(17, row), "50.00");
}

}  // namespace
}  // namespace kelda::terminal
