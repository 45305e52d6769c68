// The chart's level-line field (the indicator's "Уровни" dialog), given the
// texts of typed_text_cases.h and numbers as people type them through the
// dialog's own edit and "Добавить". Each text is refused with a box naming
// the field, or the level it added is saved with the chart in a layout file
// and read back as the same number, the graph's other levels and the
// chart's other keys unchanged (typed_text_chart_check.h).
#include <gtest/gtest.h>

#include <string>

#include "terminal_chart/indicator_dialogs.h"
#include "testsupport/test_dir.h"
#include "typed_text_cases.h"
#include "typed_text_chart_check.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"

namespace kelda::test {
namespace {

class ChartLevelField : public ::testing::Test {
 protected:
  ChartLevelField() { terminal::register_indicator_dialogs(); }
  ui::HeadlessUi session;
};

TEST_F(ChartLevelField, ALevelIsSavedAndReadBackAsTheNumberTypedOrRefusedByName) {
  const std::string file = (test_dir() / "layout.awf").string();
  int added_cases = 0;
  for (const TypedText& t : level_texts()) added_cases += check_level_case(session.script(), t, file) ? 1 : 0;
  EXPECT_GE(added_cases, 2) << "the plain numbers went in";
}

}  // namespace
}  // namespace kelda::test
