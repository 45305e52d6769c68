#include "session/library.h"

#include <sched.h>

#include <algorithm>
#include <cstring>

#include "bars/archive.h"
#include "core/diag.h"
#include "core/event_guard.h"
#include "core/tagged_memory.h"
#include "market/market.h"
#include "prices/prices.h"
#include "quotes/quotes.h"
#include "session/table_messages.h"
#include "platform/last_error.h"
#include "platform/spin_wait.h"
#include "ui/loop.h"

namespace kelda::kelapi {
namespace {

std::atomic<Library*> g_library{nullptr};

// How often the worker looks for room in the send queue while messages of
// bookings wait for it.
constexpr uint32_t kHeldSendRetryMs = 20;
// The worker's own command: a message was kept while it slept without a
// time-out; it looks for room from now on.
constexpr uint32_t kCommandSendKept = 27;

// The network-stack events that hold a library right now, in all and on
// this thread. Plain atomics (nothing to destroy): a library may go while
// the process exits.
std::atomic<int32_t> g_events_in_flight{0};
thread_local int32_t t_events_here = 0;

// Waits until no event of the network stack on another thread holds a
// library any more (the caller may be inside one itself: a callback that
// ends the process). The library has been withdrawn first: with both sides
// sequentially consistent, an event either counted itself before the
// withdrawal was seen here or finds no library.
void wait_for_net_events() {
  while (g_events_in_flight.load() != t_events_here) platform::sleep_ms(1);
}

}  // namespace

Library* current_library() noexcept { return g_library.load(); }
void set_current_library(Library* library) noexcept { g_library.store(library); }

uint64_t Library::next_reported_epoch() noexcept {
  static std::atomic<uint64_t> epoch{0};
  return ++epoch;
}

NetEventScope::NetEventScope() noexcept {
  ++t_events_here;
  g_events_in_flight.fetch_add(1);
  library_ = current_library();
}

NetEventScope::~NetEventScope() {
  g_events_in_flight.fetch_sub(1);
  --t_events_here;
}

Library::Library(LibraryOptions options) : options_(std::move(options)) {
  install_table_hooks();
  for (const GapTable t : {GapTable::trades, GapTable::orders, GapTable::stop_orders, GapTable::quotes,
                           GapTable::negotiated_deals, GapTable::negotiated_trades, GapTable::negotiated_reports}) {
    missed_rows_of(t).journal_as(t);
  }
  bind_table_messages(*this, dispatch_);
  worker_ = platform::Thread::start("kelapi worker", [this] {
    worker_main();
    return 0u;
  });
  receiver_ = platform::Thread::start("kelapi receive", [this] {
    receive_main();
    return 0u;
  });
}

Library::~Library() {
  {
    LibraryLock lock(*this);
    if (connection_ != 0) disconnect();
  }
  if (current_library() == this) set_current_library(nullptr);
  // An event that found this library before it was withdrawn may still use
  // it (waiting for its lock, say): it ends before anything is freed. Later
  // events find no library and are refused. A library destroyed while this
  // thread holds its lock (the process ends inside an event callback) waits
  // for none: an event waiting for the lock could never end.
  if (!mutex_.held_by_current_thread()) wait_for_net_events();
  // The worker ends on its quit command, after the command it is serving.
  if (!platform::post_thread_message(worker_->id(), kWorkerMessage, 0, kCommandQuit)) {
    worker_->request_stop();
  }
  if (!worker_->join(options_.worker_join_ms)) {
    diag("KeldaApi: the worker thread still runs after %u ms; waiting for it\n", options_.worker_join_ms);
    worker_->request_stop();
    worker_->join(platform::kInfinite);
  }
  receiver_->request_stop();
  if (!receiver_->join(options_.receive_join_ms)) {
    diag("KeldaApi: the receive thread still runs after %u ms; waiting for it\n", options_.receive_join_ms);
    receiver_->join(platform::kInfinite);
  }
  journal_.close();
  all_trades_.close();
  for (void* block : handed_out_) tagged_free(block);
}

void* Library::hand_out(std::size_t size) {
  void* block = tagged_alloc(AllocTag::extuser, size);
  try {
    handed_out_.insert(block);
  } catch (...) {
    tagged_free(block);
    throw;
  }
  return block;
}

KelapiResult Library::free_handed_out(void* block) {
  LibraryLock lock(*this);
  // Only a block this library handed out is freed; anything else is left alone.
  if (block != nullptr && handed_out_.erase(block) == 1) tagged_free(block);
  return KELAPI_OK;
}

void Library::lock() {
  if (ui::on_ui_thread()) {
    if (!mutex_.try_lock()) lock_on_ui_thread();
    return;
  }
  if (!mutex_.lock(options_.lock_warning_ms)) {
    diag("KeldaApi: the library lock was not free for %u ms\n", options_.lock_warning_ms);
    mutex_.lock();
  }
}

void Library::lock_on_ui_thread() {
  // While the holder waits for an answer of this thread (a provider's
  // question during a connect), the loop keeps running here so that the
  // question is answered: a timer or a menu command that calls the library
  // meanwhile would otherwise wait for good. Otherwise the wait is plain:
  // the loop runs nothing nested inside an ordinary call.
  constexpr uint32_t kSliceMs = 20;
  // A call made from inside the worker's question (a timer or a menu command
  // handled in the question's own loop) cannot wait: the worker gives the
  // lock back only once the question has returned, and the question returns
  // only once this call has.
  if (question_open_below()) {
    diag("KeldaApi: a call made while a provider's question of the connect is open is refused\n");
    throw QuestionOpenBelow{};
  }
  platform::Waitable* lock[] = {&mutex_};
  const uint32_t began = platform::tick_count();
  bool warned = false;
  while (true) {
    if (holder_asks_.load()) {
      if (ui::wait_pumping(lock, kSliceMs).status == platform::WaitStatus::signaled) return;
    } else if (mutex_.lock(kSliceMs)) {
      return;
    }
    if (!warned && platform::tick_count() - began >= options_.lock_warning_ms) {
      diag("KeldaApi: the library lock was not free for %u ms\n", options_.lock_warning_ms);
      warned = true;
    }
  }
}

bool Library::question_open_below() const {
  return holder_asks_.load() && ui::on_ui_thread() && ui::runs_work_of(worker_->id());
}

bool Library::post_command(uint32_t code, uintptr_t argument) {
  return platform::post_thread_message(worker_->id(), kWorkerMessage, argument,
                                       static_cast<LPARAM>(code));
}

void Library::worker_main() {
  platform::ensure_message_queue();
  worker_started_.set();
  platform::Waitable* stop[] = {platform::current_stop_event()};
  while (true) {
    // While messages of bookings wait for room in the send queue, the worker
    // looks for room every few milliseconds (the stack tells of none).
    const uint32_t wait = sends_held_.load() ? kHeldSendRetryMs : platform::kInfinite;
    const auto w = platform::wait_for_message_or(stop, wait);
    if (w.status == platform::WaitStatus::signaled) return;
    if (sends_held_.load()) {
      LibraryLock lock(*this);
      send_held();
    }
    if (w.status == platform::WaitStatus::timeout) continue;
    platform::ThreadMessage m;
    if (!platform::peek_message(m, true)) continue;
    if (m.message != kWorkerMessage) continue;  // nothing else is posted to the worker
    const auto code = static_cast<uint32_t>(m.lparam);
    if (code == kCommandQuit) return;
    LibraryLock lock(*this);
    try {
      run_command(code, m.wparam);
    } catch (const std::exception& e) {
      diag("KeldaApi: worker command %u failed: %s\n", code, e.what());
    }
  }
}

// How long the receive thread may sleep before news.log is due: news
// changes are made on this thread, so the due time cannot move earlier while
// it sleeps.
uint32_t Library::news_save_wait_ms() const {
  const int64_t due = news.file.due_ms();
  if (due < 0) return platform::kInfinite;
  const int64_t wait = due - news_clock_ms();
  return static_cast<uint32_t>(std::clamp<int64_t>(wait, 0, platform::kInfinite - 1));
}

void Library::save_news_when_due(bool now) {
  try {
    save_news(news, now);
  } catch (const std::exception& e) {
    diag("KeldaApi: news.log not written: %s\n", e.what());
  }
}

void Library::receive_main() {
  platform::Event& stop = *platform::current_stop_event();
  platform::Waitable* objects[] = {&stop, &receive_data_};
  while (true) {
    const auto w = platform::wait_any(objects, news_save_wait_ms());
    if (w.status == platform::WaitStatus::timeout) {
      // news.log is due. The lock is waited for together with the stop
      // event: a library ended by the lock's holder must not wait for us.
      platform::Waitable* lock_or_stop[] = {&stop, &mutex_};
      const auto locked = platform::wait_any(lock_or_stop, platform::kInfinite);
      if (locked.status != platform::WaitStatus::signaled || locked.index == 0) return;
      mutex_.assert_held();  // taken by the wait above, which the analysis cannot see
      save_news_when_due(false);
      unlock();
      continue;
    }
    if (w.status != platform::WaitStatus::signaled || w.index == 0) return;
    take_stored(stop);
  }
}

namespace {

// Whether the calling thread may run on more than one processor.
bool beside_others_possible() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
}

}  // namespace

