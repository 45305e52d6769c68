// Window layout files: the open windows and their kinds' column sections
// saved and restored across a restart, each kind's section written once even
// over repeated saves, damaged files opened as far as they go, and the save
// and load commands on another pair of files.
#include <gtest/gtest.h>

#include <cstdio>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kit/codepage.h"
#include "kit/paths.h"
#include "terminal/data_feed_manager.h"
#include "terminal/layout_files.h"
#include "terminal/save_failures.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "testsupport/test_dir.h"
#include "ui/scripted_services.h"
#include "ui/services.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

// A window with one key of its own and a column section of its kind.
class KeyedWindow : public TerminalWindow {
 public:
  explicit KeyedWindow(int kind, std::string key) : TerminalWindow(kind), key_(std::move(key)) {}
  void write_state(SectionText& out) const override { out.put("key", key_); }
  void restore_state(const SavedSection& saved) override { key_ = saved.get("key"); }
  const std::string& key() const { return key_; }
  void set_key(std::string key) { key_ = std::move(key); }
  LRESULT window_proc(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == UM_SAVECOLUMNS || msg == ui::wm::destroy) {
      SectionText body;
      body.put("owner", key_);
      write_kind_section(kind_section_name(kind()), body);
      if (msg == UM_SAVECOLUMNS) return 1;
    }
    return TerminalWindow::window_proc(msg, wparam, lparam);
  }

 private:
  std::string key_;
};

std::string file_text(const std::string& name) { return test::read_file_bytes(test::test_dir() / name); }

// Temporary files of whole-file writes in the test's folder.
int temp_files() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(test::test_dir())) {
    n += e.path().filename().string().find(".tmp-") != std::string::npos ? 1 : 0;
  }
  return n;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class TerminalLayoutFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
    reset_log();
    register_window_kind({kind::trades, cmd::trades, true, "Trades", {},
                          [this] { return std::make_unique<KeyedWindow>(kind::trades, "t" + std::to_string(++made)); }});
    register_window_kind({kind::quotes, cmd::quotes, false, "", [](std::string& caption) {
                            caption = "GAZP [TQBR]";
                            return true;
                          },
                          [this] { return std::make_unique<KeyedWindow>(kind::quotes, "q" + std::to_string(++made)); }});
  }
  void TearDown() override {
    second.reset();
    app.reset();
    unregister_window_kind(kind::trades);
    unregister_window_kind(kind::quotes);
  }
  void start() {
    app = std::make_unique<TerminalApp>();
    ASSERT_TRUE(app->init_instance());
  }
  // Exit and start again: the frame goes (saving the layout) and a new one
  // is made over the same data (the margin library stays bound).
  void restart() {
    app->frame()->destroy();
    second = std::make_unique<CMainFrame>();
    ASSERT_TRUE(second->create_frame());
    second->view().activate_restored_window();
  }
  MainView& view() { return second ? second->view() : app->frame()->view(); }
  KeyedWindow* window(int slot) { return dynamic_cast<KeyedWindow*>(view().slot(slot)); }

  ui::HeadlessUi ui;
  int made = 0;
  std::unique_ptr<TerminalApp> app;
  std::unique_ptr<CMainFrame> second;
};

