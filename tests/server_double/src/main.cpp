// The demo trading server as a program (built as server_double for the
// tests and installed as keldamobile-demo-server): listens on 127.0.0.1 at
// the port given on the command line, runs the server's side of the
// negotiation with every client (null cipher), sends the permissions,
// answers the logout by closing, and prints every message it receives. With
// --demo, the server keeps one demo trading day for every link: two classes
// whose values, price lists, quotes and order books move every INTERVAL
// milliseconds (default 1000), a random walk from SEED, the demo client's
// limits, firm, positions, news and rule text, and a trading desk that takes
// the client's orders, stop orders and cancellations, refuses what the
// client's limits do not cover and books its trades into the client's
// limits. --day starts it on a given trading day, --state keeps the day in a
// file so that a restarted server goes on with it, and the signal SIGUSR1
// moves it to the next trading day. --help (or -h) prints the usage.
//
//   PROGRAM PORT [PERMISSIONS] [--demo SEED [INTERVAL]] [--day YYYYMMDD] [--state FILE]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "server_double/demo_exchange.h"
#include "server_double/server_double.h"

using namespace kelda::server_double;

namespace {

// The program's name as started (set once by main() before any thread).
const char* g_name = "server_double";

struct DemoOptions {
  uint32_t seed = 1;
  int interval_ms = 1000;
  int32_t date = 0;
  std::string state_file;
};

// The server's demo day (set once by main() before the signal's handler).
DemoExchange* g_exchange = nullptr;

extern "C" void on_next_day_signal(int) {
  if (g_exchange != nullptr) g_exchange->request_next_day();
}

// Serves the demo day to one client until it leaves or a newer link takes
// the day over.
void run_demo(Session& s, DemoExchange& exchange, const DemoOptions& options) {
  exchange.begin(s);
  std::printf("%s: demo market, seed %u, a move every %d ms, trading day %d\n", g_name, options.seed,
              options.interval_ms, exchange.market().trading_date());
  std::fflush(stdout);
  while (!s.closed() && !exchange.superseded(s) && !s.wait_for(kLogout, options.interval_ms)) exchange.step(s);
  exchange.end(s);
  std::printf("%s: client gone\n", g_name);
  std::fflush(stdout);
}

// A YYYYMMDD date of a real day.
bool parse_date(const char* text, int32_t& date) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 19700101 || v > 99991231) return false;
  const long m = v / 100 % 100, d = v % 100;
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  date = static_cast<int32_t>(v);
  return true;
}

// The program's name as it was started, without its folder.
const char* program_name(const char* argv0) {
  const char* slash = std::strrchr(argv0, '/');
  return slash != nullptr ? slash + 1 : argv0;
}

void print_usage(std::FILE* to, const char* name) {
  std::fprintf(to,
               "usage: %s PORT [PERMISSIONS] [--demo SEED [INTERVAL]] [--day YYYYMMDD] [--state FILE]\n"
               "  PORT         the port to listen on at 127.0.0.1 (1 to 65535)\n"
               "  PERMISSIONS  the permissions word sent to every client after the negotiation,\n"
               "               decimal or 0x hexadecimal (default 0)\n"
               "  --demo       serve the demo market, its trading desk and the demo client's accounts\n"
               "  SEED         the seed of the market's random walk (default 1)\n"
               "  INTERVAL     milliseconds between two moves of the market (default 1000)\n"
               "  --day        open the demo on this trading day (YYYYMMDD; default the state file's\n"
               "               day, or 20240105); the signal SIGUSR1 moves it to the next trading day\n"
               "  --state      keep the demo's day in FILE (written whole after every change), so that\n"
               "               the server started again on it goes on with the same day; without it\n"
               "               every start opens a new trading session\n"
               "  --help, -h   print this usage and exit\n",
               name);
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = program_name(argc > 0 && argv[0] != nullptr ? argv[0] : "keldamobile-demo-server");
  g_name = name;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      print_usage(stdout, name);
      return 0;
    }
  }
  if (argc < 2) {
    print_usage(stderr, name);
    return 2;
  }
  char* end = nullptr;
  const long port = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || port <= 0 || port > 65535) {
    std::fprintf(stderr, "%s: bad port \"%s\"\n", name, argv[1]);
    print_usage(stderr, name);
    return 2;
  }
  const uint32_t permissions = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)) : 0;
  std::optional<DemoOptions> demo;
  int32_t date = 0;
  std::string state_file;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--day" || arg == "--state") && i + 1 >= argc) {
      std::fprintf(stderr, "%s: %s wants a value\n", name, arg.c_str());
      print_usage(stderr, name);
      return 2;
    }
    if (arg == "--day") {
      if (!parse_date(argv[++i], date)) {
        std::fprintf(stderr, "%s: bad trading day \"%s\"\n", name, argv[i]);
        print_usage(stderr, name);
        return 2;
      }
      continue;
    }
    if (arg == "--state") {
      state_file = argv[++i];
      continue;
    }
    if (arg != "--demo") continue;
    demo = DemoOptions{};
    const auto numeric = [&](int at) { return at < argc && argv[at][0] != '-'; };
    if (numeric(i + 1)) demo->seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 0));
    if (numeric(i + 1) && numeric(i + 2)) demo->interval_ms = static_cast<int>(std::strtol(argv[i + 2], nullptr, 10));
    if (demo->interval_ms <= 0) demo->interval_ms = 1000;
  }
  std::unique_ptr<DemoExchange> exchange;
  if (demo) {
    demo->date = date;
    demo->state_file = state_file;
    exchange = std::make_unique<DemoExchange>(DemoExchange::Options{demo->seed, date, state_file});
    g_exchange = exchange.get();
    std::signal(SIGUSR1, on_next_day_signal);
  }
  ServerDouble server(static_cast<uint16_t>(port));
  std::printf("%s: listening on 127.0.0.1:%u\n", g_name, server.port());
  std::fflush(stdout);
  for (;;) {
    std::unique_ptr<Session> session = server.accept(exchange ? 100 : 1000);
    if (exchange) exchange->idle();
    if (!session) continue;
    std::thread([s = std::move(session), permissions, demo, exchange = exchange.get()]() mutable {
      HandshakeScript script;
      script.permissions = permissions;
      std::optional<HandshakeResult> hs = s->handshake(script);
      if (!hs) {
        std::printf("%s: negotiation failed\n", g_name);
        std::fflush(stdout);
        return;
      }
      std::printf("%s: client provider %u, check time-out %u s\n", g_name, hs->provider_id,
                  hs->check_timeout);
      if (demo) {
        run_demo(*s, *exchange, *demo);
        return;
      }
      for (;;) {
        std::optional<Message> m = s->read_message(60000);
        if (!m) {
          if (s->closed()) break;
          continue;
        }
        std::printf("%s: message 0x%04X, %zu body bytes\n", g_name, m->id, m->body.size());
        std::fflush(stdout);
        if (m->id == kLogout) break;
      }
      std::printf("%s: client gone\n", g_name);
      std::fflush(stdout);
    }).detach();
  }
}