void Library::take_stored(const platform::Event& stop) {
  // The transport announces a burst block by block, and the first block of
  // it sets the event: this thread may wake while the transport's thread is
  // still announcing the rest. Once the count is down to zero it looks again
  // before it goes back to its wait, so that a burst is taken in one wake-up
  // rather than one wake-up a block.
  //
  // A thread held to one processor looks once a wake-up, yielding: the woken
  // thread runs in place of the transport's, which then finishes the burst
  // in the yield. Without it the two took turns block by block, a sleep and
  // a wake-up for nearly every message. A second look would seldom find
  // more (the transport's thread gives the processor back once it waits for
  // the socket again) and costs a switch to whatever else runs there; a
  // wake-up that finds nothing to take (the event set again while the burst
  // was taken) does not look at all.
  //
  // Beside other processors the looks follow what they found: doubled after
  // a look that found the next batch, halved after a spin that ran out. A
  // thread woken for every batch is put beside the transport's receive
  // thread on its processor, and the two then take turns where they could
  // run side by side, so a busy feed keeps this thread looking; a quiet one
  // (a batch every millisecond or more, where every look is spent in vain)
  // soon costs one look a batch instead of a tenth of a millisecond.
  // Asked once a thread: the thread's processors seldom change.
  static thread_local const bool beside_others = beside_others_possible();
  bool looked = false;
  while (true) {
    const bool took = take_pending(stop);
    if (stop.is_set()) return;
    if (!beside_others) {
      if (!took || looked) return;
      looked = true;
      if (!platform::spin_until([this] { return pending_.load() > 0; }, 1)) return;
      continue;
    }
    const bool more = platform::spin_until([this] { return pending_.load() > 0; }, receive_looks_);
    receive_looks_ = more ? std::min(receive_looks_ * 2, platform::kSpinLooks) : std::max(receive_looks_ / 2, 1);
    if (!more) return;
  }
}

