#include "trading_day_sends.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

#include "keldaapi/keldaapi_feeds.h"
#include "keldaapi/keldaapi_limits.h"
#include "keldaapi/keldaapi_news.h"
#include "keldaapi/keldaapi_transactions.h"
#include "server_double/demo_accounts.h"
#include "testsupport/deadline.h"
#include "trading_day_caller.h"

namespace kelda::kelapi::test::day {

namespace sd = kelda::server_double;

namespace {

constexpr uint16_t kTraderMessage = 0x8082;  // the filler, which the day's server takes and ignores

std::string hex(uint16_t id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(id >> shift) & 0xF];
  return text;
}

// The text each refusal of a call that sends must carry.
std::string_view own_text(KelapiResult r) {
  switch (r) {
    case KELAPI_E_SEND_QUEUE_FULL: return "Send queue is full: the server does not take the data sent.";
    case KELAPI_E_LINK_ENDING: return "The link to the server is ending: nothing more is sent on it.";
    case KELAPI_E_NOT_CONNECTED: return "KeldaApi not connected to server.";
    default: return {};
  }
}

int data_line_bar(int32_t, const KelapiDataLineBar*, uintptr_t, const void*) { return 0; }

}  // namespace

const std::vector<TableBooking>& table_bookings() {
  static const std::vector<TableBooking> kBookings = {
      {"KelapiBookTrades", &KelapiBookTrades, {0x1C}},
      {"KelapiBookOrders", &KelapiBookOrders, {0x1E}},
      {"KelapiBookStopOrders", &KelapiBookStopOrders, {0xA2}},
      {"KelapiBookQuotes", &KelapiBookQuotes, {0xC0}},
      // The classes and the transaction kinds come with the start: their
      // bookings announce what the library holds.
      {"KelapiBookClasses", &KelapiBookClasses, {}},
      {"KelapiBookTransactions", &KelapiBookTransactions, {}},
      {"KelapiBookLimits", &KelapiBookLimits, {0x62, 0x5E}},
      {"KelapiBookFutures", &KelapiBookFutures, {0x93, 0x96}},
      {"KelapiBookAccountPositions", &KelapiBookAccountPositions, {0x801B, 0x43}},
      {"KelapiBookNews", &KelapiBookNews, {0x59}},
  };
  return kBookings;
}

std::string SendCounts::text() const {
  return std::to_string(ok) + " ok " + std::to_string(full) + " full " + std::to_string(ending) + " ending " +
         std::to_string(no_link) + " no-link";
}

struct SendsUnderPressure::Call {
  enum class Kind {
    booking,      // a booking: a full queue keeps its requests, it answers Ok
    request,      // answers at once: a full queue refuses it
    transaction,  // as a request, and its description tells the refusal too
  };
  std::string name;
  Kind kind;
  std::vector<uint16_t> requests;  // what the server receives once it went out
  std::function<KelapiResult()> make;
  std::function<KelapiResult()> undo;  // ends what an Ok left (the bookings of a security); may be empty
  bool again = false;                  // made again and again while a link ends
};

