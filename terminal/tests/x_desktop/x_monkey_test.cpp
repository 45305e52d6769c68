// The monkey on a real X desktop: the terminal logged in to the demo desk
// while its market moves, then random input drawn from a fixed seed as a
// person gives it through the X server: keys (the menu key, arrows, Enter,
// Escape, Tab, digits and letters under an English or a Russian layout
// switched while it runs), clicks, drags and wheel notches at random places
// of the window, the window resized by the window manager, another window
// taking the keyboard while a key or a button is held in the terminal. Then
// one of the ways a desktop ends a program: the menu's exit, the window
// manager's close, SIGTERM, the display going away.
//
// Checked as it goes: the terminal never ends but by a way of ending (and
// then cleanly, its layout written), nothing the sanitizer reports; the
// name typed in the log-in is the name kept; a window opened from the menu
// by keys shows its caption in the header; the window is never drawn blank.
// After the end, the next start in the same folder shows the window that was
// active again, and its own exit writes the layout the end wrote.
//
// Fixed seeds in CI, each a test of its own (the work folder's name and the
// way of ending turn with the seed). By hand: KELDA_X_MONKEY_SEEDS=first:count
// and KELDA_X_MONKEY_STEPS=n (16 by default: a seed takes some 40 s under the
// address sanitizer on a loaded machine, most of it the starts and the log-in).
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/deadline.h"
#include "x_session.h"
#include "x_terminal.h"

// A namespace of its own: the program's sources are compiled together.
namespace kelda::terminal::x_desktop::x_monkey {
namespace {

// The letters of a PC keyboard by their key codes (the X server's evdev
// numbering), with what each types under the English and the Russian
// layout (the Russian letter in the settings file's code page, 1251).
struct Letter {
  const char* code;
  char us;
  char ru;
};
constexpr Letter kLetters[] = {
    {"24", 'q', '\xE9'}, {"25", 'w', '\xF6'}, {"26", 'e', '\xF3'}, {"27", 'r', '\xEA'}, {"28", 't', '\xE5'},
    {"29", 'y', '\xED'}, {"30", 'u', '\xE3'}, {"31", 'i', '\xF8'}, {"32", 'o', '\xF9'}, {"33", 'p', '\xE7'},
    {"38", 'a', '\xF4'}, {"39", 's', '\xFB'}, {"40", 'd', '\xE2'}, {"41", 'f', '\xE0'}, {"42", 'g', '\xEF'},
    {"43", 'h', '\xF0'}, {"44", 'j', '\xEE'}, {"45", 'k', '\xEB'}, {"46", 'l', '\xE4'}, {"52", 'z', '\xFF'},
    {"53", 'x', '\xF7'}, {"54", 'c', '\xF1'}, {"55", 'v', '\xEC'}, {"56", 'b', '\xE8'}, {"57", 'n', '\xF2'},
};
// Key codes of the digits 1 to 9 and 0 (the same in both layouts).
constexpr const char* kDigits[] = {"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"};
// The keys that move through menus and dialogs, the menu key most often.
constexpr const char* kMovingKeys[] = {"F10", "F10", "Up", "Down", "Left", "Right", "Return", "Escape",
                                       "Tab", "shift+Tab", "BackSpace", "space", "Delete"};

const char* const kFolders[] = {"Папка Ивана", "josé", "作業フォルダ", "work folder 2"};

enum class Ending { menu_exit, window_managers_close, sigterm, display_gone };
const char* name_of(Ending e) {
  switch (e) {
    case Ending::menu_exit: return "the menu's exit";
    case Ending::window_managers_close: return "the window manager's close";
    case Ending::sigterm: return "SIGTERM";
    case Ending::display_gone: return "the display going away";
  }
  return "";
}

// A window whose command is always offered and that is one at most (its
// command shows the one there is): opened from "Окно" > "Новое" at the
// start, and again before the end, so that it is the active one the end
// writes and the next start shows. F10 opens "Главное", Right goes on to
// "Окно" at "Новое", Enter opens it; Up wraps to its last commands.
struct Known {
  const char* name;
  int kind;
  std::vector<std::string> keys;
};
const Known kKnown[] = {
    {"portfolio", 12, {"F10", "Right", "Return", "Up", "Up", "Return"}},
    // "Фьючерсы" is the fourth from the end; Enter opens it at its first
    // command, Up wraps to its last, the holdings.
    {"futures_holdings", 9, {"F10", "Right", "Return", "Up", "Up", "Up", "Up", "Return", "Up", "Return"}},
};

// The left of the header's caption field: the caption of the active window
// (below the title band with the clock, left of the lamp and the date).
const QRect kCaption(0, 27, 110, 14);

// The active window's kind in a layout file (-1 when none is active).
int active_kind(const std::string& awf) {
  const size_t at = awf.find("\nactive=");
  if (at == std::string::npos) return -1;
  const int active = std::atoi(awf.c_str() + at + 8);
  const std::string section = "[ActiveWnd" + std::to_string(active) + "]\n";
  const size_t s = awf.find(section);
  if (s == std::string::npos) return -1;
  const size_t type = awf.find("type=", s);
  const size_t next = awf.find("\n[", s + 1);
  if (type == std::string::npos || (next != std::string::npos && type > next)) return -1;
  return std::atoi(awf.c_str() + type + 5);
}

class Monkey {
 public:
  Monkey(uint32_t seed, int steps)
      : seed_(seed),
        steps_(steps),
        random_(seed),
        ending_(static_cast<Ending>(seed % 4)),
        folder_(kFolders[(seed + seed / 4) % std::size(kFolders)]),
        first_result_(::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count()) {}

