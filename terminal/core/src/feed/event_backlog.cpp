// Client events that find the user-interface queue full: they wait in the
// manager's backlog, in order, and the user-interface thread takes them from
// there a bounded number at a time.
#include <cinttypes>

#include "platform/last_error.h"
#include "terminal/data_feed_manager.h"
#include "terminal/text_log.h"
#include "ui/window.h"

namespace kelda::terminal {
namespace {

// Events handed over per turn: enough to catch up quickly, few enough that
// input and painting between turns stay prompt.
constexpr std::size_t kBacklogTurn = 1000;

}  // namespace

void DataFeedManager::post_client_event(uint32_t code, WPARAM wparam, LPARAM lparam,
                                        void (*release)(WPARAM, LPARAM)) {
  platform::Lock lock(backlog_mutex_);
  // Counted before it can be handled.
  ++events_waiting_;
  if (!behind_) {
    if (ui::post_message(frame(), kClientEventBase + code, wparam, lparam, release)) return;
    if (platform::get_last_error() != platform::error::not_enough_quota) {
      --events_waiting_;
      // No frame, or the session is over: nobody will handle it.
      release_event(code, wparam, lparam);
      return;
    }
    behind_ = true;
    backlog_waited_ = 0;
  }
  backlog_.emplace_back(Deferred::Words{code, wparam, lparam});
  ++backlog_waited_;
  ask_for_backlog_turn();
}

void DataFeedManager::ask_for_backlog_turn() {
  if (backlog_turn_asked_) return;
  backlog_turn_asked_ = ui::post_message(frame(), kClientBacklogMessage, 0, 0);
  backlog_turn_missing_.store(!backlog_turn_asked_);
}

void DataFeedManager::drain_backlog() {
  {
    platform::Lock lock(backlog_mutex_);
    backlog_turn_asked_ = false;
    if (backlog_.empty()) return;
  }
  if (!behind_logged_) {
    behind_logged_ = true;
    log_line("The terminal fell behind the client library: its message queue is full, so client events wait "
             "in order until it catches up.");
  }
  // One event at a time from the front of the backlog, nothing of it held
  // across the dispatch: a handler's box or dialog runs the loop, and the
  // turn that loop delivers goes on from the front where this one stopped,
  // so the order holds and the tables keep following the feed while the box
  // is up. The next turn is asked before each dispatch, so that such a loop
  // has one to deliver.
  for (std::size_t handed = 0; handed < kBacklogTurn; ++handed) {
    Deferred::Words words{};
    {
      platform::Lock lock(backlog_mutex_);
      if (backlog_.empty()) break;
      Deferred event = std::move(backlog_.front());
      backlog_.pop_front();
      words = event.hand_over();
      if (!backlog_.empty()) ask_for_backlog_turn();
    }
    dispatch_client_event(words.code, words.wparam, words.lparam);
  }
  uint64_t waited = 0;
  {
    platform::Lock lock(backlog_mutex_);
    if (!backlog_.empty()) {
      ask_for_backlog_turn();
      return;
    }
    // A turn run by a box's loop inside this one may have caught up already.
    if (!behind_) return;
    behind_ = false;
    waited = backlog_waited_;
  }
  behind_logged_ = false;
  log_line("The terminal caught up with the client library (%" PRIu64 " client events had waited).", waited);
}

}  // namespace kelda::terminal
