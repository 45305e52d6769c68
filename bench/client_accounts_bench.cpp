// The limit, account and news tables of the client library, each beside a
// reference measured in the same run:
//  - 100,000 money limits and 100,000 depository limits stored, then each
//    updated once by number (against std::unordered_map);
//  - 100,000 depository accounts, futures limits and account positions
//    stored and each looked up by number (against std::unordered_map);
//  - 10,000 news items arriving one every 100 ms of a simulated clock, with
//    news.log kept whole by its coalesced rewrites (against write(2) of the
//    same records to one open file).
// Each subject takes turns with its reference round by round (paired.h) and
// reports the median of its time over the reference's ("vs_...").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "firms/numbered_rows.h"
#include "limits/limits.h"
#include "news/news_file.h"
#include "paired.h"

namespace {

using namespace kelda::kelapi;

constexpr int32_t kLimits = 100000;
constexpr int32_t kAccounts = 100000;
constexpr int32_t kNews = 10000;


MoneyLimitEntry money(int32_t number, double balance) {
  MoneyLimitEntry e;
  std::memset(&e, 0, sizeof e);
  e.limit.number = number;
  std::strcpy(e.limit.currency, "SUR");
  e.limit.current_balance = balance;
  return e;
}

DepoLimitEntry depo(int32_t number, double quantity) {
  DepoLimitEntry e;
  std::memset(&e, 0, sizeof e);
  e.limit.number = number;
  e.limit.quantity1 = quantity;
  return e;
}

// The references, each a plain function timed against its subject.
void limits_hash_map() {
  std::unordered_map<int32_t, MoneyLimitEntry> m;
  std::unordered_map<int32_t, DepoLimitEntry> d;
  for (int32_t n = 0; n < kLimits; ++n) {
    m[n] = money(n, n);
    d[n] = depo(n, n);
  }
  for (int32_t n = 0; n < kLimits; ++n) {
    m[n].limit.current_balance = n + 1;
    d[n].limit.quantity1 = n + 1;
  }
  benchmark::DoNotOptimize(m.size() + d.size());
}

void BM_Limits_Table(benchmark::State& state) {
  const auto paired = kelda::bench::paired(state, "vs_hash_map", [&] {
    LimitTables tables;
    for (int32_t n = 0; n < kLimits; ++n) {
      tables.money.add_or_update(money(n, n), [](MoneyLimitEntry&) {});
      tables.depo.add_or_update(depo(n, n), [](DepoLimitEntry&) {});
    }
    for (int32_t n = 0; n < kLimits; ++n) {
      tables.money.add_or_update(money(n, n + 1), [&](MoneyLimitEntry& e) { e.limit.current_balance = n + 1; });
      tables.depo.add_or_update(depo(n, n + 1), [&](DepoLimitEntry& e) { e.limit.quantity1 = n + 1; });
    }
    benchmark::DoNotOptimize(tables.money.size() + tables.depo.size());
  }, limits_hash_map);
  state.SetItemsProcessed(state.iterations() * paired.runs * kLimits * 2);
}

template <typename Record>
Record numbered(int32_t number) {
  Record r;
  std::memset(&r, 0, sizeof r);
  r.number = number;
  return r;
}

void account_lookups_unordered_map() {
  std::unordered_map<int64_t, Msg8076_SecDepoAccount> accounts;
  std::unordered_map<int64_t, Msg8068_FuturesLimit> limits;
  std::unordered_map<int64_t, Msg808B_PositionValues> positions;
  for (int32_t n = 0; n < kAccounts; ++n) {
    accounts.emplace(n, numbered<Msg8076_SecDepoAccount>(n));
    limits.emplace(n, numbered<Msg8068_FuturesLimit>(n));
    positions.emplace(n, numbered<Msg808B_PositionValues>(n));
  }
  for (int32_t n = 0; n < kAccounts; ++n) {
    benchmark::DoNotOptimize(&accounts.find(n)->second);
    benchmark::DoNotOptimize(&limits.find(n)->second);
    benchmark::DoNotOptimize(&positions.find(n)->second);
  }
}

void BM_AccountLookups_Tables(benchmark::State& state) {
  const auto paired = kelda::bench::paired(state, "vs_unordered_map", [&] {
    NumberedRows<Msg8076_SecDepoAccount> accounts;
    NumberedRows<Msg8068_FuturesLimit> limits;
    NumberedRows<Msg808B_PositionValues> positions;
    for (int32_t n = 0; n < kAccounts; ++n) {
      accounts.put(numbered<Msg8076_SecDepoAccount>(n));
      limits.put(numbered<Msg8068_FuturesLimit>(n));
      positions.put(numbered<Msg808B_PositionValues>(n));
    }
    for (int32_t n = 0; n < kAccounts; ++n) {
      benchmark::DoNotOptimize(accounts.find(n));
      benchmark::DoNotOptimize(limits.find(n));
      benchmark::DoNotOptimize(positions.find(n));
    }
  }, account_lookups_unordered_map);
  state.SetItemsProcessed(state.iterations() * paired.runs * kAccounts * 3);
}

Msg0057_NewsItem news_item(int32_t n) {
  Msg0057_NewsItem i;
  std::memset(&i, 0, sizeof i);
  i.number = n;
  i.id = n;
  std::strcpy(i.headline, "A headline of the day");
  return i;
}

void news_log_write() {
  const int fd = ::open("bench_news_ref.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<uint8_t> record(16 + sizeof(Msg0057_NewsItem) + 4, 0);
  for (int32_t n = 0; n < kNews; ++n) {
    const Msg0057_NewsItem i = news_item(n);
    std::memcpy(record.data() + 16, &i, sizeof i);
    benchmark::DoNotOptimize(::write(fd, record.data(), record.size()));
  }
  ::close(fd);
}

void BM_NewsLog_Saves(benchmark::State& state) {
  constexpr int64_t kArrivalMs = 100;
  const auto paired = kelda::bench::paired(state, "vs_write", [&] {
    NewsTable table;
    NewsFile file;
    file.set_path("bench_news.log");
    file.rewrite(table, 0);
    for (int32_t n = 0; n < kNews; ++n) {
      table.append(news_item(n));
      const int64_t now = n * kArrivalMs;
      file.changed(now);
      file.save_if_due(table, now);
    }
    file.save_now(table, kNews * kArrivalMs);
  }, news_log_write);
  std::remove("bench_news.log");
  std::remove("bench_news_ref.log");
  state.SetItemsProcessed(state.iterations() * paired.runs * kNews);
}

BENCHMARK(BM_Limits_Table)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccountLookups_Tables)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewsLog_Saves)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