std::vector<SendsUnderPressure::Call> SendsUnderPressure::calls(const Link& link) {
  using Kind = Call::Kind;
  std::vector<Call> out;
  for (const int t : link.tables) {
    const TableBooking& b = table_bookings().at(static_cast<std::size_t>(t));
    out.push_back({b.name, Kind::booking, b.requests, b.call, {}, false});
  }
  if (const auto s = link.held.find("SBER"); s != link.held.end()) {
    const uint32_t c = s->second.class_number;
    const uint32_t n = s->second.security_number;
    out.push_back({"KelapiBookQuotesPriceEx", Kind::booking, {0x804B}, [=] { return KelapiBookQuotesPriceEx(c, n); },
                   [=] { return KelapiUnbookQuotesPriceEx(c, n); }});
    out.push_back({"KelapiBookPriceEx", Kind::booking, {0x8049}, [=] { return KelapiBookPriceEx(c, n); },
                   [=] { return KelapiUnbookPriceEx(c, n); }});
    out.push_back({"KelapiBookMinutesEx", Kind::booking, {0x802D}, [=] { return KelapiBookMinutesEx(c, n); },
                   [=] { return KelapiUnbookMinutesEx(c, n); }});
    // A chart's line of a period no line of this link had: it asks for its
    // archive.
    const int32_t period = ++line_period_;
    auto lines = std::make_shared<std::vector<int32_t>>();  // every line registered, started or not
    out.push_back({"KelapiRegisterDataLineEx", Kind::booking, {0x8031},
                   [=] {
                     int32_t id = -1;
                     const KelapiResult r = KelapiRegisterDataLineEx(c, n, period, &data_line_bar, 0, &id, 1);
                     if (r != KELAPI_OK) return r;
                     lines->push_back(id);
                     return KelapiDataLineStart(id);
                   },
                   [=] {
                     KelapiResult r = KELAPI_OK;
                     for (const int32_t id : *lines) {
                       if (const KelapiResult ended = KelapiUnregisterDataLine(id); ended != KELAPI_OK) r = ended;
                     }
                     lines->clear();
                     return r;
                   }});
  }
  // The class filter moves from GAZP to SBER of their class, as the
  // caller's timer moves a filter: the one removed, the other added. Its
  // undo, made first with room, sets the filter it moves from.
  const auto gazp = link.held.find("GAZP");
  const auto sber = link.held.find("SBER");
  if (gazp != link.held.end() && sber != link.held.end() &&
      gazp->second.class_number == sber->second.class_number) {
    const uint32_t c = sber->second.class_number;
    const uint32_t from = gazp->second.security_number;
    const uint32_t to = sber->second.security_number;
    out.push_back({"KelapiSetClassFilterEx", Kind::request, {0x8046, 0x8045},
                   [=] { return KelapiSetClassFilterEx(c, 0, nullptr, 1, &to); },
                   [=] { return KelapiSetClassFilterEx(c, 0, nullptr, 1, &from); }, true});
  }
  const int request = static_cast<int>(++limit_request_);
  out.push_back({"KelapiSetMoneyLimitR", Kind::request, {0x8003},
                 [=] {
                   return KelapiSetMoneyLimitR(request, "SUR", "EQTV", sd::DemoAccounts::kClient,
                                               sd::DemoAccounts::kFirm, 1000000, 1000000);
                 },
                 {}, true});
  out.push_back({"KelapiSetDepoLimitR", Kind::request, {0x8071},
                 [=] {
                   return KelapiSetDepoLimitR(request, sd::DemoAccounts::kDepoAccount, "LKOH",
                                              sd::DemoAccounts::kClient, sd::DemoAccounts::kFirm, 0, 0);
                 },
                 {}, true});
  out.push_back({"KelapiSendTraderMsgEx", Kind::request, {kTraderMessage},
                 [] { return KelapiSendTraderMsgEx(5, 0, 0, "a word between the steps"); }, {}, true});
  const auto next = link.next_trans_id;
  out.push_back({"KelapiDoTransactionNewOrder", Kind::transaction, {0xFA},
                 [next] { return KelapiDoTransactionNewOrder(next(), "TQBR", "SBER", "ACC1", "1", "1", "C1", 271); },
                 {}, true});
  return out;
}

namespace {

// A call's answer and how long it held the caller's thread.
struct Answer {
  KelapiResult result = KELAPI_OK;
  std::chrono::milliseconds took{0};
};

template <typename Make>
Answer answer_of(Make make) {
  const auto begun = std::chrono::steady_clock::now();
  const KelapiResult r = make();
  return {r, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun)};
}

void count(SendCounts& counts, KelapiResult r) {
  if (r == KELAPI_OK) ++counts.ok;
  if (r == KELAPI_E_SEND_QUEUE_FULL) ++counts.full;
  if (r == KELAPI_E_LINK_ENDING) ++counts.ending;
  if (r == KELAPI_E_NOT_CONNECTED) ++counts.no_link;
}

// A refusal with its own code: its text, and a transaction's description.
void check_text(std::vector<std::string>& faults, const std::string& what, KelapiResult r, bool transaction) {
  char text[256] = "";
  KelapiGetErrorDesc(text, r);
  if (own_text(r) != text) faults.push_back(what + " refused " + result_text(r) + " with the text \"" + text + "\"");
  if (!transaction) return;
  KelapiLastTransDescEx last{};
  KelapiGetLastTransDescEx(&last, sizeof last);
  if (last.result != r || std::string_view(last.result_text) != text) {
    faults.push_back(what + " refused " + result_text(r) + ", but its description says " + result_text(last.result) +
                     " \"" + last.result_text + "\"");
  }
}

// The server's count of each request so far.
std::map<uint16_t, std::size_t> counts_of(const sd::Session& s) {
  std::map<uint16_t, std::size_t> out;
  for (const sd::Message& m : s.recorded()) ++out[m.id];
  return out;
}

