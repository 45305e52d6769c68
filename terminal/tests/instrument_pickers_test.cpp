// The instrument pickers: the new-window dialog on an empty and a filled
// terminal, the 20-key limit of the add dialog, and moving and removing
// entries in the list dialog.
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "terminal/instrument_pickers.h"
#include "ui/controls.h"

namespace kelda::terminal {
namespace {

using TerminalInstrumentPickers = DialogFixture;

// On an empty terminal both lists are empty and OK is greyed, so clicking it leaves the dialog
// open and only Cancel closes it; do_modal then returns cancel. With classes added, the same
// dialog picks a default and returns the chosen class and security.
TEST_F(TerminalInstrumentPickers, NewWindowDialogOnAnEmptyAndAFilledTerminal) {
  ui.script().on_dialog(kNewMarketWindowDialogId, [](ui::DialogDriver& d) {
    EXPECT_EQ(ui::get_window_text(d.dialog()), u"Новое окно котировок");
    EXPECT_EQ(ui::ComboBoxControl{d.item(picker_id::class_list)}.count(), 0);
    EXPECT_EQ(ui::ComboBoxControl{d.item(picker_id::security_list)}.count(), 0);
    EXPECT_FALSE(d.enabled(ui::id::ok));
    d.click(ui::id::ok);
    EXPECT_TRUE(d.open());
    d.click(ui::id::cancel);
  });
  // The flag picks the dialog's title: true gives the quote-window title checked above, false the
  // chart title checked in the second script.
  NewMarketWindowDlg empty(true);
  EXPECT_EQ(empty.do_modal(ui::Hwnd{}), ui::id::cancel);

  // SBER is added before GAZP, yet the script expects GAZP's name shown first, so the security
  // list is sorted by name as the class list is.
  ClassRecord& shares = add_class(1, "TQBR", "Акции");
  add_security(shares, 10, "SBER", "Сбербанк");
  add_security(shares, 11, "GAZP", "Газпром");
  ClassRecord& futures = add_class(2, "SPBFUT", "Фьючерсы");
  add_security(futures, 20, "RIZ4", "RTS-12.24");
  ui.script().on_dialog(kNewMarketWindowDialogId, [](ui::DialogDriver& d) {
    EXPECT_EQ(ui::get_window_text(d.dialog()), u"Новый график");
    EXPECT_EQ(d.text(picker_id::class_list), u"Акции") << "sorted by name, the first chosen";
    EXPECT_EQ(d.text(picker_id::security_list), u"Газпром");
    // Choosing another class refills the security list from that class alone and selects its first
    // entry.
    EXPECT_TRUE(d.choose(picker_id::class_list, u"Фьючерсы"));
    EXPECT_EQ(d.text(picker_id::security_list), u"RTS-12.24");
    d.click(ui::id::ok);
  });
  NewMarketWindowDlg chart(false);
  ASSERT_EQ(chart.do_modal(ui::Hwnd{}), ui::id::ok);
  EXPECT_EQ(chart.class_code(), "SPBFUT");
  EXPECT_EQ(chart.security_code(), "RIZ4");
  // find_chosen gives pointers to the records the fixture added, so these compare identity with
  // futures and its security 20.
  EXPECT_EQ(chart.find_chosen().cls, &futures);
  EXPECT_EQ(chart.find_chosen().security->record.security_number, 20u);
}

// Twenty-five securities are all selected, but only twenty codes come back: S100 through S119, the
// first twenty in list order, with S120 to S124 dropped.
TEST_F(TerminalInstrumentPickers, AddDialogReturnsTheFirstTwentyChosenInListOrder) {
  ClassRecord& cls = add_class(1, "TQBR", "Акции");
  for (uint32_t i = 0; i < 25; ++i) {
    const std::string code = "S" + std::to_string(100 + i);
    // Numbers fall from 1000 to 976 while codes rise from S100, so a result starting at S100 shows
    // the list is not ordered by security number.
    add_security(cls, 1000 - i, code, code);
  }
  add_param(cls, 7, "LAST", "Цена послед.");
  ui.script().on_dialog(kAddTableItemDialogId, [](ui::DialogDriver& d) {
    EXPECT_EQ(ui::get_window_text(d.dialog()), u"Добавить инструмент");
    const ui::ListBoxControl list{d.item(picker_id::items)};
    ASSERT_EQ(list.count(), 25);
    for (int i = 0; i < 25; ++i) list.set_sel(i, true);
    d.click(ui::id::ok);
  });
  AddTableItemDlg securities(true);
  ASSERT_EQ(securities.do_modal(ui::Hwnd{}), ui::id::ok);
  EXPECT_EQ(securities.find_chosen_class(), &cls);
  ASSERT_EQ(securities.codes().size(), 20u);
  EXPECT_EQ(securities.codes().front(), "S100");
  EXPECT_EQ(securities.codes().back(), "S119");

  // With the flag false the dialog lists the class's parameters instead, here only LAST, and
  // returns its database name.
  ui.script().on_dialog(kAddTableItemDialogId, [](ui::DialogDriver& d) {
    ui::ListBoxControl{d.item(picker_id::items)}.set_sel(0, true);
    d.click(ui::id::ok);
  });
  AddTableItemDlg params(false);
  ASSERT_EQ(params.do_modal(ui::Hwnd{}), ui::id::ok);
  EXPECT_EQ(params.codes(), std::vector<std::string>{"LAST"});
}

// Four rows A to D, each captioned with its class code, and a single LAST column; the securities
// list shows the captions.
ParamTableSet four_rows() {
  ParamTableSet set;
  set.row_count = 4;
  const char* codes[] = {"A", "B", "C", "D"};
  for (int i = 0; i < 4; ++i) {
    copy_text(set.row[i].security_code, codes[i]);
    copy_text(set.row[i].caption, std::string(codes[i]) + " [TQBR]");
  }
  set.column_count = 1;
  copy_text(set.column[0].db_name, "LAST");
  return set;
}

// Selects exactly the given entries (-1: all) and tells the dialog, as a tap would.
void select(const ui::DialogDriver& d, std::initializer_list<int> entries) {
  // Index -1 clears every selection first, so only the given entries stay selected.
  const ui::ListBoxControl list{d.item(picker_id::items)};
  list.set_sel(-1, false);
  for (const int i : entries) list.set_sel(i, true);
  // Setting the selection raises no notification, so the selection-change command is sent by hand,
  // packing the list's id and the notification into wparam and its handle into lparam, letting the
  // dialog update its buttons.
  ui::send_message(d.dialog(), ui::wm::command, ui::make_wparam(picker_id::items, ui::lbn::sel_change),
                   static_cast<LPARAM>(d.item(picker_id::items).value()));
}

// Concatenates the rows' security codes, e.g. "ADBC" after the moves below.
std::string order(const ParamTableSet& set) {
  std::string codes;
  for (int i = 0; i < set.rows(); ++i) codes += field_text(set.row[i].security_code);
  return codes;
}

// Trace from ABCD: B and C are selected and moved up to give BCAD; two moves down give ABCD and
// then ADBC, with the block kept selected throughout.
TEST_F(TerminalInstrumentPickers, ListDialogMovesSelectedBlocksAndRemoves) {
  ui.script().on_dialog(kItemListDialogId, [](ui::DialogDriver& d) {
    const ui::ListBoxControl list{d.item(picker_id::items)};
    EXPECT_EQ(list.text(0), u"A [TQBR]");
    EXPECT_FALSE(d.enabled(picker_id::up));
    EXPECT_FALSE(d.enabled(picker_id::remove));
    // With the first entry selected, Up is greyed but Down is enabled.
    select(d, {0});
    EXPECT_FALSE(d.enabled(picker_id::up)) << "the first entry is selected";
    EXPECT_TRUE(d.enabled(picker_id::down));
    select(d, {1, 2});
    d.click(picker_id::up);  // B and C become the first two and stay selected
    EXPECT_EQ(list.text(0), u"B [TQBR]");
    EXPECT_TRUE(list.is_selected(0) && list.is_selected(1) && !list.is_selected(2));
    EXPECT_FALSE(d.enabled(picker_id::up)) << "the block is at the top";
    d.click(picker_id::down);
    d.click(picker_id::down);
    EXPECT_EQ(list.text(3), u"C [TQBR]");
    EXPECT_FALSE(d.enabled(picker_id::down)) << "the block is at the bottom";
    d.click(ui::id::ok);
  });
  ItemListDlg moved(true, four_rows());
  ASSERT_EQ(moved.do_modal(ui::Hwnd{}), ui::id::ok);
  EXPECT_EQ(order(moved.table_set()), "ADBC");

  ui.script().on_dialog(kItemListDialogId, [](ui::DialogDriver& d) {
    EXPECT_EQ(ui::get_window_text(d.dialog()), u"Список инструментов");
    // Removing every entry empties the list and greys all three buttons; OK still returns ok,
    // leaving zero rows.
    select(d, {0, 1, 2, 3});
    d.click(picker_id::remove);
    EXPECT_EQ(ui::ListBoxControl{d.item(picker_id::items)}.count(), 0);
    EXPECT_FALSE(d.enabled(picker_id::up));
    EXPECT_FALSE(d.enabled(picker_id::down));
    EXPECT_FALSE(d.enabled(picker_id::remove));
    d.click(ui::id::ok);
  });
  ItemListDlg emptied(true, four_rows());
  ASSERT_EQ(emptied.do_modal(ui::Hwnd{}), ui::id::ok);
  EXPECT_EQ(emptied.table_set().rows(), 0);
  // Only rows are edited in the securities list; the column count of one is unchanged.
  EXPECT_EQ(emptied.table_set().columns(), 1) << "the columns are left alone";
  EXPECT_TRUE(ui.script().problems().empty());
}

// A class with nothing to offer leaves OK greyed until one with entries is
// chosen; the parameter list names and reorders the columns; removing picks
// out the selected entries and keeps the others in order. Every picker hides
// the input-panel button when it opens.
TEST_F(TerminalInstrumentPickers, EmptyClassesParameterListsAndScatteredRemoval) {
  ClassRecord& shares = add_class(1, "TQBR", "Акции");
  add_security(shares, 10, "SBER", "Сбербанк");
  add_param(shares, 7, "LAST", "Цена послед.");
  add_class(2, "EMPTY", "Пустой");
  // The flag is set before each picker so every script can check the picker cleared it on opening.
  manager()->input_panel_button = true;
  ui.script().on_dialog(kNewMarketWindowDialogId, [&](ui::DialogDriver& d) {
    EXPECT_FALSE(manager()->input_panel_button);
    EXPECT_TRUE(d.enabled(ui::id::ok));
    // An empty class clears the security list and greys OK, and the greyed OK keeps the dialog
    // open, as on the empty terminal.
    EXPECT_TRUE(d.choose(picker_id::class_list, u"Пустой"));
    EXPECT_EQ(ui::ComboBoxControl{d.item(picker_id::security_list)}.count(), 0);
    EXPECT_FALSE(d.enabled(ui::id::ok));
    d.click(ui::id::ok);
    EXPECT_TRUE(d.open());
    EXPECT_TRUE(d.choose(picker_id::class_list, u"Акции"));
    EXPECT_EQ(d.text(picker_id::security_list), u"Сбербанк");
    EXPECT_TRUE(d.enabled(ui::id::ok));
    d.click(ui::id::ok);
  });
  NewMarketWindowDlg window(true);
  ASSERT_EQ(window.do_modal(ui::Hwnd{}), ui::id::ok);
  EXPECT_EQ(window.security_code(), "SBER");

  // The add dialog is run in both modes; OK becomes enabled as soon as a class with entries is
  // chosen, even with nothing selected, so codes come back empty.
  for (const bool securities : {true, false}) {
    SCOPED_TRACE(securities);
    manager()->input_panel_button = true;
    // The handler captures securities by reference, which works because do_modal runs it within
    // the same loop turn.
    ui.script().on_dialog(kAddTableItemDialogId, [&](ui::DialogDriver& d) {
      EXPECT_FALSE(manager()->input_panel_button);
      EXPECT_EQ(ui::get_window_text(d.dialog()), securities ? u"Добавить инструмент" : u"Добавить параметр");
      EXPECT_TRUE(d.choose(picker_id::class_list, u"Пустой"));
      EXPECT_FALSE(d.enabled(ui::id::ok));
      EXPECT_TRUE(d.choose(picker_id::class_list, u"Акции"));
      const ui::ListBoxControl list{d.item(picker_id::items)};
      ASSERT_EQ(list.count(), 1);
      EXPECT_EQ(list.text(0), securities ? u"Сбербанк" : u"Цена послед.");
      EXPECT_TRUE(d.enabled(ui::id::ok));
      d.click(ui::id::ok);
    });
    AddTableItemDlg add(securities);
    ASSERT_EQ(add.do_modal(ui::Hwnd{}), ui::id::ok);
    EXPECT_EQ(add.find_chosen_class(), &shares);
    EXPECT_TRUE(add.codes().empty()) << "nothing was selected";
  }

  // Three columns: LAST, BID with only a database name, and OFFER with the short name "Offer",
  // which is the text the parameter list shows for it.
  ParamTableSet set = four_rows();
  set.column_count = 3;
  copy_text(set.column[1].db_name, "BID");
  copy_text(set.column[2].short_name, "Offer");
  copy_text(set.column[2].db_name, "OFFER");
  manager()->input_panel_button = true;
  ui.script().on_dialog(kItemListDialogId, [&](ui::DialogDriver& d) {
    EXPECT_FALSE(manager()->input_panel_button);
    EXPECT_EQ(ui::get_window_text(d.dialog()), u"Список параметров");
    const ui::ListBoxControl list{d.item(picker_id::items)};
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.text(2), u"Offer");
    select(d, {2});
    // Moving the third column up gives LAST, OFFER, BID; the moved entry stays selected at its new
    // place.
    d.click(picker_id::up);
    EXPECT_EQ(list.text(1), u"Offer");
    EXPECT_TRUE(list.is_selected(1));
    d.click(ui::id::ok);
  });
  ItemListDlg columns(false, set);
  ASSERT_EQ(columns.do_modal(ui::Hwnd{}), ui::id::ok);
  ASSERT_EQ(columns.table_set().columns(), 3);
  EXPECT_EQ(field_text(columns.table_set().column[1].db_name), "OFFER");
  EXPECT_EQ(field_text(columns.table_set().column[2].db_name), "BID");
  // In parameter mode only columns move; the row order ABCD is kept.
  EXPECT_EQ(order(columns.table_set()), "ABCD") << "the rows are left alone";

  ui.script().on_dialog(kItemListDialogId, [&](ui::DialogDriver& d) {
    // Removing the scattered entries A and C keeps B and D in their order and clears the
    // selection, so Remove greys.
    select(d, {0, 2});
    d.click(picker_id::remove);
    const ui::ListBoxControl list{d.item(picker_id::items)};
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.text(0), u"B [TQBR]");
    EXPECT_EQ(list.text(1), u"D [TQBR]");
    EXPECT_FALSE(d.enabled(picker_id::remove)) << "nothing is left selected";
    d.click(ui::id::ok);
  });
  ItemListDlg removed(true, four_rows());
  ASSERT_EQ(removed.do_modal(ui::Hwnd{}), ui::id::ok);
  EXPECT_EQ(order(removed.table_set()), "BD");
  EXPECT_TRUE(ui.script().all_used());
  EXPECT_TRUE(ui.script().problems().empty());
}

}  // namespace
}  // namespace kelda::terminal
