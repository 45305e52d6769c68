// The Margo* interface: set-up order, argument and record checks, memory
// callbacks, row handles, and robustness against bad callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fake_terminal.h"
#include "platform/last_error.h"
#include "testing.h"

namespace kelda::margin::test {
namespace {

using kelda::platform::get_last_error;

// Fixture shared by every test here; each test works on the one FakeTerminal singleton through the
// reference t.
class MarginInterface : public ::testing::Test {
 protected:
  // Resetting before and after each test gives each one a fresh terminal, whatever state the
  // previous test left the library in.
  void SetUp() override { FakeTerminal::instance().reset(); }
  void TearDown() override { FakeTerminal::instance().reset(); }
  FakeTerminal& t = FakeTerminal::instance();

  // One firm with rules, classes, and a client holding money and GAZP.
  void standard_portfolio() {
    // Installs with interface type 2, the type in which leverage is taken from a money limit (see
    // the leverage test below).
    ASSERT_TRUE(t.install(2));
    // Class 10 on board TQBR: SBER has id 101 and lot 10, and GAZP has id 102 with add_class's
    // default lot.
    ASSERT_TRUE(FakeTerminal::add_class(10, "TQBR", {{101, "SBER", 10}, {102, "GAZP"}}));
    // Firm F1's rules allow only SBER and GAZP on TQBR.
    ASSERT_TRUE(MargoSetDliniFile("F1", "[LIMITALLOWEDSECURITY]\nTQBR=SBER,GAZP\n"));
    // The second price is the one the figures are valued at: four GAZP at 150.25 give the 4 *
    // 150.25 seen in later expectations.
    t.set_prices(10, 101, 250.5, 250.25, 248.5, 250);
    t.set_prices(10, 102, 150.5, 150.25, 149.75, 150);
    // Money 100000 appears as 1000 in currentValue, as the expectation 1000 + 4 * 150.25 shows.
    t.add_money({"F1", "C1", "EQTV", "SUR", 100000, 0, 100000, 0, 0, 0, -1});
    // The seventh field, 4, is the GAZP quantity that the worked figures multiply by the price.
    t.add_depo({"F1", "C1", "GAZP", "", 2, 0, 4, 0, 0, 0, 0});
  }
};

// Memory callbacks that count blocks.
struct Blocks {
  // Pointers handed out and not yet released or grown; an empty set after reset_library means
  // nothing leaked.
  static inline std::set<void*> live;
  static inline int allocs = 0;
  static inline int frees = 0;
  // Each successful alloc decrements it; at 0 the next alloc returns nullptr and is not counted.
  // grow ignores it, so only fresh allocations are made to fail.
  static inline int fail_after = -1;  // allocations left before one fails; -1 never
  // Called after MargoSetMemoryManagement in some tests, so counts start from the portfolio set-up
  // and not from registration.
  static void clear() {
    live.clear();
    allocs = frees = 0;
    fail_after = -1;
  }
  static void* alloc(int32_t size) {
    if (fail_after == 0) return nullptr;
    if (fail_after > 0) --fail_after;
    ++allocs;
    void* p = std::malloc(static_cast<std::size_t>(size));
    live.insert(p);
    return p;
  }
  static void release(void* p) {
    ++frees;
    live.erase(p);
    std::free(p);
  }
  // Moves the tracked pointer from the old block to the new one, so a reallocated block is neither
  // reported as leaked nor lost from the set.
  static void* grow(void* p, int32_t size) {
    live.erase(p);
    void* q = std::realloc(p, static_cast<std::size_t>(size));
    live.insert(q);
    return q;
  }
};

// The table encodes the order of checks: missing callbacks win even with valid sizes, an unknown
// type (3 or 0) wins over wrong sizes, and type 1 needs 88/88 while type 2 needs 96/96.
TEST_F(MarginInterface, InitExChecksInOrder) {
  const struct {
    bool callbacks;
    int32_t type, money, depo;
    uint32_t error;
  } cases[] = {
      {false, 2, 96, 96, MARGO_ERROR_MISSING}, {true, 1, 88, 96, MARGO_ERROR_SIZE},
      {true, 2, 88, 88, MARGO_ERROR_SIZE},     {true, 3, 88, 88, MARGO_ERROR_UNKNOWN_TYPE},
      {true, 0, 96, 96, MARGO_ERROR_UNKNOWN_TYPE}, {true, 1, 88, 88, MARGO_ERROR_SUCCESS},
      {true, 2, 96, 96, MARGO_ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.money << " " << c.depo);
    // Without a reset, the first successful case would make every later case fail with the state
    // error.
    t.reset();
    if (c.callbacks) t.register_callbacks();
    // A zero error code in the table stands for success, so only those cases expect TRUE.
    EXPECT_EQ(MargoInitEx(c.type, c.money, c.depo), c.error == 0 ? TRUE : FALSE);
    EXPECT_EQ(get_last_error(), c.error);
  }
  // Once initialised, for good: also after MargoCleanup.
  EXPECT_FALSE(MargoInit(88, 88));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_STATE);
  EXPECT_TRUE(MargoCleanup());
  EXPECT_FALSE(MargoInitEx(2, 96, 96));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_STATE);
}

