/*
 * Runs the demo server's day. It builds the market, the desk and the accounts, restores them from
 * a state file when that file still matches the requested date, and otherwise starts fresh. The
 * market is restored by replaying its steps from the seed, while the desk and the books are read
 * back from their saved text. Only one session is served at a time: a newcomer drops the current
 * link and waits in begin until end releases it. Each step, day change and link end writes the
 * whole state again under save_mutex_.
 */
#include "server_double/demo_exchange.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <fstream>
#include <sstream>

namespace kelda::server_double {

namespace {

// A file whose first line differs is ignored, and the exchange starts fresh.
constexpr const char* kHeader = "keldamobile-demo-state 1";

// The YYYYMMDD date `days` after `date`.
int32_t date_after(int32_t date, int32_t days) {
  int32_t y = date / 10000, m = date / 100 % 100, d = date % 100;
  for (int32_t i = 0; i < days; ++i) {
    constexpr int32_t kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (++d > (m == 2 && leap ? 29 : kLengths[m - 1])) {
      d = 1;
      if (++m > 12) m = 1, ++y;
    }
  }
  return y * 10000 + m * 100 + d;
}

// Writes `text` to `path` whole: a temporary file beside it, flushed to the
// disk, renamed over it.
bool write_whole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  return written && std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

// Falls back to a fresh start when there is no file, the header is wrong, a number does not parse,
// the first date is before 19700101, or steps is negative. Lines after [desk] or [accounts] are
// collected whole into that section. Key lines are read only before the first section.
DemoExchange::Saved DemoExchange::read_saved(const Options& options) {
  Saved fresh;
  fresh.seed = options.seed;
  fresh.first_date = options.date != 0 ? options.date : DemoMarket::kTradingDate;
  if (options.state_file.empty()) return fresh;
  std::ifstream in(options.state_file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kHeader) return fresh;
  Saved saved;
  std::string* section = nullptr;
  bool ok = true;
  while (std::getline(in, line)) {
    if (line == "[desk]") {
      section = &saved.desk;
    } else if (line == "[accounts]") {
      section = &saved.accounts;
    } else if (section != nullptr) {
      *section += line + "\n";
    } else {
      std::istringstream words(line);
      std::string key;
      words >> key;
      if (key == "seed") ok = ok && static_cast<bool>(words >> saved.seed);
      else if (key == "first") ok = ok && static_cast<bool>(words >> saved.first_date);
      else if (key == "steps") ok = ok && static_cast<bool>(words >> saved.steps);
      else if (key == "entry") ok = ok && static_cast<bool>(words >> saved.last_entry);
      else if (key == "days") for (int32_t n; words >> n;) saved.past_days.push_back(n);
    }
  }
  if (!ok || saved.first_date < 19700101 || saved.steps < 0) return fresh;
  const int32_t date = date_after(saved.first_date, static_cast<int32_t>(saved.past_days.size()));
  // The saved day is resumed only when no date is asked for or the asked date is the file's
  // current day. For example, first 20240101 with two past days gives 20240103.
  if (options.date == 0 || options.date == date) {
    saved.whole = true;
    return saved;
  }
  // Another day: it starts anew, its rows numbered on from the file's.
  std::istringstream desk(saved.desk);
  // Only the desk's next number is taken from another day's file, so new rows do not reuse its
  // numbers.
  for (std::string kind; desk >> kind;) {
    if (kind == "next") desk >> fresh.next_number;
    desk.ignore(1 << 20, '\n');
  }
  return fresh;
}

DemoExchange::DemoExchange(const Options& options)
    : options_(options), saved_(read_saved(options)), market_(saved_.seed, saved_.first_date), desk_(market_, &accounts_) {
  if (saved_.whole) {
    // The market replays its days from the seed: every price, trade and
    // quote as it was; the desk and the books are read back.
    for (int32_t moves : saved_.past_days) {
      for (int32_t i = 0; i < moves; ++i) market_.step(nullptr);
      market_.next_day(nullptr);
    }
    for (int32_t i = 0; i < saved_.steps; ++i) market_.step(nullptr);
    market_.set_last_entry(saved_.last_entry);
    // A load failure is reported but does not stop start-up. The replayed market is kept.
    if (!desk_.load(saved_.desk) || !accounts_.load(saved_.accounts)) {
      std::fprintf(stderr, "demo: the state file %s does not read back whole; its books are left out\n",
                   options.state_file.c_str());
    }
    past_days_ = saved_.past_days;
  } else if (saved_.next_number > 0) {
    desk_.load("next " + std::to_string(saved_.next_number) + " 0\n");
  }
  if (options_.state_file.empty()) {
    // No day kept: this start's trading session is one of its own.
    char suffix[24];
    const auto moment = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The current time in microseconds, written in hex, makes each start's keys differ from the
    // last start's.
    std::snprintf(suffix, sizeof suffix, "-%llX", static_cast<unsigned long long>(moment.count()));
    market_.set_key_suffix(suffix);
  }
  accounts_.follow_prices(nullptr, market_.classes());
  // Every desk change saves the state. The destructor clears this callback before the members go
  // away.
  desk_.on_change([this] { save(); });
  save();
}

DemoExchange::~DemoExchange() { desk_.on_change({}); }

// waiting_ makes superseded() true for the current link. Dropping that link and waiting on
// link_left_ repeats until end() has cleared current_.
void DemoExchange::begin(Session& s) {
  {
    std::unique_lock lock(link_mutex_);
    ++waiting_;
    while (current_ != nullptr) {
      current_->drop();
      link_left_.wait(lock);
    }
    --waiting_;
    current_ = &s;
  }
  // Handlers are registered before serve(), so no request arrives unhandled. The market opens and
  // the desk describes itself only after serving starts.
  market_.attach(s);
  accounts_.attach(s);
  desk_.attach(s);
  s.serve();
  market_.open(s);
  desk_.describe(s);
}

bool DemoExchange::superseded(const Session&) const {
  std::lock_guard lock(link_mutex_);
  return waiting_ > 0;
}

void DemoExchange::step(Session& s) {
  // A day change asked for while linked runs at the start of the next step, ahead of that step's
  // moves.
  if (next_day_wanted_.exchange(false)) next_day(&s);
  market_.step(s);
  desk_.step(s);
  accounts_.follow_prices(&s, market_.classes());
  // Every news_every steps the next news item is published, stamped with the market's time and
  // date.
  if (options_.news_every > 0 && ++steps_ % options_.news_every == 0) {
    accounts_.publish_news(s, market_.time_of_day(), market_.trading_date());
  }
  save();
}

void DemoExchange::end(Session& s) {
  s.stop_serving();
  {
    std::lock_guard lock(link_mutex_);
    if (current_ == &s) current_ = nullptr;
  }
  link_left_.notify_all();
  save();
}

void DemoExchange::idle() {
  std::lock_guard lock(link_mutex_);
  // The day changes here only when no link is open. With a link, step() picks up the request
  // instead.
  if (current_ != nullptr || !next_day_wanted_.exchange(false)) return;
  next_day(nullptr);
}

// Holding save_mutex_ across the whole change keeps a save from a desk callback from catching a
// half-changed day. save_locked is called because save() would lock the mutex again.
void DemoExchange::next_day(Session* s) {
  // No save comes between the day's end and the next day's beginning.
  std::lock_guard lock(save_mutex_);
  // The day's step count is recorded first, so a later start can replay this day move for move.
  past_days_.push_back(market_.steps());
  // The desk ends the day's rows and the books open the next one, the market
  // announces it to the link in the same step.
  desk_.new_trading_day([&] { market_.next_day(s); });
  accounts_.follow_prices(s, market_.classes());
  save_locked();
}

void DemoExchange::save() {
  std::lock_guard lock(save_mutex_);
  save_locked();
}

// The caller must hold save_mutex_. Nothing is written without a state file.
void DemoExchange::save_locked() {
  if (options_.state_file.empty()) return;
  std::ostringstream out;
  out << kHeader << "\nseed " << saved_.seed << "\nfirst " << saved_.first_date << "\ndays";
  for (int32_t moves : past_days_) out << ' ' << moves;
  out << "\nsteps " << market_.steps() << "\nentry " << market_.last_entry() << "\n[desk]\n"
      << desk_.save() << "[accounts]\n" << accounts_.save();
  if (!write_whole(options_.state_file, out.str())) {
    std::fprintf(stderr, "demo: the state file %s cannot be written\n", options_.state_file.c_str());
  }
}

}  // namespace kelda::server_double
