// Rule texts at their edges, driven through the exported calls as the
// terminal drives them: template client lists at their limits, credit lags by
// prefix, the class order of the main class list, weights at their bounds,
// lots, the non-margin buy restriction as client sets inherit it, board tags
// and trade accounts. Expected figures are worked from the rules as written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_terminal.h"
#include "platform/last_error.h"

namespace kelda::margin::test {
namespace {

class RuleEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& t = FakeTerminal::instance();
    t.reset();
    ASSERT_TRUE(t.install(2));
  }

  // TQBR and SMAL both hold SBER; TQBR's SBER trades in lots of 10.
  static void add_classes() {
    ASSERT_TRUE(FakeTerminal::add_class(10, "TQBR", {{101, "SBER", 10}, {102, "GAZP"}, {103, "LKOH"}}));
    ASSERT_TRUE(FakeTerminal::add_class(30, "SMAL", {{301, "SBER"}, {302, "MINI"}}));
  }

  static MargoMarginalRow bound(const std::string& client, int32_t size = 280) {
    MargoMarginalRow row = make_row("F1", client, size);
    EXPECT_TRUE(MargoInitMarginalRow(&row)) << client;
    return row;
  }

  // The class code of the security the row's rules give for a code, or "-".
  static std::string margin_class(const std::string& client, const char* code) {
    const MargoMarginalRow row = bound(client);
    const MargoClass* cls = nullptr;
    int32_t id = -1;
    if (!MargoIsMarginSeccode(&row, code, &cls, &id)) return "-";
    return cls ? std::string(cls->classCode) : "?";
  }
};