// Nothing is installed, so every call below fails with the state error before its arguments are
// looked at; null arguments therefore produce no missing-argument error.
TEST_F(MarginInterface, EverythingButSetupNeedsInitialisation) {
  MargoMarginalRow row = make_row("F1", "C1");
  MargoActivity a{};
  a.size = 48;
  int32_t ids[1], count = 1;
  EXPECT_FALSE(MargoAddClass(nullptr, nullptr));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_STATE);
  EXPECT_FALSE(MargoSetDliniFile("F1", ""));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_STATE);
  EXPECT_FALSE(MargoInitMarginalRow(&row));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_STATE);
  EXPECT_FALSE(MargoCalcMarginalActv(&row, &a, 1));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_STATE);
  EXPECT_FALSE(MargoGetNeedClassSecIDs(1, ids, &count));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_STATE);
  // MargoIsLimitsInLots reports failure as TRUE, unlike the other exports.
  EXPECT_TRUE(MargoIsLimitsInLots("F1"));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_STATE);
  EXPECT_FALSE(MargoCleanup());
  EXPECT_EQ(get_last_error(), MARGO_ERROR_STATE);
}

// Callback and memory setters belong to set-up only: once initialised they are refused and the
// first registered callbacks keep serving.
TEST_F(MarginInterface, SetupIsRefusedOnceInitialisedAndOldCallbacksStay) {
  standard_portfolio();
  // Would record a test failure if the library ever used this replacement limit callback.
  auto never = [](int32_t) -> const MargoMoneyLimit* {
    ADD_FAILURE() << "replaced callback called";
    return nullptr;
  };
  EXPECT_FALSE(MargoSetLimitCallbacks(nullptr, never, nullptr, nullptr));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_STATE);
  EXPECT_FALSE(MargoSetParamCallbacks(nullptr, nullptr));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_STATE);
  EXPECT_FALSE(MargoSetMemoryManagement(Blocks::alloc, Blocks::release, Blocks::grow));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_STATE);
  MargoMarginalRow row = make_row("F1", "C1");
  ASSERT_TRUE(MargoInitMarginalRow(&row));
  ASSERT_TRUE(MargoCalcMarginalRow(&row));
  // The value is computed through the original callbacks, proving the refused registration
  // replaced nothing.
  EXPECT_DOUBLE_EQ(row.currentValue, 1000 + 4 * 150.25);
}

// Run once with all three memory callbacks and once with alloc alone, then compared by how many
// blocks go back through release.
TEST_F(MarginInterface, AllocationGoesThroughTheMemoryCallbacks) {
  for (const bool all_three : {true, false}) {
    SCOPED_TRACE(all_three ? "alloc, free and realloc" : "alloc only");
    t.reset();
    Blocks::clear();
    ASSERT_TRUE(all_three ? MargoSetMemoryManagement(Blocks::alloc, Blocks::release, Blocks::grow)
                          : MargoSetMemoryManagement(Blocks::alloc, nullptr, nullptr));
    standard_portfolio();
    MargoMarginalRow row = make_row("F1", "C1");
    ASSERT_TRUE(MargoInitMarginalRow(&row));
    ASSERT_TRUE(MargoCalcMarginalRow(&row));
    EXPECT_GT(Blocks::allocs, 0);
    if (all_three) {
      EXPECT_GT(Blocks::frees, 0);
      testing::reset_library();  // drops every table through the callbacks
      EXPECT_TRUE(Blocks::live.empty()) << Blocks::live.size() << " blocks left";
    } else {
      EXPECT_EQ(Blocks::frees, 0);  // the process allocator frees
    }
  }
}

// Each loop pass lets `budget` allocations succeed and fails the next, so every allocation point
// in MargoSetDliniFile is failed once until the call fits in its budget.
TEST_F(MarginInterface, FailedAllocationLeavesTheTablesAsTheyWere) {
  ASSERT_TRUE(MargoSetMemoryManagement(Blocks::alloc, Blocks::release, Blocks::grow));
  Blocks::clear();
  standard_portfolio();
  MargoMarginalRow row = make_row("F1", "C1");
  ASSERT_TRUE(MargoInitMarginalRow(&row));
  const char* replacement = "[LIMITALLOWEDSECURITY]\nTQBR=<ALL>\nNEWC=NEW1\n[CLC1_MARGIN]\nTQBR=SBER\n"
                            "[CLIENTLAG]\nC1=2\n[BOARDTAG]\nEQTV=1\n";
  int failures = 0;
  for (int budget = 0;; ++budget) {
    Blocks::fail_after = budget;
    const BOOL done = MargoSetDliniFile("F1", replacement);
    // Restored at once so the checks inside the loop run with normal allocation.
    Blocks::fail_after = -1;
    if (done) break;
    ++failures;
    ASSERT_EQ(get_last_error(), MARGO_ERROR_OUT_OF_MEMORY);
    // The old rules still hold and the row stays bound to them.
    ASSERT_TRUE(MargoIsMarginSeccode(&row, "GAZP", nullptr, nullptr)) << "budget " << budget;
    ASSERT_TRUE(MargoCalcMarginalRow(&row));
  }
  // More than five passes failed, so the replacement has at least six allocation points.
  EXPECT_GT(failures, 5);
  // The successful replacement makes the row's binding stale, so it must be bound again.
  EXPECT_FALSE(MargoCalcMarginalRow(&row));  // replaced: bind again
  EXPECT_EQ(get_last_error(), MARGO_ERROR_MISSING);

  // A class whose resolution runs out of memory is not added at all.
  for (int budget = 0;; ++budget) {
    Blocks::fail_after = budget;
    const BOOL done = FakeTerminal::add_class(30, "NEWC", {{301, "NEW1"}, {302, "NEW2"}});
    Blocks::fail_after = -1;
    int32_t ids[4], count = 4;
    if (done) {
      ASSERT_TRUE(MargoGetNeedClassSecIDs(30, ids, &count));
      // One id, because the replacement rules list only NEW1 for NEWC.
      EXPECT_EQ(count, 1);
      break;
    }
    ASSERT_EQ(get_last_error(), MARGO_ERROR_OUT_OF_MEMORY);
    // After a failed addition class 30 is unknown, not half-registered.
    ASSERT_FALSE(MargoGetNeedClassSecIDs(30, ids, &count));
    ASSERT_EQ(get_last_error(), MARGO_ERROR_UNKNOWN_SECURITY);
  }
  testing::reset_library();
  EXPECT_TRUE(Blocks::live.empty());
}

