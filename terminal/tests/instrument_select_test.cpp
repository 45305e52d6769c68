// The global instrument filter dialogs: the working copy made from the
// windows' lists, the filter check boxes and the filter dialog, adding and
// removing classes, and what "Да" stores when the terminal is not connected.
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "terminal/login_dialog.h"
#include "terminal/profile.h"
#include "terminal_dialogs/instrument_select_dialog.h"
#include "terminal_program/program_windows.h"
#include "ui/controls.h"
#include "ui/loop.h"

namespace kelda::terminal {
namespace {

// The fixture's TQBR class has window lists naming parameter 5 and security 10, so the dialog's
// working copy starts with one entry for TQBR; SPBFUT has no window lists and is reached only
// through the class add button.
class TerminalInstrumentSelect : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    register_program_windows();
    ClassRecord& shares = add_class(1, "TQBR", "Акции");
    add_security(shares, 10, "SBER", "Сбербанк");
    add_security(shares, 11, "GAZP", "Газпром");
    add_param(shares, 5, "LAST", "Цена");
    add_param(shares, 6, "BID", "Спрос");
    shares.window_params = {5};
    shares.margin_params = {6, 5};
    shares.window_secs = {10};
    add_class(2, "SPBFUT", "Фьючерсы");
  }
  // Clears the selected state first (index -1, state 0), so the given row ends up the only
  // selected one; the selection change is what enables the class's check boxes and shows its
  // entry's state.
  static void select_row(const ui::DialogDriver& d, int row) {
    const ui::ListViewControl list{d.item(filter_id::classes)};
    list.set_item_state(-1, 0, ui::lvis::selected);
    list.set_item_state(row, ui::lvis::selected, ui::lvis::selected);
  }
  // The settings file that holds the global_filter section, read as raw bytes so the stored format
  // can be compared exactly.
  std::string tcf() { return test::read_file_bytes(test::test_dir() / "pdainfo.tcf"); }
};

TEST_F(TerminalInstrumentSelect, FiltersStartFromTheWindowsListsAndUncheckingDropsAList) {
  // "..." of the securities: the filter dialog shows the list, adds the
  // other security and closes with both.
  ui.script().on_dialog(kAddItemDialogId, [](ui::DialogDriver& d) {
    // Serves the add button of the security filter dialog below: both securities are offered and
    // both selected, one of them already listed.
    const ui::ListBoxControl list{d.item(filter_id::items)};
    ASSERT_EQ(list.count(), 2);
    list.set_sel(-1, true);
    d.click(ui::id::ok);
  });
  ui.script().on_dialog(kFilterDialogId, [](ui::DialogDriver& d) {
    EXPECT_EQ(ui::get_window_text(d.dialog()), u"Фильтр инструментов");
    const ui::ListViewControl list{d.item(filter_id::items)};
    ASSERT_EQ(list.item_count(), 1);
    EXPECT_EQ(list.item_text(0, 0), u"Сбербанк");
    EXPECT_FALSE(d.enabled(filter_id::item_remove));
    d.click(filter_id::item_add);
    EXPECT_EQ(list.item_count(), 2) << "a security already listed is not added twice";
    d.click(ui::id::ok);
  });
  // The outer dialog runs first; its security_more click opens the filter dialog, whose item_add
  // click opens the add-item dialog, so the three handlers are used nested in that order.
  ui.script().on_dialog(kInstrumentSelectDialogId, [](ui::DialogDriver& d) {
    const ui::ListViewControl list{d.item(filter_id::classes)};
    ASSERT_EQ(list.item_count(), 1) << "only the class the windows ask for";
    EXPECT_EQ(d.checked(filter_id::use_filter), 0);
    EXPECT_FALSE(d.enabled(filter_id::param_filter));
    select_row(d, 0);
    EXPECT_EQ(d.checked(filter_id::param_filter), 1);
    EXPECT_EQ(d.checked(filter_id::security_filter), 1);
    // Unchecking a class's box turns the global use_filter box on, which was off when the dialog
    // opened.
    d.click(filter_id::param_filter);
    EXPECT_EQ(d.checked(filter_id::param_filter), 0);
    EXPECT_EQ(d.checked(filter_id::use_filter), 1);
    // Deselecting row 0 disables the class's boxes; selecting it again must show the state stored
    // in the entry, not the window lists.
    ui::ListViewControl{d.item(filter_id::classes)}.set_item_state(0, 0, ui::lvis::selected);
    EXPECT_FALSE(d.enabled(filter_id::param_filter));
    select_row(d, 0);
    EXPECT_EQ(d.checked(filter_id::param_filter), 0) << "the entry keeps the unchecked filter";
    d.click(filter_id::security_more);
    EXPECT_EQ(d.checked(filter_id::security_filter), 1);
    d.click(ui::id::ok);
  });
  // Kept to show that, not connected, "Да" stores the filter but sends nothing to the client.
  const int filters = client.filters;
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::lists);
  EXPECT_TRUE(ui.script().all_used());
  EXPECT_EQ(m().settings().global_filter, 1);
  EXPECT_EQ(profile_get_int("settings", "global_filter", 0, m().settings_path()), 1);
  ASSERT_EQ(m().filter_entries().size(), 1u);
  const FilterEntry& e = m().filter_entries()[0];
  EXPECT_FALSE(e.param_filter);
  EXPECT_TRUE(e.params.empty());
  EXPECT_EQ(e.secs, (std::vector<uint32_t>{10, 11}));
  // After the header come the entry count (1) and one line per entry: class 1, security filter on,
  // 2 securities, parameter filter off, 0 parameters; then the securities line "10 11 ", where the
  // parameters line stays empty.
  EXPECT_EQ(tcf(), "[global_filter]\n1\n1 1 2 0 0\n10 11 \n\n");
  EXPECT_EQ(client.filters, filters) << "not connected: nothing is applied";
  // The stored section reads back.
  m().set_filter_entries({});
  m().load_global_filter();
  ASSERT_EQ(m().filter_entries().size(), 1u);
  EXPECT_EQ(m().filter_entries()[0].secs, (std::vector<uint32_t>{10, 11}));
}

