// The column setup dialog: adding before a selected column, the limit and
// its warning, "Да" only with columns chosen, pictures that follow the
// screen's turn, and a table window's layout and section after "Да".
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_client.h"
#include "terminal/column_setup_dialog.h"
#include "terminal/layout_files.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "terminal/trade_windows.h"
#include "testsupport/test_dir.h"
#include "ui/controls.h"
#include "ui/screen.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

namespace id = column_setup_id;

// Marks each given row selected in the list box with that id and leaves rows already selected as
// they are, so calls add up; clearing is done apart, as with set_sel(-1, false) below.
void select(const ui::DialogDriver& d, int list, std::initializer_list<int> rows) {
  for (const int row : rows) ui::ListBoxControl{d.item(list)}.set_sel(row, true);
}

// Gives an empty string when the dialog item is not a ui::BitmapButton, so a missing picture fails
// the comparison instead of dereferencing null.
std::u16string picture_of(const ui::DialogDriver& d, int button) {
  auto* b = dynamic_cast<ui::BitmapButton*>(ui::Window::from_handle(d.item(button)));
  return b != nullptr ? b->base_name() : u"";
}

class TerminalColumnSetup : public ::testing::Test {
 protected:
  // Points KELDAMOBILE_HOME at the test folder, so the log and pdainfo.tcf read at the end land
  // there, and empties the log before each test.
  void SetUp() override {
    ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
    reset_log();
    register_table_windows();
  }
  ui::HeadlessUi ui;
};

TEST_F(TerminalColumnSetup, AddedColumnsGoBeforeTheSelectedOneAndTheListCanBeEmptied) {
  // Names A, B, X and an unnamed fourth, with X (index 2) already chosen and a limit of 30.
  ColumnChoice choice{{"A", "B", "X", ""}, {2}, 30};
  ui.script().on_dialog(kColumnSetupPortraitId, [](ui::DialogDriver& d) {
    EXPECT_TRUE(d.enabled(ui::id::ok));
    EXPECT_EQ(picture_of(d, id::add), u"ADDCOL_BTN");
    select(d, id::available, {0, 1});
    select(d, id::current, {0});
    d.click(id::add);
    // Row -1 clears every selection in the available list, so only the unnamed row 3 is selected
    // for the second add.
    ui::ListBoxControl{d.item(id::available)}.set_sel(-1, false);
    select(d, id::available, {3});  // no name: never added
    d.click(id::add);
    const ui::ListBoxControl current{d.item(id::current)};
    // After the first add the list reads B, A, X: both new columns stand before X, which was
    // selected; the second add put nothing in.
    ASSERT_EQ(current.count(), 3);
    EXPECT_EQ(current.text(0), u"B");
    EXPECT_EQ(current.text(2), u"X");
    // Move the last two up one place each.
    for (int row = 0; row < 3; ++row) current.set_sel(row, row > 0);
    d.click(id::move_up);
    EXPECT_EQ(current.text(0), u"A");
    EXPECT_EQ(current.text(1), u"X");
    d.click(ui::id::ok);
  });
  // True on OK, with choice.chosen holding the list as indexes into names: A, X, B gives 0, 2, 1.
  ASSERT_TRUE(run_column_setup_dialog(ui::Hwnd{}, choice));
  EXPECT_EQ(choice.chosen, (std::vector<int>{0, 2, 1}));

  ui.script().on_dialog(kColumnSetupPortraitId, [](ui::DialogDriver& d) {
    // With the current list empty OK is disabled, so cancel is the only way out and the run
    // answers false.
    d.click(id::remove_all);
    EXPECT_FALSE(d.enabled(ui::id::ok));
    d.click(ui::id::cancel);
  });
  EXPECT_FALSE(run_column_setup_dialog(ui::Hwnd{}, choice));
  EXPECT_TRUE(ui.script().all_used());
}

TEST_F(TerminalColumnSetup, MoreColumnsThanTheLimitAreCutAfterOneWarning) {
  ColumnChoice choice;
  for (int i = 0; i < 31; ++i) choice.names.push_back("c" + std::to_string(i));
  ui.script().on_dialog(kColumnSetupPortraitId, [](ui::DialogDriver& d) {
    d.click(id::add_all);
    d.click(ui::id::ok);
  });
  // Answers OK to the warning box with this text; all_used below fails if the box never came.
  ui.script().answer_message_box(ui::id::ok, u"Достигнуто максимальное количество параметров");
  ASSERT_TRUE(run_column_setup_dialog(ui::Hwnd{}, choice));
  // Of the 31 names added, only the first 30 are kept, so the last one chosen is index 29.
  EXPECT_EQ(choice.chosen.size(), 30u);
  EXPECT_EQ(choice.chosen.back(), 29);
  EXPECT_TRUE(ui.script().all_used());
}

