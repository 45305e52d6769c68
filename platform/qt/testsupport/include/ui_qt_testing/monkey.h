// A monkey for the programs with a screen: random taps, holds, drags and the
// keys of a PC keyboard (Latin and Cyrillic letters, digits, both decimal
// separators, editing and movement keys, Tab and Shift+Tab, Escape, Enter,
// Page Up/Down, function keys, Ctrl combinations), delivered as Qt input
// events to the real screen window of the Qt backend, so that they take the
// path a person's input takes. Beside it, the checks a monkey run makes as
// it goes: the user-interface thread answers in time, and no one-line field
// holds a control character.
//
// Threading: QtMonkey and the field check on the user-interface thread;
// the Pulse watches from a thread of its own. Ownership: the monkey owns
// nothing of the session; the pulse owns its window and thread. Errors:
// nothing throws; what a check finds comes back as text.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "ui/window.h"

namespace kelda::ui::testing {

class QtMonkey {
 public:
  explicit QtMonkey(uint32_t seed);
  // One action, or the next part of a hold or a drag under way.
  void step();
  // Ends a hold or a drag under way, then presses Escape: closes what the
  // run left open (menus, boxes, dialogs).
  void step_closing();
  // The last actions, oldest first, one a line (once the closing began:
  // those before it, and the closing's).
  std::string recent() const;
  uint64_t actions() const { return actions_; }

 private:
  void tap_hold_or_drag();
  void key();
  void release();
  void note(std::string what);
  int random(int lo, int hi);  // both included

  std::mt19937 rng_;
  enum class Gesture : uint8_t { none, hold, drag } gesture_ = Gesture::none;
  int at_x_ = 0;
  int at_y_ = 0;
  uint64_t release_at_ = 0;  // a hold: when its finger lifts
  int moves_left_ = 0;       // a drag: moves before the lift
  std::deque<std::string> recent_;
  std::string closing_from_;  // the last actions before the closing began
  uint64_t actions_ = 0;
};

// The first one-line field (an edit without es::multiline, or the edit of a
// combo box) of any open window whose text holds a control character: its
// class, id and text with the character shown as \xNN; empty when none does.
std::string field_with_control_character();

// The visible top-level windows, top first: class and caption.
std::string open_windows_text();

// Watches that the user-interface thread answers: every 100 ms a thread
// posts to a window of its own and notes the longest time a post waited
// to be handled (one still waiting counts as waiting since it was posted),
// less the time the user-interface thread meanwhile stood ready to run
// while the machine ran others (its run-queue wait, from the kernel's
// schedstat): a loaded machine's delay is not the program's. Where the
// kernel does not tell, the whole wait counts.
class Pulse {
 public:
  Pulse();  // on the user-interface thread
  ~Pulse();
  Pulse(const Pulse&) = delete;
  Pulse& operator=(const Pulse&) = delete;
  // The longest wait so far, in milliseconds.
  uint64_t longest_ms() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<Window> window_;
  std::thread thread_;
};

}  // namespace kelda::ui::testing