TEST_F(TerminalInstrumentSelect, ClassesAreAddedOnceAnEmptyFilterTurnsOffAndOffEmptiesTheStore) {
  // Used once, by class_add: all offered classes are selected, and TQBR, which already has an
  // entry, is not added again.
  ui.script().on_dialog(kAddItemDialogId, [](ui::DialogDriver& d) {
    ui::ListBoxControl{d.item(filter_id::items)}.set_sel(-1, true);
    d.click(ui::id::ok);
  });
  ui.script().on_dialog(kFilterDialogId, [](ui::DialogDriver& d) {
    EXPECT_EQ(ui::get_window_text(d.dialog()), u"Фильтр параметров");
    EXPECT_EQ(ui::ListViewControl{d.item(filter_id::items)}.item_count(), 2);
    // Clearing the parameter list and pressing OK leaves an empty list, which switches the class's
    // parameter filter off.
    d.click(filter_id::clear);
    d.click(ui::id::ok);
  });
  ui.script().on_dialog(kInstrumentSelectDialogId, [](ui::DialogDriver& d) {
    d.click(filter_id::class_add);
    const ui::ListViewControl list{d.item(filter_id::classes)};
    ASSERT_EQ(list.item_count(), 2) << "TQBR had an entry already";
    select_row(d, 0);
    d.click(filter_id::param_more);
    EXPECT_EQ(d.checked(filter_id::param_filter), 0) << "an empty list turns the filter off";
    // Row 1 is the SPBFUT row just added; removing it leaves only TQBR's entry to be stored.
    select_row(d, 1);
    d.click(filter_id::class_remove);
    EXPECT_EQ(list.item_count(), 1);
    d.click(ui::id::ok);
  });
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::lists);
  ASSERT_EQ(m().filter_entries().size(), 1u);
  EXPECT_EQ(m().filter_entries()[0].class_number, 1);
  EXPECT_FALSE(m().filter_entries()[0].param_filter);

  // Switching the filter off empties the stored entries; "Отмена" changes nothing.
  ui.script().on_dialog(kInstrumentSelectDialogId, [](ui::DialogDriver& d) {
    // The previous OK left the global filter on, so the box opens checked.
    EXPECT_EQ(d.checked(filter_id::use_filter), 1);
    // Clear followed by Cancel must leave the stored entry in place.
    d.click(filter_id::clear);
    d.click(ui::id::cancel);
  });
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::lists);
  EXPECT_EQ(m().filter_entries().size(), 1u);
  ui.script().on_dialog(kInstrumentSelectDialogId, [](ui::DialogDriver& d) {
    // Unchecking use_filter and pressing OK stores global_filter 0 and empties the entries,
    // leaving only the count 0 in the section.
    d.click(filter_id::use_filter);
    d.click(ui::id::ok);
  });
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::lists);
  EXPECT_EQ(m().settings().global_filter, 0);
  EXPECT_TRUE(m().filter_entries().empty());
  EXPECT_EQ(tcf(), "[global_filter]\n0\n");
  EXPECT_TRUE(ui.script().problems().empty());
}