TEST_F(TerminalLayoutFiles, OpenWindowsAndColumnSectionsSurviveARestart) {
  start();
  // Windows in slots 0, 4 and 9 (the others closed), slot 4 active.
  for (int i = 0; i < 10; ++i) view().create_window_for_command(cmd::quotes);
  for (int i : {8, 7, 6, 5, 3, 2, 1}) {
    view().activate_slot(i);
    view().close_active_window();
  }
  view().create_window_for_command(cmd::trades);  // the lowest free slot: 1
  view().activate_slot(4);
  restart();

  const std::string awf = file_text("pdainfo.awf");
  EXPECT_NE(awf.find("[general]\nversion=1\nnum=4\nactive=3\n\n"), std::string::npos) << awf;
  EXPECT_NE(awf.find("[ActiveWnd2]\ntype=3\ncaption=Trades\nkey=t11\n\n"), std::string::npos) << awf;
  EXPECT_NE(awf.find("[ActiveWnd4]\ntype=1\ncaption=GAZP [TQBR]\nkey=q10\n\n"), std::string::npos);
  const std::string tcf = file_text("pdainfo.tcf");
  EXPECT_EQ(count_of(tcf, "[QuotesWnd]"), 1) << "written once, by the highest slot";
  EXPECT_NE(tcf.find("[QuotesWnd]\nowner=q10\n"), std::string::npos) << tcf;
  EXPECT_EQ(count_of(tcf, "[TradesWnd]"), 1);

  EXPECT_EQ(view().open_count(), 4);
  EXPECT_EQ(view().active_slot(), 2) << "the third window, restored into slot 2";
  ASSERT_NE(window(1), nullptr);
  EXPECT_EQ(window(1)->key(), "t11");
  EXPECT_EQ(window(3)->key(), "q10");
  EXPECT_EQ(view().header_caption(), u"GAZP [TQBR]");
}

TEST_F(TerminalLayoutFiles, RepeatedSavesAndLaterClosesKeepOneSectionPerKind) {
  start();
  view().create_window_for_command(cmd::quotes);
  view().create_window_for_command(cmd::quotes);
  view().save_window_layout(false);
  view().save_window_layout(false);
  EXPECT_FALSE(app->data().bulk_saved);
  view().close_active_window();  // replaces its kind's section
  EXPECT_EQ(count_of(file_text("pdainfo.tcf"), "[QuotesWnd]"), 1) << file_text("pdainfo.tcf");

  view().create_window_for_command(cmd::quotes);
  ui.script().answer_file_dialog(to_wide((test::test_dir() / "set.tcf").string()));
  view().save_layout_command();
  EXPECT_EQ(count_of(file_text("set.tcf"), "[QuotesWnd]"), 1);
  EXPECT_NE(file_text("set.awf").find("num=2\nactive=2\n"), std::string::npos) << file_text("set.awf");
  EXPECT_EQ(app->data().window_kinds_path(), (test::test_dir() / "pdainfo.tcf").string())
      << "the pair is switched back after the command";
  view().activate_slot(0);
  view().close_active_window();

  // Loading the pair closes the window and opens the two saved ones. The
  // closing window's columns, changed since the save, go to the current
  // pair's file: the pair being loaded keeps the columns it was saved with.
  window(1)->set_key("q3 changed");
  const std::string saved_set = file_text("set.tcf");
  ui.script().answer_file_dialog(to_wide((test::test_dir() / "set.tcf").string()));
  view().load_layout_command();
  EXPECT_EQ(view().open_count(), 2);
  EXPECT_EQ(view().active_slot(), 1);
  EXPECT_EQ(window(1)->key(), "q3");
  EXPECT_EQ(file_text("set.tcf"), saved_set) << "the closing window wrote into the file being loaded";
  EXPECT_EQ(count_of(file_text("pdainfo.tcf"), "[QuotesWnd]"), 1) << file_text("pdainfo.tcf");
  EXPECT_NE(file_text("pdainfo.tcf").find("owner=q3 changed\n"), std::string::npos) << file_text("pdainfo.tcf");
  EXPECT_TRUE(ui.script().all_used());
}