bool Library::take_pending(const platform::Event& stop) {
  // Only this thread lowers the counter: every stored message is taken
  // once, also across a disconnect and a reconnect.
  bool took = false;
  while (pending_.load() > 0 && !stop.is_set()) {
    took = true;
    {
      LibraryLock lock(*this);
      // Only an established connection is read: a count left by a link
      // that a callback ended may outlast it into the next attempt, whose
      // transport still negotiates and must not be read from here.
      if (connection_ != 0 && connected_) {
        ErrorText error{};
        journal_gathering_ = true;
        try {
          options_.net->recv(connection_, error);
        } catch (const std::exception& e) {
          diag("KeldaApi: a message handler failed: %s\n", e.what());
        }
        journal_gathering_ = false;
        if (pending_.load() <= 1) {  // the end of a batch
          journal_flush();
          all_trades_flush();
          save_news_when_due(false);
        }
      }
    }
    pending_.fetch_sub(1);
  }
  return took;
}

void Library::run_booking(uintptr_t generation, Booked table, const char* what, void (*run)(Library&)) {
  if (generation != session_generation_) return;
  const uint64_t refused = refused_sends_;
  run(*this);
  // The rows held were announced all the same; the server never heard of
  // the booking (the link refused a request: it is ending), and nothing
  // else asks.
  if (refused_sends_ == refused || generation != session_generation_ || !booked(table)) return;
  set_booked(table, false);
  diag("KeldaApi: the request for the %s was refused: %s; booking them again asks again\n", what,
       last_refusal_.data());
}

