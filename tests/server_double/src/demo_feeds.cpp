/*
 * Keeps the demo market's trade tape and per-security minute bars, and serves them on a session.
 * trade() records each trade into the list and into its minute bar, then forwards it to an
 * all-trades subscriber and to minute subscribers of that security. new_day() files the day's
 * minutes under its date and clears the tape. history() and the archive request build bars of any
 * period from a made-up day before the first date, every past day and today's minutes. Every
 * public entry and handler takes mutex_, while made_up_day and history_locked expect the caller to
 * hold it already.
 */
#include "server_double/demo_feeds.h"

#include <algorithm>
#include <cmath>

#include "server_double/demo_minutes_answer.h"
#include "server_double/market_messages.h"

namespace kelda::server_double {
namespace m = market;

namespace {

// 0x8025: one trade, its value in hundredths.
Bytes all_trade(const DemoMarketTrade& t, int32_t date) {
  Bytes b;
  put32(b, static_cast<uint32_t>(t.sequence));
  m::put64(b, 7000000000ULL + static_cast<uint64_t>(t.sequence));
  put32(b, static_cast<uint32_t>(date));
  put32(b, static_cast<uint32_t>(t.time));
  put16(b, 0);
  put32(b, static_cast<uint32_t>(t.security));
  put32(b, static_cast<uint32_t>(t.price));
  put32(b, static_cast<uint32_t>(t.quantity));
  m::put_double(b, static_cast<double>(t.price) * t.quantity);
  m::put_double(b, 0);
  put32(b, 0);
  m::put_text(b, "DEMO");
  put32(b, 0);
  m::put_double(b, 0);
  m::put_double(b, 0);
  put16(b, 0);
  return b;
}

// Days since 1970-01-01 of a YYYYMMDD date, and back (the civil calendar).
int64_t days_of(int32_t date) {
  int64_t y = date / 10000;
  const int64_t mo = date / 100 % 100, d = date % 100;
  y -= mo <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Reverses days_of. For example, 0 gives 19700101.
int32_t date_of(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t mo = mp + (mp < 10 ? 3 : -9);
  const int64_t y = yoe + era * 400 + (mo <= 2 ? 1 : 0);
  return static_cast<int32_t>(y * 10000 + mo * 100 + d);
}

// The date a bar of the period that holds `date` is stamped with, as the
// client's bar lines stamp theirs: a week's bar (-2) with the Sunday that
// begins it, a month's (-3) with its first day, any other with the day.
int32_t bar_date(int32_t date, int32_t period) {
  if (period == -3) return date / 100 * 100 + 1;
  if (period != -2) return date;
  const int64_t days = days_of(date);
  const int64_t weekday = ((days + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday: Sunday is 0
  return date_of(days - weekday);
}

Bytes words(std::initializer_list<int32_t> values) {
  Bytes b;
  for (int32_t v : values) put32(b, static_cast<uint32_t>(v));
  return b;
}

}  // namespace

// Each new link starts with no all-trades feed and no minute subscriptions.
void DemoFeeds::attach(Session& s) {
  {
    // A new link wants no trades and no minute bars yet.
    std::lock_guard lock(mutex_);
    all_trades_ = false;
    minute_subscribers_.clear();
  }
  s.on(0x75, [this](Session& session, const Message& msg) {
    std::lock_guard lock(mutex_);
    all_trades_ = true;
    // Replays the tape from the index in the request. A negative index is treated as 0. After the
    // replay, new trades follow as they happen.
    const auto from = static_cast<std::size_t>(std::max(0, m::get32(msg.body, 0)));
    for (std::size_t i = from; i < trades_.size(); ++i) send_trade(session, trades_[i]);
  });
  s.on(0x76, [this](Session&, const Message&) {
    std::lock_guard lock(mutex_);
    all_trades_ = false;
  });
  s.on(0x802D, [this](Session& session, const Message& msg) {
    std::lock_guard lock(mutex_);
    const int32_t id = m::get32(msg.body, 0);
    minute_subscribers_.insert(id);
    // The security is added to the subscribers before its history is sent, so trades that come
    // later arrive as updates.
    send_history(session, id, m::get32(msg.body, 4));
  });
  s.on(0x8031, [this](Session& session, const Message& msg) {
    std::lock_guard lock(mutex_);
    send_archive(session, m::get32(msg.body, 0), m::get32(msg.body, 4), m::get32(msg.body, 8));
  });
  s.on(0x802F, [this](Session&, const Message& msg) {
    std::lock_guard lock(mutex_);
    minute_subscribers_.erase(m::get32(msg.body, 0));
  });
}

void DemoFeeds::send_trade(Session& s, const DemoMarketTrade& t) { s.send_message(0x8025, all_trade(t, trade_date_)); }

// Sends a start marker, then the bars that minutes_answering gives for the named value under the
// chosen answer mode, then an end marker. Each bar is stamped with today's trade date.
void DemoFeeds::send_history(Session& s, int32_t security, int32_t named) {
  s.send_message(0x802E, words({security}));
  for (const DemoMinute& b : minutes_answering(minutes_[security], named, minutes_answer_)) {
    s.send_message(0x8063, words({security, trade_date_, b.time, b.open, b.high, b.low, b.close, b.volume}));
  }
  s.send_message(0x8030, words({security}));
}

void DemoFeeds::trade(Session* s, int32_t security, int32_t price, int32_t quantity, int32_t time) {
  std::lock_guard lock(mutex_);
  // The sequence number is the trade's index in today's list, which new_day resets to zero.
  const DemoMarketTrade t{static_cast<int32_t>(trades_.size()), security, price, quantity, time};
  trades_.push_back(t);
  auto& bars = minutes_[security];
  // Times are HHMMSS, so for example 101534 falls in the bar 101500. A trade opens a new bar only
  // when its minute differs from the last bar's.
  const int32_t minute = time / 100 * 100;
  if (bars.empty() || bars.back().time != minute) {
    bars.push_back({minute, price, price, price, price, quantity});
  } else {
    DemoMinute& b = bars.back();
    b.high = std::max(b.high, price);
    b.low = std::min(b.low, price);
    b.close = price;
    b.volume += quantity;
  }
  // With s null the trade is only recorded.
  if (s == nullptr) return;
  if (all_trades_) send_trade(*s, t);
  if (minute_subscribers_.count(security) != 0) s->send_message(0x802C, words({security, time, price, quantity}));
}

void DemoFeeds::set_previous_close(int32_t security, int32_t price) {
  std::lock_guard lock(mutex_);
  previous_close_[security] = price;
}

std::vector<DemoFeeds::HistoryBar> DemoFeeds::history(int32_t security, int32_t period) const {
  std::lock_guard lock(mutex_);
  return history_locked(security, period);
}

// The caller must hold mutex_. Without a known previous close, 10000 is used. The day has 540
// minutes from 10:00, and the last minute closes exactly at the previous close. Each minute opens
// at the close before it, except the first, which opens 5 below its own close.
std::vector<DemoMinute> DemoFeeds::made_up_day(int32_t security) const {
  const auto known = previous_close_.find(security);
  const double close = known == previous_close_.end() ? 10000.0 : known->second;
  // A trading day of minutes (10:00 to 18:59) whose closes wander around
  // the previous close in two waves and end at it; each minute opens at the
  // close before it and trades a few pieces.
  constexpr int32_t kOpen = 10 * 60, kMinutes = 9 * 60;
  auto close_at = [&](int i) {
    const double before_end = (kMinutes - 1 - i) / 15.0;
    return static_cast<int32_t>(std::lround(close + 40.0 * std::sin(before_end * 0.35) + 25.0 * std::sin(before_end * 0.09)));
  };
  std::vector<DemoMinute> out;
  for (int i = 0; i < kMinutes; ++i) {
    const int32_t minute = kOpen + i;
    const int32_t c = i == kMinutes - 1 ? static_cast<int32_t>(std::lround(close)) : close_at(i);
    const int32_t o = i == 0 ? close_at(i) - 5 : out.back().close;
    // The wick cycles from 1 to 4 and the volume cycles from 5 to 15, so the bars stay the same on
    // every run.
    const int32_t wick = 1 + (i * 7) % 4;
    out.push_back({minute / 60 * 10000 + minute % 60 * 100, o, std::max(o, c) + wick, std::min(o, c) - wick, c,
                   5 + (i * 37) % 11});
  }
  return out;
}

void DemoFeeds::new_day(int32_t date) {
  std::lock_guard lock(mutex_);
  // Today's minutes are filed under the old date before the date moves on.
  past_.push_back({trade_date_, minutes_});
  trade_date_ = date;
  trades_.clear();
  minutes_.clear();
}

void DemoFeeds::set_minutes_answer(MinutesAnswer answer) {
  std::lock_guard lock(mutex_);
  minutes_answer_ = answer;
}

int32_t DemoFeeds::trade_date() const {
  std::lock_guard lock(mutex_);
  return trade_date_;
}

// The caller must hold mutex_. Bars are merged only with the last bar, which relies on the days
// and minutes being in time order.
std::vector<DemoFeeds::HistoryBar> DemoFeeds::history_locked(int32_t security, int32_t period) const {
  // The days before today, each as its minutes: the made-up day before the
  // first one, then every day this market has traded.
  std::vector<std::pair<int32_t, std::vector<DemoMinute>>> days;
  days.emplace_back(date_of(days_of(first_date_) - 1), made_up_day(security));
  for (const auto& [date, minutes] : past_) {
    const auto it = minutes.find(security);
    if (it != minutes.end()) days.emplace_back(date, it->second);
  }
  // Every period's bars are those minutes put together: a period in
  // minutes from midnight on, a day, a week or a month as one bar.
  std::vector<HistoryBar> out;
  for (const auto& [date, minutes] : days) {
    for (const DemoMinute& mb : minutes) {
      const int32_t minute = mb.time / 10000 * 60 + mb.time / 100 % 100;
      // For example, a 5-minute period puts 10:07 (minute 607) in the bar starting at 605, stamped
      // 100500. A period of 0 or below gives one bar per date from bar_date, timed 000000.
      const int32_t start = period > 0 ? minute / period * period : 0;
      const int32_t d = period > 0 ? date : bar_date(date, period);
      const int32_t t = start / 60 * 10000 + start % 60 * 100;
      if (!out.empty() && out.back().date == d && out.back().time == t) {
        HistoryBar& b = out.back();
        b.high = std::max<double>(b.high, mb.high);
        b.low = std::min<double>(b.low, mb.low);
        b.close = mb.close;
        b.volume += mb.volume;
      } else {
        out.push_back({d, t, static_cast<double>(mb.open), static_cast<double>(mb.high), static_cast<double>(mb.low),
                       static_cast<double>(mb.close), static_cast<double>(mb.volume)});
      }
    }
  }
  return out;
}

// Server message 31 in parts of 0xEE: the data little-endian, as the
// client's machine reads it.
void DemoFeeds::send_archive(Session& s, int32_t security, int32_t parameter, int32_t period) {
  // Values are copied in the machine's own byte order. The head is 16 bytes and each bar adds 48.
  Bytes data;
  auto put = [&data](const void* p, std::size_t n) {
    data.insert(data.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  const std::vector<HistoryBar> bars = history_locked(security, period);
  const uint32_t head[4] = {static_cast<uint32_t>(security), static_cast<uint32_t>(parameter),
                            static_cast<uint32_t>(period),
                            static_cast<uint32_t>(bars.size())};
  put(head, sizeof head);
  for (const HistoryBar& b : bars) {
    const double v[5] = {b.volume, b.open, b.high, b.low, b.close};
    const uint32_t when[2] = {static_cast<uint32_t>(b.date), static_cast<uint32_t>(b.time)};
    put(v, sizeof v);
    put(when, sizeof when);
  }
  constexpr std::size_t kPart = 650;
  // Flag 1 marks the first part and 4 the last, so a single part carries 5. For example, 64 bytes
  // go out as one part, and 1000 bytes as parts of 650 and 350. Empty data would send nothing, but
  // the head is always present.
  for (std::size_t at = 0; at < data.size(); at += kPart) {
    const std::size_t n = std::min(kPart, data.size() - at);
    Bytes part;
    put32(part, 31);
    put16(part, static_cast<uint16_t>((at == 0 ? 1 : 0) | (at + n == data.size() ? 4 : 0)));
    put16(part, static_cast<uint16_t>(n));
    part.insert(part.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                data.begin() + static_cast<std::ptrdiff_t>(at + n));
    s.send_message(0xEE, part);
  }
}

int32_t DemoFeeds::trades() const {
  std::lock_guard lock(mutex_);
  return static_cast<int32_t>(trades_.size());
}

std::vector<DemoMarketTrade> DemoFeeds::trade_list() const {
  std::lock_guard lock(mutex_);
  return trades_;
}

std::vector<DemoMinute> DemoFeeds::minutes(int32_t security) const {
  std::lock_guard lock(mutex_);
  const auto it = minutes_.find(security);
  // An unknown security gives an empty list and does not add an entry to the map.
  return it == minutes_.end() ? std::vector<DemoMinute>{} : it->second;
}

}  // namespace kelda::server_double
