// The terminal behind a feed faster than it paints, driven by a seed: the
// terminal (offscreen on the Qt backend) over a stand-in library whose feed
// thread raises, as fast as it can, price lists and current values of two
// hundred securities, order changes (now and then a burst of thousands at
// once), trades and transaction replies. Meanwhile the walk opens and
// switches windows, opens the pickers, the about box, the new-order command
// and a table row's menu, and every box, dialog and menu stays up for a
// while with its loop running, as a person leaves one open. Then the feed
// slows and stops.
//
// Checked as it goes: the user-interface thread answers every post within
// a second (scaled under the sanitizers); the heap stays within a bound
// however many events the feed raised; while the terminal says it is
// behind, the screen shows it (the header's date field yellow). At the end:
// the terminal's trades are the library's, each once and in order; each
// order row once, as the library last changed it; each security's price
// list and last value the library's newest; and the date field green again.
//
// Fixed seeds in CI; by hand KELDA_OVERLOAD_SEED=n and
// KELDA_OVERLOAD_ACTIONS=n run another one, or a longer one.
#include <gtest/gtest.h>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fake_client.h"
#include "end_to_end_support.h"
#include "offscreen_terminal_ui.h"
#include "terminal/list_window.h"
#include "terminal/login_dialog.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/terminal_app.h"
#include "terminal_program/program_windows.h"
#include "testsupport/deadline.h"
#include "testsupport/heap_in_use.h"
#include "testsupport/test_dir.h"
#include "ui/dialog.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"
#include "ui/window.h"
#include "qt_thread_suppressions.h"
#include "ui_qt_testing/monkey.h"

namespace kelda::terminal {
namespace {

constexpr uint32_t kClass = 1;
constexpr uint32_t kSecurities = 200;
constexpr uint32_t kOrderRows = 50;
// Trades stop here, so that the tables' own growth stays small beside the
// bound the heap is held to.
constexpr uint32_t kMostTrades = 2000;
constexpr uint32_t kBurstRows = 4000;
constexpr uint64_t kBurstEvery = 250000;  // events between bursts of order changes
constexpr std::size_t kHeapBound = 16u << 20;
constexpr uint32_t kYellowArgb = 0xFFFF00;  // the screen's pixels, without alpha
// While the terminal says it is behind, the screen is looked at every few
// turns of the loop; a spell this long has had its yellow painted.
constexpr uint64_t kBehindSampleTurns = 16;
constexpr uint64_t kBehindPaintedTurns = 64;
constexpr uint32_t kGreenArgb = 0x00FF00;

// Runs the loop for `ms` of the real clock, calling `each` after every
// message: a person leaving a box or the terminal alone meanwhile.
void pump_for(uint64_t ms, const std::function<void()>& each) {
  const uint64_t until = ui::now_ms() + ms;
  const uintptr_t tick = ui::set_timer(ui::Hwnd{}, 0, 10, [](ui::Hwnd, UINT, uintptr_t, DWORD) {});
  ui::run_loop_until([&] {
    each();
    return ui::now_ms() >= until;
  });
  ui::kill_timer(ui::Hwnd{}, tick);
}

// The library's tables as its feed changes them: a price list (one level)
// per security; the orders and trades come from FakeClient's numbering.
// Written by the feed thread, read by the terminal's handlers.
class ServerClient : public FakeClient {
 public:
  ServerClient() : FakeClient(kOrderRows) {}
  void set_price(uint32_t security, double price) {
    std::lock_guard lock(mutex_);
    prices_[security] = price;
  }
  double price(uint32_t security) {
    std::lock_guard lock(mutex_);
    return prices_[security];
  }
  KelapiResult get_price(uint32_t, uint32_t security, uint16_t* count, KelapiPriceRecord** records) override {
    std::lock_guard lock(mutex_);
    if (security >= prices_.size() || prices_[security] == 0) return KELAPI_E_NOT_BOOKED;
    *records = static_cast<KelapiPriceRecord*>(std::calloc(1, sizeof(KelapiPriceRecord)));
    (*records)[0].price = prices_[security];
    (*records)[0].positive_volume = 10;
    *count = 1;
    return KELAPI_OK;
  }
  // New orders may be entered in every class.
  KelapiResult is_transaction_available(const char*, uint32_t) override { return KELAPI_OK; }

