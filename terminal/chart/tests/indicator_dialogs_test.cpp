// The indicator dialog, the level-lines dialog and the extra-parameter
// dialogs, driven through the scripted dialog service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "colour_picking.h"
#include "terminal/layout_files.h"
#include "terminal_chart/chart_config.h"
#include "terminal_chart/indicator_dialogs.h"
#include "testsupport/test_dir.h"
#include "ui/controls.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

// This reads from a raw block; the caller keeps offset + 4 within block.size().
int32_t word(const std::vector<uint8_t>& block, std::size_t offset) {
  int32_t v = 0;
  std::memcpy(&v, block.data() + offset, 4);
  return v;
}

// This helper ignores the result of set_indicator_defaults.
GraphSettings defaults(int32_t kind) {
  GraphSettings s;
  s.kind = kind;
  set_indicator_defaults(s);
  return s;
}

class IndicatorDialogsTest : public ::testing::Test {
 protected:
  // The dialogs are registered before each test so that the scripted service can open them by
  // dialog id.
  void SetUp() override { register_indicator_dialogs(); }
  // A negative cur_sel means no selection, which yields an empty string that matches no type or
  // window name.
  static std::u16string selected(ui::DialogDriver& d, int id) {
    const ui::ComboBoxControl combo{d.item(id)};
    return combo.cur_sel() < 0 ? u"" : combo.text(combo.cur_sel());
  }
  // The script queues dialog handlers and message-box answers; all_used() checks that each queued
  // item was consumed and problems() collects anything unexpected.
  ui::HeadlessUi ui;
};

TEST_F(IndicatorDialogsTest, ANewIndicatorTakesTheKindsDefaultsAndAPane) {
  ui.script().on_dialog(kIndicatorDialogId, [](ui::DialogDriver& d) {
    const ui::ComboBoxControl windows{d.item(indicator_id::window)};
    // With panes {7, 9} there are three entries: the new-window entry, then one per pane named by
    // position, so pane 9 is Окно2.
    ASSERT_EQ(windows.count(), 3);
    EXPECT_EQ(windows.text(0), u"Новое окно");
    EXPECT_EQ(selected(d, indicator_id::window), u"Новое окно");
    // 33 entries is one fewer than the 34 named kinds: code 38, Ichimoku, is not offered in the
    // type list.
    EXPECT_EQ(ui::ComboBoxControl{d.item(indicator_id::type)}.count(), 33);
    EXPECT_EQ(selected(d, indicator_id::type), u"Price");
    // Price has no parameter form, so "more" is disabled.
    EXPECT_FALSE(d.enabled(indicator_id::more));
    EXPECT_TRUE(d.choose(indicator_id::type, u"AO"));
    // AO draws with colours of its own, so the colour field is disabled for it.
    EXPECT_FALSE(d.enabled(indicator_id::colour));
    EXPECT_TRUE(d.choose(indicator_id::type, u"Bollinger Bands"));
    EXPECT_TRUE(d.enabled(indicator_id::more));
    EXPECT_EQ(d.text(indicator_id::colour), u"8388736");
    colour_test::pick_colour(d.item(indicator_id::colour), 16);  // "Red"
    EXPECT_TRUE(d.choose(indicator_id::window, u"Окно2"));
    d.click(ui::id::ok);
  });
  // A new indicator gets the ids of the existing panes; the chosen window decides pane_id.
  IndicatorDlg dialog({7, 9});
  ASSERT_EQ(dialog.do_modal(ui::Hwnd{}), ui::id::ok);
  const GraphSettings& s = dialog.settings();
  EXPECT_EQ(s.kind, indicator::bollinger);
  EXPECT_EQ(s.pane_id, 9);
  // The picked colour 255 is also copied into the colour word of each band, at offsets 16 and 156.
  EXPECT_EQ(s.graph.colour, 255u);
  EXPECT_EQ(word(s.params, 16), 255);  // both bands follow the colour
  EXPECT_EQ(word(s.params, 156), 255);
  EXPECT_TRUE(ui.script().problems().empty());
}