// The save and load commands open their file dialogs in the work folder,
// where the terminal's own pair and the saved layouts live; the first save to
// a new name reports no failure to edit a file that is not there yet.
TEST_F(TerminalLayoutFiles, TheSaveAndLoadDialogsOpenInTheWorkFolder) {
  struct Recording : ui::ScriptedServices {
    std::optional<ui::FileDialogResult> file_dialog(const ui::FileDialogRequest& request) override {
      folders.push_back(request.initial_dir);
      return ui::ScriptedServices::file_dialog(request);
    }
    std::vector<std::u16string> folders;
  };
  start();
  view().create_window_for_command(cmd::quotes);
  view().create_window_for_command(cmd::trades);
  const auto recording = std::make_shared<Recording>();
  const std::shared_ptr<ui::Services> old = ui::set_services(recording);
  const std::u16string chosen = to_wide((test::test_dir() / "new.tcf").string());
  recording->answer_file_dialog(chosen);
  view().save_layout_command();
  recording->answer_file_dialog(chosen);
  view().load_layout_command();
  ui::set_services(old);
  EXPECT_TRUE(recording->all_used());
  ASSERT_EQ(recording->folders.size(), 2u);
  for (const std::u16string& folder : recording->folders) {
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(folder), test::test_dir(), ec)) << to_narrow(folder);
  }
  EXPECT_EQ(view().open_count(), 2);
  const std::string log = file_text("infolog.txt");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// A chosen pair is named by the file system's bytes: names outside code page
// 1251 are saved and loaded under exactly the name chosen.
TEST_F(TerminalLayoutFiles, AChosenFileIsSavedAndLoadedUnderTheNameChosen) {
  start();
  const std::u16string names[] = {u"Счёт", u"J\u00FCrgen", u"Zo\u00EB", u"\u53D6\u5F15", u"my layout"};
  for (const std::u16string& name : names) {
    SCOPED_TRACE(kit::utf8_from_utf16(name));
    const std::u16string chosen = kit::wide_path(test::test_dir().string()) + u"/" + name + u".tcf";
    const std::string on_disk = kit::utf8_from_utf16(name);
    view().create_window_for_command(cmd::quotes);
    ui.script().answer_file_dialog(chosen);
    view().save_layout_command();
    EXPECT_TRUE(std::filesystem::exists(test::test_dir() / (on_disk + ".tcf")));
    ASSERT_TRUE(std::filesystem::exists(test::test_dir() / (on_disk + ".awf")));
    EXPECT_NE(file_text(on_disk + ".awf").find("num=1\n"), std::string::npos);
    view().create_window_for_command(cmd::trades);
    ui.script().answer_file_dialog(chosen);
    view().load_layout_command();
    EXPECT_EQ(view().open_count(), 1) << "the saved pair held one window";
    view().close_active_window();
  }
  EXPECT_TRUE(ui.script().all_used());
  const std::string log = file_text("infolog.txt");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// Loading a pair whose open-windows file is missing restores nothing: the
// user is told which file is missing and the windows stay as they were.
TEST_F(TerminalLayoutFiles, ALoadWithoutTheOpenWindowsFileKeepsTheWindows) {
  start();
  view().create_window_for_command(cmd::quotes);
  view().create_window_for_command(cmd::trades);
  const std::u16string chosen = kit::wide_path((test::test_dir() / "lonely.tcf").string());
  ui.script().answer_file_dialog(chosen);
  view().save_layout_command();
  std::filesystem::remove(test::test_dir() / "lonely.awf");
  const std::string saved_tcf = file_text("lonely.tcf");
  ui.script().answer_message_box(ui::id::ok, u"lonely.awf");
  ui.script().answer_file_dialog(chosen);
  view().load_layout_command();
  EXPECT_TRUE(ui.script().all_used()) << "no box named the missing file";
  EXPECT_EQ(view().open_count(), 2) << "the windows stay";
  EXPECT_NE(window(0), nullptr);
  EXPECT_NE(window(1), nullptr);
  EXPECT_EQ(file_text("lonely.tcf"), saved_tcf) << "no window closed into the pair";
  const std::string log = file_text("infolog.txt");
  EXPECT_NE(log.find("lonely.awf"), std::string::npos) << log;
  EXPECT_EQ(log.find("Window configuration loaded from file."), std::string::npos) << log;
}

// A column section that cannot be written: the user is told which file and
// why, once, and the log does not say the save was done.
TEST_F(TerminalLayoutFiles, ASaveWithAFailedWriteIsToldAndNotLoggedAsDone) {
  reset_save_failures();
  start();
  view().create_window_for_command(cmd::quotes);
  view().create_window_for_command(cmd::trades);
  std::filesystem::create_directories(test::test_dir() / "pdainfo.tcf");  // no file can take its place
  view().save_window_layout(false);
  view().save_window_layout(false);
  const auto boxes = ui.script().asked(ui::ScriptedServices::Asked::Kind::message_box);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(to_wide("Can not write data to \"" + (test::test_dir() / "pdainfo.tcf").string())),
            std::u16string::npos)
      << to_narrow(boxes[0].text);
  EXPECT_EQ(boxes[0].caption, u"Error");
  const std::string log = file_text("infolog.txt");
  EXPECT_EQ(log.find("Saving done."), std::string::npos) << log;
  EXPECT_EQ(count_of(log, "ERROR: Can not save configuration to files"), 2) << log;
  EXPECT_NE(file_text("pdainfo.awf").find("num=2"), std::string::npos) << "the other file is written";
  std::filesystem::remove(test::test_dir() / "pdainfo.tcf");
  view().save_window_layout(false);
  EXPECT_NE(file_text("infolog.txt").find("Saving done."), std::string::npos);
}

