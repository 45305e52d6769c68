// The connection-list dialogs: the edit dialog's checks, and the list
// dialog's add, delete, OK and cancel against the server list file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dialog_fixture.h"
#include "terminal/main_frame.h"
#include "terminal/server_list.h"
#include "terminal/text_log.h"
#include "terminal_dialogs/connection_list_dialog.h"
#include "testsupport/test_dir.h"
#include "ui/controls.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

// Builds a record from narrow strings by copy_text into its fields; the tests use it for existing
// entries and for round trips through a server line.
ConnectionRecord record(const char* description, const char* address, const char* port, const char* key) {
  ConnectionRecord r;
  copy_text(r.description, description);
  copy_text(r.address, address);
  copy_text(r.port, port);
  copy_text(r.key, key);
  return r;
}

TEST(TerminalConnectionEdit, Checks) {
  const std::vector<ConnectionRecord> existing = {record("Main", "10.0.0.1", "7000", "k")};
  struct Case {
    std::u16string description, address, port, key;
    bool is_new;
    // A piece of the expected message; the check passes when the message contains it anywhere.
    std::u16string problem;  // a piece of the message, empty when accepted
  };
  // Addresses need exactly four dot-separated parts of 0 to 255 without leading zeros; ports need
  // digits from 0 to 65535; a 64-character description or a 20-character key is refused; is_new
  // false lets an entry match the existing one, as editing that entry itself does.
  const Case cases[] = {
      {u"A", u"10.0.0.1", u"80", u"", true, u""},
      {u"A", u"10.0.0.256", u"80", u"", true, u"IP-адрес"},
      {u"A", u"10.0.0", u"80", u"", true, u"IP-адрес"},
      {u"A", u"10.0.0.1.5", u"80", u"", true, u"IP-адрес"},
      {u"A", u"10.0..1", u"80", u"", true, u"IP-адрес"},
      // The transport refuses leading zeros (they would read as octal).
      {u"A", u"010.0.0.1", u"80", u"", true, u"IP-адрес"},
      {u"A", u"192.168.001.010", u"80", u"", true, u"IP-адрес"},
      {u"A", u"10.0.0.00", u"80", u"", true, u"IP-адрес"},
      {u"A", u"0.0.0.0", u"80", u"", true, u""},
      {u"A", u"255.255.255.255", u"80", u"", true, u""},
      {u"A", u"10.0.0.1", u"80a", u"", true, u"Порт"},
      {u"A", u"10.0.0.1", u"-1", u"", true, u"Порт"},
      {u"A", u"10.0.0.1", u"", u"", true, u"Порт"},
      {u"A", u"10.0.0.1", u"65536", u"", true, u"Порт"},
      {u"A", u"10.0.0.1", u"65535", u"", true, u""},
      {std::u16string(64, u'd'), u"10.0.0.1", u"80", u"", true, u"Описание"},
      {u"A", u"10.0.0.1", u"80", std::u16string(20, u'k'), true, u"Ключ сервера"},
      {u"Other", u"10.0.0.1", u"7000", u"k", true, u"уже существует"},
      {u"Other", u"10.0.0.1", u"7000", u"k", false, u""},
      // The server list cannot hold a bracket in these two fields.
      {u"Main [backup]", u"10.0.0.1", u"80", u"", true, u"\"Описание\" не может содержать квадратные скобки"},
      {u"Main]", u"10.0.0.1", u"80", u"", false, u"\"Описание\" не может содержать квадратные скобки"},
      {u"[Main", u"10.0.0.1", u"80", u"", true, u"\"Описание\" не может содержать квадратные скобки"},
      {u"A", u"10.0.0.1", u"80", u"k]1", true, u"\"Ключ сервера\" не может содержать квадратные скобки"},
      {u"A", u"10.0.0.1", u"80", u"[k", false, u"\"Ключ сервера\" не может содержать квадратные скобки"},
      {u"Main (backup): 2", u"10.0.0.1", u"80", u"k:1", true, u""},
      {u"Сервер №1; резерв=2", u"10.0.0.1", u"80", u"ключ", true, u""},
      // A line break would end the line early; a character the file's code
      // page lacks would come back as "?".
      {u"Main\nSpare [10.0.0.2:80:]", u"10.0.0.1", u"80", u"", true, u"\"Описание\""},
      {u"Main\r", u"10.0.0.1", u"80", u"", false, u"\"Описание\""},
      {u"Zürich", u"10.0.0.1", u"80", u"", true, u"\"Описание\""},
      {u"A", u"10.0.0.1", u"80", u"k\n1", true, u"\"Ключ сервера\""},
      {u"A", u"10.0.0.1", u"80", u"k\U0001F511", true, u"\"Ключ сервера\""},
  };
  for (const Case& c : cases) {
    // Empty when the entry is accepted, else the text for the user.
    const std::u16string problem = check_connection(c.description, c.address, c.port, c.key, c.is_new, existing);
    if (c.problem.empty()) {
      EXPECT_TRUE(problem.empty()) << to_narrow(c.address) << " " << to_narrow(c.port);
      // What is accepted reads back from the server list as it was typed.
      ConnectionRecord back;
      // An accepted entry is also written as a server line and parsed back, to show the file keeps
      // each field as typed; the port is not compared here.
      ASSERT_TRUE(parse_server_line(
          format_server_line(record(to_narrow(c.description).c_str(), to_narrow(c.address).c_str(), to_narrow(c.port).c_str(),
                                    to_narrow(c.key).c_str())),
          back));
      EXPECT_EQ(field_text(back.description), to_narrow(c.description));
      EXPECT_EQ(field_text(back.address), to_narrow(c.address));
      EXPECT_EQ(field_text(back.key), to_narrow(c.key));
    } else {
      EXPECT_NE(problem.find(c.problem), std::u16string::npos) << to_narrow(c.address) << " " << to_narrow(c.port);
    }
  }
}