TEST_F(RuleEdges, TemplateClientPiecesAtTheirLimits) {
  add_classes();
  ASSERT_TRUE(MargoSetDliniFile("F1",
                                "[CLT_MARGIN_TEMPLATE]\n"
                                "CLIENTS= A1 ,B2*, ,ABCDEFGHIJKL,ABCDEFGHIJKLM,C3.,D4 .\n"
                                "CLIENTS=E5\n"
                                "TQBR=GAZP\n"));
  struct Case {
    const char* client;
    const char* expected;  // class of GAZP as a margin security, "-" when not one
  };
  const Case cases[] = {
      {"A1", "TQBR"},           {"a1", "TQBR"},  // names are matched without case
      {"B2", "-"},              {"B2X", "-"},    // a prefix piece makes no client
      {"ABCDEFGHIJKL", "TQBR"},                  // twelve characters: a client
      {"ABCDEFGHIJKM", "-"},    {"C3", "TQBR"},  // pieces lose their trailing full stops
      {"D4", "TQBR"},           {"E5", "-"},     // only the first CLIENTS line counts
      {"", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(margin_class(c.client, "GAZP"), c.expected) << c.client;

  // A template name of 100 characters opens a template; one of 101 does not.
  const std::string names = "[CL" + std::string(100, 'N') + "_MARGIN_TEMPLATE]\nCLIENTS=P1\nTQBR=GAZP\n[CL" +
                            std::string(101, 'N') + "_MARGIN_TEMPLATE]\nCLIENTS=P2\nTQBR=GAZP\n";
  ASSERT_TRUE(MargoSetDliniFile("F1", names.c_str()));
  EXPECT_EQ(margin_class("P1", "GAZP"), "TQBR");
  EXPECT_EQ(margin_class("P2", "GAZP"), "-");
}

TEST_F(RuleEdges, CreditLagsByExactCodeThenPrefixThenDefault) {
  struct Text {
    const char* rules;
    std::vector<std::pair<const char*, int>> lag2;  // client, expected lag-2 byte
  };
  const Text texts[] = {
      {"[CLIENTLAG]\nC12*=2\nC1234=1\n",
       {{"C1234", 0}, {"C129", 1}, {"c129", 1}, {"C12", 1}, {"C1", 0}, {"D1", 0}}},
      {"[GENERAL]\nCREDITLAG=2\n[CLIENTLAG]\nC12*=2\nC1234=1\n", {{"C1234", 0}, {"C129", 1}, {"D1", 1}}},
      // "*" alone is a prefix of every code; values are trimmed and read up to
      // the first non-digit; lags other than 1 and 2 are dropped.
      {"[CLIENTLAG]\n*=2\nX1= 1 \nX2=1X\nX3=3\nX4=\n", {{"ANY", 1}, {"X1", 0}, {"X2", 0}, {"X3", 1}, {"X4", 1}}},
      // A key of thirteen characters with its "*" is too long; one of twelve is kept.
      {"[CLIENTLAG]\nZBCDEFGHIJKL*=2\nABCDEFGHIJK*=2\n",
       {{"ZBCDEFGHIJKL", 0}, {"ABCDEFGHIJKL", 1}, {"ABCDEFGHIJK", 1}, {"ABCDEFGHIJ", 0}}},
  };
  // A lag value of 255 characters is read; one of 256 is not.
  const std::string long_values =
      "[CLIENTLAG]\nY1=" + std::string(254, ' ') + "2\nY2=" + std::string(255, ' ') + "2\n";
  ASSERT_TRUE(MargoSetDliniFile("F1", long_values.c_str()));
  EXPECT_EQ(bound("Y1").lag2, 1);
  EXPECT_EQ(bound("Y2").lag2, 0);
  for (const Text& text : texts) {
    SCOPED_TRACE(text.rules);
    ASSERT_TRUE(MargoSetDliniFile("F1", text.rules));
    for (const auto& [client, lag2] : text.lag2) {
      const MargoMarginalRow row = bound(client);
      EXPECT_EQ(row.lag2, lag2) << client;
    }
  }
}

TEST_F(RuleEdges, MainClassListOrdersTheClassesByCode) {
  struct Case {
    const char* main;  // MAINMARGINCLASSES line, or none
    const char* expected;
  };
  const Case cases[] = {
      {"", "TQBR"},                                      // unlisted: table order
      {"MAINMARGINCLASSES=SMAL,TQBR\n", "SMAL"},         // listed: list order
      {"MAINMARGINCLASSES=SMAL\n", "SMAL"},              // listed before unlisted
      {"MAINMARGINCLASSES=TQBR,SMAL\n", "TQBR"},
      {"MAINMARGINCLASSES= SMAL,TQBR\n", "TQBR"},        // the value as it stands: " SMAL" is no class
      {"MAINMARGINCLASSES=SMA,SMALL,TQBR\n", "TQBR"},    // whole pieces only
      {"MAINMARGINCLASSES=SMAL,TQBR\nMAINMARGINCLASSES=TQBR\n", "SMAL"},  // the first line counts
  };
  for (const bool classes_first : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.main << (classes_first ? " classes first" : " classes after"));
      FakeTerminal::instance().reset();
      ASSERT_TRUE(FakeTerminal::instance().install(2));
      if (classes_first) add_classes();
      ASSERT_TRUE(MargoSetDliniFile(
          "F1", (std::string("[GENERAL]\n") + c.main + "[LIMITALLOWEDSECURITY]\nTQBR=SBER\nSMAL=SBER\n").c_str()));
      if (!classes_first) add_classes();
      EXPECT_EQ(margin_class("X", "SBER"), c.expected);
    }
  }
}