// More than 30 columns may stand in the list before "Да" cuts them: moving
// down takes every selected column, and does nothing while the last
// selected one is already at the bottom.
TEST_F(TerminalColumnSetup, MovingDownTakesEverySelectedColumn) {
  struct Case {
    int first, last;      // the selected rows
    int new_first_entry;  // the descriptor then shown first
  };
  // First case: rows 0..31 move down one, entry 32 goes to the top and the selection becomes rows
  // 1..32. Second case: the last selected row 32 is already the bottom, so nothing moves and entry
  // 0 stays first.
  for (const Case& c : {Case{0, 31, 32}, Case{1, 32, 0}}) {
    ColumnChoice choice;
    for (int i = 0; i < 33; ++i) {
      choice.names.push_back("c" + std::to_string(i));
      choice.chosen.push_back(i);
    }
    // A limit of 40 lets all 33 columns pass OK without the cut and its warning.
    choice.limit = 40;
    ui.script().on_dialog(kColumnSetupPortraitId, [&c](ui::DialogDriver& d) {
      const ui::ListBoxControl current{d.item(id::current)};
      for (int row = c.first; row <= c.last; ++row) current.set_sel(row, true);
      d.click(id::move_down);
      const std::vector<int> selected = current.selected_items();
      ASSERT_EQ(selected.size(), static_cast<std::size_t>(c.last - c.first + 1)) << "the moved ones stay selected";
      EXPECT_EQ(selected.front(), c.new_first_entry == 32 ? c.first + 1 : c.first);
      d.click(ui::id::ok);
    });
    ASSERT_TRUE(run_column_setup_dialog(ui::Hwnd{}, choice));
    ASSERT_EQ(choice.chosen.size(), 33u);
    std::vector<int> expected;
    // Expected order: 32, 0..31 when the block moved, else 0..32 unchanged.
    if (c.new_first_entry == 32) expected.push_back(32);
    for (int i = 0; i < 33; ++i) {
      if (i != 32 || c.new_first_entry != 32) expected.push_back(i);
    }
    EXPECT_EQ(choice.chosen, expected) << c.first << ".." << c.last;
  }
  EXPECT_TRUE(ui.script().all_used());
}

TEST_F(TerminalColumnSetup, ThePicturesFollowTheScreensTurn) {
  ColumnChoice choice{{"A"}, {0}, 30};
  ui.script().on_dialog(kColumnSetupPortraitId, [](ui::DialogDriver& d) {
    ui::set_screen_size(320, 240);
    EXPECT_EQ(picture_of(d, id::add_all), u"ADDALLH_BTN");
    EXPECT_EQ(picture_of(d, id::move_up), u"MOVEUP_BTN");
    ui::set_screen_size(240, 320);
    EXPECT_EQ(picture_of(d, id::add_all), u"ADDALL_BTN");
    d.click(ui::id::cancel);
  });
  run_column_setup_dialog(ui::Hwnd{}, choice);
  EXPECT_TRUE(ui.script().all_used());
}

TEST_F(TerminalColumnSetup, ATableTakesTheChosenColumnsAndWritesTheirCodes) {
  FakeClient client;
  TerminalApp app(client);
  ASSERT_TRUE(app.init_instance());
  MainView& view = app.frame()->view();
  // The slot is cast to a reference, so a window that is no TableWnd throws std::bad_cast and ends
  // the test.
  auto& trades = dynamic_cast<TableWnd&>(*view.slot(view.create_window_for_command(cmd::trades)));
  // Widths set before the change, to show that after it they belong to positions 1 and 2, not to
  // the columns that stood there.
  trades.list().set_column_width(1, 41);
  trades.list().set_column_width(2, 42);
  // Queued ahead: the menu opened by the hold gesture below picks the table settings command,
  // which opens the dialog scripted next.
  ui.script().choose_menu_command(kTableSettingsCommand);
  ui.script().on_dialog(kColumnSetupPortraitId, [](ui::DialogDriver& d) {
    d.click(id::remove_all);
    // Time is listed before Price in the table whatever order the rows are given in; here each
    // saved code is one more than the row picked: row 1 gives 2, row 4 gives 5.
    select(d, id::available, {4, 1});  // "Цена", "Время"
    d.click(id::add);
    d.click(ui::id::ok);
  });
  // A context-menu notification from the table list, as a stylus hold would send it; the menu, the
  // dialog and the save all run inside this one send.
  ui::GestureNotify hold;
  hold.hdr.from = trades.list().hwnd;
  hold.hdr.id_from = kTableListId;
  hold.hdr.code = ui::gn::context_menu;
  ui::send_notify(trades.hwnd(), hold.hdr);
  EXPECT_TRUE(ui.script().all_used());
  ASSERT_EQ(trades.list().column_count(), 3);
  EXPECT_EQ(trades.list().column_title(1), to_wide(cp1251("Время")));
  EXPECT_EQ(trades.list().column_title(2), to_wide(cp1251("Цена")));
  EXPECT_EQ(trades.list().column_width(1), 41) << "widths stay with their positions";
  EXPECT_EQ(trades.list().column_width(2), 42);
  const SavedSection saved((test::test_dir() / "pdainfo.tcf").string(), "TradesWnd");
  EXPECT_EQ(saved.get_int("numpars", 0), 2);
  EXPECT_EQ(saved.get_int("par1code", 0), 2);
  EXPECT_EQ(saved.get_int("par2code", 0), 5);
  // A default of -1 reads back 0, so slot 9, unused, is in the section with code 0.
  EXPECT_EQ(saved.get_int("par9code", -1), 0);
}

}  // namespace
}  // namespace kelda::terminal