void Library::run_command(uint32_t code, uintptr_t argument) {
  switch (code) {
    case kCommandConnect: {
      // The provider may ask the user-interface thread a question meanwhile.
      struct Asking {
        std::atomic<bool>& flag;
        explicit Asking(std::atomic<bool>& f) : flag(f) { flag.store(true); }
        ~Asking() { flag.store(false); }
      } asking(holder_asks_);
      connect_sequence(argument);
      break;
    }
    case kCommandBookClasses:
      if (argument == session_generation_) run_book_classes(*this);
      break;
    case kCommandBookTrades:
      run_booking(argument, Booked::trades, "trades", [](Library& l) { run_book_trades(l, l.trades); });
      break;
    case kCommandBookOrders:
      run_booking(argument, Booked::orders, "orders", [](Library& l) { run_book_orders(l, l.orders); });
      break;
    case kCommandBookStopOrders:
      run_booking(argument, Booked::stop_orders, "stop orders",
                  [](Library& l) { run_book_stop_orders(l, l.stop_orders); });
      break;
    case kCommandBookTradeAccounts:
      run_booking(argument, Booked::trade_accounts, "trade accounts",
                  [](Library& l) { run_book_trade_accounts(l, l.trade_accounts); });
      break;
    case kCommandBookTraders:
      run_booking(argument, Booked::traders, "traders' messages", [](Library& l) { run_book_traders(l, l.traders); });
      break;
    case kCommandBookTransactions:
      if (argument == session_generation_) run_book_transactions(*this, transactions);
      break;
    case kCommandBookLimits:
      run_booking(argument, Booked::limits, "limits", [](Library& l) { run_book_limits(l, l.limits); });
      break;
    case kCommandBookFirms:
      run_booking(argument, Booked::firms, "firms", [](Library& l) { run_book_firms(l, l.firms); });
      break;
    case kCommandBookDepoAccounts:
      run_booking(argument, Booked::depo_accounts, "depo accounts",
                  [](Library& l) { run_book_depo_accounts(l, l.depo_accounts); });
      break;
    case kCommandBookFutures:
      run_booking(argument, Booked::futures, "futures limits and holdings",
                  [](Library& l) { run_book_futures(l, l.futures); });
      break;
    case kCommandBookPositions:
      run_booking(argument, Booked::positions, "account positions",
                  [](Library& l) { run_book_positions(l, l.positions); });
      break;
    case kCommandBookNews:
      run_booking(argument, Booked::news, "news", [](Library& l) { run_book_news(l, l.news); });
      break;
    case kCommandBookNegotiated:
      run_booking(argument, Booked::negotiated, "negotiated deals, trades and reports",
                  [](Library& l) { run_book_negotiated(l, l.negotiated); });
      break;
    case kCommandBookQuotes:
      run_booking(argument, Booked::quotes, "quotes", [](Library& l) { run_book_quotes(l, l.quote_tables); });
      break;
    case kCommandBookAllTrades:
      run_book_all_trades(*this, all_trades, argument != 0);
      break;
    case kCommandUnbookAllTrades:
      run_unbook_all_trades(*this, all_trades);
      break;
    case kCommandDataRefresh:
      run_data_refresh(*this, static_cast<uint32_t>(argument));
      break;
    case kCommandSendKept:
      send_held();
      break;
    case kCommandNamedData:
      run_named_data_request(*this, static_cast<uint32_t>(argument));
      break;
    case kCommandBookPrice:
    case kCommandUnbookPrice:
      run_price_list(*this, price_lists, static_cast<int32_t>(argument), code == kCommandBookPrice);
      break;
    case kCommandBookOrderBook:
    case kCommandUnbookOrderBook:
      run_order_book(*this, quote_tables, static_cast<int32_t>(argument), code == kCommandBookOrderBook);
      break;
    default:
      break;  // a command of a table this library does not keep
  }
}

