// Reloading the quote table: 1,000,000 quotes put in ascending number order
// (as a reconnect or a saved table brings them back) into a fresh table,
// against a plain vector of the same owned 128-byte records appended with
// the standard library's own growth. Both sides allocate one record per
// quote; the ratio shows what the table's growth and search add. Run in
// turns round by round (paired.h); "vs_plain_vector" is the median of the
// table's time over the reference's.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "paired.h"
#include "quotes/quote_tables.h"

namespace {

using kelda::kelapi::QuoteRecord;
using kelda::kelapi::QuoteTable;

QuoteRecord quote(int32_t number) {
  QuoteRecord q{};
  q.number = number;
  q.security_id = number % 3000;
  q.price5 = 10000 + number % 997;
  return q;
}

void BM_QuoteTable_Reload(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  auto subject = [count] {
    QuoteTable table;
    for (int32_t n = 1; n <= count; ++n) table.put(quote(n));
    benchmark::DoNotOptimize(table.size());
  };
  auto reference = [count] {
    std::vector<std::unique_ptr<QuoteRecord>> rows;
    for (int32_t n = 1; n <= count; ++n) rows.push_back(std::make_unique<QuoteRecord>(quote(n)));
    benchmark::DoNotOptimize(rows.size());
  };
  kelda::bench::Pairs pairs;
  for (auto _ : state) state.SetIterationTime(pairs.round(subject, reference));
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["vs_plain_vector"] = pairs.ratio();
  state.counters["rounds"] = static_cast<double>(pairs.rounds());
}

}  // namespace

BENCHMARK(BM_QuoteTable_Reload)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
