// Client events of which only the newest matters (a security's price list,
// its current values): one that comes while an earlier one of the same
// security waits for the user-interface thread joins it rather than
// waiting on its own, so a feed faster than the terminal costs neither
// memory nor time for each repeat. Every other event (the rows above all)
// waits on its own. Also the count of waiting events behind the header's
// sign that the terminal is behind.
#include <cstring>
#include <memory>

#include "terminal/data_feed_manager.h"

namespace kelda::terminal {
namespace {

bool merges(uint32_t code) { return code == KELAPI_EVENT_NEWPRICE || code == KELAPI_EVENT_NEWDATAEX; }

// Events after which the tables are not what they were before: a value
// that comes after one of them must not be handled before it.
bool ends_merging(uint32_t code) {
  return code == KELAPI_EVENT_START || code == KELAPI_EVENT_NEWSTATUS || code == KELAPI_EVENT_NEWCLASS;
}

bool same_parameter(const KelapiValueRecord& a, const KelapiValueRecord& b) {
  return std::strncmp(a.db_name, b.db_name, sizeof a.db_name) == 0;
}

// The newer values into the older copy: each parameter's newest value, in
// the order the parameters first came; the header's time and entry the
// newer ones.
void merge_values(ValueEventCopy& older, const ValueEventCopy& newer) {
  const uint32_t had = older.header.count;
  uint32_t count = had;
  auto merged = std::make_unique<KelapiValueRecord[]>(had + newer.header.count);
  for (uint32_t i = 0; i < had; ++i) merged[i] = older.values[i];
  for (uint32_t j = 0; j < newer.header.count; ++j) {
    const KelapiValueRecord& v = newer.values[j];
    uint32_t at = 0;
    while (at < count && !same_parameter(merged[at], v)) ++at;
    merged[at] = v;
    if (at == count) ++count;
  }
  older.values = std::move(merged);
  older.header.values = older.values.get();
  older.header.count = count;
  older.header.entry = newer.header.entry;
  older.header.time = newer.header.time;
}

}  // namespace

bool DataFeedManager::merge_with_waiting(uint32_t code, WPARAM wparam, LPARAM lparam) {
  platform::Lock lock(merge_mutex_);
  if (ends_merging(code)) {
    waiting_latest_.clear();
    return false;
  }
  if (code == KELAPI_EVENT_NEWPRICE) {
    const MergeKey key{code, wparam, static_cast<uint32_t>(lparam), 0};
    return !waiting_latest_.try_emplace(key, nullptr).second;
  }
  if (code != KELAPI_EVENT_NEWDATAEX || wparam == 0) return false;
  auto* copy = reinterpret_cast<ValueEventCopy*>(wparam);
  copy->key = MergeKey{code, static_cast<uintptr_t>(lparam), copy->header.class_number,
                       copy->header.security_number};
  const auto [at, added] = waiting_latest_.try_emplace(copy->key, copy);
  if (added) return false;
  merge_values(*at->second, *copy);
  return true;
}

void DataFeedManager::forget_waiting(uint32_t code, WPARAM wparam, LPARAM lparam) {
  if (!merges(code)) return;
  platform::Lock lock(merge_mutex_);
  if (code == KELAPI_EVENT_NEWPRICE) {
    waiting_latest_.erase(MergeKey{code, wparam, static_cast<uint32_t>(lparam), 0});
    return;
  }
  if (wparam == 0) return;
  auto* copy = reinterpret_cast<ValueEventCopy*>(wparam);
  // Only the waiting event itself: after a start or a status event another
  // one of the same key may wait.
  const auto at = waiting_latest_.find(copy->key);
  if (at != waiting_latest_.end() && at->second == copy) waiting_latest_.erase(at);
}

void DataFeedManager::count_handled_event() {
  // An event handed to the dispatcher directly (not raised by the callback)
  // counts as none.
  int64_t waiting = events_waiting_.load();
  while (waiting > 0 && !events_waiting_.compare_exchange_weak(waiting, waiting - 1)) {
  }
  if (waiting > 0) --waiting;
  const bool behind = behind_shown_ ? waiting > kCaughtUpMark : waiting >= kBehindMark;
  if (behind == behind_shown_) return;
  behind_shown_ = behind;
  refresh_view();
}

}  // namespace kelda::terminal