TEST_F(IndicatorDialogsTest, ASixthPaneIsRefusedButAnExistingOneIsTaken) {
  ui.script().answer_message_box(ui::id::ok, u"Невозможно создать больше окон");
  // The first OK, with the new window still selected and five panes already present, is refused
  // with the queued message box; the dialog stays open until Окно5 picks the fifth pane, id 5.
  ui.script().on_dialog(kIndicatorDialogId, [](ui::DialogDriver& d) {
    d.click(ui::id::ok);
    EXPECT_TRUE(d.open());
    EXPECT_TRUE(d.choose(indicator_id::window, u"Окно5"));
    d.click(ui::id::ok);
  });
  IndicatorDlg dialog({1, 2, 3, 4, 5});
  ASSERT_EQ(dialog.do_modal(ui::Hwnd{}), ui::id::ok);
  EXPECT_EQ(dialog.settings().pane_id, 5);
  EXPECT_TRUE(ui.script().all_used());
}

TEST_F(IndicatorDialogsTest, EditModeKeepsThePaneAndEditsTheParametersAndLevels) {
  GraphSettings graph = defaults(indicator::moving_average);
  graph.graph_id = 12;
  graph.pane_id = 4;
  graph.graph.colour = 0x123456;
  ui.script().on_dialog(kIndicatorDialogId, [](ui::DialogDriver& d) {
    // In edit mode the window combo is disabled; pane 4 is second in {3, 4}, so it shows as Окно2.
    EXPECT_FALSE(d.enabled(indicator_id::window));
    EXPECT_EQ(selected(d, indicator_id::window), u"Окно2");
    EXPECT_EQ(selected(d, indicator_id::type), u"Moving Average");
    // The colour is shown in decimal: 0x123456 is 1193046.
    EXPECT_EQ(d.text(indicator_id::colour), u"1193046");
    // "more" opens the moving-average form 179 and then "levels" opens the levels dialog, matching
    // the order in which their handlers are queued.
    d.click(indicator_id::more);
    d.click(indicator_id::levels);
    d.click(ui::id::ok);
  });
  // Periods out of range are refused one by one, then 50000 is taken.
  ui.script().answer_message_box(ui::id::ok, u"Введите число от 1 до 50000");
  ui.script().answer_message_box(ui::id::ok, u"Введите число от 1 до 50000");
  ui.script().on_dialog(179, [](ui::DialogDriver& d) {
    EXPECT_EQ(d.text(indicator_id::field), u"9");
    EXPECT_EQ(selected(d, indicator_id::field + 2), u"Exponential");
    // Both 0 and 50001 are each refused by one of the two queued message boxes, and the form stays
    // open after each.
    d.set_text(indicator_id::field, u"0");
    d.click(ui::id::ok);
    d.set_text(indicator_id::field, u"50001");
    d.click(ui::id::ok);
    EXPECT_TRUE(d.open());
    d.set_text(indicator_id::field, u"50000");
    // Stored codes are list index + 1: Exponential, the second method, was the default word 2;
    // Simple is stored as 1 and High, the second price field, as 2, which are the words checked at
    // offsets 4 and 8.
    EXPECT_TRUE(d.choose(indicator_id::field + 2, u"Simple"));
    EXPECT_TRUE(d.choose(indicator_id::field + 4, u"High"));
    d.click(ui::id::ok);
  });
  ui.script().answer_message_box(ui::id::ok, u"Такая линия уровня уже существует.");
  ui.script().on_dialog(kLevelsDialogId, [](ui::DialogDriver& d) {
    const ui::ListBoxControl list{d.item(indicator_id::level_list)};
    // The decimal comma the users type reads as the point.
    for (const char16_t* level : {u"50", u"-2.5", u"50.000000", u"50.00001", u"0,05"}) {
      d.set_text(indicator_id::level_value, level);
      d.click(indicator_id::level_add);
    }
    ASSERT_EQ(list.count(), 4);
    // Entries keep the order they were added in, not price order, and are shown with two decimals,
    // as in "-2.50".
    EXPECT_EQ(list.text(3), u"0.05");
    EXPECT_EQ(list.text(1), u"-2.50");
    list.set_cur_sel(0);
    d.click(indicator_id::level_remove);
    EXPECT_EQ(list.text(0), u"-2.50");
    EXPECT_EQ(list.item_data(1), 1);
    d.click(ui::id::ok);
  });
  IndicatorDlg dialog(graph, {3, 4});
  ASSERT_EQ(dialog.do_modal(ui::Hwnd{}), ui::id::ok);
  const GraphSettings& s = dialog.settings();
  EXPECT_EQ(s.pane_id, 4);
  EXPECT_EQ(s.graph.colour, 0x123456u);
  EXPECT_EQ(word(s.params, 0), 50000);
  EXPECT_EQ(word(s.params, 4), 1);
  EXPECT_EQ(word(s.params, 8), 2);
  // The levels come back in list order after the removal of 50, each with the default level
  // colour.
  ASSERT_EQ(s.levels.size(), 3u);
  EXPECT_EQ(s.levels[0].price, -2.5);
  EXPECT_EQ(s.levels[1].price, 50.00001);
  EXPECT_EQ(s.levels[2].price, 0.05);
  EXPECT_EQ(s.levels[1].colour, kLevelLineColour);
  EXPECT_TRUE(ui.script().all_used());
  EXPECT_TRUE(ui.script().problems().empty());
}

