// The client library under a paced market feed over the real transport on
// loopback: the server double's demo market, in a child process of its own,
// moves at a set rate (each move: a trade of every demo security on the
// all-trades feed, its current values, and one new quote), and a caller that
// uses only the Kelapi functions books all trades, the quotes and the values
// and counts the events. The rate doubles each second until the library falls
// behind: the server could not send at the rate (the library did not read
// fast enough), or the library had not announced every trade and quote a
// quarter of a second after the server's last one. Reports the highest rate
// kept (messages a second) and the library's processor time per message at
// it (this process's time: the server's is its own process's).
//
// Every call the caller makes has its answer checked (a refused subscription
// ends the run with its error, as does a run in which no value, trade or
// quote came), and beside the ratio it reports the work each side did: the
// messages a move the library received (what the server sent it) and the
// events it raised, and the messages a move the floor decoded, which must be
// the same. Each step of the ramp reports its processor time a message
// and, of the library's receive thread and the transport's, the sleeps and
// the processor time a message.
//
// Beside it, in the same run, the floor: the wire messages of as many moves
// (the same message ids, layouts and sizes, in the mix a move of the market
// sent the library) decoded by the codec in one thread, each record appended to a plain growing array of its kind (the
// trades as the 104-byte stored entry, the quotes as their record, the
// values as the fields received) and to a buffer that goes to a file in one
// write per 64 KB, as the journal writes. Its processor time per message
// (the median of five passes) is "floor_cpu_us_per_msg", and the library's
// time over it "vs_floor_cpu".
// Release build, 8-core machine under a load average of 13 to 19, the
// process held to two cores (taskset -c 4,5: the library's threads and the
// server's process), the old and the new library taking turns: while each
// trade was an allocation of its own found by a binary search, each
// journal record a write call of its own and the receive thread looked for
// more with a yield between looks, 95,900 messages a second kept at 7.2 and
// 9.4 microseconds of processor time a message, 6.4 and 7.2 times the
// floor; since trades go into large blocks, a batch's journal records leave
// in one write and a thread held to one core does not look again, 192,000
// and 361,000 at 3.1 and 1.9, 2.7 and 1.7 times the floor. Held to one core
// (taskset -c 5) both kept about 191,000 (the server's process sharing the
// core is the limit): 3.7-4.2 microseconds before, 3.4-3.7 after.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "keldaapi/keldaapi.h"
#include "keldaapi/keldaapi_feeds.h"
#include "message_set.h"
#include "paced_child.h"
#include "paired.h"
#include "records_feeds.h"
#include "records_values.h"
#include "server_double/demo_market.h"
#include "server_double/server_double.h"
#include "thread_stats.h"
#include "zn_de/codec.h"