  void run() {
    SCOPED_TRACE("seed " + std::to_string(seed_) + ", " + name_of(ending_) + " in \"" + folder_ + "\"");
    bool skip = false;
    const std::string failed = t_.start("seed-" + std::to_string(seed_), skip, DemoTerminalOnX::Server::desk, folder_);
    if (skip) GTEST_SKIP() << failed;
    ASSERT_EQ(failed, "");
    XSession& x = *t_.x;
    ASSERT_EQ(x.run({"setxkbmap", "us"}), 0);
    log_in();
    if (fatal()) return;
    open_known();
    if (fatal()) return;
    for (int i = 0; i < steps_ && !ended_by_walk_; ++i, ++walked_) {
      step();
      if (fatal()) return;
      if (i % 6 == 5 && !ended_by_walk_) expect_drawn("step " + std::to_string(i + 1));
    }
    if (!ended_by_walk_) {
      reopen_known();
      if (fatal()) return;
      if (!ended_by_walk_) end();
      if (fatal()) return;
    }
    start_again();
    std::printf("seed %u in \"%s\": %d steps, ended by %s\n", seed_, folder_.c_str(), walked_,
                ended_by_walk_ ? "the walk itself (the exit's question answered)" : name_of(ending_));
    std::fflush(stdout);
  }

 private:
  uint32_t draw(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_); }
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::string name(const std::string& what) const { return "monkey_" + std::to_string(seed_) + "_" + what; }

  // Whether this seed's run met a fatal failure (the test's own flag
  // counts the seeds before it too, when one test runs several).
  bool fatal() const { return failed(true); }

 public:
  // Whether this seed's run met a failure (`fatal`: one that ended it).
  bool failed(bool fatal = false) const {
    const ::testing::TestResult* r = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = first_result_; i < r->total_part_count(); ++i) {
      if (fatal ? r->GetTestPartResult(i).fatally_failed() : r->GetTestPartResult(i).failed()) return true;
    }
    return false;
  }

 private:

  // What the walk did last, for a failure's message.
  void did(std::string what) {
    done_.push_back(std::move(what));
    if (done_.size() > 24) done_.pop_front();
  }
  std::string recent() const {
    std::string out = "the last steps:";
    for (const std::string& s : done_) out += "\n  " + s;
    return out;
  }