void Library::reset_filters() { reset_market_filters(*this); }

void Library::install_table_hooks() {
  multipart.param_history = [this](std::span<const uint8_t> data) { on_history_reply(*this, data); };
  multipart.archive_history = [this](std::span<const uint8_t> data) { on_archive_reply(*this, data); };
  hooks_.reset.push_back([this]() KELDA_REQUIRES(mutex_) {
    ++tables_generation_;
    values.reset();
    quote_tables.reset();
    price_lists.reset();
    multipart.reset();
    orders.release();
    trades.reset();
    stop_orders.release();
    if (!save_trade_accounts(*this, trade_accounts)) diag("KeldaApi: acnt.dat could not be written\n");
    trade_accounts.release();
    traders.reset();
    transactions.reset();
    limits.clear();
    firms.clear();
    depo_accounts.firm.release();
    depo_accounts.security.release();
    futures.release();
    positions.release();
    save_news_when_due(true);
    news.items.release();
    rule_files.clear();
    negotiated.release();
    all_trades.reset();
    data_lines.reset();
    minutes.reset();
  });
  hooks_.link_lost.push_back([this]() KELDA_REQUIRES(mutex_) {
    save_news_when_due(true);
    all_trades_link_lost(all_trades);
    minutes_link_lost(*this, minutes);
    data_lines_link_lost(data_lines);
    archive_link_lost(bar_blocks);
  });
  hooks_.started.push_back([this] {
    minutes_session_started(*this, feeds);
    data_lines_session_started(*this, feeds);
  });
  hooks_.link_lost.push_back([this] {
    trades.rows.missed.link_lost();
    orders.missed.link_lost();
    stop_orders.missed.link_lost();
    quote_tables.missed.link_lost();
    drop_order_books(*this, quote_tables);
    drop_price_lists(*this, price_lists);
    rule_files.clear();
    // The parts of a broken link are not continued on the next: the server
    // sends such a message or block again from its first part.
    multipart.reset();
  });
  hooks_.new_trading_session.push_back([this] {
    values.reset();
    orders.clear_rows();
    trades.reset();
    stop_orders.clear_rows();
    trade_accounts.release();
    traders.messages.clear();
    limits.clear();
    depo_accounts.firm.clear_rows();
    depo_accounts.security.clear_rows();
    futures.clear_rows();
    positions.clear_rows();
    negotiated.clear_rows();
    const bool tick_lines = all_trades.tick_lines;
    all_trades.reset();
    all_trades.tick_lines = tick_lines;
    minutes_of_a_new_trading_session(feeds);
    archive_of_a_new_trading_session(feeds);
  });
  hooks_.securities_known.push_back([this] {
    ask_for_missed_trades(*this, trades);
    ask_for_missed_orders(*this, orders);
    ask_for_missed_stop_orders(*this, stop_orders);
    ask_for_missed_quotes(*this, quote_tables);
    ask_again_for_price_lists(*this, price_lists);
  });
  hooks_.connected.push_back([this] { traders.traders.clear(); });
  hooks_.restored.push_back([this](uint32_t mask) {
    if ((mask & 0x2) == 0) trades.reset();
    if ((mask & 0x4) == 0) {
      orders.release();
      stop_orders.release();
      negotiated.release();
    }
    if ((mask & 0x200) == 0) positions.release();
    if ((mask & 0x2000) == 0) {
      depo_accounts.firm.release();
      depo_accounts.security.release();
    }
  });
  hooks_.connected.push_back([this] {
    transactions.table.mark_all_absent();
    transactions.replayed = false;
  });
  hooks_.connected.push_back([this] { drop_news_unless_kept(*this, news); });
  hooks_.session_changed.push_back([this] { drop_news(news); });
  // The rows of a class that completes late, in the order callers expect
  // them and only for the tables they booked; then the class's transaction
  // kinds, once the kind table has been announced.
  hooks_.announce_class.push_back([this](int32_t class_index) {
    announce_all_trades_of_class(*this, all_trades, class_index);
    if (booked(Booked::trades)) announce_trades_of_class(*this, trades, class_index);
    if (booked(Booked::orders)) announce_orders_of_class(*this, orders, class_index);
    if (booked(Booked::quotes)) announce_quotes_of_class(*this, quote_tables, class_index);
    if (booked(Booked::stop_orders)) announce_stop_orders_of_class(*this, stop_orders, class_index);
    announce_kinds_of_class(*this, transactions, class_index);
  });
}