// A rebind that runs out of memory must clear the row's binding and lag fields instead of leaving
// the old binding in place.
TEST_F(MarginInterface, BindingThatFailsLeavesTheRowUnbound) {
  ASSERT_TRUE(MargoSetMemoryManagement(Blocks::alloc, Blocks::release, Blocks::grow));
  Blocks::clear();
  standard_portfolio();
  ASSERT_TRUE(MargoSetDliniFile("F1", "[CLX1_MARGIN]\nTQBR=SBER\n[CLIENTLAG]\nX1=2\n"));
  MargoMarginalRow row = make_row("F1", "C1");
  // C1 has no margin section of its own in these rules, so the row binds to the firm-wide rules.
  ASSERT_TRUE(MargoInitMarginalRow(&row));  // the firm's own rules
  // Rebound for another client: the handle of X1's rules needs memory.
  std::memcpy(row.clientCode, "X1", 3);
  // A non-zero lag2 set beforehand shows the failed bind resets the field.
  row.lag2 = 1;
  // A budget of 0 fails the very first allocation of the rebind.
  Blocks::fail_after = 0;
  EXPECT_FALSE(MargoInitMarginalRow(&row));
  Blocks::fail_after = -1;
  EXPECT_EQ(get_last_error(), MARGO_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(row.binding, 0u);
  EXPECT_EQ(row.lag2, 0);
  EXPECT_FALSE(MargoCalcMarginalRow(&row));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_MISSING);
  ASSERT_TRUE(MargoInitMarginalRow(&row));
  // Once bound successfully to X1's rules, lag2 becomes 1.
  EXPECT_EQ(row.lag2, 1);
  testing::reset_library();
  EXPECT_TRUE(Blocks::live.empty());
}

// Argument checks, class flags that are accepted but not stored, and what a second class with an
// already known code changes.
TEST_F(MarginInterface, AddClassDuplicatesAndIgnoredClasses) {
  ASSERT_TRUE(t.install(2));
  MargoSecurity sec{};
  EXPECT_FALSE(MargoAddClass(nullptr, &sec));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_MISSING);
  // A negative security count on a new class is a size error.
  MargoClass negative{};
  negative.securityCount = -1;
  EXPECT_FALSE(MargoAddClass(&negative, &sec));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_SIZE);

  // Flags 2 or 4: accepted, stored nowhere (the count is not read).
  for (const int32_t flags : {2, 4, 6 | MARGO_CLASS_BOND}) {
    EXPECT_TRUE(FakeTerminal::add_class(40 + flags, "IGN", {{1, "X"}}, flags));
    EXPECT_EQ(get_last_error(), MARGO_ERROR_SUCCESS);
    MargoClass ignored{};
    ignored.securityCount = -1;
    ignored.flags = flags;
    EXPECT_TRUE(MargoAddClass(&ignored, &sec));
    EXPECT_EQ(get_last_error(), MARGO_ERROR_SUCCESS);
  }
  int32_t ids[2], count = 2;
  // Class id 42 (flags 2) was accepted above but cannot be looked up: it was stored nowhere.
  EXPECT_FALSE(MargoGetNeedClassSecIDs(42, ids, &count));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_UNKNOWN_SECURITY);

  // The same code twice: only the secondary-valuation byte follows the second call.
  ASSERT_TRUE(MargoSetDliniFile("F1", ""));
  t.set_prices(10, 101, 2, 2, 2, 2);
  t.add_depo({"F1", "C1", "SBER", "", 0, 0, 3, 0, 0, 0, 0});
  EXPECT_TRUE(FakeTerminal::add_class(10, "TQBR", {{101, "SBER"}}));
  MargoMarginalRow row = make_row("F1", "C1");
  ASSERT_TRUE(MargoInitMarginalRow(&row));
  ASSERT_TRUE(MargoCalcMarginalRow(&row));
  EXPECT_DOUBLE_EQ(row.currentValue, 0);  // not valued: in no list, no secondary valuation
  // The last argument 1 sets the byte; the call still returns TRUE but reports the class as
  // present, and the byte is applied to the existing TQBR.
  EXPECT_TRUE(FakeTerminal::add_class(11, "TQBR", {{111, "SBER"}, {112, "OTHER"}}, 0, 1));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_CLASS_PRESENT);
  ASSERT_TRUE(MargoCalcMarginalRow(&row));
  // Now valued: 3 shares at price 2 give 6.
  EXPECT_DOUBLE_EQ(row.currentValue, 6);
  EXPECT_FALSE(MargoGetNeedClassSecIDs(11, ids, &count));  // the second class id was not taken
  MargoClass again{};
  again.securityCount = -1;
  std::memcpy(again.classCode, "TQBR", 5);
  // A zeroed byte switches secondary valuation off again; the -1 count, a size error for a new
  // class, passes because a present class is recognised first.
  EXPECT_TRUE(MargoAddClass(&again, &sec));  // present: only its byte is read
  EXPECT_EQ(get_last_error(), MARGO_ERROR_CLASS_PRESENT);
  ASSERT_TRUE(MargoCalcMarginalRow(&row));
  EXPECT_DOUBLE_EQ(row.currentValue, 0);
}