// A chart section keeps at most kMaxChartLevels level lines of a graph (a
// longer list reads as damaged): the dialog adds no more, says so, and the
// full list comes back from the section.
TEST_F(IndicatorDialogsTest, LevelLinesStopAtWhatTheSavedSectionKeeps) {
  // Kind 12 starts with two default levels; they are replaced by one fewer than kMaxChartLevels,
  // so exactly one add succeeds.
  GraphSettings graph = defaults(12);
  graph.levels.clear();
  for (int i = 0; i < kMaxChartLevels - 1; ++i) graph.levels.push_back(make_level_line(i));
  // "500" fills the list and "501" is refused with this message.
  ui.script().answer_message_box(ui::id::ok, u"Невозможно добавить больше линий уровня.");
  ui.script().on_dialog(kIndicatorDialogId, [](ui::DialogDriver& d) {
    d.click(indicator_id::levels);
    d.click(ui::id::ok);
  });
  ui.script().on_dialog(kLevelsDialogId, [](ui::DialogDriver& d) {
    for (const char16_t* level : {u"500", u"501"}) {
      d.set_text(indicator_id::level_value, level);
      d.click(indicator_id::level_add);
    }
    EXPECT_EQ(ui::ListBoxControl{d.item(indicator_id::level_list)}.count(), kMaxChartLevels);
    d.click(ui::id::ok);
  });
  IndicatorDlg dialog(graph, {3, 4});
  ASSERT_EQ(dialog.do_modal(ui::Hwnd{}), ui::id::ok);
  EXPECT_TRUE(ui.script().all_used());
  ChartConfig config;
  config.graphs.push_back(dialog.settings());
  ASSERT_EQ(config.graphs[0].levels.size(), static_cast<std::size_t>(kMaxChartLevels));
  SectionText section;
  write_chart_config(config, {3, 4}, section);
  const std::string path = (test::test_dir() / "levels.awf").string();
  // The written keys are wrapped in an ActiveWnd1 header and a type line before reading.
  test::write_file_bytes(path, "[ActiveWnd1]\ntype=11\n" + section.text());
  const ChartConfig back = read_chart_config(SavedSection(path, "ActiveWnd1"));
  ASSERT_EQ(back.graphs.size(), 1u);
  // The full list survives the round trip, so the section reader accepts as many levels as the
  // dialog allows.
  EXPECT_EQ(back.graphs[0].levels.size(), static_cast<std::size_t>(kMaxChartLevels));
}

// The level field takes six decimals: two levels a unit of its last decimal
// apart are two lines (every such pair from 0.000001 up to 0.000200), and
// texts that name the same six-decimal value are one.
TEST_F(IndicatorDialogsTest, LevelsApartInTheFieldsLastDecimalAreTwoLines) {
  // level(k) is "0.000" followed by k padded to three digits through to_string(1000 +
  // k).substr(1): k = 7 gives "0.000007", k = 150 gives "0.000150".
  const auto level = [](int k) {
    std::u16string text = u"0.000";
    for (const char c : std::to_string(1000 + k).substr(1)) text.push_back(static_cast<char16_t>(c));
    return text;
  };
  // Runs of consecutive levels, each short enough to leave room for one more.
  for (const auto& run : {std::pair{1, 99}, std::pair{99, 197}, std::pair{197, 200}}) {
    const int first = run.first, last = run.second;
    SCOPED_TRACE(first);
    // The runs give 99, 99 and 4 entries; each run opens a fresh dialog with an empty list.
    const int count = last - first + 1;
    ui.script().answer_message_box(ui::id::ok, u"Такая линия уровня уже существует.");
    ui.script().on_dialog(kLevelsDialogId, [&](ui::DialogDriver& d) {
      for (int k = first; k <= last; ++k) {
        d.set_text(indicator_id::level_value, level(k));
        d.click(indicator_id::level_add);
      }
      EXPECT_EQ(ui::ListBoxControl{d.item(indicator_id::level_list)}.count(), count);
      d.set_text(indicator_id::level_value,
                 level(first) + u"0");  // the same value with a seventh decimal 0
      d.click(indicator_id::level_add);
      d.click(ui::id::ok);
    });
    // The dialog starts with no levels, so the list holds only what the handler adds.
    LevelsDlg dialog({});
    ASSERT_EQ(dialog.do_modal(ui::Hwnd{}), ui::id::ok);
    EXPECT_TRUE(ui.script().all_used()) << "the same value is refused once";
    // levels() returning the run length shows that the refused duplicate added nothing.
    EXPECT_EQ(dialog.levels().size(), static_cast<std::size_t>(count));
  }
}

