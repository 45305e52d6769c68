// The demo trading server as a program (built as server_double for the
// tests and installed as keldamobile-demo-server): listens on 127.0.0.1 at
// the port given on the command line, runs the server's side of the
// negotiation with every client (null cipher), sends the permissions,
// answers the logout by closing, and prints every message it receives. With
// --demo, each client gets the demo market: two classes whose values, price
// lists, quotes and order books move every INTERVAL milliseconds (default
// 1000), a random walk from SEED, the demo client's limits, firm, positions,
// news and rule text, and a trading desk that takes the client's orders,
// stop orders and cancellations and books its trades into the client's
// limits. --help (or -h) prints the usage.
//
//   PROGRAM PORT [PERMISSIONS] [--demo SEED [INTERVAL]]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "server_double/demo_accounts.h"
#include "server_double/demo_market.h"
#include "server_double/demo_trading.h"
#include "server_double/server_double.h"

using namespace kelda::server_double;

namespace {

// The program's name as started (set once by main() before any thread).
const char* g_name = "server_double";

struct DemoOptions {
  uint32_t seed = 1;
  int interval_ms = 1000;
};

// Serves the demo market to one client until it leaves.
void run_demo(Session& s, const DemoOptions& options) {
  DemoMarket market(options.seed);
  DemoAccounts accounts;
  DemoTrading desk(market, &accounts);
  market.attach(s);
  accounts.attach(s);
  desk.attach(s);
  s.serve();
  market.open(s);
  desk.describe(s);
  std::printf("%s: demo market, seed %u, a move every %d ms\n", g_name, options.seed, options.interval_ms);
  std::fflush(stdout);
  for (int steps = 1; !s.closed() && !s.wait_for(kLogout, options.interval_ms); ++steps) {
    market.step(s);
    desk.step(s);
    // Now and then a news item comes.
    if (steps % 15 == 0) accounts.publish_news(s, market.time_of_day());
  }
  s.stop_serving();
  std::printf("%s: client gone\n", g_name);
  std::fflush(stdout);
}

// The program's name as it was started, without its folder.
const char* program_name(const char* argv0) {
  const char* slash = std::strrchr(argv0, '/');
  return slash != nullptr ? slash + 1 : argv0;
}

void print_usage(std::FILE* to, const char* name) {
  std::fprintf(to,
               "usage: %s PORT [PERMISSIONS] [--demo SEED [INTERVAL]]\n"
               "  PORT         the port to listen on at 127.0.0.1 (1 to 65535)\n"
               "  PERMISSIONS  the permissions word sent to every client after the negotiation,\n"
               "               decimal or 0x hexadecimal (default 0)\n"
               "  --demo       serve the demo market, its trading desk and the demo client's accounts\n"
               "  SEED         the seed of the market's random walk (default 1)\n"
               "  INTERVAL     milliseconds between two moves of the market (default 1000)\n"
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
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) != "--demo") continue;
    demo = DemoOptions{};
    if (i + 1 < argc) demo->seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 0));
    if (i + 2 < argc) demo->interval_ms = static_cast<int>(std::strtol(argv[i + 2], nullptr, 10));
    if (demo->interval_ms <= 0) demo->interval_ms = 1000;
  }
  ServerDouble server(static_cast<uint16_t>(port));
  std::printf("%s: listening on 127.0.0.1:%u\n", g_name, server.port());
  std::fflush(stdout);
  for (;;) {
    std::unique_ptr<Session> session = server.accept(1000);
    if (!session) continue;
    std::thread([s = std::move(session), permissions, demo]() mutable {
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
        run_demo(*s, *demo);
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