// The window table of a save is built in memory and written once; the bytes
// it leaves are those of the save that rewrote the file step by step (the
// open kinds' sections removed, then each written back by its window), also
// where those steps glue a section onto a last line without its line feed.
TEST_F(TerminalLayoutFiles, TheSaveLeavesTheBytesOfTheStepByStepSave) {
  test::write_file_bytes(test::test_dir() / "pdainfo.tcf",
                         "; kept\n[global_filter]\n1\n9 0 0 0 0\n\n\n[QuotesWnd]\nowner=old quotes\n\n"
                         "[TradesWnd]\r\nowner=old trades\n[DataWnd]\r\nx=1\n[TradesWnd]\nowner=old\n"
                         "[OrdersWnd]\nnumpars=4");
  start();
  view().create_window_for_command(cmd::quotes);
  view().create_window_for_command(cmd::trades);
  view().create_window_for_command(cmd::quotes);
  view().activate_slot(1);
  view().save_window_layout(false);
  EXPECT_EQ(file_text("pdainfo.awf"),
            "[general]\nversion=1\nnum=3\nactive=2\n\n"
            "[ActiveWnd1]\ntype=1\ncaption=GAZP [TQBR]\nkey=q1\n\n"
            "[ActiveWnd2]\ntype=3\ncaption=Trades\nkey=t2\n\n"
            "[ActiveWnd3]\ntype=1\ncaption=GAZP [TQBR]\nkey=q3\n\n");
  EXPECT_EQ(file_text("pdainfo.tcf"),
            "; kept\n[global_filter]\n1\n9 0 0 0 0\n\n\n"
            "[OrdersWnd]\nnumpars=4[QuotesWnd]\nowner=q3\n\n"
            "[TradesWnd]\nowner=t2\n\n");
  view().close_active_window();  // the trades window replaces its kind's section
  EXPECT_EQ(file_text("pdainfo.tcf"),
            "; kept\n[global_filter]\n1\n9 0 0 0 0\n\n\n"
            "[OrdersWnd]\nnumpars=4[QuotesWnd]\nowner=q3\n\n"
            "[TradesWnd]\nowner=t2\n\n");
  app->frame()->destroy();  // the exit's save
  EXPECT_EQ(file_text("pdainfo.awf"),
            "[general]\nversion=1\nnum=2\nactive=1\n\n"
            "[ActiveWnd1]\ntype=1\ncaption=GAZP [TQBR]\nkey=q1\n\n"
            "[ActiveWnd2]\ntype=1\ncaption=GAZP [TQBR]\nkey=q3\n\n");
  EXPECT_EQ(file_text("pdainfo.tcf"),
            "; kept\n[global_filter]\n1\n9 0 0 0 0\n\n\n"
            "[OrdersWnd]\nnumpars=4[QuotesWnd]\nowner=q3\n\n"
            "[TradesWnd]\nowner=t2\n\n"
            "[QuotesWnd]\nowner=q3\n\n");
}