TEST_F(IndicatorDialogsTest, AKindWithColoursOfItsOwnKeepsTheGraphsColour) {
  GraphSettings graph = defaults(indicator::awesome);
  graph.pane_id = 3;
  graph.graph.colour = 0x123456;
  ui.script().on_dialog(kIndicatorDialogId, [](ui::DialogDriver& d) {
    // The graph's own colour 0x123456 is not what the disabled field shows, yet OK returns it
    // unchanged.
    EXPECT_FALSE(d.enabled(indicator_id::colour));
    EXPECT_EQ(d.text(indicator_id::colour), u"8421504");  // shown grey
    d.click(ui::id::ok);
  });
  IndicatorDlg dialog(graph, {3});
  ASSERT_EQ(dialog.do_modal(ui::Hwnd{}), ui::id::ok);
  EXPECT_EQ(dialog.settings().graph.colour, 0x123456u);
}

TEST_F(IndicatorDialogsTest, ParameterFormsShowAndStoreTheirFields) {
  // The MACD histogram's signal page greys its chart kind and colour; the
  // pages show one at a time.
  ui.script().on_dialog(227, [](ui::DialogDriver& d) {
    // Form controls come in pairs: field + 2n is field n and field + 2n + 1 its caption; field 8
    // is the signal colour.
    const int signal_colour = indicator_id::field + 2 * 8;
    EXPECT_FALSE(ui::is_window_visible(d.item(signal_colour)));
    EXPECT_FALSE(d.enabled(signal_colour));
    EXPECT_EQ(d.checked(indicator_id::field + 2 * 4), 1);  // "Проценты"
    // Each field's caption comes and goes with its page.
    const int short_caption = indicator_id::field + 1;
    const int signal_caption = indicator_id::field + 2 * 5 + 1;
    EXPECT_TRUE(ui::is_window_visible(d.item(short_caption)));
    EXPECT_EQ(d.text(short_caption), u"Короткий период");
    EXPECT_FALSE(ui::is_window_visible(d.item(signal_caption)));
    const ui::TabControlWrapper tabs{d.item(indicator_id::tabs)};
    tabs.set_cur_sel(1);
    // set_cur_sel is followed by a sel_change notification so that the dialog switches the visible
    // page.
    ui::NotifyHeader change{d.item(indicator_id::tabs), static_cast<uintptr_t>(indicator_id::tabs), ui::tcn::sel_change};
    ui::send_notify(d.dialog(), change);
    EXPECT_FALSE(ui::is_window_visible(d.item(short_caption)));
    EXPECT_TRUE(ui::is_window_visible(d.item(signal_caption)));
    EXPECT_EQ(d.text(signal_caption), u"Кол-во периодов");
    tabs.set_cur_sel(0);
    ui::send_notify(d.dialog(), change);
    // Clicking the control after the checked "Проценты" button stores 0 in word 4, offset 16, and
    // field 5 set to 4 replaces the default 9 at offset 20; here field n maps to word n.
    d.click(indicator_id::field + 2 * 4 + 1);
    d.set_text(indicator_id::field + 2 * 5, u"4");
    d.click(ui::id::ok);
  });
  IndicatorParamsDlg macd(indicator::macd_histogram, defaults(indicator::macd_histogram).params);
  ASSERT_EQ(macd.do_modal(ui::Hwnd{}), ui::id::ok);
  EXPECT_EQ(word(macd.block(), 16), 0);
  EXPECT_EQ(word(macd.block(), 20), 4);
  EXPECT_EQ(word(macd.block(), 24), 0x0000FF);  // the greyed signal colour is kept, not read as grey
  // Reals with two decimals; a third is refused.
  ui.script().answer_message_box(ui::id::ok);
  ui.script().on_dialog(195, [](ui::DialogDriver& d) {
    EXPECT_EQ(d.text(indicator_id::field), u"0.02");
    // "0.255" has three decimals and is refused by the queued message box; "0.25" is then stored
    // as the double at offset 8.
    d.set_text(indicator_id::field + 2, u"0.255");
    d.click(ui::id::ok);
    d.set_text(indicator_id::field + 2, u"0.25");
    d.click(ui::id::ok);
  });
  IndicatorParamsDlg sar(10, defaults(10).params);
  ASSERT_EQ(sar.do_modal(ui::Hwnd{}), ui::id::ok);
  double maximum = 0;
  std::memcpy(&maximum, sar.block().data() + 8, 8);
  EXPECT_EQ(maximum, 0.25);
  EXPECT_TRUE(ui.script().all_used());
}

