// The market windows from client event to paint: an order book of 20 levels
// (10 a side) whose volumes change and whose spread moves with every update,
// and 20 current-parameter cells (5 securities of 4 parameters) updated
// together; each update is the client event through the terminal's dispatch
// and the window painted. Beside them the ui layer's plain list view: 20
// item texts set and the list painted. Reports updates per second (the order
// book must keep up with 1,000 a second) and the ratio to the plain list,
// the two taking turns round by round (paired.h; the median ratio,
// "vs_plain_list").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_client.h"
#include "paired.h"
#include "platform/host_addresses.h"
#include "terminal/data_wnd.h"
#include "terminal/instrument_pickers.h"
#include "terminal/login_dialog.h"
#include "terminal/main_frame.h"
#include "terminal/main_view.h"
#include "terminal/market_windows.h"
#include "terminal/quotes_wnd.h"
#include "terminal/terminal_app.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/testing.h"

namespace {

using namespace kelda::terminal;
namespace ui = kelda::ui;

constexpr int kLevels = 20;
constexpr int kValueRows = 5;

struct Terminal {
  std::unique_ptr<ui::HeadlessUi> headless;
  FakeClient client{10};
  std::unique_ptr<TerminalApp> app;
  QuotesWnd* quotes = nullptr;
  DataWnd* data = nullptr;
  ui::Hwnd plain;

  Terminal() {
    const std::filesystem::path home = std::filesystem::current_path();
    ::setenv("KELDAMOBILE_HOME", home.c_str(), 1);
    headless = std::make_unique<ui::HeadlessUi>();
    // A device with a network address: the connect asks for no GPRS link.
    kelda::platform::host_addresses_test::set_addresses({{192, 0, 2, 10}});
    app = std::make_unique<TerminalApp>(client);
    app->init_instance();
    register_market_windows();
    DataFeedManager& m = app->data();
    m.settings().quotes_depth = kLevels / 2;
    headless->script().on_dialog(kLoginDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
    m.connect_to_server(false);
    // The start as the callback posts it: the trade date in place of the record.
    m.dispatch_client_event(KELAPI_EVENT_START, 20240105, 0);
    m.dispatch_client_event(KELAPI_EVENT_NEWCLASS, 0, 1);
    ui::process_pending();
    MainView& view = app->frame()->view();
    headless->script().on_dialog(kNewMarketWindowDialogId, [](ui::DialogDriver& d) { d.click(ui::id::ok); });
    quotes = dynamic_cast<QuotesWnd*>(view.slot(view.create_window_for_command(cmd::quotes)));
    headless->script().on_dialog(kAddTableItemDialogId, [](ui::DialogDriver& d) {
      const ui::ListBoxControl items{d.item(picker_id::items)};
      for (int i = 0; i < kValueRows; ++i) items.set_sel(i, true);
      d.click(ui::id::ok);
    });
    data = dynamic_cast<DataWnd*>(view.slot(view.create_window_for_command(cmd::current_params)));
    // The plain list: a report list of two columns and 20 rows.
    plain = create_report_list(view.hwnd(), 999, 0);
    ui::move_window(plain, 0, 0, 240, 300);
    const ui::ListViewControl lv{plain};
    lv.insert_column(0, u"A", 60);
    lv.insert_column(1, u"B", 60);
    for (int i = 0; i < kLevels; ++i) lv.insert_item(i, u"0");
  }
};

Terminal& terminal() {
  static Terminal t;
  return t;
}

// The plain list's update of every row, the reference of the others.
struct PlainUpdate {
  int n = 0;
  void operator()() {
    Terminal& t = terminal();
    const ui::ListViewControl lv{t.plain};
    ++n;
    for (int i = 0; i < kLevels; ++i) lv.set_item_text(i, 1, std::u16string(1, static_cast<char16_t>(u'0' + (n + i) % 10)));
    ui::update_window(t.plain);
  }
};

// The window's update against the plain list's, alternating (paired.h):
// nanoseconds per update, updates per second and "vs_plain_list".
template <typename Update>
void against_plain_list(benchmark::State& state, Update update) {
  const auto paired = kelda::bench::paired(state, "vs_plain_list", update, PlainUpdate{});
  const double ns = paired.pairs.subject_median() * 1e9 / static_cast<double>(paired.runs);
  state.counters["ns_per_update"] = ns;
  state.counters["updates_per_s"] = ns > 0 ? 1e9 / ns : 0;
}

// A book of 10 bids and 10 offers around `mid` with volumes from `n`.
std::vector<KelapiPriceRecord> book(int mid, int n) {
  std::vector<KelapiPriceRecord> levels(kLevels);
  for (int i = 0; i < kLevels; ++i) {
    KelapiPriceRecord& r = levels[static_cast<std::size_t>(i)];
    r.price = mid - kLevels / 2 + i;
    (i < kLevels / 2 ? r.positive_volume : r.negative_volume) = 1 + (n * 7 + i * 13) % 97;
  }
  return levels;
}

void BM_QuotesEventToPaint(benchmark::State& state) {
  Terminal& t = terminal();
  MainView& view = t.app->frame()->view();
  for (int i = 0; i < kSlotCount; ++i) {
    if (view.slot(i) == t.quotes) view.activate_slot(i);
  }
  // The books are made beforehand: only the event and the paint are timed.
  std::vector<std::vector<KelapiPriceRecord>> books;
  for (int i = 0; i < 64; ++i) books.push_back(book(1000 + i % 3, i));  // the spread moves now and then
  int n = 0;
  against_plain_list(state, [&] {
    t.client.book = books[static_cast<std::size_t>(n++ % 64)];
    t.app->data().dispatch_client_event(KELAPI_EVENT_NEWPRICE, 1, 1);
    ui::update_window(t.quotes->list());
  });
}
BENCHMARK(BM_QuotesEventToPaint)->UseManualTime();

void BM_CurrentParamsEventToPaint(benchmark::State& state) {
  Terminal& t = terminal();
  MainView& view = t.app->frame()->view();
  for (int i = 0; i < kSlotCount; ++i) {
    if (view.slot(i) == t.data) view.activate_slot(i);
  }
  const ParamTableSet& set = t.data->table_set();
  std::vector<uint32_t> securities;
  for (int i = 0; i < set.rows(); ++i) {
    securities.push_back(t.app->data().tables().find_class("TQBR")->find_security(std::string(set.row[i].security_code))
                             ->record.security_number);
  }
  KelapiValueRecord values[4] = {};
  for (int k = 0; k < 4; ++k) std::strcpy(values[k].db_name, FakeClient::kParams[k]);
  std::strcpy(values[3].db_name, "LASTCHANGE");
  int n = 0;
  against_plain_list(state, [&] {
    ++n;
    for (uint32_t sec : securities) {
      for (int k = 0; k < 4; ++k) values[k].value = n + k + sec;
      KelapiDataEvent header{values, 4, 1, 0, 1, sec};
      t.app->data().on_values(header);
    }
    ui::update_window(t.data->list());
  });
  state.counters["cells"] = static_cast<double>(securities.size() * 4);
}
BENCHMARK(BM_CurrentParamsEventToPaint)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
