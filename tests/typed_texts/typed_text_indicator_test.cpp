// The number fields of the indicators' extra-parameter dialogs (the first
// period field and the first field of each kind of real number among all
// forms), given the texts of typed_text_cases.h and numbers as people type
// them through the dialog's own edit. Each text is refused with a box naming
// the field, or the block it gave is kept through the layout's text of it,
// and the dialog opened on it again shows the number typed.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

// The forms are the chart's own: named by their place.
#include "../../terminal/chart/src/indicator_forms.h"
#include "terminal/text_log.h"
#include "terminal_chart/indicator_catalogue.h"
#include "terminal_chart/indicator_dialogs.h"
#include "typed_text_cases.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"
#include "ui/window.h"

namespace kelda::test {
namespace {

using terminal::ParamField;
using terminal::ParamForm;
using terminal::Widget;
using ui::DialogDriver;
using Kind = ui::ScriptedServices::Asked::Kind;

struct NumberField {
  int32_t kind = -1;
  int dialog_id = 0;
  int n = 0;
  const ParamField* field = nullptr;
};

// The first field of the widget among all forms (one its kind shows enabled).
NumberField first_field(Widget widget) {
  for (const ParamForm& form : terminal::param_forms()) {
    for (std::size_t n = 0; n < form.fields.size(); ++n) {
      const ParamField& f = form.fields[n];
      if (f.widget != widget || form.kinds.empty() || terminal::field_disabled(form.kinds[0], f)) continue;
      return {form.kinds[0], form.dialog_id, static_cast<int>(n), &f};
    }
  }
  return {};
}

class IndicatorNumberFields : public ::testing::TestWithParam<Widget> {
 protected:
  IndicatorNumberFields() { terminal::register_indicator_dialogs(); }
  ui::HeadlessUi session;
  ui::ScriptedServices& script = session.script();
};

TEST_P(IndicatorNumberFields, ANumberIsKeptAsTypedOrRefusedByName) {
  const NumberField f = first_field(GetParam());
  ASSERT_NE(f.field, nullptr) << "no form has such a field";
  std::u16string label = f.field->title != nullptr ? f.field->title : f.field->caption;
  while (!label.empty() && (label.back() == u':' || label.back() == u' ')) label.pop_back();
  SCOPED_TRACE(shown(label));
  terminal::GraphSettings defaults;
  defaults.kind = f.kind;
  terminal::set_indicator_defaults(defaults);
  const int id = terminal::field_control_id(f.n);

  std::vector<TypedText> texts = typed_texts(12);
  for (const char16_t* number : {u"14", u" 14", u"14 ", u"2,5", u"-5", u"+5", u"1e3", u"0x1A", u"14.", u".5",
                                 u"0014", u"\uFF15", u"0", u"0.01", u"0.001", u"2.25", u"1234.56", u"50000",
                                 u"50001", u"999999999", u"1234567.89"}) {
    texts.push_back({"number", number});
  }
  int kept_cases = 0;
  for (const TypedText& t : texts) {
    SCOPED_TRACE(std::string(t.what) + ": " + shown(t.text));
    const std::size_t boxes = script.asked(Kind::message_box).size();
    std::u16string held;
    bool refused = false;
    script.on_dialog(f.dialog_id, [&](DialogDriver& d) {
      const ui::Hwnd field = d.item(id);
      ui::set_focus(field);
      ui::send_message(field, ui::em::set_sel, 0, -1);
      ui::send_message(field, ui::em::replace_sel, 1, reinterpret_cast<LPARAM>(t.text.c_str()));
      ui::process_pending();
      held = d.text(id);
      d.click(ui::id::ok);
      if (!d.open()) return;
      refused = true;
      d.click(ui::id::cancel);
    });
    terminal::IndicatorParamsDlg dialog(f.kind, defaults.params);
    dialog.do_modal(ui::Hwnd{});
    if (refused) {
      const auto asked = script.asked(Kind::message_box);
      ASSERT_GT(asked.size(), boxes) << "the dialog stayed open without a word";
      const bool named = asked.back().text.find(label) != std::u16string::npos ||
                         asked.back().caption.find(label) != std::u16string::npos;
      EXPECT_TRUE(named) << "refused without naming the field: " << shown(asked.back().caption) << " / "
                         << shown(asked.back().text);
      continue;
    }
    ++kept_cases;
    // Through the layout's text of the block.
    terminal::GraphSettings saved = defaults;
    saved.params = dialog.block();
    terminal::GraphSettings back = defaults;
    ASSERT_TRUE(terminal::parse_indicator_params(back, terminal::indicator_params_text(saved)));
    EXPECT_EQ(back.params, saved.params) << "the layout gives back another block";
    // The dialog opened on it shows the number typed.
    std::u16string again;
    script.on_dialog(f.dialog_id, [&](DialogDriver& d) {
      again = d.text(id);
      d.click(ui::id::cancel);
    });
    terminal::IndicatorParamsDlg(f.kind, back.params).do_modal(ui::Hwnd{});
    double typed = 0, shown_again = 0;
    ASSERT_TRUE(terminal::parse_number_w(held, typed)) << shown(held);
    ASSERT_TRUE(terminal::parse_number_w(again, shown_again)) << shown(again);
    EXPECT_EQ(shown_again, typed) << "typed " << shown(held) << ", shown again " << shown(again);
  }
  EXPECT_GE(kept_cases, 1) << "the plain number went in";
}

INSTANTIATE_TEST_SUITE_P(ChartIndicators, IndicatorNumberFields,
                         ::testing::Values(Widget::period, Widget::real32, Widget::real64),
                         [](const ::testing::TestParamInfo<Widget>& info) {
                           return std::string(info.param == Widget::period   ? "period"
                                              : info.param == Widget::real32 ? "real32"
                                                                             : "real64");
                         });

}  // namespace
}  // namespace kelda::test
