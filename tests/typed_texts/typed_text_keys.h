// Typing the table's texts through a keyboard on a real X server: the test
// program starts its own X session (Xvfb and a window manager, see
// terminal/tests/x_desktop/x_session.h) and runs its keyboard cases again
// inside it, as a program shown under Qt's X platform. There each text goes
// to the focused field as key presses from xdotool (XTest): characters of
// the keyboard layout as their keys with Shift as needed, every other
// character on a key code of its own. The dialog's button is pressed with
// the Return key, and the check that follows is the pasting test's own.
//
// The cases are a table (KeysCase) each file of the program instantiates
// for the fixture TypedTextKeys: a case's test starts a session of its own
// and runs the case's disabled twin inside it, so that the cases run in
// parallel under ctest.
//
// Test-only; use from the test's user-interface thread. A case run outside
// the session (no X tools installed) is skipped.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"
#include "typed_text_cases.h"
#include "typed_text_entry.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/services.h"
#include "ui/types.h"
#include "ui_qt/qt_ui.h"
#include "x_desktop/x_session.h"

extern char** environ;

namespace kelda::test::keys {

// The title of the screen window the cases show.
inline constexpr const char* kTitle = "KeldaMobile";

// Where the cases keep their pictures of the dialogs typed into.
inline std::filesystem::path screenshot_dir() {
  std::filesystem::path d = std::filesystem::path(KELDA_SCREENSHOT_DIR) / "typed_text_keys";
  std::filesystem::create_directories(d);
  return d;
}

// Set in the environment of the program run inside the session.
inline constexpr const char* kInSession = "KELDA_TYPED_TEXT_KEYS_IN_X";
inline bool in_session() {
  const char* v = std::getenv(kInSession);
  return v != nullptr && std::string_view(v) == "1";
}

// The texts of `table` a keyboard can type: none holds a control
// character (a line break, a tab, NUL, escape, DEL), which only a paste
// brings into a field.
inline std::vector<TypedText> keyboard_texts(const std::vector<TypedText>& table) {
  std::vector<TypedText> out;
  for (const TypedText& t : table) {
    bool typable = true;
    for (const char16_t c : t.text) typable = typable && c >= 0x20 && c != 0x7F;
    if (typable) out.push_back(t);
  }
  return out;
}

inline std::string utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Runs an X tool of the session to its end while the user-interface loop
// handles what arrives (a client that answers nothing while keys come would
// miss the key maps xdotool changes for them); answers its exit status, -1
// when it did not end in time. Its standard output goes to `out` when given.
inline int run_tool(std::vector<std::string> args, std::string* out = nullptr) {
  args[0] = terminal::x_desktop::find_tool(args[0]);
  // Beside the case's work folder, which the case may watch.
  const std::filesystem::path captured = test_dir().parent_path() / "tool.out";
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  if (!eventually([&] {
        ui::process_pending();
        return waitpid(pid, &status, WNOHANG) == pid;
      })) {
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  if (out != nullptr) *out = terminal::x_desktop::read_file(captured);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until the window named `title` has the keyboard (the window manager
// gives it to a window that comes up).
inline bool wait_for_keyboard(const std::string& title) {
  return eventually([&] {
    std::string name;
    return run_tool({"xdotool", "getactivewindow", "getwindowname"}, &name) == 0 && name == title + "\n";
  });
}

// Texts with Cyrillic letters are typed in the Russian layout, the others
// in the US one (setxkbmap switches them, as a person does). A character
// of neither is put on a key of its own (xmodmap, on a key code the layout
// leaves free) before the text is typed, as a person's own layout would
// have it. (Left to xdotool, such a character goes on a key code mapped to
// it for the press and mapped back right after; the program reads the key
// map when it hears of a change, by then often changed again, and takes
// the press for another character or none.)
class Typist {
 public:
  // Types `text` into the focus window; false when a tool failed. The keys
  // are on their way when it returns: wait for what they do.
  bool type(std::u16string_view text) {
    bool cyrillic = false;
    for (const char16_t c : text) cyrillic = cyrillic || (c >= 0x400 && c < 0x500);
    if (!use_layout(cyrillic ? "ru" : "us")) return false;
    std::vector<char32_t> elsewhere;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      const bool laid_out = cyrillic ? (c == U' ' || (c >= U'0' && c <= U'9') || (c >= 0x410 && c < 0x450) ||
                                        c == 0x401 || c == 0x451 || c == 0x2116)
                                     : (c >= 0x20 && c < 0x7F);
      if (!laid_out && std::find(elsewhere.begin(), elsewhere.end(), c) == elsewhere.end()) elsewhere.push_back(c);
    }
    if (!elsewhere.empty() && !put_on_keys(elsewhere)) return false;
    return text.empty() || run_tool({"xdotool", "type", "--delay", "5", "--", utf8(text)}) == 0;
  }
  // Presses one key by its X name ("Return").
  bool key(const std::string& name) { return run_tool({"xdotool", "key", name}) == 0; }
  // Waits until every key pressed so far has arrived: a last key of its
  // own (Insert, which a filter takes away before any window sees it)
  // came. After a change of the key map the program has the new one.
  // `first`, when given, is a key pressed before that one, by the same tool.
  bool sync(const std::string& first = {}) {
    bool seen = false;
    const ui::MessageFilterToken filter = ui::add_message_filter([&](ui::Message& m) {
      if ((m.message != ui::wm::key_down && m.message != ui::wm::key_up) || m.wparam != ui::vk::insert) return false;
      seen = seen || m.message == ui::wm::key_up;
      return true;
    });
    std::vector<std::string> args = {"xdotool", "key"};
    if (!first.empty()) args.push_back(first);
    args.emplace_back("Insert");
    return run_tool(args) == 0 && eventually([&] {
             ui::process_pending();
             return seen;
           });
  }

 private:
  bool use_layout(const std::string& layout) {
    if (layout == layout_) return true;
    if (run_tool({"setxkbmap", layout}) != 0) return false;
    layout_ = layout;
    free_keys_.clear();
    return sync();
  }
  bool put_on_keys(const std::vector<char32_t>& chars) {
    if (free_keys_.empty()) {
      std::string map;
      if (run_tool({"xmodmap", "-pke"}, &map) != 0) return false;
      for (std::size_t at = 0; at < map.size();) {
        const std::size_t end = std::min(map.find('\n', at), map.size());
        const std::string line = map.substr(at, end - at);
        int code = 0;
        char rest[2] = {};
        if (std::sscanf(line.c_str(), "keycode %d = %1s", &code, rest) == 1) free_keys_.push_back(code);
        at = end + 1;
      }
    }
    if (free_keys_.size() < chars.size()) return false;
    std::vector<std::string> args = {"xmodmap"};
    for (std::size_t i = 0; i < chars.size(); ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(chars[i]));
      args.push_back("-e");
      args.push_back("keycode " + std::to_string(free_keys_[i]) + " = " + name);
    }
    return run_tool(args) == 0 && sync();
  }
  std::string layout_ = "us";
  std::vector<int> free_keys_;  // key codes the layout leaves without a character
};

// Handles what arrives until `done` holds (false when it did not in
// time: keys lost, or a press that did nothing).
template <typename F>
bool arrives(F&& done) {
  return eventually([&] {
    ui::process_pending();
    return done();
  });
}

// Runs the disabled case `inner` (its full name) of this program in a new
// X session with a window manager, and reports its result.
inline void run_in_x_session(const std::string& inner) {
  namespace x = terminal::x_desktop;
  const std::filesystem::path base = test_dir() / "x";
  x::XSession session(base);
  if (!session.missing().empty()) GTEST_SKIP() << session.missing() << " is not installed";
  for (const char* tool : {"setxkbmap", "xmodmap"}) {
    if (x::find_tool(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  }
  ASSERT_TRUE(session.running()) << x::read_file(base / "xvfb.log");
  ASSERT_TRUE(session.start_window_manager()) << x::read_file(base / "programs.log");
  const std::filesystem::path log = base / "keys.log";
  const pid_t pid = session.start({std::filesystem::read_symlink("/proc/self/exe").string(),
                                   "--gtest_also_run_disabled_tests", "--gtest_filter=" + inner},
                                  {std::string(kInSession) + "=1"}, log);
  ASSERT_GT(pid, 0);
  // A case stops at its first failure (a mismatch waits its full time). Its
  // keys take minutes on a loaded machine; this guards against a hang only.
  const int status = session.wait_end(pid, std::chrono::seconds(480));
  const std::string out = x::read_file(log);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// What every keyboard case runs in: the screen window shown under Qt's X
// platform with the keyboard, the scripted answers of boxes and dialogs
// (`script`, the services while the desk stands) and the typist.
class KeysDesk {
 public:
  explicit KeysDesk(std::shared_ptr<ui::ScriptedServices> script = std::make_shared<ui::ScriptedServices>())
      : qt_(options()), script_(std::move(script)), old_services_(ui::set_services(script_)) {}
  ~KeysDesk() { ui::set_services(old_services_); }
  KeysDesk(const KeysDesk&) = delete;
  KeysDesk& operator=(const KeysDesk&) = delete;

  // Waits until the window manager has given the screen window the keyboard.
  bool has_keyboard() { return wait_for_keyboard(kTitle); }
  ui::ScriptedServices& script() { return *script_; }
  Typist& typist() { return typist_; }
  // A picture of the screen, `name`.png among the cases' pictures.
  void picture(const std::string& name) { qt_.save_screenshot((screenshot_dir() / (name + ".png")).string()); }

  // Types the text after what `before` leaves in the field: the field then
  // holds what a paste of both puts there (every character typed arrives as
  // itself, the field's limit cuts it alike). The first Cyrillic text of the
  // table is pictured as `picture`. The button is the Return key, the check
  // going on once every key has been handled.
  FieldEntry typing(std::string picture_name) {
    FieldEntry entry;
    entry.put = [this, picture_name, pictured = std::make_shared<bool>(false)](
                    const ui::DialogDriver& d, int id, const std::u16string& before, const std::u16string& text) {
      paste_text(d.item(id), before + text);
      const std::u16string pasted = d.text(id);
      paste_text(d.item(id), before);
      ASSERT_TRUE(typist_.type(text));
      EXPECT_TRUE(arrives([&] { return d.text(id) == pasted; }))
          << "typed, the field holds " << shown(d.text(id)) << ", pasted " << shown(pasted);
      if (!*pictured && text == u"Иван Петров") {
        picture(picture_name);
        *pictured = true;
      }
    };
    entry.press = [this](const ui::DialogDriver&, int) { ASSERT_TRUE(typist_.sync("Return")); };
    return entry;
  }

 private:
  static ui::QtUiOptions options() {
    ui::QtUiOptions o;
    o.title = kTitle;
    return o;
  }
  ui::QtUi qt_;
  std::shared_ptr<ui::ScriptedServices> script_;
  std::shared_ptr<ui::Services> old_services_;
  Typist typist_;
};

// One keyboard case: a field (or a few of one dialog) and the texts typed
// into it. `run` builds its desk and checks.
struct KeysCase {
  const char* name;
  std::function<void()> run;
};
inline void PrintTo(const KeysCase& c, std::ostream* out) { *out << c.name; }
inline std::string keys_case_name(const ::testing::TestParamInfo<KeysCase>& info) { return info.param.name; }

// A case that types each text of `texts` a keyboard can type into a field
// through `check(script, text, entry)`, the pasting test's check of one text
// (answering, where it does, whether the dialog took the text).
template <typename Check>
KeysCase typing_case(const char* name, std::string picture, std::vector<TypedText> texts, Check check) {
  return {name, [shot = std::move(picture), all = std::move(texts), check] {
            KeysDesk desk;
            ASSERT_TRUE(desk.has_keyboard()) << "the window never had the keyboard";
            const FieldEntry typing = desk.typing(shot);
            int taken = 0;
            for (const TypedText& t : keyboard_texts(all)) {
              if (::testing::Test::HasFailure()) return;  // one failure tells; the rest would wait as long
              if constexpr (std::is_same_v<decltype(check(desk.script(), t, typing)), bool>) {
                taken += check(desk.script(), t, typing) ? 1 : 0;
              } else {
                check(desk.script(), t, typing);
                ++taken;
              }
            }
            // A plain text or number among them was taken: the walk reached the checks.
            EXPECT_GE(taken, 1);
          }};
}

// A case for each field of `fields` (each with a `name`), typing `texts`
// through `check(script, field, text, entry)`; its picture is the prefix
// and the field's name.
template <typename Field, typename Check>
std::vector<KeysCase> field_cases(const std::string& picture_prefix, const std::vector<Field>& fields,
                                  const std::vector<TypedText>& texts, Check check) {
  std::vector<KeysCase> cases;
  for (const Field& f : fields) {
    cases.push_back(typing_case(f.name, picture_prefix + f.name, texts,
                                [f, check](ui::ScriptedServices& script, const TypedText& t, const FieldEntry& entry) {
                                  return check(script, f, t, entry);
                                }));
  }
  return cases;
}

// InXSession/<case> starts the session, DISABLED_Typed/<case> runs in it
// (typed_text_keys_test.cpp); each file instantiates its table.
class TypedTextKeys : public ::testing::TestWithParam<KeysCase> {};

}  // namespace kelda::test::keys