  // The log-in from the keyboard with a name typed in the English layout
  // and then in the Russian one; the name kept is the name typed.
  void log_in() {
    XSession& x = *t_.x;
    std::vector<std::string> english, russian;
    std::string typed;
    for (int i = between(2, 4); i > 0; --i) {
      const Letter& l = kLetters[draw(std::size(kLetters))];
      english.push_back(l.code);
      typed += l.us;
    }
    const int digit = between(0, 9);
    english.push_back(kDigits[digit]);
    typed += static_cast<char>('0' + (digit + 1) % 10);
    for (int i = between(2, 4); i > 0; --i) {
      const Letter& l = kLetters[draw(std::size(kLetters))];
      russian.push_back(l.code);
      typed += l.ru;
    }
    const auto type_name = [&] {
      english.insert(english.begin(), "shift+Tab");
      if (!keys(x, english) || x.run({"setxkbmap", "ru"}) != 0) return false;
      const bool ok = keys(x, russian) && x.run({"setxkbmap", "us"}) == 0 && keys(x, {"Tab"});
      photograph(x, name("name_typed"), t_.window);
      return ok;
    };
    ASSERT_TRUE(t_.log_in(type_name)) << "no trading day after the log-in\n" << t_.logs();
    const std::string settings = read_file(t_.home / "KeldaMobile.txt");
    EXPECT_NE(settings.find("name=" + typed + "\n"), std::string::npos)
        << "the name typed is not the name kept:\n" << settings;
  }

  QImage caption() { return photograph(*t_.x, name("caption"), t_.window).copy(kCaption); }

  // The known window from the menu by keys: the header shows its caption.
  void open_known() {
    known_ = &kKnown[draw(std::size(kKnown))];
    const QImage before = caption();
    ASSERT_TRUE(keys(*t_.x, known_->keys));
    ASSERT_TRUE(test::eventually([&] {
      reference_ = caption();
      return !reference_.isNull() && reference_ != before;
    })) << known_->name << ": the menu's command did not show its window\n" << t_.logs();
    photograph(*t_.x, name(std::string(known_->name) + "_opened"), t_.window);
  }

  // The window is drawn: more than a colour or two in it (a picture taken
  // as a resize is being followed may show it before its paint).
  void expect_drawn(const std::string& when) {
    QImage p;
    const bool drawn = test::eventually(
        [&] {
          p = photograph(*t_.x, name("drawn"), t_.window);
          return !p.isNull() && colours_in(p, p.rect()) >= 4;
        });
    EXPECT_TRUE(drawn) << "the window is drawn blank after " << when << "\n" << recent();
    if (!drawn) photograph(*t_.x, name("blank"));
  }

  // Whether the terminal ended after `what`; a clean end (status 0, its
  // layout saved) counts as the walk's own exit when `may_end` (a key or a
  // click can answer the exit's question), anything else is a fault.
  bool ended_after(const std::string& what, bool may_end) {
    int status = 0;
    const std::string report = t_.sanitizer_report();
    EXPECT_EQ(report, "") << "after " << what << "\n" << recent();
    if (!ended(status)) return !report.empty();
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                       read_file(t_.home / "infolog.txt").find("Destroying main window...") != std::string::npos;
    if (clean && may_end) {
      ended_by_walk_ = true;
      return true;
    }
    ADD_FAILURE() << "the terminal ended (status " << status << ") after " << what << "\n"
                  << recent() << "\n" << t_.logs().substr(0, 20000);
    return true;
  }

  // Whether the terminal has ended, its wait status then in `status`.
  bool ended(int& status) {
    if (!end_status_.has_value()) {
      int s = 0;
      if (!t_.ended(s)) return false;
      end_status_ = s;
    }
    status = *end_status_;
    return true;
  }

