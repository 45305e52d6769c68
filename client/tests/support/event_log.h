// What the client library's callbacks report to a test, kept in order for
// the test's own thread to wait on and read. The entry is the test's own
// type: an event with the fields the test needs (its `code`, and for the
// row waits its `lparam`), a data line's bar, whatever a callback copies
// out of what it was given. A plain callback (the library takes a function
// pointer) adds to a log the program holds for the purpose.
//
// Threading: add() may be called from any thread (the library's, in a
// callback), the rest from the test's thread; one mutex guards the entries
// and every add wakes the waiters. Nothing here calls back into the
// library, so a callback never waits for the test. A wait ends when its
// condition holds or at the deadline (kelda::test::patience(): a guard
// against a hang, not a measure of speed); the waits that count answer
// what they found by then, so that the test's assertion shows the
// shortfall. Ownership: the entries are copies. Errors: none.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "testsupport/deadline.h"

namespace kelda::kelapi::test {

template <typename Entry>
class EventLog {
 public:
  void add(Entry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    ++added_;
    changed_.notify_all();
  }

  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

  std::vector<Entry> all() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

  // The entries for which `match` holds, in the order they came.
  template <typename Match>
  std::vector<Entry> matching(Match match) const {
    std::lock_guard lock(mutex_);
    return select(match);
  }

  // Waits until `n` entries match; the matching entries then (fewer at the
  // deadline).
  template <typename Match>
  std::vector<Entry> wait_matching(Match match, std::size_t n) const {
    std::unique_lock lock(mutex_);
    std::vector<Entry> found;
    changed_.wait_for(lock, kelda::test::patience(), [&] {
      found = select(match);
      return found.size() >= n;
    });
    return found;
  }

  // Waits until `done` holds of all the entries; true when it did.
  template <typename Done>
  bool wait_until(Done done) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kelda::test::patience(), [&] { return done(std::as_const(entries_)); });
  }

  // Waits until `done` holds of all the entries and empties the log in the
  // same hold of the lock: an entry added after that moment is kept.
  template <typename Done>
  bool clear_when(Done done) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kelda::test::patience(), [&] { return done(std::as_const(entries_)); })) {
      return false;
    }
    entries_.clear();
    return true;
  }

  // Waits until an entry is added or `limit` has passed: for a test that
  // polls what the library holds and checks again as soon as something came.
  void wait_for_more(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    const std::uint64_t seen = added_;
    changed_.wait_for(lock, limit, [&] { return added_ != seen; });
  }

  // For an entry with a `code` (the event's): the events of the code.
  std::vector<Entry> of(uint32_t code) const {
    return matching([code](const Entry& e) { return e.code == code; });
  }
  std::size_t count(uint32_t code) const { return of(code).size(); }
  // Waits until `n` events of the code have come; those of the code then.
  std::vector<Entry> wait(uint32_t code, std::size_t n) const {
    return wait_matching([code](const Entry& e) { return e.code == code; }, n);
  }
  // For an entry with an `lparam` as well: waits until the event of the
  // code has come for the row number.
  bool wait_row(uint32_t code, uintptr_t row) const {
    return wait_until([&](const std::vector<Entry>& all) {
      return std::any_of(all.begin(), all.end(), [&](const Entry& e) { return e.code == code && e.lparam == row; });
    });
  }

 private:
  template <typename Match>
  std::vector<Entry> select(Match& match) const {
    std::vector<Entry> found;
    for (const Entry& e : entries_) {
      if (match(e)) found.push_back(e);
    }
    return found;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Entry> entries_;
  std::uint64_t added_ = 0;  // entries ever added, across clears
};

}  // namespace kelda::kelapi::test