// A code is looked up in the first list entry of each class only, classes in
// class order; by security index every entry counts. A security no list
// names is valued through the first class, in class order, with secondary
// valuation that holds its code.
TEST_F(RuleEdges, ClassOrderGovernsCodeLookupsAndSecondaryValuation) {
  ASSERT_TRUE(FakeTerminal::add_class(10, "TQBR", {{101, "SBER"}, {102, "GAZP"}}, 0, 1));
  ASSERT_TRUE(FakeTerminal::add_class(30, "SMAL", {{301, "SBER"}, {302, "VTBR"}}, 0, 1));
  auto& t = FakeTerminal::instance();
  t.set_prices(10, 101, 3, 2, 2, 2);
  t.set_prices(30, 301, 7, 5, 5, 5);
  t.add_depo({"F1", "C", "SBER", "", 0, 0, 10, 0, 0, 0, 0});
  struct Case {
    const char* rules;
    const char* gazp_by_code;  // class of GAZP by code, "-" when not found
    int is_margin;             // GAZP by index (planned trade's margin byte)
    double current;            // SBER's 10 at the BID of the class that values it
  };
  const Case cases[] = {
      {"[LIMITALLOWEDSECURITY]\nTQBR=SBER\nTQBR=GAZP\n", "-", 1, 10 * 2},
      {"[LIMITALLOWEDSECURITY]\nTQBR=GAZP\nTQBR=SBER\n", "TQBR", 1, 10 * 2},
      {"[LIMITALLOWEDSECURITY]\nSMAL=VTBR\n", "-", 0, 10 * 2},  // table order
      {"[GENERAL]\nMAINMARGINCLASSES=SMAL\n[LIMITALLOWEDSECURITY]\nSMAL=VTBR\n", "-", 0, 10 * 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    ASSERT_TRUE(MargoSetDliniFile("F1", c.rules));
    EXPECT_EQ(margin_class("C", "GAZP"), c.gazp_by_code);
    MargoMarginalRow row = bound("C");
    MargoActivity a{};
    a.size = 48;
    a.classId = 10;
    a.securityId = 102;
    ASSERT_TRUE(MargoInitMarginalActv(&row, &a));
    EXPECT_EQ(a.isMargin, c.is_margin);
    ASSERT_TRUE(MargoCalcMarginalRow(&row));
    EXPECT_DOUBLE_EQ(row.currentValue, c.current);
  }
}

// Weights at their bounds: a long and a short position of one asset, valued
// at BID 4 and OFFER 8 (lots off), give offsets 80 and 72 as long factor times
// 4 * 10 and short factor times 8 * -10.
TEST_F(RuleEdges, SecurityWeightsAtTheirBounds) {
  add_classes();
  auto& t = FakeTerminal::instance();
  t.set_prices(10, 102, 8, 4, 5, 6);
  t.set_prices(10, 103, 8, 4, 5, 6);
  t.add_depo({"F1", "L", "GAZP", "", 0, 0, 10, 0, 0, 0, 0});
  t.add_depo({"F1", "S", "LKOH", "", 0, 0, -10, 0, 0, 0, 0});
  struct Case {
    const char* value;  // "W1,W2" after GAZP= and LKOH=
    double long_factor, short_factor;
  };
  const Case cases[] = {
      {"0,1", 0.0, 1.0},          {"1,1", 1.0, 1.0},       {"0.25,1.75", 0.25, 1.75},
      {"-0.1,0.99", 1.0, 1.0},    {"1.0001,0", 1.0, 1.0},  {"-0,1.5", 0.0, 1.5},
      {" 0.5 , 2 ", 0.5, 2.0},    {"0.5", 1.0, 1.0},  // no comma: no weight
  };
  // 255 characters before the comma are read; 256 make no weight.
  const std::string w255 = std::string(252, ' ') + "0.5,2";
  const std::string w256 = std::string(253, ' ') + "0.5,2";
  const Case bounded[] = {{w255.c_str(), 0.5, 2.0}, {w256.c_str(), 1.0, 1.0}};
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(bounded), std::end(bounded));
  for (const Case& c : all) {
    SCOPED_TRACE(c.value);
    const std::string text = std::string("[GENERAL]\nLIMITSINLOTS=0\n[LIMITALLOWEDSECURITY]\nTQBR=GAZP,LKOH\n") +
                             "[SECURITYWEIGHT]\nGAZP=" + c.value + "\nLKOH=" + c.value + "\n";
    ASSERT_TRUE(MargoSetDliniFile("F1", text.c_str()));
    MargoMarginalRow longs = bound("L");
    MargoMarginalRow shorts = bound("S");
    ASSERT_TRUE(MargoCalcMarginalRow(&longs));
    ASSERT_TRUE(MargoCalcMarginalRow(&shorts));
    EXPECT_DOUBLE_EQ(longs.longAssetValue, c.long_factor * 4 * 10);
    EXPECT_DOUBLE_EQ(longs.currentValue, 4 * 10);  // unweighted
    EXPECT_DOUBLE_EQ(shorts.shortValue, c.short_factor * 8 * -10);
    EXPECT_DOUBLE_EQ(shorts.currentValue, 8 * -10);
  }
}