  // Another window that takes the keyboard (started once a session).
  bool other_window() {
    XSession& x = *t_.x;
    if (clipboard_session_ == &x && !clipboard_.empty()) return true;
    if (x.start({find_tool("xclipboard")}) <= 0) return false;
    clipboard_ = x.window("xclipboard");
    clipboard_session_ = &x;
    return !clipboard_.empty();
  }

  // Random x and y inside the window.
  std::vector<std::string> somewhere() {
    return {"mousemove", "--window", t_.window, std::to_string(between(0, width_ - 1)),
            std::to_string(between(0, height_ - 1))};
  }
  // One run of xdotool chaining the commands `parts`.
  static std::vector<std::string> xdotool(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> args = {"xdotool"};
    for (const std::vector<std::string>& p : parts) args.insert(args.end(), p.begin(), p.end());
    return args;
  }

  // One random act of the walk, then the terminal's checks.
  void step() {
    XSession& x = *t_.x;
    const uint32_t dice = draw(100);
    std::string what;
    bool may_end = false;
    bool ran = true;
    bool paced = false;
    if (focus_elsewhere_) {
      ASSERT_TRUE(focus_on(x, t_.window)) << recent();
      focus_elsewhere_ = false;
    }
    if (dice < 45) {
      std::string key;
      const uint32_t kind = draw(10);
      if (kind < 5) {
        key = kMovingKeys[draw(std::size(kMovingKeys))];
      } else if (kind < 7) {
        key = kDigits[draw(std::size(kDigits))];
      } else {
        key = kLetters[draw(std::size(kLetters))].code;
        if (kind == 9) key = "shift+" + key;
      }
      what = "key " + key;
      may_end = key == "Return" || key == "space";
      ran = keys(x, {key});
      paced = true;
    } else if (dice < 60) {
      const std::vector<std::string> at = somewhere();
      what = "click at " + at[3] + "," + at[4];
      may_end = true;
      ran = x.run(xdotool({at, {"click", "1"}})) == 0;
    } else if (dice < 67) {
      const std::vector<std::string> from = somewhere(), to = somewhere();
      what = "drag from " + from[3] + "," + from[4] + " to " + to[3] + "," + to[4];
      may_end = true;
      ran = x.run(xdotool({from, {"mousedown", "1"}, to, {"mouseup", "1"}})) == 0;
    } else if (dice < 74) {
      const std::vector<std::string> at = somewhere();
      const std::string button = draw(2) == 0 ? "4" : "5";
      const std::string notches = std::to_string(between(1, 3));
      what = "wheel " + (button == "4" ? std::string("up ") : std::string("down ")) + notches + " at " + at[3] + "," +
             at[4];
      ran = x.run(xdotool({at, {"click", "--repeat", notches, button}})) == 0;
    } else if (dice < 81) {
      width_ = between(200, 420);
      height_ = between(240, 560);
      what = "resize to " + std::to_string(width_) + "x" + std::to_string(height_);
      ran = x.run({"xdotool", "windowsize", "--sync", t_.window, std::to_string(width_), std::to_string(height_)}) == 0;
    } else if (dice < 88) {
      russian_ = !russian_;
      what = russian_ ? "layout ru" : "layout us";
      ran = x.run({"setxkbmap", russian_ ? "ru" : "us"}) == 0;
    } else if (dice < 94) {
      // A key held in the terminal, let go in another window.
      const std::string key = draw(2) == 0 ? kLetters[draw(std::size(kLetters))].code
                                           : kMovingKeys[2 + draw(4)];  // an arrow
      what = "key " + key + " held, let go in another window";
      ASSERT_TRUE(other_window()) << "no other window";
      ran = x.run({"xdotool", "keydown", key}) == 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const bool away = focus_on(x, clipboard_);
      x.run({"xdotool", "keyup", key});
      ASSERT_TRUE(away) << what << ": the other window did not get the keyboard";
      focus_elsewhere_ = true;
    } else {
      // The button held in the terminal, let go with another window active.
      const std::vector<std::string> at = somewhere();
      what = "button held at " + at[3] + "," + at[4] + ", let go with another window active";
      may_end = true;
      ASSERT_TRUE(other_window()) << "no other window";
      ran = x.run(xdotool({at, {"mousedown", "1"}})) == 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const bool away = focus_on(x, clipboard_);
      x.run({"xdotool", "mouseup", "1"});
      ASSERT_TRUE(away) << what << ": the other window did not get the keyboard";
      focus_elsewhere_ = true;
    }
    did(what);
    if (!ran) {
      // A tool fails only when the window it was given is gone: the
      // terminal is ending (a step before answered the exit's question),
      // and its end shows below.
      int status = 0;
      ASSERT_TRUE(test::eventually([&] { return ended(status); }))
          << what << ": the X tool failed\n" << read_file(t_.base / "tool.out") << recent();
    }
    if (!paced) std::this_thread::sleep_for(std::chrono::milliseconds(250));  // a person's pace (keys() has its own)
    ended_after(what, may_end);
  }

