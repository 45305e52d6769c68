// Initialise, uninitialise and the session settings of the library.
#include <cstdio>
#include <cstring>

#include "core/diag.h"
#include "core/numbers.h"
#include "core/result_text.h"
#include "core/text_util.h"
#include "market/market.h"
#include "quotes/quotes.h"
#include "session/journal_tags.h"
#include "session/library.h"

namespace kelda::kelapi {
namespace {

// The longest path, in characters, that initialise accepts. too_long and bounded both measure
// against it, so a path of 260 characters or more is refused rather than cut.
constexpr std::size_t kPathChars = 259;

// Copies at most n characters of text, stopping at the first NUL. A null pointer gives an empty
// string, so a null work_dir or settings_path is stored as empty.
std::string bounded(const char* text, std::size_t n) {
  return text == nullptr ? std::string() : std::string(text, strnlen(text, n));
}

// A path longer than the library keeps: cut, it would name another file.
bool too_long(const char* path) { return path != nullptr && strnlen(path, kPathChars + 1) > kPathChars; }

// Length-prefixed records of the tables.
constexpr uint8_t kTableTags[] = {11, 73, 13, 14, 57, 58, 64, 65, 31, 62, 15, 16, 26, 27, 28, 29, 30,
                                  21, 41, 42, 59, 60, 71, 23, 37, 38, 44, 47, 48, 49, 66, 69, 70, 34,
                                  51, 74, 35, 43, 50, 67, 36, 52, 63, 40, 61, 46, 4,  5,  12, 19, 20,
                                  22, 24, 53, 55, 56, 72};

// Reads the first four bytes of a record as a native-order uint32_t. memcpy avoids an unaligned
// read. Every caller here is a reader registered with a fixed size of 4.
uint32_t u32_of(std::span<const uint8_t> p) {
  uint32_t v;
  std::memcpy(&v, p.data(), sizeof v);
  return v;
}

}  // namespace

// Builds the readers that replay_journal uses to rebuild state from info.log. Each tag gets a
// fixed-size handler, a table handler, or a checked table handler whose bool goes back to the
// reader. The handlers capture this and write members guarded by mutex_, so the readers are used
// under the library lock, as load_saved_state is under initialise.
JournalReaders Library::journal_readers() {
  JournalReaders r;
  r.set_fixed(journal_tag::kPermissions, 4, [this](uint8_t, auto p) KELDA_REQUIRES(mutex_) { permissions_ = u32_of(p); });
  // The record is copied over the whole field and its last byte is then forced to NUL, so a record
  // without a terminator still gives a bounded string.
  r.set_fixed(journal_tag::kTradingKey, 37, [this](uint8_t, auto p) KELDA_REQUIRES(mutex_) {
    std::memcpy(trading_key_, p.data(), sizeof trading_key_);
    trading_key_[sizeof trading_key_ - 1] = '\0';
  });
  r.set_fixed(journal_tag::kSessionText, 65, [this](uint8_t, auto p) KELDA_REQUIRES(mutex_) {
    std::memcpy(session_text_, p.data(), sizeof session_text_);
    session_text_[sizeof session_text_ - 1] = '\0';
  });
  r.set_fixed(journal_tag::kSessionId, 4, [this](uint8_t, auto p) KELDA_REQUIRES(mutex_) {
    session_id_ = u32_of(p);
    session_id_stored_ = true;
  });
  // Registered with its size but no handler. trade_date_ is set instead through replay_journal's
  // callback in load_saved_state.
  r.set_fixed(journal_tag::kTradeDate, 4, nullptr);
  r.set_fixed(journal_tag::kCharacterMode, 4, [this](uint8_t, auto p) KELDA_REQUIRES(mutex_) { character_mode_ = u32_of(p); });
  r.set_fixed(journal_tag::kValueEnd, 8, nullptr);
  // Every table tag is first registered without a handler. The calls below then give handlers to
  // the tags that are replayed.
  for (uint8_t tag : kTableTags) r.set_table(tag, nullptr);
  // A table's gap as it stood last (a record of the tag in another form is
  // skipped, as every record of the tag was before).
  r.set_table(kJournalRowGap, [this](uint8_t, std::span<const uint8_t> p) {
    // A record that read_row_gap cannot parse gives no gap and is ignored. A parsed record
    // restores its from..to range into the missed-row tracker of its table.
    if (const std::optional<RowGapRecord> gap = read_row_gap(p)) missed_rows_of(gap->table).restore_gap(gap->from, gap->to);
  });
  add_value_journal_readers(*this, values, r);
  r.set_table(46, [this](uint8_t, std::span<const uint8_t> p) { replay_quote(quote_tables, p); });
  for (uint8_t tag : {63, 52, 36}) {
    // Checked readers return the replay's result to JournalReaders; the plain set_table readers
    // return nothing.
    r.set_checked_table(tag, [this](uint8_t t, std::span<const uint8_t> p) { return replay_trade(trades, t, p); });
  }
  for (uint8_t tag : {40, 61}) {
    r.set_table(tag, [this](uint8_t t, std::span<const uint8_t> p) { replay_minute_bar(*this, minutes, t, p); });
  }
  for (uint8_t tag : {59, 42, 71, 41, 60, 21}) {
    r.set_checked_table(tag,
                        [this](uint8_t t, std::span<const uint8_t> p) { return replay_trader_record(*this, traders, t, p); });
  }
  for (uint8_t tag : {74, 51, 34}) {
    r.set_checked_table(tag, [this](uint8_t t, std::span<const uint8_t> p) { return replay_stop_order(stop_orders, t, p); });
  }
  for (uint8_t tag : {66, 47, 44, 37, 70, 48, 38, 69, 49, 23}) {
    r.set_checked_table(tag, [this](uint8_t t, std::span<const uint8_t> p) { return replay_negotiated(negotiated, t, p); });
  }
  for (uint8_t tag : {67, 50, 43, 35}) {
    r.set_checked_table(tag, [this](uint8_t t, std::span<const uint8_t> p) { return replay_order(*this, orders, t, p); });
  }
  for (uint8_t tag : {31, 62}) {
    r.set_table(tag, [this](uint8_t t, std::span<const uint8_t> p) { replay_firm(firms, t, p); });
  }
  for (uint8_t tag : {13, 57, 65, 14, 58, 64}) {
    r.set_table(tag, [this](uint8_t t, std::span<const uint8_t> p) { replay_depo_account(depo_accounts, t, p); });
  }
  for (uint8_t tag : {28, 29, 30}) {
    r.set_table(tag, [this](uint8_t t, std::span<const uint8_t> p) { replay_futures(futures, t, p); });
  }
  for (uint8_t tag : {11, 73}) {
    r.set_table(tag, [this](uint8_t t, std::span<const uint8_t> p) { replay_position(positions, t, p); });
  }
  return r;
}

// Maps a gap table to its missed-row tracker. GapTable::trades, and any value outside the listed
// cases, falls through to the trades tracker, so a valid reference is always returned.
MissedRow& Library::missed_rows_of(GapTable table) noexcept {
  switch (table) {
    case GapTable::orders: return orders.missed;
    case GapTable::stop_orders: return stop_orders.missed;
    case GapTable::quotes: return quote_tables.missed;
    case GapTable::negotiated_deals: return negotiated.deals.missed;
    case GapTable::negotiated_trades: return negotiated.trades.missed;
    case GapTable::negotiated_reports: return negotiated.reports.missed;
    case GapTable::trades: break;
  }
  return trades.rows.missed;
}

// Under the library lock: waits once for the worker's start signal, checks the flags and path
// lengths, and claims the work folder. It then stores the paths and either starts a new journal
// (fresh_start nonzero) or replays the saved state. Each refusal returns before any path is
// stored.
KelapiResult Library::initialise(int fresh_start, const char* work_dir, const char* settings_path,
                                 uint32_t flags, bool with_flags) {
  LibraryLock lock(*this);
  if (initialised_) return KELAPI_E_ALREADY_INITIALIZED;
  if (!worker_started_seen_) {
    // Blocks with no timeout until worker_started_ is signalled. uninitialise does not reset
    // worker_started_seen_, so later initialise calls skip the wait.
    platform::wait_one(worker_started_, platform::kInfinite);
    worker_started_seen_ = true;
  }
  // flags only count when with_flags is true; any bit of kInitRefused then refuses the call.
  if (with_flags && (flags & kInitRefused) != 0) return KELAPI_E_NOT_SUPPORTED;
  if (too_long(work_dir) || too_long(settings_path)) return KELAPI_E_INVALIDARG;
  // One library writes a folder's files: another program's (or another
  // library's) initialise on the folder is refused, the text naming it.
  if (std::string refusal; !folder_lock_.claim(bounded(work_dir, kPathChars), refusal)) {
    // The refusal text is cut to fit last_error_, leaving room for its terminator.
    copy_bounded(last_error_.data(), refusal.c_str(), last_error_.size() - 1);
    set_init_refusal(refusal);
    diag("KeldaApi: %s\n", refusal.c_str());
    return KELAPI_E_INIT_ENVIRONMENT;
  }
  clear_init_refusal();
  // Without with_flags the stored flags are 0, so read-once mode is off in load_saved_state.
  init_flags_ = with_flags ? flags : 0;
  work_dir_ = bounded(work_dir, kPathChars);
  settings_path_ = bounded(settings_path, kPathChars);
  if (fresh_start != 0) {
    // A fresh start loads nothing from the folder and opens a new info.log stamped with today's
    // local date.
    start_new_journal(static_cast<uint32_t>(local_date_packed()));
  } else {
    load_saved_state();
  }
  load_news(*this, news);
  // The library writes no log; a work folder it cannot write into is
  // accepted (a caller may read the tables only), and said once here.
  if (!journal_.is_open()) {
    std::fprintf(stderr,
                 "KeldaApi: the work folder \"%s\" cannot be written: the tables and the journal are not kept "
                 "there\n",
                 work_dir_.c_str());
  }
  // The language values are reset on each initialise. set_language also requires initialised_, so
  // it only takes effect after this call.
  language_ = 25;
  sub_language_ = 1;
  initialised_ = true;
  return KELAPI_OK;
}

// The transactions and the journal are read only when the market tables load, so a folder without
// them starts from empty tables. Filters and value entries are reset before the replay.
void Library::load_saved_state() {
  const bool market_loaded = load_market_tables(*this);
  if (market_loaded) load_saved_transactions(*this, transactions);
  reset_filters();
  values.store.reset_entries();
  JournalReplay replay;
  if (market_loaded) {
    // The journal's trade date is the library's before its records are
    // read: the older order forms take it.
    replay = replay_journal(work_file(work_dir_, "info.log"), journal_readers(),
                            [this](uint32_t trade_date) KELDA_REQUIRES(mutex_) { trade_date_ = trade_date; });
    if (replay.damaged) {
      diag("KeldaApi: info.log is damaged at offset %llu; later records are dropped\n",
           static_cast<unsigned long long>(replay.good_end));
    }
  }
  if (replay.header_ok) {
    const std::string path = work_file(work_dir_, "alltrades.dat");
    // Read-once mode (flag 0x4) reads the file in batches once all trades
    // are booked; new trades are appended in every mode.
    const bool replay_now = (init_flags_ & 0x4) == 0;
    const JournalReplay trades = replay_all_trades(path, [this, replay_now](uint8_t tag, std::span<const uint8_t> p) {
      if (replay_now) replay_all_trade(*this, all_trades, tag, p);
    });
    if (trades.header_ok) {
      // In read-once mode the replayed end is passed as 0. For example, a 5000-byte good file
      // gives (0, 5000) instead of (5000, 5000).
      all_trades_file_replayed(all_trades, replay_now ? trades.good_end : 0, trades.good_end);
      all_trades_.open_at(path, trades.good_end);
    }
  }
  open_journal(replay);
  // The restored hooks get the journal's permissions ORed with every class's flags. For example,
  // permissions 0x1 and a class with 0x4 give 0x5.
  uint32_t mask = permissions_;
  for (std::size_t c = 0; c < classes.size(); ++c) mask |= classes.at(c).d.flags;
  for (auto& restored : hooks_.restored) restored(mask);
}

void Library::open_journal(const JournalReplay& replay) {
  const std::string path = work_file(work_dir_, "info.log");
  // Appending starts where the last readable record ends.
  if (replay.header_ok && replay.good_end >= 4 && journal_.open_at(path, replay.good_end)) return;
  start_new_journal(static_cast<uint32_t>(local_date_packed()));
}

// Creates info.log with a header frame carrying trade_date. It is used by initialise, open_journal
// and start_new_day_files.
void Library::start_new_journal(uint32_t trade_date) {
  if (!journal_.create(work_file(work_dir_, "info.log"), journal_frame(trade_date))) {
    diag("KeldaApi: info.log cannot be created; journalling is off\n");
  }
}

// Runs the reset hooks before clearing the tables held directly. It then zeroes every reported
// count and starts a new reported epoch.
void Library::reset_tables() {
  for (auto& reset : hooks_.reset) reset();
  classes.clear();
  securities.clear();
  params.clear();
  reported.fill(ReportedCounts{});
  reported_epoch = next_reported_epoch();
  bar_blocks.clear();
}

// Disconnects first and releases any connect call still waiting. It then clears the tables and
// session fields and closes both files. The folder is released only after the files are closed, so
// no other initialise claims it while they are open.
KelapiResult Library::uninitialise() {
  LibraryLock lock(*this);
  if (!initialised_) return KELAPI_E_NOT_INITIALIZED;
  if (connected_ || connecting_ || connection_ != 0) disconnect();
  if (connect_waiting_) {
    // A connect call still waits for its command: that attempt is over.
    ++connect_attempt_;
    connect_done_.set();
  }
  reset_tables();
  clear_session_state();
  work_dir_.clear();
  settings_path_.clear();
  sign_parameter_.clear();
  session_id_ = 0;
  session_id_stored_ = false;
  std::memset(session_text_, 0, sizeof session_text_);
  std::memset(head_text1_, 0, sizeof head_text1_);
  std::memset(head_text2_, 0, sizeof head_text2_);
  std::memset(trading_key_, 0, sizeof trading_key_);
  trade_date_ = 0;
  permissions_ = 0;
  character_mode_ = 0;
  request_counter_ = 123;
  journal_.close();
  all_trades_.close();
  folder_lock_.release();
  initialised_ = false;
  return KELAPI_OK;
}

KelapiResult Library::set_trans_sign_mode(uint32_t mode, const char* parameter) {
  LibraryLock lock(*this);
  if (!initialised_) return KELAPI_E_NOT_INITIALIZED;
  if (connected_) return KELAPI_E_ALREADY_CONNECTED;
  sign_mode_ = mode;
  // A null parameter falls back to the settings path given to initialise; any other is cut to
  // kPathChars.
  sign_parameter_ = parameter == nullptr ? settings_path_ : bounded(parameter, kPathChars);
  return KELAPI_OK;
}

KelapiResult Library::set_language(int language, int sub_language) {
  LibraryLock lock(*this);
  if (!initialised_) return KELAPI_E_NOT_INITIALIZED;
  if (connected_) return KELAPI_E_ALREADY_CONNECTED;
  // Narrowed to 16 bits, so a language of 70000 is stored as 4464.
  language_ = static_cast<int16_t>(language);
  sub_language_ = static_cast<int16_t>(sub_language);
  return KELAPI_OK;
}

KelapiResult Library::set_application_mode(const uint32_t* mode) {
  LibraryLock lock(*this);
  if (!initialised_) return KELAPI_E_NOT_INITIALIZED;
  // Checked after initialised_, so an uninitialised library reports KELAPI_E_NOT_INITIALIZED even
  // for a null mode.
  if (mode == nullptr) return KELAPI_E_POINTER;
  if (connected_) return KELAPI_E_ALREADY_CONNECTED;
  application_mode_ = *mode;
  return KELAPI_OK;
}

}  // namespace kelda::kelapi