TEST_F(RuleEdges, LotsCountTradingUnitsUnlessSwitchedOff) {
  add_classes();
  auto& t = FakeTerminal::instance();
  t.set_prices(10, 101, 6, 5, 5, 5);
  t.add_depo({"F1", "C", "SBER", "", 0, 0, 3, 0, 0, 0, 0});
  struct Case {
    const char* general;
    BOOL in_lots;
    double current;  // 3 at BID 5 times the unit factor
  };
  const Case cases[] = {{"", TRUE, 3 * 5 * 10},
                        {"LIMITSINLOTS=0.\n", FALSE, 3 * 5},
                        {"LIMITSINLOTS=-1\n", TRUE, 3 * 5 * 10},
                        {"LIMITSINLOTS=X\nLIMITSINLOTS=1\n", FALSE, 3 * 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.general);
    ASSERT_TRUE(MargoSetDliniFile("F1", (std::string("[GENERAL]\n") + c.general + "[LIMITALLOWEDSECURITY]\nTQBR=SBER\n").c_str()));
    EXPECT_EQ(MargoIsLimitsInLots("F1"), c.in_lots);
    MargoMarginalRow row = bound("C");
    ASSERT_TRUE(MargoCalcMarginalRow(&row));
    EXPECT_DOUBLE_EQ(row.currentValue, c.current);
  }
}

// A lag-2 client with 1000 of current money in a kind-1 limit and 400 of
// amount E, no positions: leverage 0, free money and portfolio value 1000,
// so its non-margin purchase limit (offset 192) is 1000 and offset 248 less
// offset 256 is 600. Buying a security of no list at 10: 60 when the client's
// rules restrict non-margin buying, else 100.
TEST_F(RuleEdges, NonMarginBuyRestrictionAsClientSetsInheritIt) {
  add_classes();
  auto& t = FakeTerminal::instance();
  t.set_prices(30, 302, 10, 10, 10, 10);
  struct Case {
    const char* rules;
    const char* client;
    int32_t buy;
  };
  const std::string own = "[CLA_MARGIN]\nRSTRNMBUY=0\n[CLB_MARGIN]\nTQBR=SBER\n[CLT_MARGIN_TEMPLATE]\nCLIENTS=T1\n";
  const Case cases[] = {
      {"[GENERAL]\nRSTRNMBUY=1\n", "A", 100},   // own off
      {"[GENERAL]\nRSTRNMBUY=1\n", "B", 60},    // unset: the firm's
      {"[GENERAL]\nRSTRNMBUY=1\n", "T1", 60},   // template without it: the firm's
      {"[GENERAL]\nRSTRNMBUY=1\n", "Z", 60},    // the firm set itself
      {"[GENERAL]\nRSTRNMBUY=0\nRSTRNMBUY=1\n", "B", 100},  // the first line counts
      {"[GENERAL]\n", "B", 100},
      {"[GENERAL]\n[CLB_MARGIN]\nRSTRNMBUY=7\nRSTRNMBUY=0\n", "B", 60},
      {"[GENERAL]\n[CLT_MARGIN_TEMPLATE]\nRSTRNMBUY=1\nCLIENTS=T1\n", "T1", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rules << " client " << c.client);
    t.money.clear();
    t.add_money({"F1", c.client, "", "SUR", 0, 0, 100000, 0, 40000, 0, -1});
    ASSERT_TRUE(MargoSetDliniFile("F1", (std::string(c.rules) + own + "[CLIENTLAG]\n*=2\n").c_str()));
    MargoMarginalRow row = bound(c.client);
    ASSERT_EQ(row.lag2, 1);
    ASSERT_TRUE(MargoCalcMarginalRow(&row));
    ASSERT_DOUBLE_EQ(row.nonMarginPurchaseLimit, 1000);
    ASSERT_DOUBLE_EQ(row.ownCurrentAmount - row.amountESum, 600);
    MargoActivity a{};
    a.size = 48;
    a.classId = 30;
    a.securityId = 302;
    ASSERT_TRUE(MargoInitMarginalActv(&row, &a));
    ASSERT_EQ(a.isMargin, 0);
    ASSERT_EQ(a.isAsset, 0);
    ASSERT_TRUE(MargoCalcMarginalActv(&row, &a, 10));
    EXPECT_EQ(a.buyQuantity, c.buy);
  }
}