 private:
  std::mutex mutex_;
  std::vector<double> prices_ = std::vector<double>(kSecurities + 1, 0.0);
};

// The library's feed thread. Its pace is the feed's: as fast as it can while
// the walk runs, then one event a millisecond, then none.
class Feed {
 public:
  Feed(ServerClient& client, uint32_t seed) : client_(client), rng_(seed), thread_([this] { run(); }) {}
  ~Feed() { stop(); }
  void slow() { slow_ = true; }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // After stop(): what the library announced.
  uint32_t trades() const { return trades_; }
  uint32_t order_events() const { return orders_; }
  double last(uint32_t security) const { return last_[security]; }
  uint64_t raised() const { return raised_.load(); }

 private:
  void run() {
    KelapiStartInfo info{};
    info.trade_date = 20240105;
    DataFeedManager::on_client_event(KELAPI_EVENT_START, reinterpret_cast<uintptr_t>(&info), 0);
    DataFeedManager::on_client_event(KELAPI_EVENT_NEWCLASS, 0, kClass);
    uint64_t next_burst = 0;
    while (!stopping_) {
      const uint32_t s = rng_() % kSecurities + 1;
      ++tick_;
      client_.set_price(s, static_cast<double>(tick_));
      DataFeedManager::on_client_event(KELAPI_EVENT_NEWPRICE, kClass, s);
      raise_values(s, static_cast<double>(tick_));
      raised_ += 2;
      const uint32_t roll = rng_() % 1000;
      if (roll < 20 && trades_ < kMostTrades) DataFeedManager::on_client_event(KELAPI_EVENT_NEWTRADE, 0, ++trades_);
      if (roll >= 20 && roll < 40) DataFeedManager::on_client_event(KELAPI_EVENT_NEWORDER, 0, ++orders_);
      if (roll == 999 && rng_() % 20 == 0) {
        DataFeedManager::on_client_event(KELAPI_EVENT_TRANSREPLY, 0, reinterpret_cast<uintptr_t>("Заявка принята"));
      }
      if (!slow_ && raised_ >= next_burst) {
        for (uint32_t i = 0; i < kBurstRows; ++i) DataFeedManager::on_client_event(KELAPI_EVENT_NEWORDER, 0, ++orders_);
        raised_ += kBurstRows;
        next_burst = raised_ + kBurstEvery;
      }
      if (slow_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void raise_values(uint32_t s, double value) {
    KelapiValueRecord record{};
    record.value = value;
    std::strcpy(record.db_name, "LAST");
    KelapiDataEvent header{};
    header.values = &record;
    header.count = 1;
    header.class_number = kClass;
    header.security_number = s;
    DataFeedManager::on_client_event(KELAPI_EVENT_NEWDATAEX, reinterpret_cast<uintptr_t>(&header), 0);
    last_[s] = value;
  }

  ServerClient& client_;
  std::mt19937 rng_;
  std::atomic<bool> slow_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> raised_{0};
  uint64_t tick_ = 0;
  uint32_t trades_ = 0;
  uint32_t orders_ = 0;
  std::vector<double> last_ = std::vector<double>(kSecurities + 1, 0.0);
  std::thread thread_;
};

// Scripted answers, but every box, dialog and menu stays up for a while
// with its loop running before it is answered (cancelled, or OK for a box
// with only OK), calling the walk's watch as the loop turns.
class LingeringServices : public ui::ScriptedServices {
 public:
  explicit LingeringServices(uint32_t seed) : rng_(seed) {}
  std::function<void()> watch = [] {};
  int lingered = 0;

  int message_box(const ui::MessageBoxRequest& request) override {
    linger();
    return ScriptedServices::message_box(request);
  }
  void run_modal(ui::ModalSession& session) override {
    on_any_dialog([this](ui::DialogDriver& d) {
      linger();
      if (d.open()) d.click(ui::id::cancel);
    });
    ScriptedServices::run_modal(session);
  }
  UINT track_popup_menu(const ui::PopupMenuRequest& request) override {
    linger();
    return ScriptedServices::track_popup_menu(request);
  }

 private:
  void linger() {
    ++lingered;
    pump_for(20 + rng_() % 200, watch);
  }
  std::mt19937 rng_;
};

// What the walk does: menu commands that open windows, pickers, the about
// box and the order window, switch and close windows; a row's menu.
constexpr UINT kCommands[] = {cmd::trades,      cmd::orders,         cmd::stop_orders,  cmd::money_limits,
                              cmd::quotes,      cmd::current_params, cmd::new_order,    cmd::about,
                              cmd::next_window, cmd::prev_window,    cmd::close_window, cmd::trades,
                              cmd::orders};

struct Outcome {
  std::vector<std::string> faults;
  void fault(std::string what) {
    if (faults.size() < 8) faults.push_back(std::move(what));
  }
};

void walk(uint32_t seed, int actions, Outcome& out) {
  test_e2e::OffscreenTerminalUi screen(test::test_dir().string(), std::nullopt, true);
  auto services = std::make_shared<LingeringServices>(seed);
  ui::set_services(services);
  register_program_windows();
  ServerClient client;
  TerminalApp app(client);
  if (!app.init_instance()) return out.fault("the terminal did not start");
  DataFeedManager& m = app.data();
  services->on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
  ui::send_message(app.frame()->hwnd(), ui::wm::command, cmd::connect);
  if (!m.connected()) return out.fault("no connection");

  MainView& view = app.frame()->view();
  // The header's date field: as it stands once the pending work has run, or
  // as last painted (running nothing, so the check changes no state).
  const auto date_field_pixel = [&](bool run_pending = true) {
    const ui::Bitmap shot = run_pending ? screen.qt.screenshot() : screen.qt.painted();
    const RECT r = ui::get_window_rect(view.hwnd());
    const int x = r.right - 4;
    const int y = r.top + 3;
    if (x < 0 || y < 0 || x >= shot.width() || y >= shot.height()) return 0u;
    return shot.pixel(x, y) & 0xFFFFFFu;
  };
  const uint64_t answer_limit = static_cast<uint64_t>(test::patience_ms(std::chrono::milliseconds(1000)));
  ui::testing::Pulse pulse;
  bool measuring = false;  // the heap, from the walk's third step
  std::size_t heap_base = 0;
  std::size_t heap_peak = 0;
  bool behind_seen = false;     // the terminal said it was behind
  bool behind_on_screen = false;  // and the screen showed it
  uint64_t behind_turns = 0;      // turns of the loop in a row it has said so
  uint64_t longest_behind = 0;
  const auto watch = [&] {
    if (measuring) heap_peak = std::max(heap_peak, test::heap_in_use());
    if (!m.behind_shown()) {
      behind_turns = 0;
      return;
    }
    behind_seen = true;
    longest_behind = std::max(longest_behind, ++behind_turns);
    // Looked at without running anything: a screenshot's own turn of the
    // loop would let the terminal catch up before the picture is taken, on
    // a machine whose feed thread gets little time.
    if (!behind_on_screen && behind_turns % kBehindSampleTurns == 0) {
      behind_on_screen = date_field_pixel(false) == kYellowArgb;
    }
  };
  services->watch = watch;

  Feed feed(client, seed);
  std::mt19937 rng(seed);
  for (int step = 0; step < actions && out.faults.empty(); ++step) {
    if (step == 2) {
      heap_base = test::heap_in_use();  // the first windows are open, the feed in full flow
      heap_peak = heap_base;
      measuring = true;
    }
    const uint32_t roll = rng() % 10;
    if (roll < 8) {
      ui::send_message(app.frame()->hwnd(), ui::wm::command, kCommands[rng() % std::size(kCommands)]);
    } else if (auto* list = dynamic_cast<ListWindow*>(view.slot(view.active_slot()));
               list != nullptr && list->list_hwnd()) {
      ui::GestureNotify hold;
      hold.hdr.from = list->list_hwnd();
      hold.hdr.id_from = static_cast<uintptr_t>(ui::get_dlg_ctrl_id(list->list_hwnd()));
      hold.hdr.code = ui::gn::context_menu;
      ui::send_notify(list->hwnd(), hold.hdr);
    }
    pump_for(30 + rng() % 100, watch);
    if (!m.connected()) out.fault("the link was lost at step " + std::to_string(step));
    if (pulse.longest_ms() > answer_limit) {
      out.fault("the user-interface thread answered after " + std::to_string(pulse.longest_ms()) + " ms (step " +
                std::to_string(step) + ")");
    }
    if (measuring && heap_peak > heap_base + kHeapBound) {
      out.fault("the heap grew by " + std::to_string((heap_peak - heap_base) >> 20) + " MB with " +
                std::to_string(feed.raised()) + " events raised (step " + std::to_string(step) + ")");
    }
  }
  feed.slow();
  pump_for(500, watch);
  feed.stop();
  if (!behind_seen) out.fault("the terminal never said it was behind the feed");
  // Said for a spell of turns, the yellow has been painted: a shorter spell
  // may end before its paint comes round, and proves nothing either way.
  if (longest_behind >= kBehindPaintedTurns && !behind_on_screen) {
    out.fault("the screen never showed that the terminal was behind (longest spell " + std::to_string(longest_behind) +
              " turns)");
  }

  // The feed has stopped: the terminal catches up with the library.
  // FakeClient's order event n changes row n % rows + 1 to quantity n: the
  // newest event of a row is the quantity the library holds for it.
  const auto newest_of_row = [&](uint32_t row) {
    uint32_t newest = feed.order_events();
    while (newest > 0 && newest % kOrderRows + 1 != row) --newest;
    return newest;
  };
  const auto orders_caught_up = [&] {
    const Tables& t = m.tables();
    const uint32_t events = feed.order_events();
    if (t.orders.size() != (events < kOrderRows ? events : kOrderRows)) return false;
    for (const auto& order : t.orders) {
      if (order->quantity != static_cast<int32_t>(newest_of_row(order->row_number))) return false;
    }
    return true;
  };
  const auto caught_up = [&] {
    const Tables& t = m.tables();
    if (t.trades.size() != feed.trades() || m.behind_shown() || !orders_caught_up()) return false;
    for (uint32_t s = 1; s <= kSecurities; ++s) {
      const SecurityRecord* sec = t.find_security(kClass, s);
      if (sec == nullptr) return false;
      const auto v = sec->values.find(1);
      if (feed.last(s) != 0 && (v == sec->values.end() || v->second != feed.last(s))) return false;
    }
    return true;
  };
  if (!test_e2e::wait_for(caught_up, 60)) out.fault("the terminal did not catch up with the library");
  const Tables& t = m.tables();
  for (std::size_t i = 0; i < t.trades.size(); ++i) {
    if (t.trades[i]->trade_number != i + 1) {
      out.fault("trade row " + std::to_string(i) + " holds trade " + std::to_string(t.trades[i]->trade_number));
      break;
    }
  }
  const uint32_t events = feed.order_events();
  const std::size_t rows = events < kOrderRows ? events : kOrderRows;
  if (t.orders.size() != rows) {
    out.fault(std::to_string(t.orders.size()) + " order rows where the library has " + std::to_string(rows));
  }
  for (const auto& order : t.orders) {
    const uint32_t row = order->row_number;
    const uint32_t newest = newest_of_row(row);
    if (order->quantity != static_cast<int32_t>(newest)) {
      out.fault("order row " + std::to_string(row) + " holds quantity " + std::to_string(order->quantity) +
                " where the library's is " + std::to_string(newest));
      break;
    }
  }
  for (uint32_t s = 1; s <= kSecurities; ++s) {
    const SecurityRecord* sec = t.find_security(kClass, s);
    const double price = client.price(s);
    if (sec == nullptr || price == 0) continue;
    if (sec->prices.size() != 1 || sec->prices[0].price != price) {
      out.fault("S" + std::to_string(s) + "'s price list is not the library's");
      break;
    }
  }
  pump_for(300, [] {});  // the header's last paint
  if (const uint32_t pixel = date_field_pixel(); pixel != kGreenArgb) {
    out.fault("the date field is " + std::to_string(pixel) + " after the terminal caught up");
  }
  std::printf("seed %u: %d actions, %llu events raised, %d boxes, dialogs and menus left open a while, heap "
              "%zu KB, grew by %zu KB at most, longest answer %llu ms, longest spell behind %llu turns\n",
              seed, actions, static_cast<unsigned long long>(feed.raised()), services->lingered, heap_base >> 10,
              (heap_peak - heap_base) >> 10,
              static_cast<unsigned long long>(pulse.longest_ms()), static_cast<unsigned long long>(longest_behind));
  services->watch = [] {};
  ui::set_services(screen.script);
}

constexpr uint32_t kSeeds[] = {1, 2};
constexpr int kCiActions = 40;

int env_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

std::vector<uint32_t> seeds() {
  if (std::getenv("KELDA_OVERLOAD_SEED") != nullptr) {
    return {static_cast<uint32_t>(env_number("KELDA_OVERLOAD_SEED", 1))};
  }
  return {std::begin(kSeeds), std::end(kSeeds)};
}

class OverloadHarness : public ::testing::TestWithParam<uint32_t> {};

TEST_P(OverloadHarness, KeepsUpOrSaysItIsBehindAndEndsInTheLibrarysState) {
  Outcome out;
  walk(GetParam(), env_number("KELDA_OVERLOAD_ACTIONS", kCiActions), out);
  for (const std::string& f : out.faults) ADD_FAILURE() << "seed " << GetParam() << ": " << f;
}

INSTANTIATE_TEST_SUITE_P(Seeds, OverloadHarness, ::testing::ValuesIn(seeds()),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace kelda::terminal