// A kill at any moment of a save leaves each layout file the old one or a
// whole new one: a child process saves two layouts in turn, over and over,
// and is killed at a random moment, fifty times. The figures of the kills
// are printed.
TEST_F(TerminalLayoutFiles, AKillAtAnyMomentOfASaveLeavesEachFileOldOrNew) {
  const std::string old_tcf =
      "[global_filter]\n0\n\n[QuotesWnd]\nowner=old\n\n[TradesWnd]\nowner=old\n\n[OrdersWnd]\nnumpars=4\n";
  const std::string old_awf = "[general]\nversion=1\nnum=0\nactive=0\n\n";
  auto put_old_files = [&] {
    test::write_file_bytes(test::test_dir() / "pdainfo.tcf", old_tcf);
    test::write_file_bytes(test::test_dir() / "pdainfo.awf", old_awf);
  };
  put_old_files();
  start();
  for (const UINT command : {cmd::quotes, cmd::trades, cmd::quotes, cmd::quotes}) view().create_window_for_command(command);
  auto set_keys = [&](int layout) {
    for (int i = 0; i < 4; ++i) window(i)->set_key((layout == 0 ? "a" : "b") + std::to_string(i));
  };
  // The files each of the two layouts leaves, and how long a save takes.
  std::string new_tcf[2], new_awf[2];
  const auto started = std::chrono::steady_clock::now();
  for (int layout = 0; layout < 2; ++layout) {
    set_keys(layout);
    view().save_window_layout(false);
    new_tcf[layout] = file_text("pdainfo.tcf");
    new_awf[layout] = file_text("pdainfo.awf");
  }
  const auto save_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count() / 2;
  ASSERT_NE(new_tcf[0], new_tcf[1]);
  ASSERT_NE(new_tcf[0], old_tcf);

  std::mt19937 random(20261212);
  std::uniform_int_distribution<long> moment(0, 4 * save_us + 1000);
  std::map<std::string, int> outcomes;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    put_old_files();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      // Every other round the first save is made before the parent's clock
      // starts (the child's first writes cost it its copies of the parent's
      // pages), so that the kills fall inside later saves too.
      if (round % 2 == 1) {
        set_keys(1);
        view().save_window_layout(false);
      }
      const char go = 1;
      if (write(ready[1], &go, 1) != 1) _exit(2);
      for (int n = 0;; ++n) {
        set_keys(n % 2);
        view().save_window_layout(false);
      }
    }
    close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 10000), 1);
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string tcf = file_text("pdainfo.tcf");
    const std::string awf = file_text("pdainfo.awf");
    const auto name = [](const std::string& text, const std::string& old_text, const std::string* made) {
      return text == old_text ? "old" : text == made[0] ? "a" : text == made[1] ? "b" : "neither";
    };
    const std::string outcome = std::string(name(awf, old_awf, new_awf)) + "/" + name(tcf, old_tcf, new_tcf);
    ++outcomes[outcome];
    EXPECT_EQ(outcome.find("neither"), std::string::npos) << outcome << "\n" << tcf;
  }
  std::string figures;
  for (const auto& [outcome, count] : outcomes) figures += " " + outcome + ": " + std::to_string(count);
  const int left = temp_files();
  std::printf("awf/tcf after the kills (save %ld us):%s; temporary files left: %d\n", static_cast<long>(save_us),
              figures.c_str(), left);
  // The next start removes what the killed writes left.
  { DataFeedManager next_start; }
  EXPECT_EQ(temp_files(), 0);
  if (left > 0) {
    EXPECT_NE(file_text("infolog.txt").find(", left by a write that did not finish."), std::string::npos);
  }
}