class TerminalConnectionList : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
    register_connection_dialogs();
    std::string lines;
    for (int i = 1; i <= 5; ++i) lines += "S" + std::to_string(i) + " [10.0.0." + std::to_string(i) + ":700" + std::to_string(i) + ":]\n";
    test::write_file_bytes(test::test_dir() / "IP.CFG", lines);
  }
  // Reads the list again from the file, so a test sees what OK wrote and not what the dialog
  // holds.
  std::vector<ConnectionRecord> saved() {
    std::vector<ConnectionRecord> r;
    load_server_list(r);
    return r;
  }
  ui::HeadlessUi ui;
};

TEST_F(TerminalConnectionList, DeletingTheFirstKeepsTheOthersInOrderAndAddingAppends) {
  // Registered first but run only when add opens the edit dialog from within the list dialog's
  // script.
  ui.script().on_dialog(kConnectionEditDialogId, [](ui::DialogDriver& d) {
    d.set_text(connection_id::description, u"New");
    d.set_text(connection_id::address, u"10.1.1.1");
    d.set_text(connection_id::port, u"9000");
    d.click(ui::id::ok);
  });
  ui.script().on_dialog(kConnectionListDialogId, [](ui::DialogDriver& d) {
    // Remove stays disabled until a row is selected.
    EXPECT_FALSE(d.enabled(connection_id::remove));
    ui::ListViewControl{d.item(connection_id::list)}.set_item_state(0, ui::lvis::selected, ui::lvis::selected);
    EXPECT_TRUE(d.enabled(connection_id::remove));
    d.click(connection_id::remove);
    // Clears the selection of every row (-1) before add.
    ui::ListViewControl{d.item(connection_id::list)}.set_item_state(-1, 0, ui::lvis::selected);
    d.click(connection_id::add);
    d.click(ui::id::ok);
  });
  ConnectionListDlg dialog;
  EXPECT_EQ(dialog.do_modal(ui::Hwnd{}), ui::id::ok);
  const std::vector<ConnectionRecord> list = saved();
  // S1 removed and New appended: S2 to S5 stand at 0 to 3 and the new record at 4.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(field_text(list[0].description), "S2");
  EXPECT_EQ(field_text(list[3].description), "S5");
  EXPECT_EQ(field_text(list[4].address), "10.1.1.1");
  EXPECT_TRUE(ui.script().problems().empty());
}

TEST_F(TerminalConnectionList, CancelLosesEveryChangeAndAnInvalidEntryKeepsTheEditOpen) {
  // The answer for the box the invalid port 70000 brings up when the edit dialog's OK is clicked.
  ui.script().answer_message_box(ui::id::ok, u"Порт");
  ui.script().on_dialog(kConnectionEditDialogId, [](ui::DialogDriver& d) {
    d.set_text(connection_id::address, u"10.1.1.1");
    d.set_text(connection_id::port, u"70000");
    d.click(ui::id::ok);
    // The refused entry leaves the edit dialog open, so cancel is still needed to leave it.
    EXPECT_TRUE(d.open());
    d.click(ui::id::cancel);
  });
  ui.script().on_dialog(kConnectionListDialogId, [](ui::DialogDriver& d) {
    d.click(connection_id::add);
    d.click(ui::id::cancel);
  });
  ConnectionListDlg dialog;
  EXPECT_EQ(dialog.do_modal(ui::Hwnd{}), ui::id::cancel);
  // Cancel in the list dialog writes nothing, so the file keeps its five records.
  EXPECT_EQ(saved().size(), 5u);
  EXPECT_TRUE(ui.script().all_used());
}