// Each request of `call` reaches the server after those counted before it;
// a link lost meanwhile ends the wait (what it had not sent goes with it).
// The server first reads the megabytes the queue and the sockets held, as
// fast as the link's cipher, the sanitizer and the machine's load let it
// (minutes, with the cipher under a sanitizer on a busy machine): the wait
// lasts while the server goes on reading, and gives up once it has read
// nothing for the patience, the request still missing.
void expect_arrival(std::vector<std::string>& faults, sd::Session& s, const std::function<bool()>& lost,
                    std::map<uint16_t, std::size_t>& counted, const std::string& what,
                    const std::vector<uint16_t>& requests) {
  for (const uint16_t id : requests) {
    const std::size_t before = counted[id]++;
    std::size_t read = s.recorded_count();
    auto give_up = kelda::test::deadline();
    bool arrived = false;
    while (!arrived && !lost() && std::chrono::steady_clock::now() < give_up) {
      arrived = s.wait_for(id, 200, before).has_value();
      if (const std::size_t now_read = s.recorded_count(); now_read != read) {
        read = now_read;
        give_up = kelda::test::deadline();
      }
    }
    // A link the client closed meanwhile is told to the caller.
    if (!arrived && s.closed() && kelda::test::eventually(lost)) return;
    if (!arrived && !lost()) faults.push_back(what + ": its request " + hex(id) + " never reached the server");
  }
}

}  // namespace

void SendsUnderPressure::set_up(std::vector<Call>& all, std::vector<std::string>& faults) {
  // The state each request moves from, set with room. A class whose
  // securities the library is still asking for again refuses the filter's
  // numbers: the call stays out.
  for (auto c = all.begin(); c != all.end();) {
    const KelapiResult r = c->kind == Call::Kind::request && c->undo ? c->undo() : KELAPI_OK;
    if (r != KELAPI_OK && r != KELAPI_E_INVALIDARG) faults.push_back(c->name + " with room: " + result_text(r));
    c = r == KELAPI_OK ? c + 1 : all.erase(c);
  }
}

bool SendsUnderPressure::fill(std::vector<std::string>& faults, int& sent) {
  sent = 0;
  // A message of the longest text: the queue holds megabytes and the
  // sockets some tens more, full well before this many.
  static const std::string kFiller(900, 'f');
  for (int i = 0; i < 200000; ++i) {
    const KelapiResult r = KelapiSendTraderMsgEx(5, 0, 0, kFiller.c_str());
    if (r == KELAPI_OK) {
      ++sent;
      continue;
    }
    if (r != KELAPI_E_SEND_QUEUE_FULL) faults.push_back("a trader message filling the queue: " + result_text(r));
    return r == KELAPI_E_SEND_QUEUE_FULL;
  }
  faults.push_back("the send queue never filled");
  return false;
}

std::vector<std::string> SendsUnderPressure::on_a_full_queue(const Link& link, SendCounts& counts) {
  std::vector<std::string> faults;
  sd::Session& s = *link.session;
  std::vector<Call> all = calls(link);
  set_up(all, faults);
  std::map<uint16_t, std::size_t> counted = counts_of(s);
  s.limit_receive_buffer(64 * 1024);
  s.stop_reading(true);
  int filler = 0;
  if (!fill(faults, filler)) {
    s.stop_reading(false);
    return faults;
  }
  std::vector<std::pair<const Call*, KelapiResult>> answers;
  for (const Call& c : all) {
    const Answer a = answer_of(c.make);
    count(counts, a.result);
    answers.emplace_back(&c, a.result);
    const std::string what = c.name + " on a full queue";
    if (a.took > kCallBound) {
      faults.push_back(what + " held the caller's thread for " + std::to_string(a.took.count()) + " ms");
    }
    const bool refusable = c.kind != Call::Kind::booking;
    // The kinds, or the class's securities listed again, may still be on
    // their way: not the link's refusal.
    if (c.kind == Call::Kind::transaction &&
        (a.result == KELAPI_E_TRANS_NOT_AVAILABLE || a.result == KELAPI_E_INVALIDARG)) {
      continue;
    }
    if (a.result == KELAPI_E_SEND_QUEUE_FULL && refusable) {
      check_text(faults, what, a.result, c.kind == Call::Kind::transaction);
    } else if (a.result != KELAPI_OK) {
      char text[256] = "";
      KelapiGetErrorDesc(text, a.result);
      faults.push_back(what + " answered " + result_text(a.result) + " \"" + text + "\"");
    }
  }
  s.stop_reading(false);
  if (link.lost()) return faults;
  // What was answered Ok reaches the server behind the filler.
  if (filler > 0) {
    counted[kTraderMessage] += static_cast<std::size_t>(filler) - 1;
    expect_arrival(faults, s, link.lost, counted, "the queue's filler", {kTraderMessage});
  }
  for (const auto& [c, r] : answers) {
    if (r != KELAPI_OK) continue;
    expect_arrival(faults, s, link.lost, counted, c->name + " answered Ok on a full queue", c->requests);
  }
  // What was refused left nothing behind: made again with room, it goes.
  for (const auto& [c, r] : answers) {
    if (r != KELAPI_E_SEND_QUEUE_FULL) continue;
    const KelapiResult again = c->make();
    // A link the client ended meanwhile (after its time-outs, when the
    // server read nothing for that long) refuses the call with the cause's
    // own code and text, and its end is told to the caller: the checks end.
    if (again == KELAPI_E_LINK_ENDING || again == KELAPI_E_NOT_CONNECTED) {
      check_text(faults, c->name + " made again with room", again, c->kind == Call::Kind::transaction);
      if (!kelda::test::eventually(link.lost)) {
        faults.push_back(c->name + " made again with room answers " + result_text(again) +
                         ", and the link's end was never told");
      }
      break;
    }
    if (link.lost()) break;
    if (again != KELAPI_OK) {
      faults.push_back(c->name + " refused for the full queue answers " + result_text(again) + " made again with room");
      continue;
    }
    expect_arrival(faults, s, link.lost, counted, c->name + " made again after the full queue's refusal", c->requests);
  }
  // The security's bookings end, with room (or the link's end is told).
  for (const auto& [c, r] : answers) {
    if (c->kind != Call::Kind::booking || !c->undo) continue;
    const KelapiResult undone = c->undo();
    if (undone == KELAPI_OK || r != KELAPI_OK || link.lost()) continue;
    const bool ended = undone == KELAPI_E_LINK_ENDING || undone == KELAPI_E_NOT_CONNECTED;
    if (!ended || !kelda::test::eventually(link.lost)) {
      faults.push_back(c->name + " ended with room: " + result_text(undone));
    }
  }
  return faults;
}