namespace {

namespace sd = kelda::server_double;

std::atomic<uint64_t> g_trades{0};
std::atomic<uint64_t> g_quotes{0};
std::atomic<uint64_t> g_values{0};
std::atomic<bool> g_started{false};

int on_event(uint32_t code, uintptr_t, uintptr_t) {
  switch (code) {
    case KELAPI_EVENT_NEWALLTRADE: ++g_trades; break;
    case KELAPI_EVENT_NEWQUOTE: ++g_quotes; break;
    case KELAPI_EVENT_NEWDATA:
    case KELAPI_EVENT_NEWDATAEX: ++g_values; break;
    case KELAPI_EVENT_START: g_started = true; break;
    default: break;
  }
  return 0;
}

double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// KELDA_LOAD_STEADY="moves,ms" holds the ramp at one step, that many moves
// a second for that many milliseconds, so that a profiler attached to the
// process meanwhile sees one rate alone (the step's start is told on the
// standard error). Unset or malformed: the ramp.
struct Ramp {
  int32_t first = 1000;
  int32_t last = 512000;
  int32_t step_ms = 1000;
  bool steady = false;
};
Ramp ramp_asked() {
  Ramp ramp;
  const char* text = ::getenv("KELDA_LOAD_STEADY");
  if (text == nullptr) return ramp;
  char* end = nullptr;
  const long moves = std::strtol(text, &end, 10);
  if (*end != ',') return ramp;
  const long ms = std::strtol(end + 1, &end, 10);
  if (*end != '\0' || moves < 1 || moves > 512000 || ms < 1 || ms > 600000) return ramp;
  return {static_cast<int32_t>(moves), static_cast<int32_t>(moves), static_cast<int32_t>(ms), true};
}

// What the server reports after a paced run: the moves it made, the trades,
// quotes and value records they sent in all so far, and whether it kept the
// pace.
struct Report {
  int64_t moves = 0;
  int64_t trades = 0;
  int64_t quotes = 0;
  int64_t values = 0;
  int32_t kept_pace = 0;
  int32_t port = 0;
  double server_cpu = 0;  // the server process's processor seconds in the run
};

using PacedServer = PacedChild<Report>;

// The demo market, in the child process: moves at the rate asked for, for
// the milliseconds asked for, and reports after each run.
void serve(int commands, int reports) {
  sd::ServerDouble server;
  Report hello;
  hello.port = server.port();
  PacedServer::tell(reports, hello);
  std::unique_ptr<sd::Session> s = server.accept(30000);
  if (!s) return;
  sd::HandshakeScript script;
  script.permissions = 0xC000;
  if (!s->handshake(script)) return;
  sd::DemoMarket market(7);
  market.attach(*s);
  s->serve();
  market.open(*s);
  Report total;
  int32_t rate = 0;
  int32_t ms = 0;
  while (PacedServer::next_run(commands, &rate, &ms)) {
    const auto length = std::chrono::milliseconds(ms);
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    int64_t made = 0;
    // The moves due leave together, as a busy server's do (one write a
    // message held the feed to what the server double could write).
    s->gather_writes(true);
    for (;;) {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      if (elapsed >= length) break;
      const auto due = static_cast<int64_t>(std::chrono::duration<double>(elapsed).count() * rate);
      if (made >= due) {
        s->flush();
        std::this_thread::yield();  // pacing: the next move is not due yet
        continue;
      }
      market.step(*s);
      ++made;
    }
    s->gather_writes(false);
    const auto target = static_cast<int64_t>(std::chrono::duration<double>(length).count() * rate);
    total.moves += made;
    total.trades = market.feeds().trades();
    total.quotes = market.quotes();
    total.values = static_cast<int64_t>(market.last_entry()) + 1;
    total.kept_pace = made * 10 >= target * 9 ? 1 : 0;
    total.server_cpu = process_cpu_seconds() - cpu_start;
    PacedServer::tell(reports, total);
  }
  s->stop_serving();
}

// ---- the floor ----

namespace de = kelda::de;
namespace kk = kelda::kelapi;

// The messages one move of the demo market sent the library, as measured
// over a run: a floor built of the same mix does the same work.
struct MoveMix {
  int32_t trades = 0;  // all-trades records (one for each security)
  int32_t values = 0;  // value records (one for each security subscribed)
  int32_t quotes = 0;  // new quotes
  int32_t messages() const { return trades + values + quotes; }
};

// The demo market's moves as wire messages (id, body, check word): the
// values of six parameters of as many securities as the mix has value
// records, a trade of each trading security, then the mix's quotes.
struct FloorFeed {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<std::size_t, std::size_t>> blocks;  // offset and length of each message
};

FloorFeed floor_feed(const de::LayoutRegistry& registry, int moves, const MoveMix& mix) {
  FloorFeed feed;
  std::vector<uint8_t> work(de::kWorkAreaSize);
  const auto add = [&](uint16_t id, const void* record) {
    const auto n = de::pack_message(registry, id, record, true, work);
    if (!n) std::abort();  // a floor that skipped a message would do less work than it counts
    feed.blocks.emplace_back(feed.bytes.size(), n.value());
    feed.bytes.insert(feed.bytes.end(), work.begin(), work.begin() + static_cast<std::ptrdiff_t>(n.value()));
  };
  int32_t entry = 0;
  int32_t trade = 0;
  int32_t quote = 0;
  for (int move = 0; move < moves; ++move) {
    const int32_t time = 100000 + move % 50000;
    const auto price_of = [&](int32_t security) { return 1000 + (move * 7 + security * 13) % 50; };
    for (int32_t security = 1; security <= mix.values; ++security) {
      const int32_t price = price_of(security);
      kk::Msg8061_ValuesPlain v{};
      v.security_id = security;
      v.time = time;
      v.entry = entry++;
      v.mask.low = 0x3F;
      v.int_count = 6;
      const int32_t ints[6] = {price, price - 1, price + 1, move * 50, 1000, 12};
      std::memcpy(v.ints, ints, sizeof ints);
      add(0x8061, &v);
    }
    for (int32_t security = 1; security <= mix.trades; ++security) {
      const int32_t price = price_of(security);
      kk::Msg8025_AllTrade t{};
      t.sequence = trade++;
      t.trade_number = 7000000000LL + t.sequence;
      t.date = 20240105;
      t.time = time;
      t.security = security;
      t.price = price;
      t.quantity = 1 + move % 10;
      t.value = static_cast<double>(price) * t.quantity;
      std::memcpy(t.code, "DEMO", 5);
      add(0x8025, &t);
    }
    for (int32_t n = 0; n < mix.quotes; ++n, ++quote) {
      kk::Msg804F_Quote q{};
      q.number = quote;
      q.security_id = 1 + quote % 5;
      q.price5 = 1000 + quote % 50;
      std::snprintf(q.text3, sizeof q.text3, "Q%d", quote);
      add(0x804F, &q);
    }
  }
  return feed;
}

// One pass of the floor over the feed: its processor seconds.
double floor_pass(const de::LayoutRegistry& registry, const FloorFeed& feed, int fd) {
  constexpr std::size_t kWriteAt = 64 * 1024;
  const double start = kelda::bench::thread_cpu_seconds();
  de::RecordBuffer buffer;
  std::vector<kk::Msg8025_AllTrade> trades;
  std::vector<kk::Msg804F_Quote> quotes;
  std::vector<uint8_t> values;
  std::vector<uint8_t> file;
  const auto journal = [&](uint8_t tag, const void* record, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(record);
    file.push_back(tag);
    file.push_back(static_cast<uint8_t>(size & 0xFF));
    file.push_back(static_cast<uint8_t>(size >> 8));
    file.insert(file.end(), p, p + size);
    if (file.size() >= kWriteAt) {
      if (::write(fd, file.data(), file.size()) < 0) std::abort();
      file.clear();
    }
  };
  for (const auto& [offset, length] : feed.blocks) {
    const auto decoded =
        de::decode_message_into(registry, std::span(feed.bytes.data() + offset, length), buffer);
    if (!decoded || !decoded.value()) std::abort();  // every message of the floor's feed is decoded
    const de::DecodedRecord& m = *decoded.value();
    switch (m.id) {
      case 0x8025: {
        kk::Msg8025_AllTrade t;
        std::memcpy(&t, m.record, sizeof t);
        trades.push_back(t);
        journal(53, &t, sizeof t);
        break;
      }
      case 0x804F: {
        kk::Msg804F_Quote q;
        std::memcpy(&q, m.record, sizeof q);
        quotes.push_back(q);
        journal(81, &q, sizeof q);
        break;
      }
      default: {
        // The values as received: the head, the mask, the count and the
        // numbers given.
        const auto* v = reinterpret_cast<const kk::Msg8061_ValuesPlain*>(m.record);
        const std::size_t size = offsetof(kk::Msg8061_ValuesPlain, ints) + sizeof(int32_t) * v->int_count;
        values.insert(values.end(), m.record, m.record + size);
        journal(80, m.record, size);
        break;
      }
    }
  }
  if (!file.empty() && ::write(fd, file.data(), file.size()) < 0) std::abort();
  benchmark::DoNotOptimize(trades.data());
  benchmark::DoNotOptimize(quotes.data());
  benchmark::DoNotOptimize(values.data());
  return kelda::bench::thread_cpu_seconds() - start;
}

// The floor's processor seconds per message (the median of five passes over
// the messages of `moves` moves, each into fresh arrays and a fresh file)
// and the messages a move it decoded; zeros when it could not run.
struct Floor {
  double cpu_per_message = 0;
  double messages_per_move = 0;
};
Floor floor_cpu_per_message(const std::string& folder, int moves, const MoveMix& mix) {
  const auto registry = de::LayoutRegistry::build(kk::kelapi_layout_registry(), "floor");
  if (!registry) return {};
  const FloorFeed feed = floor_feed(registry.value(), moves, mix);
  if (feed.blocks.empty()) return {};
  std::vector<double> passes;
  for (int pass = 0; pass < 5; ++pass) {
    const std::string path = folder + "/floor.dat";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return {};
    passes.push_back(floor_pass(registry.value(), feed, fd) / static_cast<double>(feed.blocks.size()));
    ::close(fd);
    ::unlink(path.c_str());
  }
  return {kelda::bench::median(passes), static_cast<double>(feed.blocks.size()) / moves};
}

// Subscribes the values of parameters 1-6 of every security of every class
// the library lists (the class records read first, as their securities
// call asks). False, with the benchmark's error set, when a call is refused
// or no class comes.
template <typename Until>
bool subscribe_every_security(benchmark::State& state, const Until& until) {
  KelapiClassRecord cls{};
  if (!until([&] { return KelapiGetClassEx3(1, &cls, sizeof cls) == KELAPI_OK && cls.security_count > 0; }, 30000)) {
    state.SkipWithError("no class with securities came");
    return false;
  }
  uint32_t subscribed = 0;
  for (uint32_t number = 1; KelapiGetClassEx3(number, &cls, sizeof cls) == KELAPI_OK; ++number) {
    std::vector<KelapiSecurityRecord> records(cls.security_count);
    if (records.empty()) continue;
    const KelapiResult listed = KelapiGetClassSecuritiesEx3(number, records.data(), sizeof records[0]);
    if (listed != KELAPI_OK) {
      state.SkipWithError(("KelapiGetClassSecuritiesEx3 refused: " + std::to_string(listed)).c_str());
      return false;
    }
    std::vector<uint32_t> securities;
    for (const KelapiSecurityRecord& r : records) securities.push_back(r.security_number);
    const std::vector<int16_t> params{1, 2, 3, 4, 5, 6};
    const KelapiResult set = KelapiSetClassFilterEx(number, static_cast<uint32_t>(params.size()), params.data(),
                                                    static_cast<uint32_t>(securities.size()), securities.data());
    if (set != KELAPI_OK) {
      state.SkipWithError(("KelapiSetClassFilterEx refused: " + std::to_string(set)).c_str());
      return false;
    }
    subscribed += static_cast<uint32_t>(securities.size());
  }
  state.counters["securities_subscribed"] = subscribed;
  return true;
}

void BM_Library_PacedFeed(benchmark::State& state) {
  char folder_template[] = "/tmp/kelapi-load-XXXXXX";
  const std::string folder = ::mkdtemp(folder_template);
  PacedServer server(&serve);
  if (server.port() == 0) {
    state.SkipWithError("the server did not start");
    return;
  }
  const std::string settings = folder + "/KeldaMobile.txt";
  std::ofstream(settings) << "[connect]\r\ntrade-server-ip-address=127.0.0.1\r\nport=" << server.port()
                          << "\r\nauth-name=\r\n[CryptoProviders]\r\nNullCipher=1\r\n"
                             "[NullCipher]\r\nModule=NullCipher.DLL\r\nIniFile=\r\n"
                             "[CryptoProvidersSettings]\r\nCipherCryptoProvider=NullCipher\r\n";
  KelapiSetEventCallback(&on_event);
  // However the run ends, the library lets go of the link and the folder.
  struct Ending {
    std::string folder;
    ~Ending() {
      KelapiDisconnect();
      KelapiUninitialize();
      KelapiSetEventCallback(nullptr);
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } ending{folder};
  char error[256] = "";
  if (KelapiInitializeEx3(0, folder.c_str(), settings.c_str(), 0) != KELAPI_OK ||
      KelapiConnect("trader", "secret", error) != KELAPI_OK) {
    state.SkipWithError("no connection");
    return;
  }
  const auto until = [](const auto& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Checked every millisecond, so that this thread's waiting costs next
    // to nothing of the processor time measured.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  if (!until([] { return g_started.load(); }, 30000)) {
    state.SkipWithError("no start event");
    return;
  }
  if (KelapiBookAllTrades(0) != KELAPI_OK || KelapiBookQuotes() != KELAPI_OK) {
    state.SkipWithError("the all-trades or quotes booking was refused");
    return;
  }
  // Every parameter of every security of every class the market lists, each
  // call's answer checked: a refused subscription would leave the library
  // less to do than the floor.
  if (!subscribe_every_security(state, until)) return;
  // A warm-up at a low rate: the subscriptions take hold.
  server.pace(200, 500);
  Report r;
  server.next(&r, 30000);
  until([&] { return g_trades.load() >= static_cast<uint64_t>(r.trades); }, 5000);

  double best_rate = 0;
  double best_cpu = 0;
  double longest_catch_up_ms = 0;
  // The work of the highest step kept: the messages the server sent the
  // library (what it received) and the events it raised, per move.
  MoveMix mix;
  double events_per_move = 0;
  std::vector<std::pair<int32_t, double>> step_cpu;  // each kept step's moves a second and seconds a message
  for (auto _ : state) {
    Report before = r;
    // The library's receive thread and the transport's, whose sleeps and
    // processor time each step reports a message: a cost that follows the
    // rate rather than the messages shows there as sleeps (wake-ups) a
    // message. Read outside the processor time measured.
    const pid_t receive_tid = kelda::bench::thread_named("kelapi receive");
    const pid_t transport_tid = kelda::bench::thread_named("zn receive");
    const Ramp ramp = ramp_asked();
    for (int32_t moves = ramp.first; moves <= ramp.last; moves *= 2) {
      if (ramp.steady) std::fprintf(stderr, "steady step begins: %d moves a second\n", moves);
      const kelda::bench::ThreadStats receive_before = kelda::bench::thread_stats(receive_tid);
      const kelda::bench::ThreadStats transport_before = kelda::bench::thread_stats(transport_tid);
      const uint64_t events_before = g_trades + g_quotes + g_values;
      const double cpu_before = process_cpu_seconds();
      const auto start = std::chrono::steady_clock::now();
      server.pace(moves, ramp.step_ms);
      if (!server.next(&r, 60000)) break;
      const auto sent = std::chrono::steady_clock::now();
      const bool caught_up = until(
          [&] {
            return g_trades.load() >= static_cast<uint64_t>(r.trades) &&
                   g_quotes.load() >= static_cast<uint64_t>(r.quotes);
          },
          250);
      // The rest of the run's events, for the processor time.
      until([&] { return g_trades.load() >= static_cast<uint64_t>(r.trades); }, 30000);
      const double catch_up_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
      const double seconds = std::chrono::duration<double>(sent - start).count();
      const double events = static_cast<double>(g_trades + g_quotes + g_values - events_before);
      const int64_t made = r.moves - before.moves;
      const MoveMix step_mix{static_cast<int32_t>((r.trades - before.trades) / std::max<int64_t>(made, 1)),
                             static_cast<int32_t>((r.values - before.values) / std::max<int64_t>(made, 1)),
                             static_cast<int32_t>((r.quotes - before.quotes) / std::max<int64_t>(made, 1))};
      const double messages = static_cast<double>((r.trades - before.trades) + (r.values - before.values) +
                                                  (r.quotes - before.quotes));
      before = r;
      const double cpu = process_cpu_seconds() - cpu_before;
      const kelda::bench::ThreadStats receive = kelda::bench::thread_stats(receive_tid) - receive_before;
      const kelda::bench::ThreadStats transport = kelda::bench::thread_stats(transport_tid) - transport_before;
      if (receive.valid && transport.valid && messages > 0) {
        const std::string at = std::to_string(moves);
        state.counters["cpu_us_per_msg_" + at] = cpu * 1e6 / messages;
        state.counters["receive_sleeps_per_msg_" + at] = receive.sleeps / messages;
        state.counters["receive_cpu_us_per_msg_" + at] = receive.cpu_ms * 1e3 / messages;
        state.counters["transport_sleeps_per_msg_" + at] = transport.sleeps / messages;
        state.counters["transport_cpu_us_per_msg_" + at] = transport.cpu_ms * 1e3 / messages;
      }
      state.counters["rate_" + std::to_string(moves)] = messages / seconds;
      if (!r.kept_pace || !caught_up) {
        // Why the ramp ended: the server could not send at the rate (the
        // library read too slowly, or the server's own process could not
        // keep up), or the library had not announced everything in time.
        state.counters["ended_server_behind"] = r.kept_pace ? 0 : 1;
        state.counters["ended_library_behind"] = caught_up ? 0 : 1;
        state.counters["ended_at_catch_up_ms"] = catch_up_ms;
        // Near 1: the server's process spent the run busy, so the limit may
        // be the server's rather than the library's.
        state.counters["ended_server_busy"] = r.server_cpu / seconds;
        break;
      }
      best_rate = messages / seconds;
      best_cpu = messages > 0 ? cpu / messages : 0;
      step_cpu.emplace_back(moves, best_cpu);
      mix = step_mix;
      events_per_move = made > 0 ? events / static_cast<double>(made) : 0;
      longest_catch_up_ms = std::max(longest_catch_up_ms, catch_up_ms);
    }
  }
  if (mix.values == 0 || mix.trades == 0 || mix.quotes == 0) {
    // A value, trade or quote feed that never came: the library did less
    // than a floor of the market's moves would.
    state.SkipWithError("the library received no values, trades or quotes: a subscription did not hold");
    return;
  }
  state.counters["highest_rate_kept_msgs_per_s"] = best_rate;
  state.counters["cpu_us_per_msg"] = best_cpu * 1e6;
  state.counters["library_msgs_per_move"] = mix.messages();
  state.counters["library_events_per_move"] = events_per_move;
  // The floor over as many moves as the highest rate kept brought in a
  // second (at least a few thousand), of the same mix of messages a move.
  const int floor_moves = std::max(4000, static_cast<int>(best_rate / mix.messages()));
  const Floor floor = floor_cpu_per_message(folder, floor_moves, mix);
  const double floor_cpu = floor.cpu_per_message;
  state.counters["floor_msgs_per_move"] = floor.messages_per_move;
  if (floor.messages_per_move != mix.messages()) {
    state.SkipWithError("the floor decoded another number of messages a move than the library received");
    return;
  }
  state.counters["floor_cpu_us_per_msg"] = floor_cpu * 1e6;
  state.counters["vs_floor_cpu"] = floor_cpu > 0 ? best_cpu / floor_cpu : 0;
  // Every step of the ramp against the same floor.
  for (const auto& [moves, cpu] : step_cpu) {
    state.counters["vs_floor_cpu_" + std::to_string(moves)] = floor_cpu > 0 ? cpu / floor_cpu : 0;
  }
  state.counters["longest_catch_up_ms"] = longest_catch_up_ms;
  state.counters["all_trades"] = static_cast<double>(g_trades.load());
}

}  // namespace

BENCHMARK(BM_Library_PacedFeed)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