TEST_F(TerminalLayoutFiles, ADamagedLayoutOpensWhatItCanAndLogsTheRest) {
  test::write_file_bytes(test::test_dir() / "pdainfo.awf",
                         "[general]\nversion=1\nnum=2000000000\nactive=99\n\n"
                         "[ActiveWnd1]\ntype=99\n\n"
                         "[ActiveWnd2]\ncaption=no type\n\n"
                         "[ActiveWnd3]\ntype=-5\n\n"
                         "[ActiveWnd4]\ntype=3\ncaption=Restored trades\nkey=abc\n\n"
                         "[ActiveWnd5]\ntype=12\n\n");
  start();
  EXPECT_EQ(view().open_count(), 1);
  EXPECT_EQ(view().active_slot(), 0) << "an active index outside the slots gives slot 0";
  EXPECT_EQ(view().header_caption(), u"Restored trades");
  EXPECT_EQ(window(0)->key(), "abc");
  const std::string log = file_text("infolog.txt");
  EXPECT_NE(log.find("lists 2000000000 windows"), std::string::npos) << log;
  EXPECT_NE(log.find("[ActiveWnd1]"), std::string::npos);
  EXPECT_NE(log.find("[ActiveWnd5]"), std::string::npos) << "a kind that is not available here";
}

// Damaged layout files are named in the log with what is wrong; a damaged
// open-windows file is kept aside before the exit's save replaces it.
TEST_F(TerminalLayoutFiles, DamagedLayoutFilesAreNamedAndTheOpenWindowsFileIsKeptAside) {
  const std::string awf = (test::test_dir() / "pdainfo.awf").string();
  const std::string tcf = (test::test_dir() / "pdainfo.tcf").string();
  const std::string good_awf = "[general]\nversion=1\nnum=1\nactive=1\n\n[ActiveWnd1]\ntype=3\ncaption=T\nkey=k\n\n";
  const std::string good_tcf = "[global_filter]\n1\n9 0 0 0 0\n\n\n[TradesWnd]\nnumpars=0\n";
  struct Case {
    const char* what;
    std::string awf, tcf;
    std::vector<std::string> logged;
    bool kept_aside;
    int windows;
  };
  const Case cases[] = {
      {"whole files", good_awf, good_tcf, {}, false, 1},
      {"an empty open-windows file", "", good_tcf, {"ERROR: Layout file " + awf + " is damaged (it is empty)"}, true, 0},
      {"garbage", std::string("\x7f" "ELF\x02\x01\x01\0\0garbage\n", 17), good_tcf,
       {"ERROR: Layout file " + awf + " is damaged (it has no [general] section): no windows restored; it is kept as " +
        awf + ".damaged."},
       true, 0},
      {"no count", "[general]\nversion=1\nactive=1\n", good_tcf,
       {"is damaged (its [general] section has no window count (num))"}, true, 0},
      {"a cut window table", good_awf, "[TradesWnd]\nnumpars=2\npar1wi",
       {"ERROR: Window table file " + tcf + " is cut short: its last line \"par1wi\" has no line end."}, false, 1},
      {"garbage in the window table", good_awf, "[TradesWnd]\nnumpars=0\n\x01\x02 junk\n" + good_tcf,
       {"ERROR: Line 3 of window table file " + tcf + " is neither a section nor a key and value: \"?? junk\"."},
       false, 1},
      {"a 5 MB line", good_awf + std::string(5 << 20, 'x') + "\n", good_tcf,
       {"ERROR: Line 11 of " + awf + " is 5242880 characters long; only its first 1999 are read."}, false, 1},
  };
  start();
  app->frame()->destroy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A start of the terminal on the case's files.
    std::filesystem::remove(awf + ".damaged");
    test::write_file_bytes(awf, c.awf);
    test::write_file_bytes(tcf, c.tcf);
    reset_log();
    second = std::make_unique<CMainFrame>();
    ASSERT_TRUE(second->create_frame());
    EXPECT_EQ(view().open_count(), c.windows);
    const std::string log = file_text("infolog.txt");
    for (const std::string& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << log;
    if (c.logged.empty()) {
      EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    }
    second->destroy();  // the exit: the layout is saved
    EXPECT_EQ(std::filesystem::exists(awf + ".damaged"), c.kept_aside);
    if (c.kept_aside) {
      EXPECT_EQ(file_text("pdainfo.awf.damaged"), c.awf);
    }
    EXPECT_NE(file_text("pdainfo.awf").find("[general]"), std::string::npos);
  }
}