  // Back to the known window whatever the walk left open: Escape closes
  // menus and dialogs; a question without Cancel takes Tab to its second
  // answer ("Нет") and Enter. The header shows the known caption again.
  void reopen_known() {
    XSession& x = *t_.x;
    if (focus_elsewhere_) {
      ASSERT_TRUE(focus_on(x, t_.window)) << recent();
      focus_elsewhere_ = false;
    }
    bool shown = false;
    for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
      std::vector<std::string> back = {"Escape", "Escape", "Escape", "Escape"};
      if (attempt >= 2) back.insert(back.begin(), {"Tab", "Return"});
      keys(x, back);
      keys(x, known_->keys);
      did("back to " + std::string(known_->name));
      if (ended_after("the way back to the known window", true)) return;
      // A try that meets a dialog the Escapes left gives up soon; the last
      // waits as long as any wait.
      shown = test::eventually([&] { return caption() == reference_; },
                               attempt < 3 ? std::chrono::milliseconds(5000) : test::kPlainPatience);
    }
    photograph(x, name("before_the_end"), t_.window);
    ASSERT_TRUE(shown) << "the known window (" << known_->name << ") is not shown again\n" << recent();
  }

  // The way of ending of the seed, after something that leaves the layout
  // as it is: a menu or the about box open, a key or a button held.
  void end() {
    XSession& x = *t_.x;
    if (ending_ != Ending::menu_exit) {
      const uint32_t before = draw(5);
      if (before == 1) keys(x, {"F10"});
      if (before == 2) keys(x, {"F10", "Left", "Return"});  // "?" > "О программе..."
      if (before == 3) {
        held_key_ = kLetters[draw(std::size(kLetters))].code;
        x.run({"xdotool", "keydown", held_key_});
      }
      if (before == 4) x.run(xdotool({somewhere(), {"mousedown", "1"}}));
      static const char* const kBefore[] = {"nothing", "the menu open", "the about box open", "a key held",
                                            "the button held"};
      did(std::string("the end with ") + kBefore[before]);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      photograph(x, name("at_the_end"), t_.window);
    }
    switch (ending_) {
      case Ending::menu_exit:
        // "Главное" opens at its first command; Up wraps to the exit; Enter
        // chooses it and Enter answers the question with "Да".
        keys(x, {"F10", "Up", "Return", "Return"});
        break;
      case Ending::window_managers_close: {
        // Not through keys(): its release of what is held would give the
        // held button's click. A box left open (the about box, a reply)
        // brings the exit question, answered "Да".
        const std::size_t asked = exit_questions_of_closes(t_.home);
        x.run({"xdotool", "key", "alt+F4"});
        answer_the_exit_question_of_a_close(x, t_.terminal, t_.home, asked);
        break;
      }
      case Ending::sigterm: ::kill(t_.terminal, SIGTERM); break;
      case Ending::display_gone: x.kill_server(); break;
    }
    const int status = x.wait_end(t_.terminal);
    end_status_ = status;
    // A key or button held leaves the server with it down: let go.
    if (x.running()) x.run({"xdotool", "keyup", held_key_, "mouseup", "1"});
    ASSERT_NE(status, -1) << "the terminal went on running after " << name_of(ending_) << "\n" << recent();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << "\n" << recent() << "\n" << t_.logs().substr(0, 20000);
    EXPECT_EQ(t_.sanitizer_report(), "");
    const std::string awf = read_file(t_.home / "pdainfo.awf");
    EXPECT_EQ(active_kind(awf), known_->kind) << "the end did not keep the known window active:\n" << awf;
  }

  // The next start in the same folder shows the window the end left active
  // (when it was the known one) and writes back at its exit what the end
  // wrote.
  void start_again() {
    const std::string awf = read_file(t_.home / "pdainfo.awf");
    ASSERT_EQ(t_.restart(), "") << t_.logs();
    end_status_.reset();
    photograph(*t_.x, name("started_again"), t_.window);
    if (!ended_by_walk_) {
      EXPECT_TRUE(test::eventually([&] { return caption() == reference_; }))
          << "the next start does not show the known window (" << known_->name << ")\n" << awf;
    }
    expect_drawn("the next start");
    const int status = t_.close();
    ASSERT_NE(status, -1) << t_.logs();
    EXPECT_EQ(read_file(t_.home / "pdainfo.awf"), awf) << "the next start did not reopen what the end left";
    EXPECT_EQ(t_.sanitizer_report(), "");
  }

  const uint32_t seed_;
  const int steps_;
  std::mt19937 random_;
  const Ending ending_;
  const std::string folder_;
  const int first_result_;  // the test's results before this seed's
  DemoTerminalOnX t_;
  const Known* known_ = nullptr;
  QImage reference_;  // the header's caption with the known window active
  int width_ = 240, height_ = 320;
  int walked_ = 0;  // steps taken
  bool russian_ = false;
  bool focus_elsewhere_ = false;
  bool ended_by_walk_ = false;
  std::optional<int> end_status_;  // the terminal's wait status once it ended
  std::string held_key_ = "shift";  // held at the end (let go after it)
  std::string clipboard_;
  const XSession* clipboard_session_ = nullptr;
  std::deque<std::string> done_;
};

