// The order and trade tables of the client library, each beside a plain
// hash map keyed by sequence number measured in the same run:
//  - 100,000 orders stored, then each updated once and looked up;
//  - 1,000,000 trades stored in arrival order, then each looked up.
// Each subject takes turns with its reference round by round (paired.h) and
// reports the median of its time over the reference's ("vs_...").
#include <benchmark/benchmark.h>

#include <cstring>
#include <unordered_map>

#include "core/sequenced_rows.h"
#include "messages/records_orders.h"
#include "messages/records_trades.h"
#include "paired.h"

namespace {

using namespace kelda::kelapi;

constexpr int32_t kOrders = 100000;
constexpr int32_t kTrades = 1000000;

template <typename Row>
Row row_with(int32_t sequence) {
  Row r;
  std::memset(&r, 0, sizeof r);
  r.sequence = sequence;
  r.quantity = sequence % 100 + 1;
  return r;
}

// Stores every row, updates each once (orders change state) and reads each.
template <typename Table, typename Row>
void run_table(Table& table, int32_t n, bool update, auto put, auto find) {
  for (int32_t s = 0; s < n; ++s) put(table, row_with<Row>(s));
  if (update) {
    for (int32_t s = 0; s < n; ++s) {
      Row r = row_with<Row>(s);
      r.quantity = 0;
      put(table, r);
    }
  }
  for (int32_t s = 0; s < n; ++s) benchmark::DoNotOptimize(find(table, s));
}

// The table against a hash map of the same rows, alternating: "vs_hash_map".
template <typename Row>
void table_against_map(benchmark::State& state, int32_t n, bool update) {
  const auto paired = kelda::bench::paired(
      state, "vs_hash_map",
      [&] {
        SequencedRows<Row> table;
        run_table<decltype(table), Row>(
            table, n, update, [](auto& tb, const Row& r) { tb.put(r); }, [](auto& tb, int32_t s) { return tb.find(s); });
      },
      [&] {
        std::unordered_map<int32_t, Row> map;
        run_table<decltype(map), Row>(
            map, n, update, [](auto& m, const Row& r) { m[r.sequence] = r; },
            [](auto& m, int32_t s) { return &m.find(s)->second; });
      });
  state.SetItemsProcessed(state.iterations() * paired.runs * n);
}

void BM_Orders_Table(benchmark::State& state) { table_against_map<Msg807B_Order>(state, kOrders, true); }
void BM_Trades_Table(benchmark::State& state) { table_against_map<Msg806F_Trade>(state, kTrades, false); }

BENCHMARK(BM_Orders_Table)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trades_Table)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
