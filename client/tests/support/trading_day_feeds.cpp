/*
 * Reads the library's securities, minute bars, minute data line and all-trades rows, and writes
 * each as the same text as a model built here from the server double's trades, so a test compares
 * them as strings. units() turns prices into whole units of the security's scale on both sides.
 * held_securities() gives the class number, security number and scale that every other read needs.
 * model_line() builds on model_minutes(), and a minute earlier than the security's first counts as
 * past midnight.
 */
#include "trading_day_feeds.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "keldaapi/keldaapi.h"
#include "keldaapi/keldaapi_feeds.h"

namespace kelda::kelapi::test::day {
namespace {

// A price read as a double, in units of ten to the minus scale.
int64_t units(double price, int scale) { return std::llround(price * std::pow(10.0, scale)); }

// Prices and volume are whole numbers here, so the library's bars and the model's bars print
// alike; for example, time 101500 with prices 12345/12350/12340/12348 and volume 30 gives "101500
// 12345/12350/12340/12348 30".
std::string bar_text(int32_t time, int64_t open, int64_t high, int64_t low, int64_t close, int64_t volume) {
  return std::to_string(time) + " " + std::to_string(open) + "/" + std::to_string(high) + "/" + std::to_string(low) +
         "/" + std::to_string(close) + " " + std::to_string(volume);
}

}  // namespace

std::map<std::string, HeldSecurity> held_securities() {
  std::map<std::string, HeldSecurity> out;
  // Class numbers are tried from 1 to 16. The first class the library refuses ends the search. A
  // class with no securities, or whose securities are refused, is skipped.
  for (uint32_t c = 1; c <= 16; ++c) {
    KelapiClassRecord cls{};
    if (KelapiGetClassEx3(c, &cls, sizeof cls) != KELAPI_OK) break;
    if (cls.security_count == 0) continue;
    std::vector<KelapiSecurityRecord> records(cls.security_count);
    if (KelapiGetClassSecuritiesEx3(c, records.data(), sizeof(KelapiSecurityRecord)) != KELAPI_OK) continue;
    // Keyed by code only, so a later class holding the same code replaces the earlier class's
    // entry.
    for (const KelapiSecurityRecord& r : records) out[r.code] = HeldSecurity{c, r.security_number, r.scale};
  }
  return out;
}

std::vector<std::string> model_minutes(const std::vector<server_double::DemoMarketTrade>& trades,
                                       int32_t security_id) {
  struct Bar {
    int32_t minute;
    int64_t open, high, low, close, volume;
  };
  std::vector<Bar> bars;
  for (const auto& t : trades) {
    if (t.security != security_id) continue;
    // Drops the seconds: a trade at 101523 falls in the bar 101500.
    const int32_t minute = t.time / 100 * 100;
    // Only the last bar is compared. A minute that comes back after another minute begins a new
    // bar rather than joining its earlier one.
    if (bars.empty() || bars.back().minute != minute) {
      bars.push_back({minute, t.price, t.price, t.price, t.price, t.quantity});
      continue;
    }
    Bar& b = bars.back();
    b.high = std::max<int64_t>(b.high, t.price);
    b.low = std::min<int64_t>(b.low, t.price);
    b.close = t.price;
    b.volume += t.quantity;
  }
  std::vector<std::string> out;
  for (const Bar& b : bars) out.push_back(bar_text(b.minute, b.open, b.high, b.low, b.close, b.volume));
  return out;
}

std::vector<std::string> read_minutes(const HeldSecurity& s, std::string& refusal) {
  uint32_t count = 0;
  KelapiMinuteRecord* records = nullptr;
  const KelapiResult r = KelapiGetMinutesEx(s.class_number, s.security_number, 0, &count, &records);
  std::vector<std::string> out;
  if (r != KELAPI_OK) {
    refusal = "KelapiGetMinutesEx answered " + std::to_string(r);
    return out;
  }
  // The records are read only when the call succeeded, and they are freed only when the library
  // handed some over.
  for (uint32_t i = 0; i < count; ++i) {
    const KelapiMinuteRecord& m = records[i];
    out.push_back(bar_text(m.time, units(m.open, s.scale), units(m.high, s.scale), units(m.low, s.scale),
                           units(m.close, s.scale), m.volume));
  }
  if (records != nullptr) KelapiFree(records);
  return out;
}

KelapiResult MinuteLine::start(const HeldSecurity& s) {
  {
    std::lock_guard lock(mutex_);
    // The scale is set before registering, so a bar handed at once on the library's thread already
    // reads it.
    scale_ = s.scale;
  }
  int32_t id = -1;
  const KelapiResult r =
      KelapiRegisterDataLine(s.class_number, s.security_number, 1, &MinuteLine::on_bar, reinterpret_cast<uintptr_t>(this), &id);
  // A refused registration comes back as it is, and the line stays unstarted.
  return registration_.start(r, id);
}

int MinuteLine::on_bar(int32_t, const KelapiDataLineBar* bar, uintptr_t context, const void*) {
  auto* line = reinterpret_cast<MinuteLine*>(context);
  std::lock_guard lock(line->mutex_);
  const int scale = line->scale_;
  // Keyed by date and time, so a bar handed again for the same moment replaces the earlier text.
  // Volume comes as a double and is rounded.
  line->bars_[{bar->date, bar->time}] =
      std::to_string(bar->date) + " " +
      bar_text(static_cast<int32_t>(bar->time), units(bar->open, scale), units(bar->high, scale),
               units(bar->low, scale), units(bar->close, scale), std::llround(bar->volume));
  return 0;
}

std::vector<std::string> MinuteLine::bars(uint32_t date) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // The lower bound {date, 0} takes every moment on `date` and after it, so bars past midnight on
  // the next calendar day are included.
  for (auto it = bars_.lower_bound({date, 0}); it != bars_.end(); ++it) out.push_back(it->second);
  return out;
}