std::vector<std::string> SendsUnderPressure::while_the_link_ends(const Link& link, SendCounts& counts) {
  const std::function<bool()>& lost = link.lost;
  std::vector<std::string> faults;
  sd::Session& s = *link.session;
  std::vector<Call> all = calls(link);
  set_up(all, faults);
  s.limit_receive_buffer(64 * 1024);
  s.stop_reading(true);
  int filler = 0;
  const bool full = fill(faults, filler);
  s.drop();
  std::set<const Call*> taken_once;  // the bookings answered Ok on the ending link
  // Every answer before the caller is told the link's end: reached the
  // queue (Ok), or refused for the full queue, the link ending or no link.
  const auto check = [&](const Call& c, bool told) {
    const Answer a = answer_of(c.make);
    count(counts, a.result);
    const std::string what = c.name + (told ? " after the link's end was told" : " while the link ends");
    if (a.took > kCallBound) {
      faults.push_back(what + " held the caller's thread for " + std::to_string(a.took.count()) + " ms");
    }
    // A table booked on the ending link stays booked until the next link.
    const bool again = told && a.result == KELAPI_E_ALREADY_BOOKED && taken_once.contains(&c);
    if (a.result == KELAPI_OK && c.kind == Call::Kind::booking) taken_once.insert(&c);
    if (c.kind == Call::Kind::transaction &&
        (a.result == KELAPI_E_TRANS_NOT_AVAILABLE || a.result == KELAPI_E_INVALIDARG)) {
      return;
    }
    const bool booking = c.kind == Call::Kind::booking;
    const bool refusal = a.result == KELAPI_E_NOT_CONNECTED || (!told && a.result == KELAPI_E_LINK_ENDING) ||
                         (!told && !booking && a.result == KELAPI_E_SEND_QUEUE_FULL);
    // With no link a table booking announces what the library holds, and a
    // chart's line is drawn from its archive file.
    const bool taken = a.result == KELAPI_OK && (!told || (booking && (c.undo == nullptr ||
                                                                        c.requests.front() == 0x8031)));
    if (refusal) {
      check_text(faults, what, a.result, c.kind == Call::Kind::transaction);
    } else if (!taken && !again) {
      char text[256] = "";
      KelapiGetErrorDesc(text, a.result);
      faults.push_back(what + " answered " + result_text(a.result) + " \"" + text + "\"");
    }
  };
  // The link ends behind a full queue: each call once, then the ones that
  // may go again, until the caller is told.
  bool told = false;
  for (int round = 0; round < 4000 && !told; ++round) {
    for (const Call& c : all) {
      if (round > 0 && !c.again) continue;
      if ((told = lost())) break;
      check(c, false);
    }
  }
  if (!told && !(told = kelda::test::eventually(lost))) faults.push_back("the dropped link's end was never told");
  for (const Call& c : all) check(c, true);
  // The security's bookings end, whatever they answered (a line may have
  // been registered and its start refused).
  for (const Call& c : all) {
    if (c.kind == Call::Kind::booking && c.undo) c.undo();
  }
  if (!full) faults.push_back("the link ended before its queue was full");
  return faults;
}

}  // namespace kelda::kelapi::test::day
