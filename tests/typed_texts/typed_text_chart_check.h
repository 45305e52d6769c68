// The chart's number fields and the check of one text put into one: the
// level-line field of the indicator's "Уровни" dialog (the text put in,
// "Добавить" and OK pressed) and the number fields of the indicators'
// extra-parameter dialogs (the first period field and the first field of
// each kind of real number among all forms). Each text is refused with a
// box naming the field and nothing taken, or the level it added is saved
// with the chart in a layout file and read back as the same number (the
// graph's other levels and the chart's other keys unchanged), or the
// parameter block is kept through the layout's text of it and the dialog
// opened on it again shows the number typed. Shared by the tests that
// paste the texts and the one that types them through a keyboard.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// The forms are the chart's own: named by their place.
#include "../../terminal/chart/src/indicator_forms.h"
#include "terminal/layout_files.h"
#include "terminal/text_log.h"
#include "terminal_chart/chart_config.h"
#include "terminal_chart/indicator_catalogue.h"
#include "terminal_chart/indicator_dialogs.h"
#include "testsupport/test_dir.h"
#include "typed_text_cases.h"
#include "typed_text_entry.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"

namespace kelda::test {

// The texts of the table for the level field, with numbers as people type
// them and what only looks like one.
inline std::vector<TypedText> level_texts() {
  std::vector<TypedText> texts = typed_texts(17);  // "-999999999.999999"
  for (const char16_t* number : {u"30", u"70.5", u" 30", u"30 ", u"2,5", u"-5", u"+5", u"1e3", u"0x1A", u"30.",
                                 u".5", u"0030", u"\uFF15", u"0", u"-0", u"0.000001", u"0.0000001", u"123.456789",
                                 u"999999999", u"1000000000", u"-999999999.999999", u"12345678.123456"}) {
    texts.push_back({"number", number});
  }
  return texts;
}

// Runs the levels dialog (one level in it) with `t` in the level field;
// answers whether a level was added. The layout is written to `file`.
inline bool check_level_case(ui::ScriptedServices& script, const TypedText& t, const std::string& file,
                             const FieldEntry& entry = {}) {
  using Kind = ui::ScriptedServices::Asked::Kind;
  namespace iid = terminal::indicator_id;
  SCOPED_TRACE(std::string(t.what) + ": " + shown(t.text));
  const std::size_t boxes = script.asked(Kind::message_box).size();
  std::u16string held;
  script.on_dialog(terminal::kLevelsDialogId, [&](ui::DialogDriver& d) {
    entry.put(d, iid::level_value, u"", t.text);
    held = d.text(iid::level_value);
    d.click(iid::level_add);
    d.click(ui::id::ok);
  });
  terminal::LevelsDlg dialog({terminal::make_level_line(10.25)});
  EXPECT_EQ(dialog.do_modal(ui::Hwnd{}), ui::id::ok);
  const auto asked = script.asked(Kind::message_box);
  if (asked.size() > boxes) {
    EXPECT_EQ(dialog.levels().size(), 1u) << "refused, and added all the same";
    EXPECT_NE(asked.back().text.find(u"\"Уровень\""), std::u16string::npos)
        << "refused without naming the field: " << shown(asked.back().text);
    return false;
  }
  EXPECT_EQ(dialog.levels().size(), 2u) << "nothing said and nothing added";
  if (dialog.levels().size() != 2u) return false;
  double typed = 0;
  EXPECT_TRUE(terminal::parse_number_w(held, typed)) << shown(held);
  EXPECT_EQ(dialog.levels()[1].price, typed) << "the dialog took another number";

  // Saved with a chart in a layout file, and read back.
  terminal::ChartConfig chart;
  chart.caption = "SBER";
  chart.class_code = "TQBR";
  chart.security_code = "SBER";
  chart.proportions = {0.7, 0.3};
  terminal::GraphSettings graph;
  graph.kind = 1;
  graph.pane_id = 2;
  graph.levels = dialog.levels();
  chart.graphs.push_back(graph);
  terminal::SectionText section;
  section.put("type", "11");
  section.put("caption", chart.caption);
  terminal::write_chart_config(chart, {1, 2}, section);
  write_file_bytes(file, "[ActiveWnd1]\n" + section.text() + "\n[ActiveWnd2]\ntype=3\n");
  const terminal::ChartConfig back = terminal::read_chart_config(terminal::SavedSection(file, "ActiveWnd1"));
  EXPECT_EQ(back.graphs.size(), 1u);
  if (back.graphs.size() != 1u) return true;
  EXPECT_EQ(back.graphs[0].levels.size(), 2u);
  if (back.graphs[0].levels.size() != 2u) return true;
  EXPECT_EQ(back.graphs[0].levels[0].price, 10.25);
  EXPECT_EQ(back.graphs[0].levels[1].price, typed) << "the layout gives back another level";
  EXPECT_EQ(back.security_code, "SBER");
  EXPECT_EQ(back.saved_pane_ids, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(terminal::SavedSection(file, "ActiveWnd2").get_int("type", 0), 3);
  return true;
}

// A number field of an indicator's parameter dialog: the first field of
// the widget among all forms (one its kind shows enabled).
struct IndicatorField {
  const char* name = "";
  int32_t kind = -1;  // none found
  int dialog_id = 0;
  int id = 0;                 // its control
  std::u16string label;       // as a refusal names it
  terminal::GraphSettings defaults;  // the block the dialog opens on
};

inline void PrintTo(const IndicatorField& field, std::ostream* out) { *out << field.name; }

inline IndicatorField indicator_field(terminal::Widget widget) {
  IndicatorField out;
  out.name = widget == terminal::Widget::period ? "period" : widget == terminal::Widget::real32 ? "real32" : "real64";
  for (const terminal::ParamForm& form : terminal::param_forms()) {
    for (std::size_t n = 0; n < form.fields.size(); ++n) {
      const terminal::ParamField& f = form.fields[n];
      if (f.widget != widget || form.kinds.empty() || terminal::field_disabled(form.kinds[0], f)) continue;
      out.kind = form.kinds[0];
      out.dialog_id = form.dialog_id;
      out.id = terminal::field_control_id(static_cast<int>(n));
      out.label = f.title != nullptr ? f.title : f.caption;
      while (!out.label.empty() && (out.label.back() == u':' || out.label.back() == u' ')) out.label.pop_back();
      out.defaults.kind = out.kind;
      terminal::set_indicator_defaults(out.defaults);
      return out;
    }
  }
  return out;
}

inline std::vector<IndicatorField> indicator_fields() {
  return {indicator_field(terminal::Widget::period), indicator_field(terminal::Widget::real32),
          indicator_field(terminal::Widget::real64)};
}

// The texts of the table for a parameter field, with numbers as people type
// them and what only looks like one.
inline std::vector<TypedText> indicator_texts() {
  std::vector<TypedText> texts = typed_texts(12);
  for (const char16_t* number : {u"14", u" 14", u"14 ", u"2,5", u"-5", u"+5", u"1e3", u"0x1A", u"14.", u".5",
                                 u"0014", u"\uFF15", u"0", u"0.01", u"0.001", u"2.25", u"1234.56", u"50000",
                                 u"50001", u"999999999", u"1234567.89"}) {
    texts.push_back({"number", number});
  }
  return texts;
}

// Runs the field's dialog with `t` in it; answers whether the dialog took it.
inline bool check_indicator_case(ui::ScriptedServices& script, const IndicatorField& f, const TypedText& t,
                                 const FieldEntry& entry = {}) {
  using Kind = ui::ScriptedServices::Asked::Kind;
  SCOPED_TRACE(shown(f.label) + ", " + t.what + ": " + shown(t.text));
  const std::size_t boxes = script.asked(Kind::message_box).size();
  std::u16string held;
  bool refused = false;
  script.on_dialog(f.dialog_id, [&](ui::DialogDriver& d) {
    entry.put(d, f.id, u"", t.text);
    held = d.text(f.id);
    entry.press(d, ui::id::ok);
    if (!d.open()) return;
    refused = true;
    d.click(ui::id::cancel);
  });
  terminal::IndicatorParamsDlg dialog(f.kind, f.defaults.params);
  dialog.do_modal(ui::Hwnd{});
  if (refused) {
    EXPECT_EQ(dialog.block(), f.defaults.params) << "a refusal changed the block";
    const auto asked = script.asked(Kind::message_box);
    EXPECT_GT(asked.size(), boxes) << "the dialog stayed open without a word";
    if (asked.size() <= boxes) return false;
    const bool named = asked.back().text.find(f.label) != std::u16string::npos ||
                       asked.back().caption.find(f.label) != std::u16string::npos;
    EXPECT_TRUE(named) << "refused without naming the field: " << shown(asked.back().caption) << " / "
                       << shown(asked.back().text);
    return false;
  }
  // Through the layout's text of the block.
  terminal::GraphSettings saved = f.defaults;
  saved.params = dialog.block();
  terminal::GraphSettings back = f.defaults;
  EXPECT_TRUE(terminal::parse_indicator_params(back, terminal::indicator_params_text(saved)));
  EXPECT_EQ(back.params, saved.params) << "the layout gives back another block";
  // The dialog opened on it shows the number typed.
  std::u16string again;
  script.on_dialog(f.dialog_id, [&](ui::DialogDriver& d) {
    again = d.text(f.id);
    d.click(ui::id::cancel);
  });
  terminal::IndicatorParamsDlg(f.kind, back.params).do_modal(ui::Hwnd{});
  double typed = 0, shown_again = 0;
  EXPECT_TRUE(terminal::parse_number_w(held, typed)) << shown(held);
  EXPECT_TRUE(terminal::parse_number_w(again, shown_again)) << shown(again);
  EXPECT_EQ(shown_again, typed) << "typed " << shown(held) << ", shown again " << shown(again);
  return true;
}

}  // namespace kelda::test