uint32_t Library::next_request_number() {
  if (++request_counter_ == 0) ++request_counter_;  // 0 means "no request"
  return request_counter_;
}

int32_t Library::send_message(uint16_t id, const void* record) {
  if (!connected_ || connection_ == 0) return 0;
  const int32_t sent = options_.net->send(connection_, id, record, last_error_);
  if (sent == 0) {
    ++refused_sends_;
    last_refusal_ = last_error_;
  }
  return sent;
}

void Library::transaction_queued(uint32_t trans_id) {
  if (!connected_ || connection_ == 0) return;
  uint64_t block = 0;
  uint64_t written = 0;
  ErrorText ignored{};
  if (!options_.net->send_marks(connection_, block, written, ignored) || block == 0) return;
  while (!queued_transactions_.empty() && queued_transactions_.front().block <= written) {
    queued_transactions_.pop_front();
  }
  queued_transactions_.push_back(QueuedTransaction{trans_id, block});
}

std::vector<uint32_t> Library::take_transactions_never_sent() {
  std::vector<uint32_t> never_sent;
  uint64_t block = 0;
  uint64_t written = 0;
  ErrorText ignored{};
  // Asked as the link closes: its send thread has ended, and what it had
  // not written is dropped with the queue.
  if (!queued_transactions_.empty() && connection_ != 0 &&
      options_.net->send_marks(connection_, block, written, ignored)) {
    for (const QueuedTransaction& t : queued_transactions_) {
      if (t.block > written) never_sent.push_back(t.trans_id);
    }
  }
  queued_transactions_.clear();
  return never_sent;
}

int32_t Library::send_kept_bytes(uint16_t id, const void* record, std::size_t size) {
  if (!connected_ || connection_ == 0) return 0;
  // A message kept earlier goes first: a booking's messages reach the server
  // in the order they were made (a subscription before its end).
  send_held();
  if (held_sends_.empty()) {
    if (options_.net->send(connection_, id, record, last_error_) != 0) return 1;
    if (std::string_view(last_error_.data()) != kSendQueueFullReason) {
      ++refused_sends_;
      last_refusal_ = last_error_;
      return 0;
    }
  }
  const auto* bytes = static_cast<const uint8_t*>(record);
  held_sends_.push_back(HeldSend{id, std::vector<uint8_t>(bytes, bytes + size)});
  if (!sends_held_.exchange(true) && !post_command(kCommandSendKept, 0)) {
    diag("KeldaApi: the worker was not told of a kept request; the next command sends it\n");
  }
  return 1;
}

void Library::send_held() {
  while (!held_sends_.empty()) {
    const char* why = "the link is gone";
    if (connected_ && connection_ != 0) {
      const HeldSend& next = held_sends_.front();
      if (options_.net->send(connection_, next.id, next.record.data(), last_error_) != 0) {
        held_sends_.pop_front();
        continue;
      }
      if (std::string_view(last_error_.data()) == kSendQueueFullReason) return;  // no room yet
      why = last_error_.data();
    }
    // The link ends: its bookings end with it, and a new link books anew.
    diag("KeldaApi: %zu kept requests were not sent: %s\n", held_sends_.size(), why);
    held_sends_.clear();
  }
  sends_held_.store(false);
}

void Library::journal_write(uint8_t tag, const void* payload, std::size_t size, bool with_length) {
  if (!journal_.is_open()) return;
  const std::span bytes(static_cast<const uint8_t*>(payload), size);
  const bool written = journal_gathering_ ? journal_.write_buffered(tag, bytes, with_length)
                                          : journal_.flush() && journal_.write(tag, bytes, with_length);
  if (!written) {
    diag("KeldaApi: journal record %u not written; journalling is off\n", tag);
    journal_.close();
  }
}

