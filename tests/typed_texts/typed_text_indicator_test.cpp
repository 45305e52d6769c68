// The number fields of the indicators' extra-parameter dialogs (the first
// period field and the first field of each kind of real number among all
// forms), given the texts of typed_text_cases.h and numbers as people type
// them through the dialog's own edit. Each text is refused with a box naming
// the field, or the block it gave is kept through the layout's text of it,
// and the dialog opened on it again shows the number typed
// (typed_text_chart_check.h).
#include <gtest/gtest.h>

#include <string>

#include "terminal_chart/indicator_dialogs.h"
#include "typed_text_cases.h"
#include "typed_text_chart_check.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"

namespace kelda::test {
namespace {

class IndicatorNumberFields : public ::testing::TestWithParam<IndicatorField> {
 protected:
  IndicatorNumberFields() { terminal::register_indicator_dialogs(); }
  ui::HeadlessUi session;
};

TEST_P(IndicatorNumberFields, ANumberIsKeptAsTypedOrRefusedByName) {
  const IndicatorField& f = GetParam();
  ASSERT_NE(f.kind, -1) << "no form has such a field";
  int kept_cases = 0;
  for (const TypedText& t : indicator_texts()) kept_cases += check_indicator_case(session.script(), f, t) ? 1 : 0;
  EXPECT_GE(kept_cases, 1) << "the plain number went in";
}

INSTANTIATE_TEST_SUITE_P(ChartIndicators, IndicatorNumberFields, ::testing::ValuesIn(indicator_fields()),
                         [](const ::testing::TestParamInfo<IndicatorField>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kelda::test
