/*
 * Tracks the rule-file requests of each link and checks what they read. Keeps a tick line and a
 * parameter line of a security as the library hands them, and builds their models from the server
 * double's trades. Each line's callback runs on the library's threads and takes only the line's
 * own mutex. start() sets the scale under that mutex before registering, so a first bar already
 * finds it. As in the minute line, a trade earlier in the day than the security's first is dated
 * day_after() the trading date.
 */
#include "trading_day_lines.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "keldaapi/keldaapi_feeds.h"
#include "testsupport/deadline.h"

namespace kelda::kelapi::test::day {
namespace {

int32_t day_after(int32_t date) {
  namespace ch = std::chrono;
  const ch::year_month_day d{ch::year{date / 10000}, ch::month{static_cast<unsigned>(date / 100 % 100)},
                             ch::day{static_cast<unsigned>(date % 100)}};
  const ch::year_month_day next{ch::sys_days{d} + ch::days{1}};
  return static_cast<int32_t>(next.year()) * 10000 + static_cast<int32_t>(unsigned{next.month()}) * 100 +
         static_cast<int32_t>(unsigned{next.day()});
}

std::string tick_text(int32_t date, int32_t time, int64_t price, int64_t volume) {
  return std::to_string(date) + " " + std::to_string(time) + " " + std::to_string(price) + " " +
         std::to_string(volume);
}

}  // namespace

// Called at each new link: this link's request numbers become earlier ones, so faults() holds them
// to reading nothing unless they are booked again.
void RuleFileRequests::new_link() {
  for (const auto& [firm, number] : asked_) earlier_.push_back(number);
  asked_.clear();
}

KelapiResult RuleFileRequests::book(const char* firm) {
  uint16_t number = 0;
  const KelapiResult r = KelapiBookDliFile(firm, &number);
  // Only an accepted booking is kept, with the firm it was made for.
  if (r == KELAPI_OK) asked_.emplace_back(firm, number);
  return r;
}

std::string RuleFileRequests::faults(const std::string& firm, const std::string& name, const std::string& text) const {
  std::string out;
  // Frees the library's name and text only when the read succeeded. On any other result the
  // outputs stay as they were.
  const auto read = [](uint16_t number, std::string& got_name, std::string& got_text) {
    char firm_id[13] = "";
    char* n = nullptr;
    char* t = nullptr;
    const KelapiResult r = KelapiGetDliFile(number, firm_id, &n, &t);
    if (r == KELAPI_OK) {
      got_name = n;
      got_text = t;
      KelapiFree(n);
      KelapiFree(t);
    }
    return r;
  };
  std::vector<uint16_t> others;
  // The firm's own requests must read its file whole within the patience, and the name and text
  // must equal the server's. Requests booked for any other firm go to `others`.
  for (const auto& asked : asked_) {
    const uint16_t number = asked.second;
    if (asked.first != firm) {
      others.push_back(number);
      continue;
    }
    std::string got_name;
    std::string got_text;
    KelapiResult r = KELAPI_OK;
    // Polls, because the file's parts may still be arriving when the check starts.
    const bool whole = kelda::test::eventually([&] {
      r = read(number, got_name, got_text);
      return r == KELAPI_OK;
    });
    if (!whole) {
      out += "the rule file of " + firm + " (request " + std::to_string(number) + ") never came whole (" +
             std::to_string(r) + "); ";
    } else if (got_name != name || got_text != text) {
      out += "the rule file of " + firm + " reads " + got_name + " of " + std::to_string(got_text.size()) +
             " bytes, the server's " + name + " of " + std::to_string(text.size()) +
             (got_text.size() == text.size() ? " (its text differs)" : "") + "; ";
    }
  }
  // Asked for before the firm's file, whose whole text came after.
  for (const uint16_t number : others) {
    std::string n;
    std::string t;
    if (read(number, n, t) == KELAPI_OK) {
      out += "the unknown firm's request " + std::to_string(number) + " reads a file " + n + "; ";
    }
  }
  for (const uint16_t number : earlier_) {
    bool now = false;
    // A number the library gave again to a request on this link is checked above, not here.
    for (const auto& a : asked_) now = now || a.second == number;
    std::string n;
    std::string t;
    if (!now && read(number, n, t) == KELAPI_OK) {
      out += "request " + std::to_string(number) + " of an earlier link reads a file " + n + "; ";
    }
  }
  return out;
}

void TickLine::release() { registration_.release(); }

KelapiResult TickLine::start(const HeldSecurity& s) {
  {
    std::lock_guard lock(mutex_);
    scale_ = s.scale;
  }
  int32_t id = -1;
  const KelapiResult r = KelapiRegisterDataLine(s.class_number, s.security_number, KELAPI_PERIOD_TICK,
                                                &TickLine::on_bar, reinterpret_cast<uintptr_t>(this), &id);
  return registration_.start(r, id);
}

int TickLine::on_bar(int32_t, const KelapiDataLineBar* bar, uintptr_t context, const void*) {
  auto* line = reinterpret_cast<TickLine*>(context);
  std::lock_guard lock(line->mutex_);
  // Example: scale 2 and close 123.45 give 12345.
  const double unit = std::pow(10.0, line->scale_);
  std::string text = tick_text(static_cast<int32_t>(bar->date), static_cast<int32_t>(bar->time),
                               std::llround(bar->close * unit), std::llround(bar->volume));
  // A tick's open, high and low are its price.
  if (bar->open != bar->close || bar->high != bar->close || bar->low != bar->close) text += " (not one price)";
  // Appended in the order handed, not keyed by moment, so a tick handed twice shows twice.
  line->ticks_.push_back(std::move(text));
  return 0;
}

std::vector<std::string> TickLine::ticks() const {
  std::lock_guard lock(mutex_);
  return ticks_;
}

std::vector<std::string> model_ticks(const std::vector<server_double::DemoMarketTrade>& trades, int32_t security_id,
                                     int32_t trading_date) {
  std::vector<std::string> out;
  int32_t first = -1;
  for (const auto& t : trades) {
    if (t.security != security_id) continue;
    if (first < 0) first = t.time;
    out.push_back(tick_text(t.time < first ? day_after(trading_date) : trading_date, t.time, t.price, t.quantity));
  }
  return out;
}

KelapiResult ParamLine::start(const HeldSecurity& s, const char* param) {
  {
    std::lock_guard lock(mutex_);
    scale_ = s.scale;
  }
  KelapiClassRecord cls{};
  KelapiResult r = KelapiGetClassEx3(s.class_number, &cls, sizeof cls);
  if (r != KELAPI_OK) return r;
  // A negative parameter count is treated as zero, and a class with no parameters is refused as an
  // invalid argument.
  std::vector<KelapiClassParamRecord> params(static_cast<std::size_t>(std::max<int16_t>(cls.param_count, 0)));
  if (params.empty()) return KELAPI_E_INVALIDARG;
  r = KelapiGetClassParamsEx(s.class_number, params.data());
  if (r != KELAPI_OK) return r;
  int16_t number = -1;
  for (const KelapiClassParamRecord& p : params) {
    // Matched by database name. If more than one parameter matches, the last one wins.
    if (std::strcmp(p.db_name, param) == 0) number = static_cast<int16_t>(p.param_number);
  }
  if (number < 0) return KELAPI_E_INVALIDARG;
  const uint32_t security = s.security_number;
  // The class's filter is narrowed to this one parameter and this one security before the line is
  // registered.
  r = KelapiSetClassFilterEx(s.class_number, 1, &number, 1, &security);
  if (r != KELAPI_OK) return r;
  int32_t id = -1;
  r = KelapiRegisterDataLineParam(s.class_number, s.security_number, KELAPI_PERIOD_TICK, param, &ParamLine::on_bar,
                                  reinterpret_cast<uintptr_t>(this), &id);
  return registration_.start(r, id);
}

int ParamLine::on_bar(int32_t, const KelapiDataLineBar* bar, uintptr_t context, const void*) {
  auto* line = reinterpret_cast<ParamLine*>(context);
  std::lock_guard lock(line->mutex_);
  // Keyed by date and time, so a later value for the same moment replaces the earlier one.
  line->points_[{bar->date, bar->time}] = std::llround(bar->close * std::pow(10.0, line->scale_));
  return 0;
}

std::map<std::pair<uint32_t, uint32_t>, int64_t> ParamLine::points() const {
  std::lock_guard lock(mutex_);
  return points_;
}

std::string last_line_faults(const std::map<std::pair<uint32_t, uint32_t>, int64_t>& points,
                             const std::vector<server_double::DemoMarketTrade>& trades, int32_t security_id,
                             int32_t trading_date) {
  std::map<std::pair<uint32_t, uint32_t>, int64_t> model;
  int32_t first = -1;
  for (const auto& t : trades) {
    if (t.security != security_id) continue;
    if (first < 0) first = t.time;
    const int32_t date = t.time < first ? day_after(trading_date) : trading_date;
    // Several trades at one second leave the last trade's price, the same value a parameter line
    // keyed by moment keeps.
    model[{static_cast<uint32_t>(date), static_cast<uint32_t>(t.time)}] = t.price;
  }
  std::string out;
  const auto text = [](const std::pair<uint32_t, uint32_t>& at) {
    return std::to_string(at.first) + " " + std::to_string(at.second);
  };
  // Each point must fall on a moment the security traded at and carry that moment's price. Moments
  // with trades but no point are not faults, except the last one.
  for (const auto& [at, value] : points) {
    const auto it = model.find(at);
    if (it == model.end()) {
      out += " " + std::to_string(value) + " at " + text(at) + ", when the security did not trade;";
    } else if (it->second != value) {
      out += " " + std::to_string(value) + " at " + text(at) + ", the price then " + std::to_string(it->second) + ";";
    }
  }
  // The greatest key is the day's last trade in calendar order, past midnight too. With no trades,
  // nothing is required.
  if (!model.empty() && !points.contains(model.rbegin()->first)) {
    out += " nothing at the day's last trade (" + text(model.rbegin()->first) + ", " +
           std::to_string(model.rbegin()->second) + ") among its " + std::to_string(points.size()) + " points" +
           (points.empty() ? "" : ", the last at " + text(points.rbegin()->first)) + ";";
  }
  return out;
}

}  // namespace kelda::kelapi::test::day