TEST_F(TerminalLayoutFiles, SectionsAreReadOnceWithTheProfileRules) {
  test::write_file_bytes(test::test_dir() / "x.tcf",
                         ";[TradesWnd]\n[TradesWnd]\n numpars = 3 \nnumpars=9\npar1width=70\r\n[Other]\nnumpars=5\n");
  const SavedSection s((test::test_dir() / "x.tcf").string(), "TradesWnd");
  EXPECT_TRUE(s.exists());
  EXPECT_EQ(s.get_int("numpars", 0), 3);
  EXPECT_EQ(s.get_int("par1width", 0), 70);
  EXPECT_EQ(s.get_int_in("par1width", 60, 0, 50), 60);
  EXPECT_FALSE(s.has("par2width"));
  EXPECT_EQ(open_windows_path_for("/a/set.tcf"), "/a/set.awf");
  SectionText t;
  t.put("caption", "two\nlines");
  EXPECT_EQ(t.text(), "caption=two lines\n");
}

// The open-windows file of a chosen window-table file is named after the
// whole of it: a name without ".tcf" (the save dialog keeps an extension of
// its own) must not take another layout's file.
TEST(TerminalLayoutPair, TheOpenWindowsFileIsNamedAfterTheWholeChosenName) {
  const struct {
    const char* chosen;
    const char* open_windows;
  } cases[] = {
      {"/a/set.tcf", "/a/set.awf"},
      {"/a/SET.TCF", "/a/SET.awf"},
      {"/a/set.x", "/a/set.x.awf"},              // not "/a/s.awf", layout "s"'s file
      {"/a/S [10.0.0.1:7000:k]", "/a/S [10.0.0.1:7000:k].awf"},
      {"/a/v1.2/set", "/a/v1.2/set.awf"},
      {"tcf", "tcf.awf"},
      {"", ".awf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(open_windows_path_for(c.chosen), c.open_windows) << c.chosen;
  }
}

}  // namespace
}  // namespace kelda::terminal

namespace kelda::terminal {
namespace {

TEST_F(TerminalLayoutFiles, TheGlobalFilterIsWrittenBackOverTheOldSection) {
  test::write_file_bytes(test::test_dir() / "pdainfo.tcf", "[global_filter]\n1\n9 0 0 0 0\n\n\n[TradesWnd]\nnumpars=2\n");
  start();
  FilterEntry a;
  a.class_number = 3;
  a.security_filter = true;
  a.secs = {10, 4000000000u};
  a.param_filter = true;
  a.params = {1, -2};
  FilterEntry b;
  b.class_number = 5;
  app->data().set_filter_entries({a, b});
  app->data().save_global_filter();
  const std::string tcf = file_text("pdainfo.tcf");
  EXPECT_EQ(count_of(tcf, "[global_filter]"), 1);
  EXPECT_NE(tcf.find("[global_filter]\n2\n3 1 2 1 2\n10 4000000000 \n1 -2 \n5 0 0 0 0\n\n\n"), std::string::npos) << tcf;
  EXPECT_NE(tcf.find("[TradesWnd]\nnumpars=2\n"), std::string::npos);
  app->data().set_filter_entries({});
  app->data().load_global_filter();
  ASSERT_EQ(app->data().filter_entries().size(), 2u);
  EXPECT_EQ(app->data().filter_entries()[0].secs, a.secs);
  EXPECT_EQ(app->data().filter_entries()[0].params, a.params);
  EXPECT_FALSE(app->data().filter_entries()[1].security_filter);
}

}  // namespace
}  // namespace kelda::terminal
