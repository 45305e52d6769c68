// The chart's level-line field (the indicator's "Уровни" dialog), given the
// texts of typed_text_cases.h and numbers as people type them through the
// dialog's own edit and "Добавить". Each text is refused with a box naming
// the field, or the level it added is saved with the chart in a layout file
// and read back as the same number, the graph's other levels and the
// chart's other keys unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/layout_files.h"
#include "terminal/text_log.h"
#include "terminal_chart/chart_config.h"
#include "terminal_chart/indicator_catalogue.h"
#include "terminal_chart/indicator_dialogs.h"
#include "testsupport/test_dir.h"
#include "typed_text_cases.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"
#include "ui/window.h"

namespace kelda::test {
namespace {

using ui::DialogDriver;
using Kind = ui::ScriptedServices::Asked::Kind;
namespace iid = terminal::indicator_id;

class ChartLevelField : public ::testing::Test {
 protected:
  ChartLevelField() { terminal::register_indicator_dialogs(); }
  ui::HeadlessUi session;
  ui::ScriptedServices& script = session.script();
};

TEST_F(ChartLevelField, ALevelIsSavedAndReadBackAsTheNumberTypedOrRefusedByName) {
  std::vector<TypedText> texts = typed_texts(17);  // "-999999999.999999"
  for (const char16_t* number : {u"30", u"70.5", u" 30", u"30 ", u"2,5", u"-5", u"+5", u"1e3", u"0x1A", u"30.",
                                 u".5", u"0030", u"\uFF15", u"0", u"-0", u"0.000001", u"0.0000001", u"123.456789",
                                 u"999999999", u"1000000000", u"-999999999.999999", u"12345678.123456"}) {
    texts.push_back({"number", number});
  }
  const std::string file = (test_dir() / "layout.awf").string();
  int added_cases = 0;
  for (const TypedText& t : texts) {
    SCOPED_TRACE(std::string(t.what) + ": " + shown(t.text));
    const std::size_t boxes = script.asked(Kind::message_box).size();
    std::u16string held;
    script.on_dialog(terminal::kLevelsDialogId, [&](DialogDriver& d) {
      const ui::Hwnd field = d.item(iid::level_value);
      ui::set_focus(field);
      ui::send_message(field, ui::em::set_sel, 0, -1);
      ui::send_message(field, ui::em::replace_sel, 1, reinterpret_cast<LPARAM>(t.text.c_str()));
      ui::process_pending();
      held = d.text(iid::level_value);
      d.click(iid::level_add);
      d.click(ui::id::ok);
    });
    terminal::LevelsDlg dialog({terminal::make_level_line(10.25)});
    ASSERT_EQ(dialog.do_modal(ui::Hwnd{}), ui::id::ok);
    const auto asked = script.asked(Kind::message_box);
    if (asked.size() > boxes) {
      EXPECT_EQ(dialog.levels().size(), 1u) << "refused, and added all the same";
      EXPECT_NE(asked.back().text.find(u"\"Уровень\""), std::u16string::npos)
          << "refused without naming the field: " << shown(asked.back().text);
      continue;
    }
    ASSERT_EQ(dialog.levels().size(), 2u) << "nothing said and nothing added";
    ++added_cases;
    double typed = 0;
    ASSERT_TRUE(terminal::parse_number_w(held, typed));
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
    ASSERT_EQ(back.graphs.size(), 1u);
    ASSERT_EQ(back.graphs[0].levels.size(), 2u);
    EXPECT_EQ(back.graphs[0].levels[0].price, 10.25);
    EXPECT_EQ(back.graphs[0].levels[1].price, typed) << "the layout gives back another level";
    EXPECT_EQ(back.security_code, "SBER");
    EXPECT_EQ(back.saved_pane_ids, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(terminal::SavedSection(file, "ActiveWnd2").get_int("type", 0), 3);
  }
  EXPECT_GE(added_cases, 2) << "the plain numbers went in";
}

}  // namespace
}  // namespace kelda::test