void Library::journal_flush() {
  if (journal_.is_open() && !journal_.flush()) diag("KeldaApi: journal not written; journalling is off\n");
}

void Library::all_trades_write(uint8_t tag, const void* payload, std::size_t size) {
  if (!all_trades_.is_open()) return;
  if (!all_trades_.write_buffered(tag, std::span(static_cast<const uint8_t*>(payload), size))) {
    diag("KeldaApi: alltrades.dat not written; its records are off\n");
    all_trades_.close();
  }
}

void Library::all_trades_flush() {
  if (all_trades_.is_open() && !all_trades_.flush()) diag("KeldaApi: alltrades.dat not written; its records are off\n");
}

void Library::raise_event(uint32_t event, uintptr_t wparam, uintptr_t lparam) {
  if (callback_ != nullptr) callback_(event, wparam, lparam);
}

void Library::set_start_condition(StartCondition c) {
  start_conditions_.set(static_cast<std::size_t>(c));
  try_start_event();
}

void Library::clear_start_condition(StartCondition c) { start_conditions_.reset(static_cast<std::size_t>(c)); }

void Library::try_start_event() {
  if (start_fired_ || !start_conditions_.all()) return;
  start_fired_ = true;
  KelapiStartInfo info;
  std::memset(&info, 0, sizeof info);
  info.trade_date = trade_date_;
  info.session_id = session_id_;
  std::memcpy(info.session_text2, head_text2_, sizeof info.session_text2);
  std::memcpy(info.session_text, session_text_, sizeof info.session_text);
  std::memcpy(info.trading_session, trading_key_, sizeof info.trading_session);
  std::memcpy(info.session_text1, head_text1_, sizeof info.session_text1);
  if (!raise_event_kept(*this, KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0)) return;
  for (auto& started : hooks_.started) started();
}

bool Library::announce_class(int32_t class_index) {
  if (!raise_event_kept(*this, KELAPI_EVENT_NEWCLASS, 0, static_cast<uintptr_t>(class_index) + 1)) return false;
  const TablesWatch watch(*this);
  for (auto& announce : hooks_.announce_class) {
    announce(class_index);
    if (!watch.kept()) return false;
  }
  return true;
}

void Library::class_request_ended() {
  if (classes.securities_asked()) return;
  for (auto& known : hooks_.securities_known) known();
}

void Library::clear_session_state() {
  ++session_generation_;
  booked_.reset();
  all_trades.booked = false;
  booking_.reset();
  start_conditions_.reset();
  start_fired_ = false;
}

KelapiResult Library::set_event_callback(KelapiEventCallback callback) {
  LibraryLock lock(*this);
  callback_ = callback;
  return KELAPI_OK;
}

KelapiResult Library::set_two_factor_callbacks(KelapiNewPinCallback new_pin, KelapiTokenCallback token,
                                               KelapiNextTokenCallback next_token) {
  LibraryLock lock(*this);
  new_pin_callback_ = new_pin;
  token_callback_ = token;
  next_token_callback_ = next_token;
  return KELAPI_OK;
}

KelapiResult book_table(TableContext& lib, Booked table, uint32_t command) {
  ContextLock lock(lib);
  if (!lib.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (lib.connected() && !lib.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  if (lib.booked(table)) return KELAPI_E_ALREADY_BOOKED;
  if (!lib.post_command(command, lib.session_generation())) return platform::get_last_error();
  lib.set_booked(table, true);
  return KELAPI_OK;
}

KelapiResult check_row_read(const TableContext& lib, const void* record, uint32_t size, uint32_t expected_size) {
  if (!lib.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (lib.connected() && !lib.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  if (record == nullptr) return KELAPI_E_POINTER;
  if (size != expected_size) return KELAPI_E_STRUCT_SIZE;
  return KELAPI_OK;
}

int64_t row_sequence(uint32_t number) {
  const int64_t sequence = static_cast<int64_t>(number) - 1;
  return sequence < 0 || sequence > INT32_MAX ? -1 : sequence;
}

}  // namespace kelda::kelapi
