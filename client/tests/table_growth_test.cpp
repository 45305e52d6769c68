// Filling the library's growing tables row by row: a full table doubles its
// room, so a table of n rows grows about log2(n) times. Growing by a fixed
// step moved the whole table every step, and a reload of n rows cost n^2.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "accounts/trade_accounts.h"
#include "all_trades/all_trades.h"
#include "core/sequenced_rows.h"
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

// The tables of rows numbered by the server (all trades, orders, trades):
// rows in number order, one per number, wherever a number comes in the
// stream, and never moved once stored.
struct SequencedCase {
  const char* name;
  std::vector<int32_t> numbers;  // put in this order, the value being the put's index
};

TEST(SequencedRows, RowsStayInNumberOrderOnePerNumberTheLastPutWinning) {
  const SequencedCase cases[] = {
      {"ascending", {1, 2, 3, 4, 5}},
      {"descending", {5, 4, 3, 2, 1}},
      {"a gap filled later", {1, 2, 6, 7, 4, 3, 5}},
      {"numbers again", {3, 1, 3, 2, 1, 4}},
      {"below the first", {10, 11, 0, -5}},
  };
  for (const SequencedCase& c : cases) {
    SequencedRows<AllTradeEntry> table;
    std::vector<std::pair<int32_t, double>> expected;
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
      AllTradeEntry e{};
      e.sequence = c.numbers[i];
      e.value = static_cast<double>(i);
      const auto put = table.put_row(e);
      EXPECT_TRUE(put.changed) << c.name;
      EXPECT_EQ(put.row.sequence, e.sequence) << c.name;
      std::erase_if(expected, [&](const auto& x) { return x.first == e.sequence; });
      expected.emplace_back(e.sequence, e.value);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::pair<int32_t, double>> held;
    for (std::size_t i = 0; i < table.size(); ++i) held.emplace_back(table.at(i).sequence, table.at(i).value);
    EXPECT_EQ(held, expected) << c.name;
    for (const auto& [number, value] : expected) {
      const AllTradeEntry* found = table.find(number);
      ASSERT_NE(found, nullptr) << c.name << " " << number;
      EXPECT_EQ(found->value, value) << c.name;
      AllTradeEntry same = *found;
      EXPECT_FALSE(table.put_row(same).changed) << c.name << ": the same bytes again change nothing";
    }
    EXPECT_EQ(table.find(1000), nullptr) << c.name;
  }
}

TEST(SequencedRows, ARemovedRowsRoomTakesTheNextRowAndTheOrderHolds) {
  SequencedRows<AllTradeEntry> table;
  for (int32_t n = 0; n < 40; ++n) {
    AllTradeEntry e{};
    e.sequence = n;
    table.put(e);
  }
  const AllTradeEntry* removed = table.find(7);
  ASSERT_TRUE(table.remove(7));
  EXPECT_FALSE(table.remove(7));
  EXPECT_EQ(table.find(7), nullptr);
  AllTradeEntry fresh{};
  fresh.sequence = 100;
  EXPECT_EQ(&table.put(fresh), removed) << "the removed row's room is used again";
  AllTradeEntry back{};
  back.sequence = 7;
  table.put(back);
  ASSERT_EQ(table.size(), 41u);
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table.at(i - 1).sequence, table.at(i).sequence);
}

// A day's stream of trades: the rows are stored in a few large blocks (an
// allocation per row, and the faults on its fresh memory, cost more than
// the row's own work), and a row stays where it was stored while the table
// grows around it; a new session fills the same blocks again.
TEST(SequencedRows, ADaysTradesTakeAFewBlocksAndNeverMove) {
  constexpr int32_t kRows = 100000;
  SequencedRows<AllTradeEntry> table;
  std::vector<const AllTradeEntry*> stored;
  for (int32_t n = 0; n < kRows; ++n) {
    AllTradeEntry e{};
    e.sequence = n;
    e.price = n * 3;
    stored.push_back(&table.put(e));
  }
  ASSERT_EQ(table.size(), static_cast<std::size_t>(kRows));
  for (int32_t n = 0; n < kRows; ++n) {
    ASSERT_EQ(&table.at(static_cast<std::size_t>(n)), stored[static_cast<std::size_t>(n)]) << n;
    ASSERT_EQ(stored[static_cast<std::size_t>(n)]->price, n * 3) << n;
  }
  const std::size_t blocks = table.blocks();
  EXPECT_LE(blocks, 20u) << "blocks doubling from a few rows up to 2 MB each";
  table.clear_rows();
  EXPECT_TRUE(table.empty());
  for (int32_t n = 0; n < kRows; ++n) {
    AllTradeEntry e{};
    e.sequence = n;
    table.put(e);
  }
  EXPECT_EQ(table.blocks(), blocks) << "a new session fills the blocks it has";
  table.release();
  EXPECT_EQ(table.blocks(), 0u);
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