// The file's reader takes each part without its outer blanks: the dialog
// takes it so too, and the list shows what the file gives back.
TEST_F(TerminalConnectionList, OuterBlanksAreDroppedAsTheFileWouldDropThem) {
  ui.script().on_dialog(kConnectionEditDialogId, [](ui::DialogDriver& d) {
    d.set_text(connection_id::description, u"  Spare ");
    d.set_text(connection_id::address, u" 10.1.1.1");
    d.set_text(connection_id::port, u"9000 ");
    d.set_text(connection_id::key, u" k ");
    d.click(ui::id::ok);
  });
  ui.script().on_dialog(kConnectionListDialogId, [](ui::DialogDriver& d) {
    d.click(connection_id::add);
    const ui::ListViewControl list{d.item(connection_id::list)};
    // Row 5 is the new entry after the five from SetUp; column 0 shows the description and column
    // 3 the key, both trimmed.
    EXPECT_EQ(list.item_text(5, 0), u"Spare");
    EXPECT_EQ(list.item_text(5, 3), u"k");
    d.click(ui::id::ok);
  });
  ConnectionListDlg dialog;
  EXPECT_EQ(dialog.do_modal(ui::Hwnd{}), ui::id::ok);
  const std::vector<ConnectionRecord> list = saved();
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(field_text(list[5].description), "Spare");
  EXPECT_EQ(field_text(list[5].address), "10.1.1.1");
  EXPECT_EQ(field_text(list[5].port), "9000");
  EXPECT_EQ(field_text(list[5].key), "k");
  EXPECT_TRUE(ui.script().all_used());
}

// The edit dialog runs a message loop: what reaches the list meanwhile (here
// a connection added through it) may move the records, and the edited one is
// then found again by its row.
TEST_F(TerminalConnectionList, AnEditFindsItsRecordAgainAfterTheListChanged) {
  std::string lines;
  // Eight records here, to replace the five SetUp wrote.
  for (int i = 1; i <= 8; ++i) lines += "S" + std::to_string(i) + " [10.0.0." + std::to_string(i) + ":700" + std::to_string(i) + ":]\n";
  test::write_file_bytes(test::test_dir() / "IP.CFG", lines);
  // Set by the list dialog's script before edit is clicked, so the first edit script can send add
  // to the open list dialog.
  ui::Hwnd list_dialog;
  // Scripts for the edit dialog are used in the order the dialogs open: this one for editing S1,
  // the next for the add sent from inside it.
  ui.script().on_dialog(kConnectionEditDialogId, [&](ui::DialogDriver& d) {
    EXPECT_EQ(d.text(connection_id::description), u"S1");
    d.set_text(connection_id::description, u"Edited");
    // Runs the add while the edit dialog is still open; its record is appended as the ninth, and
    // the edited S1 is still row 0.
    ui::send_message(list_dialog, ui::wm::command, connection_id::add);
    d.click(ui::id::ok);
  });
  ui.script().on_dialog(kConnectionEditDialogId, [](ui::DialogDriver& d) {
    d.set_text(connection_id::address, u"10.1.1.1");
    d.set_text(connection_id::port, u"9000");
    d.click(ui::id::ok);
  });
  ui.script().on_dialog(kConnectionListDialogId, [&](ui::DialogDriver& d) {
    list_dialog = d.dialog();
    ui::ListViewControl{d.item(connection_id::list)}.set_item_state(0, ui::lvis::selected, ui::lvis::selected);
    d.click(connection_id::edit);
    // The edit came back to row 0 although the list was changed while the edit dialog was open.
    EXPECT_EQ(ui::ListViewControl{d.item(connection_id::list)}.item_text(0, 0), u"Edited");
    d.click(ui::id::ok);
  });
  ConnectionListDlg dialog;
  EXPECT_EQ(dialog.do_modal(ui::Hwnd{}), ui::id::ok);
  const std::vector<ConnectionRecord> list = saved();
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(field_text(list[0].description), "Edited");
  EXPECT_EQ(field_text(list[8].address), "10.1.1.1");
  EXPECT_TRUE(ui.script().all_used());
}

// Opened from the menu of a running terminal, both dialogs show the
// connections in the terminal's table font.
class TerminalConnectionFont : public DialogFixture {};

TEST_F(TerminalConnectionFont, TheListAndTheEditFieldsUseTheTableFont) {
  register_connection_dialogs();
  test::write_file_bytes(test::test_dir() / "IP.CFG", "S1 [10.0.0.1:7001:]\n");
  // The font object of the running terminal; the checks below compare pointers, so they need the
  // same font object, not an equal one.
  const ui::Font* font = m().table_font();
  ASSERT_NE(font, nullptr);
  ui.script().on_dialog(kConnectionEditDialogId, [font](ui::DialogDriver& d) {
    for (const int id : {connection_id::description, connection_id::address, connection_id::port, connection_id::key}) {
      EXPECT_EQ(ui::get_font(d.item(id)), font) << id;
    }
    d.click(ui::id::cancel);
  });
  ui.script().on_dialog(kConnectionListDialogId, [font](ui::DialogDriver& d) {
    EXPECT_EQ(ui::get_font(d.item(connection_id::list)), font);
    // Add opens the edit dialog, whose script checks its fields and cancels before the list dialog
    // cancels too.
    d.click(connection_id::add);
    d.click(ui::id::cancel);
  });
  // The menu command of the running frame opens the list dialog; both scripts run inside this
  // send.
  ui::send_message(app->frame()->hwnd(), ui::wm::command, cmd::connections);
  EXPECT_TRUE(ui.script().all_used());
  EXPECT_TRUE(ui.script().problems().empty());
}

}  // namespace
}  // namespace kelda::terminal