TEST_F(RuleEdges, BoardTagAndTradeAccountKinds) {
  add_classes();
  ASSERT_TRUE(MargoSetDliniFile("F1",
                                "[BOARDTAG]\nEQTVX=1\n[ADDLIMITBOARDS]\nEQTV=ADDL,EQTV\n[ADDREPOBOARDS]\nREPT=RPMA,ADDL\n"
                                "[ADDLIMITTRDACC]\nEQTV=L01,ABCDEFGHIJKLMN\n[ADDREPOTRDACC]\nREPT=R01,L01\n"));
  struct Tag {
    const char* tag;
    BOOL applicable;  // kind 1
  };
  const Tag tags[] = {{"EQTV", TRUE}, {"eqtv", TRUE}, {"EQTVX", FALSE}, {"ADDL", FALSE}, {"REPT", TRUE},
                      {"RPMA", FALSE}, {"NONE", FALSE}, {"", FALSE}};
  for (const Tag& tag : tags) EXPECT_EQ(MargoIsBoardTagApplicable("F1", tag.tag), tag.applicable) << tag.tag;

  // Accounts: a long asset position of 10 at BID 4 counts into offset 80
  // in an own (kind 1) or repo (kind 3) account only; the planned-trade
  // position counts kind 1 accounts only.
  auto& t = FakeTerminal::instance();
  t.set_prices(10, 102, 8, 4, 5, 6);
  ASSERT_TRUE(MargoSetDliniFile("F1",
                                "[LIMITALLOWEDSECURITY]\nTQBR=GAZP\n[ADDLIMITTRDACC]\nEQTV=L01,ABCDEFGHIJKLMN\n"
                                "[ADDREPOTRDACC]\nREPT=R01,L01\n"));
  struct Account {
    const char* account;
    double long_asset;
    int32_t working;
  };
  const Account accounts[] = {{"L01", 0, 0},       {"l01", 0, 0}, {"R01", 40, 0}, {"OTHER", 40, 10},
                              {"ABCDEFGHIJKL", 0, 0}};
  for (const Account& account : accounts) {
    SCOPED_TRACE(account.account);
    t.depo.clear();
    t.add_depo({"F1", "C", "GAZP", account.account, 0, 0, 10, 0, 0, 0, 0});
    MargoMarginalRow row = bound("C");
    ASSERT_TRUE(MargoCalcMarginalRow(&row));
    EXPECT_DOUBLE_EQ(row.longAssetValue, account.long_asset);
    EXPECT_DOUBLE_EQ(row.currentValue, 40);
    MargoActivity a{};
    a.size = 48;
    a.classId = 10;
    a.securityId = 102;
    ASSERT_TRUE(MargoInitMarginalActv(&row, &a));
    ASSERT_TRUE(MargoCalcMarginalActv(&row, &a, 0));
    EXPECT_EQ(a.workingQuantity, account.working);
  }
}

// Firm ids are compared exactly; a text without sections leaves the defaults:
// every board tag the firm's own, lots on, no margin security.
TEST_F(RuleEdges, FirmIdsMatchExactlyAndAnEmptyTextGivesTheDefaults) {
  add_classes();
  ASSERT_TRUE(MargoSetDliniFile("ABCDEFGHIJKL", "no section here\n"));
  struct Case {
    const char* firm;
    BOOL known;
  };
  const Case cases[] = {{"ABCDEFGHIJKL", TRUE}, {"abcdefghijkl", FALSE}, {"ABCDEFGHIJK", FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firm);
    EXPECT_EQ(MargoIsBoardTagApplicable(c.firm, "ANY"), c.known);
    EXPECT_EQ(platform::get_last_error(), c.known ? 0u : uint32_t{MARGO_ERROR_UNKNOWN_FIRM});
    EXPECT_TRUE(MargoIsLimitsInLots(c.firm));
    EXPECT_EQ(platform::get_last_error(), c.known ? 0u : uint32_t{MARGO_ERROR_UNKNOWN_FIRM});
    MargoMarginalRow row = make_row(c.firm, "C");
    EXPECT_EQ(MargoInitMarginalRow(&row), c.known);
    EXPECT_EQ(platform::get_last_error(), c.known ? 0u : uint32_t{MARGO_ERROR_UNKNOWN_FIRM});
    if (c.known) {
      EXPECT_EQ(row.lag2, 0);
      EXPECT_FALSE(MargoIsMarginSeccode(&row, "SBER", nullptr, nullptr));
      EXPECT_FALSE(MargoIsAssetSeccode(&row, "SBER", nullptr, nullptr));
    }
  }
  // A longer id is no firm's, not the firm of its first twelve characters.
  EXPECT_FALSE(MargoIsBoardTagApplicable("ABCDEFGHIJKLM", "ANY"));
  EXPECT_EQ(platform::get_last_error(), uint32_t{MARGO_ERROR_UNKNOWN_FIRM});
}

}  // namespace
}  // namespace kelda::margin::test