int steps_from_the_environment() {
  const char* v = std::getenv("KELDA_X_MONKEY_STEPS");
  return v != nullptr ? std::atoi(v) : 16;
}

class XMonkey : public ::testing::TestWithParam<uint32_t> {};

// Four seeds: each way of ending once, each in another folder.
TEST_P(XMonkey, LeavesTheTerminalSoundAndItsLayoutKept) { Monkey(GetParam(), steps_from_the_environment()).run(); }

INSTANTIATE_TEST_SUITE_P(FixedSeeds, XMonkey, ::testing::Values(1u, 2u, 3u, 4u));

// By hand: KELDA_X_MONKEY_SEEDS=first:count runs those seeds one by one.
TEST(XMonkeyByHand, SeedsFromTheEnvironment) {
  const char* v = std::getenv("KELDA_X_MONKEY_SEEDS");
  if (v == nullptr) GTEST_SKIP() << "KELDA_X_MONKEY_SEEDS is not set";
  const std::string text(v);
  const size_t colon = text.find(':');
  const uint32_t first = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  const uint32_t count =
      colon == std::string::npos ? 1 : static_cast<uint32_t>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
  for (uint32_t seed = first; seed < first + count; ++seed) {
    Monkey monkey(seed, steps_from_the_environment());
    monkey.run();
    std::printf("seed %u: %s\n", seed, monkey.failed() ? "FAILED" : "clean");
    std::fflush(stdout);
  }
}

}  // namespace
}  // namespace kelda::terminal::x_desktop::x_monkey
