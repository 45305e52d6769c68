// One running copy of the terminal per work folder and user. The first copy
// holds an abstract Unix socket whose name is made from the user's id and the
// folder itself, its device and inode, so that every path to it ("W/", a
// symbolic link) names the same socket (the kernel drops the name with the
// process, so nothing stale is ever left behind, unlike a lock file).
//
// A later copy finds the name taken and knocks: it checks that the listener
// runs under its own user (the socket's peer credentials) and that it answers
// the knock as this program does. A running copy answers "running", brings
// its main window forward, and the later copy ends, saying why on stderr and
// in the running copy's log. A copy that has begun to end (its saving at the
// exit) answers "ending": the later copy waits for it to be gone, then starts.
// A listener of another user, or one that does not answer as this program,
// is not a copy of the terminal: the later copy takes the folder's next name
// (a few are tried). When the name is taken but nobody answers, the later copy
// tries three times, one second apart, then starts anyway.
//
// The running copy answers knocks on a thread of its own, so that a busy
// user-interface thread (or its saving at the exit) never leaves a knock
// unanswered; the window is brought forward on the user-interface thread by a
// timer that looks at the knocks every 500 ms.
//
// Threading: start(), watch(), take_knocks() and the destructor on the
// user-interface thread; begin_ending() on any thread. Errors: a socket that
// cannot be made is logged and the program runs without the check.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ui/types.h"

namespace kelda::terminal {

class SingleInstance {
 public:
  // What a start finds.
  enum class Outcome { first, other_running, unchecked };
  // `pause` waits between the tries (tests pass a clock of their own).
  static std::unique_ptr<SingleInstance> start(const std::string& folder, Outcome& outcome,
                                               const std::function<void(uint32_t ms)>& pause = {});

  // The abstract socket name ("\0" first) that `folder` takes for user `uid`;
  // `index` counts the names tried after names held by strangers.
  static std::string socket_name(const std::string& folder, uid_t uid, int index);

  struct Key {  // restricts construction to start()
   private:
    Key() = default;
    friend class SingleInstance;
  };
  // Holds the listening socket `fd` (made by start()) and answers its knocks.
  SingleInstance(Key, int fd);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the knocks that came; true when at least one did.
  bool take_knocks();
  // Brings `frame` to the front at every knock from now on; `bring_forward`
  // (when given) raises the program's window on the display as well.
  void watch(ui::Hwnd frame, std::function<void()> bring_forward = {});
  // The copy has begun to end: knocks are answered "ending" from now on.
  void begin_ending();
  // begin_ending() of the watched copy, if any (the main frame's destruction).
  static void watched_copy_ending();

 private:
  void answer_knocks();
  void answer(int peer);

  int fd_;
  int wake_;  // an event file: written once, it ends the answering thread
  std::atomic<int> knocks_{0};
  std::atomic<bool> ending_{false};
  std::thread answerer_;
};

}  // namespace kelda::terminal