// Firm codes hold at most 12 characters; a longer one is refused, not truncated.
TEST_F(MarginInterface, SetDliniFileChecksItsArguments) {
  ASSERT_TRUE(t.install(2));
  EXPECT_FALSE(MargoSetDliniFile(nullptr, ""));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_MISSING);
  EXPECT_FALSE(MargoSetDliniFile("F1", nullptr));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_MISSING);
  EXPECT_FALSE(MargoSetDliniFile("ABCDEFGHIJKLM", "[GENERAL]\nLIMITSINLOTS=0\n"));  // 13 characters
  EXPECT_EQ(get_last_error(), MARGO_ERROR_SIZE);
  // The 13-character call stored nothing under its first 12 characters, so this firm is still
  // unknown and the lookup fails with TRUE.
  EXPECT_TRUE(MargoIsLimitsInLots("ABCDEFGHIJKL"));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_UNKNOWN_FIRM);
  EXPECT_TRUE(MargoSetDliniFile("ABCDEFGHIJKL", "[GENERAL]\nLIMITSINLOTS=0\n"));
  EXPECT_FALSE(MargoIsLimitsInLots("ABCDEFGHIJKL"));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_SUCCESS);
}

// A row that is unbound, has an unknown binding word, or whose rules were replaced or dropped is
// refused before any terminal callback runs.
TEST_F(MarginInterface, UnboundAndStaleRowsAreRefusedWithoutCallbacks) {
  standard_portfolio();
  MargoMarginalRow row = make_row("F1", "C1");
  auto refused = [&](const char* what) {
    SCOPED_TRACE(what);
    // Taking the total callback count before and after proves the refusals reach no callback.
    const int before = t.calls.total();
    EXPECT_FALSE(MargoCalcMarginalRow(&row));
    EXPECT_EQ(get_last_error(), MARGO_ERROR_MISSING);
    MargoActivity a{};
    a.size = 56;
    EXPECT_FALSE(MargoInitMarginalActv(&row, &a));
    EXPECT_EQ(get_last_error(), MARGO_ERROR_MISSING);
    EXPECT_FALSE(MargoIsMarginSeccode(&row, "GAZP", nullptr, nullptr));
    EXPECT_EQ(get_last_error(), MARGO_ERROR_MISSING);
    EXPECT_EQ(t.calls.total(), before);
  };
  auto bind = [&] {
    ASSERT_TRUE(MargoInitMarginalRow(&row));
    ASSERT_NE(row.binding, 0u);
    ASSERT_TRUE(MargoCalcMarginalRow(&row));
  };
  refused("never bound");
  // A binding value the library never issued is refused just like an unbound row.
  row.binding = 0xDEADBEEF;
  refused("garbage binding word");
  bind();
  // Replacing F1's rules invalidates every row bound to them.
  ASSERT_TRUE(MargoSetDliniFile("F1", "[LIMITALLOWEDSECURITY]\nTQBR=GAZP\n"));
  refused("rules replaced");
  bind();
  ASSERT_TRUE(MargoSetDliniFile("F2", ""));  // another firm's rules do not touch the row
  ASSERT_TRUE(MargoCalcMarginalRow(&row));
  ASSERT_TRUE(MargoCleanupDlifiles());
  refused("rules dropped");
  // With no rules for F1, binding fails and leaves the binding word zero.
  EXPECT_FALSE(MargoInitMarginalRow(&row));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_UNKNOWN_FIRM);
  EXPECT_EQ(row.binding, 0u);
  ASSERT_TRUE(MargoSetDliniFile("F1", ""));
  bind();
  ASSERT_TRUE(MargoCleanup());
  refused("tables and rules dropped");
  // After MargoCleanup no row handles remain.
  EXPECT_EQ(testing::live_handles(), 0u);
}

