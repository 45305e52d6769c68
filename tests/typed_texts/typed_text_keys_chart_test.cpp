// The chart's number fields typed through a keyboard: the levels dialog's
// level field and the indicators' parameter fields shown on a real X server
// under Qt's X platform, each text of the table that a keyboard can type
// given as key presses (typed_text_keys.h), the parameter dialogs' OK
// pressed with the Return key. The field then holds what a paste puts
// there, and what the dialog takes is kept as the number typed
// (typed_text_chart_check.h).
#include <gtest/gtest.h>

#include <vector>

#include "terminal_chart/indicator_dialogs.h"
#include "testsupport/test_dir.h"
#include "typed_text_cases.h"
#include "typed_text_chart_check.h"
#include "typed_text_keys.h"

namespace kelda::test {
namespace {

std::vector<keys::KeysCase> chart_key_cases() {
  std::vector<keys::KeysCase> cases =
      keys::field_cases("indicator_", indicator_fields(), indicator_texts(),
                        [](ui::ScriptedServices& script, const IndicatorField& f, const TypedText& t,
                           const FieldEntry& entry) {
                          terminal::register_indicator_dialogs();
                          return check_indicator_case(script, f, t, entry);
                        });
  cases.push_back(keys::typing_case("level", "chart_level", level_texts(),
                                    [](ui::ScriptedServices& script, const TypedText& t, const FieldEntry& entry) {
                                      terminal::register_indicator_dialogs();
                                      return check_level_case(script, t, (test_dir() / "layout.awf").string(), entry);
                                    }));
  return cases;
}

}  // namespace

namespace keys {
INSTANTIATE_TEST_SUITE_P(Chart, TypedTextKeys, ::testing::ValuesIn(chart_key_cases()), keys_case_name);
}  // namespace keys

}  // namespace kelda::test
