// Filling the library's growing tables row by row: a full table doubles its
// room, so a table of n rows grows about log2(n) times. Growing by a fixed
// step moved the whole table every step, and a reload of n rows cost n^2.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "accounts/trade_accounts.h"
#include "negotiated/negotiated.h"
#include "quotes/quote_tables.h"
#include "traders/traders.h"
#include "transactions/transaction_table.h"

namespace kelda::kelapi {
namespace {

// Counts the times a table's room changed while `put(i)` added rows 0 to
// rows - 1; `room()` reads the room.
std::size_t regrowths(std::size_t rows, const std::function<void(std::size_t)>& put,
                      const std::function<std::size_t()>& room) {
  std::size_t changes = 0;
  std::size_t last = room();
  for (std::size_t i = 0; i < rows; ++i) {
    put(i);
    const std::size_t now = room();
    if (now != last) ++changes;
    last = now;
  }
  return changes;
}

struct GrowthCase {
  const char* name;
  std::size_t rows;
  // Fills a fresh table with `rows` rows; answers its regrowths.
  std::function<std::size_t(std::size_t)> fill;
};

void PrintTo(const GrowthCase& c, std::ostream* out) { *out << c.name; }

class TableGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(TableGrowth, ATableOfNRowsGrowsAboutLog2NTimes) {
  const GrowthCase& c = GetParam();
  const std::size_t changes = c.fill(c.rows);
  EXPECT_LE(changes, static_cast<std::size_t>(std::bit_width(c.rows)) + 1) << c.rows << " rows";
}

std::size_t fill_quotes(std::size_t rows) {
  QuoteTable table;
  auto put = [&](std::size_t i) {
    QuoteRecord q{};
    q.number = static_cast<int32_t>(i + 1);
    table.put(q);
  };
  const std::size_t changes = regrowths(rows, put, [&] { return table.capacity(); });
  EXPECT_EQ(table.size(), rows);
  return changes;
}

std::size_t fill_negotiated_deals(std::size_t rows) {
  ArrivalRows<NegDealRow> table;
  auto put = [&](std::size_t i) {
    NegDealRow row{};
    row.sequence = static_cast<int32_t>(i);
    table.put(row);
  };
  const std::size_t changes = regrowths(rows, put, [&] { return table.capacity(); });
  EXPECT_EQ(table.size(), rows);
  return changes;
}

std::size_t fill_traders(std::size_t rows) {
  TraderTables tables;
  auto put = [&](std::size_t i) {
    Msg803E_Trader t{};
    t.trader_id = static_cast<int32_t>(i + 1);
    std::snprintf(t.name, sizeof t.name, "trader%06zu", i);  // each sorts last
    put_trader(tables, t);
  };
  const std::size_t changes = regrowths(rows, put, [&] { return tables.traders.capacity(); });
  EXPECT_EQ(tables.traders.size(), rows);
  return changes;
}

std::size_t fill_transaction_kinds(std::size_t rows) {
  TransactionTable table;
  const std::size_t changes =
      regrowths(rows, [&](std::size_t) { table.append(0); }, [&] { return table.kinds(0).capacity(); });
  EXPECT_EQ(table.kinds(0).size(), rows);
  return changes;
}

std::size_t fill_trade_accounts(std::size_t rows) {
  TradeAccountTable table;
  auto put = [&](std::size_t i) {
    Msg00C8_TradeAccount a{};
    a.number = static_cast<int32_t>(i);
    std::snprintf(a.account, sizeof a.account, "ACC%06zu", i);
    table.put(a);
  };
  const std::size_t changes = regrowths(rows, put, [&] { return table.capacity(); });
  EXPECT_EQ(table.size(), rows);
  return changes;
}

INSTANTIATE_TEST_SUITE_P(Tables, TableGrowth,
                         ::testing::Values(GrowthCase{"Quotes", 50000, fill_quotes},
                                           GrowthCase{"NegotiatedDeals", 20000, fill_negotiated_deals},
                                           GrowthCase{"Traders", 3000, fill_traders},
                                           GrowthCase{"TransactionKinds", 2000, fill_transaction_kinds},
                                           GrowthCase{"TradeAccounts", 2000, fill_trade_accounts}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelda::kelapi