// Row records are accepted at 248, 264, 272 or 280 bytes, activity records at 48 or 56; any other
// size is a size error.
TEST_F(MarginInterface, RecordSizesAreChecked) {
  standard_portfolio();
  const struct {
    int32_t row_size;
    int32_t activity_size;
    uint32_t error;
  } cases[] = {
      {256, 56, MARGO_ERROR_SIZE}, {4, 56, MARGO_ERROR_SIZE},   {0, 56, MARGO_ERROR_SIZE},
      {280, 52, MARGO_ERROR_SIZE}, {280, 0, MARGO_ERROR_SIZE},  {248, 48, MARGO_ERROR_SUCCESS},
      {264, 56, MARGO_ERROR_SUCCESS}, {272, 48, MARGO_ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.row_size << "/" << c.activity_size);
    // Bound at full size first, so only the size changed afterwards decides the result.
    MargoMarginalRow row = make_row("F1", "C1", 280);
    ASSERT_TRUE(MargoInitMarginalRow(&row));
    row.size = c.row_size;
    MargoActivity a{};
    a.size = c.activity_size;
    a.classId = 10;
    a.securityId = 102;
    const bool row_ok = c.row_size == 248 || c.row_size == 264 || c.row_size == 272 || c.row_size == 280;
    EXPECT_EQ(MargoCalcMarginalRow(&row), row_ok ? TRUE : FALSE);
    EXPECT_EQ(get_last_error(), row_ok ? MARGO_ERROR_SUCCESS : MARGO_ERROR_SIZE);
    // A bad row size fails the activity call with the size error, whatever the activity size.
    EXPECT_EQ(MargoInitMarginalActv(&row, &a), c.error == 0 ? TRUE : FALSE);
    EXPECT_EQ(get_last_error(), c.error);
    if (!row_ok) {
      EXPECT_FALSE(MargoInitMarginalRow(&row));
      EXPECT_EQ(get_last_error(), MARGO_ERROR_SIZE);
    }
  }
}

// The buffer is filled with 0xCD and only the first 34 bytes hold real fields, so any byte the
// library writes past the declared size would show up.
TEST_F(MarginInterface, RowIsNeverWrittenPastItsSize) {
  standard_portfolio();
  t.add_money({"F1", "C1", "EQTV", "USD", 100, 200, 300, 400, 500, 600, 150});
  for (const int32_t size : {248, 264, 272, 280}) {
    SCOPED_TRACE(size);
    // Sixteen spare bytes past a full record let writes just beyond 280 be caught too.
    unsigned char buffer[sizeof(MargoMarginalRow) + 16];
    std::memset(buffer, 0xCD, sizeof buffer);
    const MargoMarginalRow proto = make_row("F1", "C1", size);
    std::memcpy(buffer, &proto, 34);  // size, binding, firm and client
    auto* row = reinterpret_cast<MargoMarginalRow*>(buffer);
    ASSERT_TRUE(MargoInitMarginalRow(row));
    ASSERT_TRUE(MargoCalcMarginalRow(row));
    EXPECT_EQ(row->leverageFromLimit, 1);
    // The caller's own area and reserved39 keep their fill, so the library leaves them untouched.
    EXPECT_EQ(row->callerData[0], 0xCD);
    EXPECT_EQ(row->reserved39, 0xCD);
    EXPECT_DOUBLE_EQ(row->freeMoney, 1003 - 6);
    // reserved232 lies inside even the 248-byte record and is written as zero.
    EXPECT_DOUBLE_EQ(row->reserved232, 0);
    for (std::size_t i = static_cast<std::size_t>(size); i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xCD) << i;
  }
}

// A price parameter the terminal does not know fails the figures with cleared values, and only the
// unresolved name is asked for again.
TEST_F(MarginInterface, MissingPriceParameterFailsWithClearedFiguresAndIsAskedAgain) {
  standard_portfolio();
  MargoMarginalRow row = make_row("F1", "C1");
  ASSERT_TRUE(MargoInitMarginalRow(&row));
  t.param_names = {"OFFER", "BID", "PREVPRICE"};  // no LAST
  // Non-zero values set beforehand show that the failure clears them.
  row.freeMoney = 123;
  row.riskRatio = 456;
  EXPECT_FALSE(MargoCalcMarginalRow(&row));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_NO_PRICE_PARAM);
  EXPECT_EQ(row.freeMoney, 0);
  EXPECT_EQ(row.riskRatio, 0);
  const int asked = t.calls.param_index;
  EXPECT_FALSE(MargoCalcMarginalRow(&row));
  // OFFER, BID and PREVPRICE were resolved on the first call and kept; only LAST is asked for
  // again.
  EXPECT_EQ(t.calls.param_index, asked + 1);  // only LAST is asked again

  t.param_names = {"OFFER", "BID", "PREVPRICE", "LAST"};
  // Prices must be set again because the values are stored under parameter indexes, and the name
  // list has changed.
  t.set_prices(10, 102, 150.5, 150.25, 149.75, 150);  // values under the new indexes
  ASSERT_TRUE(MargoCalcMarginalRow(&row));
  const int known = t.calls.param_index;
  ASSERT_TRUE(MargoCalcMarginalRow(&row));
  EXPECT_EQ(t.calls.param_index, known);  // all known: never asked again
  EXPECT_DOUBLE_EQ(row.currentValue, 1000 + 4 * 150.25);

  // A bond class makes ACCRUEDINT needed.
  ASSERT_TRUE(FakeTerminal::add_class(20, "TQOB", {{201, "OFZ1", 1, 1000}}, MARGO_CLASS_BOND));
  EXPECT_FALSE(MargoCalcMarginalRow(&row));
  EXPECT_EQ(get_last_error(), MARGO_ERROR_NO_PRICE_PARAM);
}