// The texts the user reads: the type list in its order with each kind behind
// its name, the captions, and the title of each period field's refusal, in
// the order the fields are checked.
TEST_F(IndicatorDialogsTest, TypeListCaptionsAndRefusalTitles) {
  // The display order puts Price and Volume first; each entry's item data is its kind code, and
  // code 38 is absent.
  const std::pair<const char16_t*, int32_t> offered[] = {
      {u"Price", 1}, {u"Volume", 2}, {u"A/D", 21}, {u"AC", 37}, {u"ADX", 30}, {u"Alligator", 29}, {u"AO", 36},
      {u"Bollinger Bands", 7}, {u"BW MFI (Market Facilitation Index)", 34}, {u"CCI (Commodity Channel Index)", 35},
      {u"Chaikin Oscillator", 22}, {u"Chaikin's Volatility", 27}, {u"CMO", 33}, {u"Elder's Force Index", 24},
      {u"Envelopes", 18}, {u"MACD", 5}, {u"MACD Histogram", 28}, {u"Momentum", 12}, {u"Money Flow Index", 16},
      {u"Moving Average", 3}, {u"On Balance Volume", 20}, {u"Parabolic SAR", 10}, {u"Price Oscillator", 4},
      {u"Rate Of Change", 13}, {u"Relative Strength Index", 9}, {u"Smoothed Rate Of Change", 11},
      {u"Standard Deviation", 6}, {u"Stochastic Oscillator", 8}, {u"TRIX", 31}, {u"Vertical Horizontal Filter", 26},
      {u"Volume Oscillator", 19}, {u"Williams' % Range", 17}, {u"Williams' A/D", 23}};
  ui.script().on_dialog(kIndicatorDialogId, [&](ui::DialogDriver& d) {
    EXPECT_EQ(ui::get_window_text(d.dialog()), u"Индикатор");
    const ui::ComboBoxControl types{d.item(indicator_id::type)};
    ASSERT_EQ(types.count(), static_cast<int>(std::size(offered)));
    for (int i = 0; i < types.count(); ++i) {
      EXPECT_EQ(types.text(i), offered[i].first);
      EXPECT_EQ(types.item_data(i), offered[i].second);
      // The "more" button goes with the kinds that have a form.
      EXPECT_TRUE(d.choose(indicator_id::type, offered[i].first));
      const int32_t k = offered[i].second;
      // "more" is disabled only for codes 1, 2, 21, 23 and 34, the kinds without a form; other
      // kinds outside the forms table, such as 30, still have it enabled.
      EXPECT_EQ(d.enabled(indicator_id::more), k != 1 && k != 2 && k != 21 && k != 23 && k != 34) << k;
    }
    d.click(ui::id::cancel);
  });
  IndicatorDlg dialog({});
  EXPECT_EQ(dialog.do_modal(ui::Hwnd{}), ui::id::cancel);

  // Every period field set to 0 in turn: the refusal's title names it, and
  // the other fields keep their defaults.
  struct Form {
    int32_t kind;
    std::vector<std::pair<int, const char16_t*>> periods;  // field index, title
  };
  const Form forms[] = {
      {3, {{0, u"Число периодов"}}},
      {4, {{0, u"Короткий период"}, {1, u"Длинный период"}}},
      {6, {{0, u"Кол-во периодов"}}},
      {8, {{0, u"Кол-во периодов"}, {1, u"Сглаживание"}, {2, u"Кол-во периодов"}}},
      {19, {{0, u"Короткий период"}, {1, u"Длинныйй период"}}},
      {29, {{0, u"Периоды"}, {1, u"Сдвиг"}, {3, u"Периоды"}, {4, u"Сдвиг"}, {6, u"Периоды"}, {7, u"Сдвиг"}}},
      {36, {{0, u"Короткий период"}, {1, u"Длинный период"}}},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.kind);
    // The number of message boxes before this form, so that only the boxes raised by this form are
    // checked afterwards.
    const std::size_t boxes = ui.script().asked(ui::ScriptedServices::Asked::Kind::message_box).size();
    for (std::size_t n = 0; n < f.periods.size(); ++n) ui.script().answer_message_box(ui::id::ok);
    ui.script().on_dialog(indicator_params_dialog_id(f.kind), [&](ui::DialogDriver& d) {
      EXPECT_EQ(ui::get_window_text(d.dialog()), u"Дополнительно");
      for (const auto& [field, title] : f.periods) {
        // Field index n maps to control id field + 2n, as in the MACD form above.
        const int id = indicator_id::field + 2 * field;
        const std::u16string before = d.text(id);
        d.set_text(id, u"0");
        d.click(ui::id::ok);
        // After each refusal the form stays open; restoring the old text keeps only one field bad
        // at a time, so every box names a single field.
        EXPECT_TRUE(d.open());
        d.set_text(id, before);
      }
      d.click(ui::id::ok);
    });
    IndicatorParamsDlg form(f.kind, defaults(f.kind).params);
    ASSERT_EQ(form.do_modal(ui::Hwnd{}), ui::id::ok);
    // Every field was put back, so the block equals the defaults.
    EXPECT_EQ(form.block(), defaults(f.kind).params);
    const auto asked = ui.script().asked(ui::ScriptedServices::Asked::Kind::message_box);
    ASSERT_EQ(asked.size(), boxes + f.periods.size());
    for (std::size_t n = 0; n < f.periods.size(); ++n) {
      EXPECT_EQ(asked[boxes + n].text, u"Введите число от 1 до 50000");
      EXPECT_EQ(asked[boxes + n].caption, f.periods[n].second);
    }
  }
  // Two bad fields: the first is told, takes the focus and has its text
  // selected for retyping.
  ui.script().answer_message_box(ui::id::ok);
  ui.script().on_dialog(indicator_params_dialog_id(4), [&](ui::DialogDriver& d) {
    // Field 1 is set to 50001 and field 0 to 0, but only one box is queued and its caption is
    // "Короткий период", so checking stops at the first bad field in field order.
    const int first = indicator_id::field, second = indicator_id::field + 2;
    d.set_text(second, u"50001");
    d.set_text(first, u"0");
    d.click(ui::id::ok);
    EXPECT_TRUE(d.open());
    EXPECT_EQ(ui::get_focus(), d.item(first));
    // get_sel packs the start of the selection in the low word and its end in the high word, so 1
    // << 16 selects 0 to 1, the whole one-character text "0".
    EXPECT_EQ(ui::send_message(d.item(first), ui::em::get_sel, 0, 0), 1 << 16);
    d.click(ui::id::cancel);
  });
  IndicatorParamsDlg refused(4, defaults(4).params);
  EXPECT_EQ(refused.do_modal(ui::Hwnd{}), ui::id::cancel);
  EXPECT_EQ(ui.script().asked(ui::ScriptedServices::Asked::Kind::message_box).back().caption, u"Короткий период");
  EXPECT_TRUE(ui.script().all_used());
  EXPECT_TRUE(ui.script().problems().empty());
}