std::vector<std::string> model_line(const std::vector<server_double::DemoMarketTrade>& trades, int32_t security_id,
                                    int32_t trading_date) {
  namespace ch = std::chrono;
  const ch::year_month_day date{ch::year{trading_date / 10000}, ch::month{static_cast<unsigned>(trading_date / 100 % 100)},
                                ch::day{static_cast<unsigned>(trading_date % 100)}};
  // Calendar arithmetic, so the last day of a month or year rolls into the next month or year.
  const ch::year_month_day next{ch::sys_days{date} + ch::days{1}};
  const int32_t next_date = static_cast<int32_t>(next.year()) * 10000 + static_cast<int32_t>(unsigned{next.month()}) * 100 +
                            static_cast<int32_t>(unsigned{next.day()});
  std::vector<std::string> out;
  int32_t first = -1;
  for (const std::string& bar : model_minutes(trades, security_id)) {
    // Reads the leading HHMM00 of the bar's text.
    const int32_t time = std::atoi(bar.c_str());
    if (first < 0) first = time;
    // A minute earlier than the security's first goes on the next calendar day: after a first bar
    // at 235900, a bar at 000100 carries next_date.
    out.push_back(std::to_string(time < first ? next_date : trading_date) + " " + bar);
  }
  return out;
}

std::string all_trades_faults(const std::vector<server_double::DemoMarketTrade>& trades,
                              const std::map<int32_t, std::string>& codes,
                              const std::map<std::string, HeldSecurity>& held, int32_t trading_date) {
  std::string faults;
  for (const auto& t : trades) {
    KelapiAllTradeRecord3 r{};
    // All-trades rows count from 1 and the server's sequence from 0, so sequence 0 is row 1.
    const auto number = static_cast<uint32_t>(t.sequence) + 1;
    const std::string where = " trade " + std::to_string(number) + ":";
    if (KelapiGetAllTradeEx3(number, &r, sizeof r) != KELAPI_OK) {
      faults += where + " not there;";
      continue;
    }
    const auto code = codes.find(t.security);
    // A server id without a code, or a code the library does not list, both end as held.end().
    const auto s = code == codes.end() ? held.end() : held.find(code->second);
    if (s == held.end()) {
      faults += where + " a security the library does not list;";
      continue;
    }
    const KelapiAllTradeRecord2& b = r.base;
    // The security check and the field check are separate, so one row can add both faults.
    if (b.class_number != s->second.class_number || b.security_number != s->second.security_number) {
      faults += where + " security " + std::to_string(b.class_number) + "/" + std::to_string(b.security_number) +
                ", the server's " + code->second + ";";
    }
    if (units(b.price, s->second.scale) != t.price || b.quantity != t.quantity || b.time != t.time ||
        b.date != trading_date) {
      faults += where + " " + std::to_string(units(b.price, s->second.scale)) + " x" + std::to_string(b.quantity) +
                " at " + std::to_string(b.time) + " on " + std::to_string(b.date) + ", the server's " +
                std::to_string(t.price) + " x" + std::to_string(t.quantity) + " at " + std::to_string(t.time) + ";";
    }
  }
  return faults;
}

}  // namespace kelda::kelapi::test::day