// The money and depo positions are where each walk starts, and they are written back with where it
// stopped.
TEST_F(MarginInterface, WalkStartsAtGivenPositionsAndReportsWhereItStopped) {
  standard_portfolio();
  for (int i = 0; i < 7; ++i) t.add_money({"F1", "A" + std::to_string(i), "EQTV", "SUR", 1, 1, 1, 1, 1, 1, -1});
  t.add_money({"F1", "C2", "EQTV", "SUR", 1, 1, 1, 1, 1, 1, -1});
  MargoMarginalRow row = make_row("F1", "C1");
  ASSERT_TRUE(MargoInitMarginalRow(&row));
  int32_t money = 7;
  // With depo -1 the depo walk is skipped, so GAZP's four shares are not valued and currentValue
  // holds only the money part, 1000.
  int32_t depo = -1;  // nothing to walk
  const Counters before = t.calls;
  ASSERT_TRUE(MargoCalcMarginalRowEx(&row, &money, &depo));
  EXPECT_EQ(t.calls.find_money, before.find_money);
  EXPECT_EQ(t.calls.find_depo, before.find_depo);
  EXPECT_EQ(t.calls.get_depo, before.get_depo);
  // Started at 7, the money walk reports 8.
  EXPECT_EQ(money, 8);
  EXPECT_EQ(depo, -1);
  EXPECT_DOUBLE_EQ(row.currentValue, 1000);
}

// A client with no limits gets zero for every figure except marginLevel, which is 100.
TEST_F(MarginInterface, ClientWithoutLimitsHasNeutralFigures) {
  standard_portfolio();
  MargoMarginalRow row = make_row("F1", "NOBODY");
  // Filling with 0x7F makes any figure the calculation fails to write stand out.
  std::memset(&row.freeMoney, 0x7F, sizeof row - offsetof(MargoMarginalRow, freeMoney));
  ASSERT_TRUE(MargoInitMarginalRow(&row));
  ASSERT_TRUE(MargoCalcMarginalRow(&row));
  const double* figures = &row.freeMoney;
  for (int i = 0; i < 30; ++i) {
    const double expected = &figures[i] == &row.marginLevel ? 100.0 : 0.0;
    // The figures start at byte offset 40, freeMoney's offset, and are 8 bytes each.
    EXPECT_EQ(figures[i], expected) << "figure at " << 40 + 8 * i;
  }
}

// With limits in lots, the default, the quantity is multiplied by the lot: 3 * 5 * 10 = 150; a lot
// of 0 or -5 falls back to a factor of 1, giving 15; LIMITSINLOTS=0 gives 15 whatever the lot.
TEST_F(MarginInterface, UnitFactorComesFromTheLotSizeWhenLimitsAreInLots) {
  const struct {
    const char* rules;
    int32_t lot;
    double value;
  } cases[] = {
      {"", 10, 150}, {"", 0, 15}, {"", -5, 15}, {"[GENERAL]\nLIMITSINLOTS=0\n", 10, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rules << " lot " << c.lot);
    t.reset();
    ASSERT_TRUE(t.install(2));
    ASSERT_TRUE(FakeTerminal::add_class(10, "TQBR", {{101, "SBER", c.lot}}));
    ASSERT_TRUE(MargoSetDliniFile("F1", (std::string(c.rules) + "[LIMITALLOWEDSECURITY]\nTQBR=SBER\n").c_str()));
    t.set_prices(10, 101, 5, 5, 5, 5);
    t.add_depo({"F1", "C1", "SBER", "", 0, 0, 3, 0, 0, 0, 0});
    MargoMarginalRow row = make_row("F1", "C1");
    ASSERT_TRUE(MargoInitMarginalRow(&row));
    ASSERT_TRUE(MargoCalcMarginalRow(&row));
    EXPECT_DOUBLE_EQ(row.currentValue, c.value);
  }
}

// In type 2 the money limit's last field, 250, gives leverage 2.5 and sets leverageFromLimit; type
// 1 ignores it.
TEST_F(MarginInterface, LeverageComesFromAMoneyLimitOnlyInInterfaceType2) {
  for (const int32_t type : {1, 2}) {
    SCOPED_TRACE(type);
    t.reset();
    ASSERT_TRUE(t.install(type));
    ASSERT_TRUE(MargoSetDliniFile("F1", ""));
    t.add_money({"F1", "C1", "EQTV", "SUR", 100000, 50000, 100000, 0, 0, 0, 250});
    MargoMarginalRow row = make_row("F1", "C1");
    ASSERT_TRUE(MargoInitMarginalRow(&row));
    ASSERT_TRUE(MargoCalcMarginalRow(&row));
    EXPECT_EQ(row.leverageFromLimit, type == 2 ? 1 : 0);
    EXPECT_DOUBLE_EQ(row.leverage, type == 2 ? 2.5 : 0.5);  // else 500 / 1000
  }
}

