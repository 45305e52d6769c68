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
  if (!behind_) {
    if (ui::post_message(frame(), kClientEventBase + code, wparam, lparam, release)) return;
    if (platform::get_last_error() != platform::error::not_enough_quota) {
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
  // A handler's box runs the loop: a turn it delivers would overtake the
  // rest of this one, so it waits for this one's end.
  if (draining_backlog_) {
    platform::Lock lock(backlog_mutex_);
    backlog_turn_asked_ = false;
    return;
  }
  std::deque<Deferred> turn;
  {
    platform::Lock lock(backlog_mutex_);
    backlog_turn_asked_ = false;
    if (backlog_.empty()) return;
    const std::size_t n = backlog_.size() < kBacklogTurn ? backlog_.size() : kBacklogTurn;
    for (std::size_t i = 0; i < n; ++i) {
      turn.push_back(std::move(backlog_.front()));
      backlog_.pop_front();
    }
  }
  if (!behind_logged_) {
    behind_logged_ = true;
    log_line("The terminal fell behind the client library: its message queue is full, so client events wait "
             "in order until it catches up.");
  }
  draining_backlog_ = true;
  while (!turn.empty()) {
    Deferred event = std::move(turn.front());
    turn.pop_front();
    const Deferred::Words words = event.hand_over();
    dispatch_client_event(words.code, words.wparam, words.lparam);
  }
  draining_backlog_ = false;
  uint64_t waited = 0;
  {
    platform::Lock lock(backlog_mutex_);
    if (!backlog_.empty()) {
      ask_for_backlog_turn();
      return;
    }
    behind_ = false;
    waited = backlog_waited_;
  }
  behind_logged_ = false;
  log_line("The terminal caught up with the client library (%" PRIu64 " client events had waited).", waited);
}

}  // namespace kelda::terminal
