// The chart properties dialog: what it selects on opening and what OK stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "terminal_chart/chart_properties_dialog.h"
#include "ui/controls.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

class ChartPropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override { register_chart_properties_dialog(); }
  static std::u16string selected(ui::DialogDriver& d, int id) {
    const ui::ComboBoxControl combo{d.item(id)};
    // An empty selection (cur_sel below zero) reads as "", so a value that matches no entry can be
    // checked the same way as an entry's text.
    return combo.cur_sel() < 0 ? u"" : combo.text(combo.cur_sel());
  }
  ui::HeadlessUi ui;
};

// Each row opens the dialog with interval, mode and count, checks what it shows, changes what the
// row says, and clicks OK. The second row opens with count 75 and stores 100, the entry it shows.
// The last row opens with interval 2, which matches no entry: OK then returns cancel and stores
// nothing.
TEST_F(ChartPropertiesTest, OkStoresTheChoicesAndAnIntervalOutsideTheListActsAsCancel) {
  struct Case {
    int32_t interval, mode, count;
    std::u16string shown_interval, shown_count;
    // Both choices are entry texts, e.g. "Дневной", whose item data -1 is what OK stores.
    std::u16string choose_interval, choose_count;  // "" leaves it
    // A radio id to click before OK: all_bars stores mode 1, last_bars stores mode 3.
    int radio;                                     // 0 leaves it
    intptr_t result;
    int32_t want_interval, want_mode, want_count;
  };
  const Case cases[] = {
      {15, 3, 100, u"15", u"100", u"Дневной", u"500", 0, ui::id::ok, -1, 3, 500},
      {-3, 3, 75, u"Месячный", u"100", u"", u"", 0, ui::id::ok, -3, 3, 100},
      {60, 3, 200, u"60", u"200", u"", u"", chart_props_id::all_bars, ui::id::ok, 60, 1, 200},
      {5, 1, 25, u"5", u"100", u"", u"1000", chart_props_id::last_bars, ui::id::ok, 5, 3, 1000},
      {2, 3, 50, u"", u"50", u"", u"", 0, ui::id::cancel, 2, 3, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    // The handler has to be registered before do_modal, which runs it while the dialog is open and
    // the case is still in scope.
    ui.script().on_dialog(kChartPropertiesDialogId, [&](ui::DialogDriver& d) {
      EXPECT_EQ(ui::ComboBoxControl{d.item(chart_props_id::interval)}.count(), 11);
      EXPECT_EQ(selected(d, chart_props_id::interval), c.shown_interval);
      EXPECT_EQ(selected(d, chart_props_id::bar_count), c.shown_count);
      // The count list is enabled only in mode 3; in the fourth row, mode 1 with count 25 still
      // shows "100".
      EXPECT_EQ(d.enabled(chart_props_id::bar_count), c.mode == 3);
      if (c.radio != 0) {
        d.click(c.radio);
        // Clicking a radio must switch the count list's enabled state at once, not only when OK is
        // clicked.
        EXPECT_EQ(d.enabled(chart_props_id::bar_count), c.radio == chart_props_id::last_bars);
      }
      if (!c.choose_interval.empty()) {
        EXPECT_TRUE(d.choose(chart_props_id::interval, c.choose_interval));
      }
      if (!c.choose_count.empty()) {
        EXPECT_TRUE(d.choose(chart_props_id::bar_count, c.choose_count));
      }
      d.click(ui::id::ok);
    });
    ChartPropertiesDlg dialog;
    dialog.interval = c.interval;
    dialog.mode = c.mode;
    dialog.bar_count = c.count;
    EXPECT_EQ(dialog.do_modal(ui::Hwnd{}), c.result);
    EXPECT_EQ(dialog.interval, c.want_interval);
    EXPECT_EQ(dialog.mode, c.want_mode);
    EXPECT_EQ(dialog.bar_count, c.want_count);
  }
  // The script must finish without recording a problem, after every case has run.
  EXPECT_TRUE(ui.script().problems().empty());
}

// What the user reads: the caption, the labels, both lists in their order
// with the value behind each entry, and a chart showing all bars opening with
// "все значения" checked and the count list greyed at 100.
TEST_F(ChartPropertiesTest, TextsAndListsInTheirOrder) {
  ui.script().on_dialog(kChartPropertiesDialogId, [&](ui::DialogDriver& d) {
    EXPECT_EQ(ui::get_window_text(d.dialog()), u"Свойства");
    std::vector<std::u16string> labels;
    // Walks the dialog's children through the first child and then each next sibling, collecting
    // their texts, so every label is found whatever its order.
    for (ui::Hwnd c = ui::get_window(d.dialog(), ui::gw::child); c; c = ui::get_window(c, ui::gw::next)) {
      labels.push_back(ui::get_window_text(c));
    }
    for (const char16_t* label : {u"Интервал:", u"Показывать:", u"все значения", u"последние", u"свечек"}) {
      EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end());
    }
    // Each entry's text and item data, in list order; the three named periods hold -1, -2 and -3.
    const std::pair<const char16_t*, int32_t> intervals[] = {
        {u"1", 1},   {u"5", 5},   {u"6", 6},   {u"10", 10},        {u"15", 15},         {u"20", 20},
        {u"30", 30}, {u"60", 60}, {u"Дневной", -1}, {u"Недельный", -2}, {u"Месячный", -3}};
    const ui::ComboBoxControl interval{d.item(chart_props_id::interval)};
    ASSERT_EQ(interval.count(), 11);
    for (int i = 0; i < 11; ++i) {
      EXPECT_EQ(interval.text(i), intervals[i].first);
      EXPECT_EQ(interval.item_data(i), intervals[i].second);
    }
    const int32_t counts[] = {10, 25, 50, 100, 200, 300, 500, 1000};
    const ui::ComboBoxControl count{d.item(chart_props_id::bar_count)};
    ASSERT_EQ(count.count(), 8);
    for (int i = 0; i < 8; ++i) {
      const std::string text = std::to_string(counts[i]);
      EXPECT_EQ(count.text(i), std::u16string(text.begin(), text.end()));
      EXPECT_EQ(count.item_data(i), counts[i]);
    }
    // Interval -2 opens on "Недельный", the entry whose item data it matches.
    EXPECT_EQ(selected(d, chart_props_id::interval), u"Недельный");
    EXPECT_EQ(d.checked(chart_props_id::all_bars), 1);
    EXPECT_EQ(d.checked(chart_props_id::last_bars), 0);
    // In mode 1 the greyed list shows 100 even though the dialog was given 300.
    EXPECT_EQ(selected(d, chart_props_id::bar_count), u"100");
    EXPECT_FALSE(d.enabled(chart_props_id::bar_count));
    d.click(ui::id::ok);
  });
  ChartPropertiesDlg dialog;
  dialog.interval = -2;
  dialog.mode = 1;
  dialog.bar_count = 300;
  ASSERT_EQ(dialog.do_modal(ui::Hwnd{}), ui::id::ok);
  // OK in mode 1 leaves all three values as given, so bar_count stays 300 and not the 100 the list
  // shows.
  EXPECT_EQ(dialog.interval, -2);
  EXPECT_EQ(dialog.mode, 1);
  EXPECT_EQ(dialog.bar_count, 300);
  EXPECT_TRUE(ui.script().problems().empty());
}

}  // namespace
}  // namespace kelda::terminal