// NaN, infinities, negative, huge and tiny values fed through every money, depo and price field,
// together with int32 extremes in the quantities, must never crash, and the buy and sell
// quantities must stay non-negative.
TEST_F(MarginInterface, BadCallbackResultsNeverCrashAndQuantitiesStayInRange) {
  const double values[] = {std::nan(""), INFINITY, -INFINITY, -1.0, 1e308, 1e-300, 1e50};
  for (const double value : values) {
    SCOPED_TRACE(value);
    t.reset();
    ASSERT_TRUE(t.install(2));
    ASSERT_TRUE(FakeTerminal::add_class(10, "TQBR", {{101, "SBER", 0}}));
    ASSERT_TRUE(FakeTerminal::add_class(20, "TQOB", {{201, "OFZ1", 1, 0}}, MARGO_CLASS_BOND, 1));
    // CHECKMAXCREDIT and a CLIENTLAG entry for L2 make both clients' rule paths run.
    ASSERT_TRUE(MargoSetDliniFile("F1", "[GENERAL]\nCHECKMAXCREDIT=1\n[LIMITALLOWEDSECURITY]\nTQBR=SBER\n"
                                        "[CLIENTLAG]\nL2=2\n"));
    t.override_values = true;
    t.override_value = value;
    for (const char* client : {"C1", "L2"}) {
      t.add_money({"F1", client, "EQTV", "SUR", value, value, value, value, value, value, INT32_MIN});
      t.add_depo({"F1", client, "OFZ1", "", INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, value});
      t.add_depo({"F1", client, "SBER", "", INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, value});
      MargoMarginalRow row = make_row("F1", client);
      ASSERT_TRUE(MargoInitMarginalRow(&row));
      EXPECT_TRUE(MargoCalcMarginalRow(&row));
      for (const int32_t security : {101, 201}) {
        MargoActivity a{};
        a.size = 56;
        // Integer division maps 101 to class 10 and 201 to class 20.
        a.classId = security / 10;
        a.securityId = security;
        ASSERT_TRUE(MargoInitMarginalActv(&row, &a));
        for (const double price : {0.0, value}) {
          // Each security is tried at a zero price and at the hostile value.
          if (MargoCalcMarginalActv(&row, &a, price)) {
            EXPECT_GE(a.buyQuantity, 0);
            EXPECT_GE(a.sellQuantity, 0);
          } else {
            EXPECT_EQ(get_last_error(), MARGO_ERROR_NO_PRICE);  // NaN and negatives are missing prices
          }
        }
      }
    }
  }
}