// Removing the selected class leaves no row selected: the class's boxes and
// buttons go off as on any deselection, and a class added again afterwards
// is not taken for a selected one.
TEST_F(TerminalInstrumentSelect, RemovingTheSelectedClassDisablesItsBoxes) {
  // Serves the class_add click made after TQBR's row is removed, so "Акции" is offered again and
  // picked by its text.
  ui.script().on_dialog(kAddItemDialogId, [](ui::DialogDriver& d) {
    const ui::ListBoxControl list{d.item(filter_id::items)};
    for (int i = 0; i < list.count(); ++i) {
      if (list.text(i) == u"Акции") list.set_sel(i, true);
    }
    d.click(ui::id::ok);
  });
  ui.script().on_dialog(kInstrumentSelectDialogId, [](ui::DialogDriver& d) {
    const ui::ListViewControl list{d.item(filter_id::classes)};
    select_row(d, 0);
    ASSERT_TRUE(d.enabled(filter_id::param_filter));
    d.click(filter_id::class_remove);
    EXPECT_EQ(list.item_count(), 0);
    // With no row selected, every per-class button and box is disabled, and both boxes read
    // unchecked.
    for (const int id : {filter_id::class_remove, filter_id::security_filter, filter_id::security_more,
                         filter_id::param_filter, filter_id::param_more}) {
      EXPECT_FALSE(d.enabled(id)) << id;
    }
    EXPECT_EQ(d.checked(filter_id::param_filter), 0);
    EXPECT_EQ(d.checked(filter_id::security_filter), 0);
    // Added again, unselected: a click on its box changes nothing.
    d.click(filter_id::class_add);
    ASSERT_EQ(list.item_count(), 1);
    // The re-added row is not selected, so the param_filter click below has no class to act on.
    EXPECT_EQ(list.next_item(-1, ui::lvni::selected), -1);
    d.click(filter_id::param_filter);
    d.click(ui::id::ok);
  });
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::lists);
  EXPECT_TRUE(ui.script().all_used());
  ASSERT_EQ(m().filter_entries().size(), 1u);
  EXPECT_FALSE(m().filter_entries()[0].param_filter) << "the class added again is a fresh entry";
  EXPECT_TRUE(m().filter_entries()[0].params.empty());
  EXPECT_TRUE(ui.script().problems().empty());
}

// Connected and started, "Да" first resets every class's filter, then
// applies each entry to its class; a class without an entry keeps an empty
// list of its own.
TEST_F(TerminalInstrumentSelect, ConnectedDaResetsEveryClassThenAppliesEachEntry) {
  // The login dialog is confirmed so the connect succeeds; the start event then marks the terminal
  // started.
  ui.script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  ASSERT_TRUE(m().connect_to_server(false));
  KelapiStartInfo info{};
  info.trade_date = 20240105;
  // The start info is passed by address and read during the call; process_pending runs the work
  // the event posts.
  DataFeedManager::on_client_event(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
  ui::process_pending();
  ASSERT_TRUE(m().connected() && m().started());
  // The connect cleared the tables: the fixture's classes again.
  ClassRecord& shares = add_class(1, "TQBR", "Акции");
  add_security(shares, 10, "SBER", "Сбербанк");
  add_security(shares, 11, "GAZP", "Газпром");
  add_param(shares, 5, "LAST", "Цена");
  add_param(shares, 6, "BID", "Спрос");
  shares.window_params = {5};
  shares.window_secs = {10};
  ClassRecord& futures = add_class(2, "SPBFUT", "Фьючерсы");
  // SPBFUT gets one security so its entry, made by class_add with no window lists, can be seen
  // taking all of it.
  add_security(futures, 20, "RIZ4", "RTS-12.24");
  // CETS gets no entry; it must still be reset and left with an empty list.
  add_class(3, "CETS", "Валюта");
  // Clearing the log keeps only the messages of this dialog's apply, so the reset and additions
  // below are found in order.
  reset_log();

  ui.script().on_dialog(kInstrumentSelectDialogId, [](ui::DialogDriver& d) {
    ASSERT_EQ(ui::ListViewControl{d.item(filter_id::classes)}.item_count(), 1);
    d.click(filter_id::class_add);
    d.click(ui::id::ok);
  });
  ui.script().on_dialog(kAddItemDialogId, [](ui::DialogDriver& d) {
    const ui::ListBoxControl list{d.item(filter_id::items)};
    for (int i = 0; i < list.count(); ++i) {
      if (list.text(i) == u"Фьючерсы") list.set_sel(i, true);
    }
    d.click(ui::id::ok);
  });
  const int filters = client.filters;
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::lists);
  EXPECT_TRUE(ui.script().all_used());
  // Three classes reset plus two entries applied: 3 + 2 = 5 filter calls to the client.
  EXPECT_EQ(client.filters - filters, 3 + 2) << "every class reset, then each entry's class";
  const std::string log = test::read_file_bytes(test::test_dir() / "infolog.txt");
  const std::size_t reset = log.find("Reset class filters done.");
  ASSERT_NE(reset, std::string::npos) << log;
  // Both searches start at the reset message, so each addition must be logged after the reset.
  const std::size_t tqbr = log.find("TQBR added to filter", reset);
  const std::size_t spbfut = log.find("SPBFUT added to filter", reset);
  EXPECT_NE(tqbr, std::string::npos) << log;
  EXPECT_NE(spbfut, std::string::npos) << log;
  // The window's lists became the entry's; the added class takes everything.
  EXPECT_EQ(shares.global_params, (std::vector<int16_t>{5}));
  EXPECT_EQ(shares.global_secs, (std::vector<uint32_t>{10}));
  EXPECT_EQ(futures.global_secs, (std::vector<uint32_t>{20}));
  // Class 3 was reset and had no entry to apply, so its list stays empty.
  EXPECT_TRUE(m().tables().find_class(3u)->global_secs.empty());
}

}  // namespace
}  // namespace kelda::terminal