// Every form's texts in the order the user reads them (captions, group
// headings, radio buttons), and the entries of its lists.
TEST_F(IndicatorDialogsTest, EveryFormsTextsAndLists) {
  const std::vector<std::u16string> price = {u"Open", u"High", u"Low", u"Close", u"Median", u"Typical"};
  const std::vector<std::u16string> method = {u"Simple", u"Exponential", u"Vol. Adjusted", u"Smoothed"};
  const std::vector<std::u16string> method2 = {u"Simple", u"Exponential"};
  const std::vector<std::u16string> kinds = {u"Линии", u"Гистограммы", u"Свечи", u"Бары", u"Точки"};
  struct Form {
    int32_t kind;
    int dialog;
    std::vector<std::u16string> texts;
    std::vector<std::vector<std::u16string>> lists;  // the combos, in order
  };
  const Form forms[] = {
      {3, 179, {u"Число периодов", u"Метод", u"Поле цены"}, {method, price}},
      {4, 196, {u"Короткий период", u"Длинный период", u"Метод", u"Поле цены", u"Проценты", u"Точки"}, {method, price}},
      {5, 227, {u"Проценты", u"Точки", u"Кол-во периодов", u"Вид графика", u"Цвет"}, {method2, price, method2, kinds}},
      {6, 189, {u"Кол-во периодов", u"Поле цены"}, {price}},
      {7, 186, {u"Количество периодов", u"Отклонения", u"Метод", u"Поле цены"}, {method, price}},
      {8, 198,
       {u"Параметры %K", u"Кол-во периодов", u"Сглаживание", u"Параметры %D", u"Кол-во периодов", u"Метод",
        u"Вид графика", u"Цвет линии"},
       {method, kinds}},
      {10, 195, {u"Шаг", u"Макс.шаг"}, {}},
      {11, 191, {u"Количество периодов", u"Коэффициент", u"Метод", u"Поле цены"}, {method, price}},
      {12, 192, {u"Кол-во периодов", u"Поле цены"}, {price}},
      {16, 193, {u"Кол-во периодов"}, {}},
      {20, 194, {u"Поле цены"}, {price}},
      {19, 197, {u"Короткий период", u"Длинный период", u"Метод"}, {method}},
      {22, 187, {u"Метод", u"Поле цены"}, {method, price}},
      {24, 190, {u"Кол-во периодов", u"Метод", u"Поле цены"}, {method, price}},
      {27, 188, {u"Кол-во периодов", u"Метод"}, {method}},
      {29, 199,
       {u"Челюсть", u"Периоды", u"Сдвиг", u"Цвет", u"Зубы", u"Периоды", u"Сдвиг", u"Цвет", u"Губы", u"Периоды",
        u"Сдвиг", u"Цвет"},
       {}},
      {36, 185, {u"Метод", u"Цвет графика", u"на возрастание", u"на убывание"}, {method}},
      {38, 200,
       {u"Tenkan", u"Kijun", u"Senkou", u"Chinkou", u"Сдвиг", u"Цвета", u"Tenkan", u"Kijun", u"Senkou Span 1",
        u"Senkou Span 2", u"Chinkou"},
       {}},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.kind);
    EXPECT_EQ(indicator_params_dialog_id(f.kind), f.dialog);
    ui.script().on_dialog(f.dialog, [&](ui::DialogDriver& d) {
      EXPECT_EQ(ui::get_window_text(d.dialog()), u"Дополнительно");
      std::vector<std::u16string> texts;
      std::vector<std::vector<std::u16string>> lists;
      // Walks the child windows in order, collecting every control's text, plus the entries of
      // each combo box; the ComboBoxControl wrapper is only read once the class check passes.
      for (ui::Hwnd c = ui::get_window(d.dialog(), ui::gw::child); c; c = ui::get_window(c, ui::gw::next)) {
        texts.push_back(ui::get_window_text(c));
        const ui::ComboBoxControl combo{c};
        if (ui::get_class_name(c) != ui::class_name::combo_box) continue;
        std::vector<std::u16string> entries;
        for (int i = 0; i < combo.count(); ++i) entries.push_back(combo.text(i));
        lists.push_back(std::move(entries));
      }
      // The wanted texts come in this order among the form's texts.
      auto at = texts.begin();
      for (const std::u16string& want : f.texts) {
        at = std::find(at, texts.end(), want);
        ASSERT_NE(at, texts.end()) << "text " << (&want - f.texts.data()) << " missing or out of order";
        ++at;
      }
      // The lists must match exactly in number and order, for example {method2, price, method2,
      // kinds} for MACD.
      EXPECT_EQ(lists, f.lists);
      d.click(ui::id::cancel);
    });
    IndicatorParamsDlg form(f.kind, defaults(f.kind).params);
    EXPECT_EQ(form.do_modal(ui::Hwnd{}), ui::id::cancel);
  }
  EXPECT_TRUE(ui.script().problems().empty());
}

}  // namespace
}  // namespace kelda::terminal