// A depo limit with zero quantities at infinite prices must change nothing; a plain product of 0
// and infinity would be NaN.
TEST_F(MarginInterface, EmptyPositionAtAnInfinitePriceAddsNothing) {
  standard_portfolio();
  MargoMarginalRow row = make_row("F1", "C1");
  ASSERT_TRUE(MargoInitMarginalRow(&row));
  ASSERT_TRUE(MargoCalcMarginalRow(&row));
  // The whole record is copied so it can be compared byte for byte afterwards.
  const MargoMarginalRow before = row;
  // A limit in SBER with no quantity at all, at infinite prices.
  t.set_prices(10, 101, INFINITY, INFINITY, INFINITY, INFINITY);
  t.add_depo({"F1", "C1", "SBER", "", 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(MargoCalcMarginalRow(&row));
  EXPECT_EQ(std::memcmp(&row, &before, sizeof row), 0);
  EXPECT_FALSE(std::isnan(row.availableLimit));
  // Its collateral amount still counts.
  t.depo.clear();
  t.add_depo({"F1", "C1", "SBER", "", 0, 0, 0, 0, 0, 0, 800});
  ASSERT_TRUE(MargoCalcMarginalRow(&row));
  // The collateral field 800 comes through as 8 even at an infinite price.
  EXPECT_DOUBLE_EQ(row.collateral, 8);
  EXPECT_DOUBLE_EQ(row.marginCollateral, 8);
}

// A callback that calls MargoCleanup is refused with the state error, and the outer calculation
// completes unharmed.
TEST_F(MarginInterface, CallbacksCannotReenterTheLibrary) {
  standard_portfolio();
  MargoMarginalRow row = make_row("F1", "C1");
  ASSERT_TRUE(MargoInitMarginalRow(&row));
  // Static, because the callback is a captureless lambda and cannot capture a local.
  static int refusals;
  refusals = 0;
  t.on_callback = [] {
    if (!MargoCleanup() && kelda::platform::get_last_error() == MARGO_ERROR_STATE) ++refusals;
  };
  ASSERT_TRUE(MargoCalcMarginalRow(&row));
  t.on_callback = nullptr;
  EXPECT_GT(refusals, 0);
  EXPECT_DOUBLE_EQ(row.currentValue, 1000 + 4 * 150.25);
  // The row is still bound, so the cleanup never ran.
  EXPECT_TRUE(MargoCalcMarginalRow(&row));  // still bound: the cleanup never ran
}

// Every export, called from inside each kind of callback the library makes
// (limits and parameters through a row's figures, the margin-securities
// list, an activity's figures), is refused with the state error and its
// failure result, and the outer call then finishes as it would have.
struct Reentry {
  // The export's name, recorded when it is not refused.
  const char* name;
  // The result that signals failure for this export: FALSE for all of them except
  // MargoIsLimitsInLots, which fails with TRUE.
  BOOL failure;
  BOOL (*call)();
};
// Names of exports that returned something other than their failure value or left a different
// error.
std::vector<std::string> g_not_refused;
int g_reentries = 0;
// The row bound by the test; the re-entered calls use it so a refusal can be checked against the
// row's final bytes.
MargoMarginalRow g_row;

void call_every_export() {
  ++g_reentries;
  // Static rows keep the re-entered MargoInitMarginalRow from touching g_row; the activity is
  // shared so MargoCalcMarginalActv sees the record MargoInitMarginalActv filled.
  static MargoMarginalRow row;
  static MargoActivity activity;
  static const Reentry exports[] = {
      {"MargoSetMemoryManagement", FALSE, [] { return MargoSetMemoryManagement(nullptr, nullptr, nullptr); }},
      {"MargoSetLimitCallbacks", FALSE, [] { return MargoSetLimitCallbacks(nullptr, nullptr, nullptr, nullptr); }},
      {"MargoSetParamCallbacks", FALSE, [] { return MargoSetParamCallbacks(nullptr, nullptr); }},
      {"MargoInitEx", FALSE, [] { return MargoInitEx(2, 96, 96); }},
      {"MargoInit", FALSE, [] { return MargoInit(88, 88); }},
      {"MargoAddClass", FALSE, [] { return MargoAddClass(nullptr, nullptr); }},
      {"MargoSetDliniFile", FALSE, [] { return MargoSetDliniFile("F1", ""); }},
      {"MargoCleanupDlifiles", FALSE, [] { return MargoCleanupDlifiles(); }},
      {"MargoCleanup", FALSE, [] { return MargoCleanup(); }},
      {"MargoInitMarginalRow", FALSE, [] { return MargoInitMarginalRow(&(row = make_row("F1", "C1"))); }},
      {"MargoCalcMarginalRow", FALSE, [] { return MargoCalcMarginalRow(&g_row); }},
      {"MargoCalcMarginalRowEx", FALSE, [] {
         int32_t money = 0, depo = 0;
         return MargoCalcMarginalRowEx(&g_row, &money, &depo);
       }},
      {"MargoInitMarginalActv", FALSE, [] {
         activity = MargoActivity{};
         activity.size = 48;
         return MargoInitMarginalActv(&g_row, &activity);
       }},
      {"MargoCalcMarginalActv", FALSE, [] { return MargoCalcMarginalActv(&g_row, &activity, 1); }},
      {"MargoIsMarginSeccode", FALSE, [] {
         const MargoClass* cls = nullptr;
         int32_t id = 0;
         return MargoIsMarginSeccode(&g_row, "GAZP", &cls, &id);
       }},
      {"MargoIsAssetSeccode", FALSE, [] {
         const MargoClass* cls = nullptr;
         int32_t id = 0;
         return MargoIsAssetSeccode(&g_row, "GAZP", &cls, &id);
       }},
      {"MargoGetMarginSecs", FALSE,
       [] { return MargoGetMarginSecs(&g_row, [](const MargoMarginSecEntry*, int32_t, intptr_t) {}, 0); }},
      {"MargoGetNeedClassSecIDs", FALSE, [] {
         int32_t ids[4], count = 4;
         return MargoGetNeedClassSecIDs(10, ids, &count);
       }},
      {"MargoIsBoardTagApplicable", FALSE, [] { return MargoIsBoardTagApplicable("F1", "EQTV"); }},
      {"MargoIsLimitsInLots", TRUE, [] { return MargoIsLimitsInLots("F1"); }},
  };
  for (const Reentry& e : exports) {
    // Clearing the error first stops a state error left by an earlier call from passing as this
    // call's refusal.
    kelda::platform::set_last_error(0);
    const BOOL result = e.call();
    if (result != e.failure || get_last_error() != MARGO_ERROR_STATE) g_not_refused.emplace_back(e.name);
  }
}

// Each road reaches a different kind of callback, and every export is re-entered from inside it.
TEST_F(MarginInterface, EveryExportIsRefusedInsideEveryCallback) {
  standard_portfolio();
  g_row = make_row("F1", "C1");
  ASSERT_TRUE(MargoInitMarginalRow(&g_row));
  ASSERT_TRUE(MargoCalcMarginalRow(&g_row));
  // Kept to prove afterwards that none of the refused calls changed the row.
  const MargoMarginalRow expected = g_row;
  struct Road {
    const char* name;
    std::function<BOOL()> call;
  };
  const Road roads[] = {
      {"the limit and parameter callbacks of a row's figures", [] { return MargoCalcMarginalRow(&g_row); }},
      {"the margin-securities list",
       [] { return MargoGetMarginSecs(&g_row, [](const MargoMarginSecEntry*, int32_t, intptr_t) { call_every_export(); }, 0); }},
      {"the parameter callbacks of an activity's figures", [] {
         MargoActivity a{};
         a.size = 48;
         a.classId = 10;
         a.securityId = 102;
         // The activity path is taken only if binding the activity succeeds; 150.25 is GAZP's
         // price set up in standard_portfolio.
         return MargoInitMarginalActv(&g_row, &a) && MargoCalcMarginalActv(&g_row, &a, 150.25);
       }},
  };
  // Installed after the row was bound, so only the roads' own callbacks re-enter.
  t.on_callback = call_every_export;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    g_not_refused.clear();
    g_reentries = 0;
    EXPECT_TRUE(road.call());
    // A count of zero would mean the road made no callback and so tested nothing.
    EXPECT_GT(g_reentries, 0) << "callbacks were made";
    EXPECT_EQ(g_not_refused, std::vector<std::string>{}) << "every export refused";
  }
  t.on_callback = nullptr;
  EXPECT_EQ(std::memcmp(&g_row, &expected, sizeof g_row), 0) << "the refused calls changed nothing";
  // The row is still bound and usable once re-entry stops.
  EXPECT_TRUE(MargoCalcMarginalRow(&g_row));
}

}  // namespace
}  // namespace kelda::margin::test
