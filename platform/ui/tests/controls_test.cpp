// The standard controls driven by scripted input on the headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ui/backend.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/loop.h"
#include "ui/recording_canvas.h"
#include "ui/screen.h"
#include "ui/testing.h"
#include "platform/wipe.h"
#include "testsupport/freed_memory.h"
#include "ui/window.h"

using namespace kelda::ui;

namespace {

// A parent that logs the notifications its controls send.
class Host : public Window {
 public:
  // One record for each wm::command or wm::notify the host receives, in order of arrival.
  struct Note {
    UINT id;
    UINT code;
    LPARAM lp;
  };
  std::vector<Note> notes;
  std::vector<ListViewNotify> list_notes;
  std::vector<GestureNotify> gestures;
  std::vector<UpDownNotify> ups;
  LRESULT refuse_code = 0;  // answer to udn::delta_pos / tcn::sel_changing
  // When set, answers the list view's nm::custom_draw notifications.
  std::function<LRESULT(ListViewCustomDraw&)> custom_draw;

  // A visible top-level pop-up, so showing it also activates it, and every control in a test sits
  // in its client area.
  Host() {
    CreateParams p;
    p.style = ws::popup | ws::visible;
    p.rect = RECT{0, 26, 240, 320};
    create(p);
  }
  // Each control is a visible child of the host, with the given id as its notification id.
  Hwnd add(std::u16string_view cls, DWORD style, RECT r, UINT id, std::u16string_view text = u"") {
    CreateParams p;
    p.class_name = cls;
    p.text = text;
    p.style = ws::child | ws::visible | style;
    p.rect = r;
    p.parent = hwnd();
    p.id = id;
    return create_window(p);
  }
  // The codes the host heard from one control id, in order of arrival.
  std::vector<UINT> codes(UINT id) const {
    std::vector<UINT> out;
    for (auto& n : notes)
      if (n.id == id) out.push_back(n.code);
    return out;
  }
  // For wm::command the id is the low word and the code the high word. Notification structures are
  // copied by value, because lp points at the sender's own structure. delta_pos and sel_changing
  // are answered with refuse_code. Every other wm::notify gets 0 and never reaches default_proc.
  LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == wm::command) notes.push_back({lo_word(wp), hi_word(wp), lp});
    if (msg == wm::notify) {
      auto* h = reinterpret_cast<NotifyHeader*>(lp);
      notes.push_back({static_cast<UINT>(h->id_from), h->code, lp});
      if (h->code == nm::click || h->code == nm::dbl_clk || h->code == lvn::item_changed)
        list_notes.push_back(*reinterpret_cast<ListViewNotify*>(lp));
      if (h->code == gn::context_menu) gestures.push_back(*reinterpret_cast<GestureNotify*>(lp));
      if (h->code == udn::delta_pos) {
        ups.push_back(*reinterpret_cast<UpDownNotify*>(lp));
        return refuse_code;
      }
      if (h->code == tcn::sel_changing) return refuse_code;
      if (h->code == nm::custom_draw && custom_draw) return custom_draw(*reinterpret_cast<ListViewCustomDraw*>(lp));
      return 0;
    }
    return default_proc(msg, wp, lp);
  }
};

}  // namespace

TEST(Edit, TypingHonoursDigitsOnlyLimitAndPasswordStyles) {
  HeadlessUi ui;
  Host host;
  Hwnd plain = host.add(class_name::edit, es::auto_hscroll, RECT{0, 0, 120, 20}, 10);
  Hwnd digits = host.add(class_name::edit, es::number, RECT{0, 30, 120, 50}, 11);
  Hwnd secret = host.add(class_name::edit, es::password, RECT{0, 60, 120, 80}, 12);
  // "Цена " is exactly five units, four letters and a space, so the limit stops the typing there
  // and the parent hears en::max_text.
  EditControl{plain}.limit_text(5);

  scripted::set_text_by_typing(plain, u"Цена 12345");
  EXPECT_EQ(get_window_text(plain), u"Цена ");
  EXPECT_NE(std::find(host.codes(10).begin(), host.codes(10).end(), en::max_text), host.codes(10).end());
  int beeps = beep_count();
  // With es::number the letter is refused with one beep and the digits on either side are kept.
  scripted::set_text_by_typing(digits, u"1a2");
  EXPECT_EQ(get_window_text(digits), u"12");
  EXPECT_EQ(beep_count(), beeps + 1);
  scripted::set_text_by_typing(secret, u"пароль");
  EXPECT_EQ(get_window_text(secret), u"пароль");
  auto drawn = scripted::record_paint(secret);
  bool masked = false;
  // Six letters typed, so the paint shows six marks.
  for (auto& r : drawn) masked |= r.op == CanvasOp::text_out && r.text == u"******";
  EXPECT_TRUE(masked) << "a password field shows one mark per character";

  // Editing keys: select all and replace, backspace, delete.
  set_focus(plain);
  // From 0 to -1 selects everything. "ab" then replaces it, Left puts the caret between the
  // letters and Back removes "a". Home followed by Del then removes "b".
  EditControl{plain}.set_sel(0, -1);
  scripted::type_text(u"ab");
  scripted::press_key(vk::left);
  scripted::press_key(vk::back);
  EXPECT_EQ(get_window_text(plain), u"b");
  scripted::press_key(vk::home);
  scripted::press_key(vk::del);
  EXPECT_EQ(get_window_text(plain), u"");
  auto changes = host.codes(10);
  EXPECT_GE(std::count(changes.begin(), changes.end(), en::change), 4);
}

// A password field's text is a secret: typed, given at creation, replaced,
// edited, read out or destroyed with the field, it leaves no copy in released
// memory (the reader's own copy aside, which the reader wipes); a short one
// kept inside the control too.
TEST(Edit, APasswordLeavesNoCopyInReleasedMemory) {
  // The watch needs the sanitizer allocator's free hook, so without it the test is skipped.
  if (!kelda::test::FreedMemoryWatch::available()) GTEST_SKIP() << "needs the sanitizer allocator's free hook";
  HeadlessUi ui;
  Host host;
  // Distinct markers, so any hit names the password that leaked.
  constexpr char16_t kTyped[] = u"typed-password-of-the-edit-7319";
  constexpr char16_t kGiven[] = u"given-password-of-the-edit-4821";
  constexpr char16_t kSet[] = u"set-password-of-the-edit-5508";
  constexpr char16_t kShort[] = u"pin-73";
  // The UTF-16 bytes of a text, two per unit, without the terminator.
  const auto bytes = [](const char16_t* text) {
    return std::string_view(reinterpret_cast<const char*>(text), std::char_traits<char16_t>::length(text) * 2);
  };
  kelda::test::FreedMemoryWatch watch({bytes(kTyped), bytes(kGiven), bytes(kSet), bytes(kShort)});
  Hwnd typed = host.add(class_name::edit, es::password, RECT{0, 0, 120, 20}, 1);
  Hwnd given = host.add(class_name::edit, es::password, RECT{0, 30, 120, 50}, 2, kGiven);
  Hwnd small = host.add(class_name::edit, es::password, RECT{0, 60, 120, 80}, 3);
  scripted::set_text_by_typing(typed, kTyped);
  scripted::set_text_by_typing(small, kShort);
  // Each reading is wiped afterwards, so the reader's own copy is not counted against the control.
  for (const auto& [edit, expected] : {std::pair{typed, kTyped}, std::pair{given, kGiven}, std::pair{small, kShort}}) {
    std::u16string text = get_window_text(edit);
    EXPECT_TRUE(text == expected);
    kelda::platform::wipe_text(text);
  }
  // Replaced whole, then edited: a character taken off its end and one added.
  ASSERT_TRUE(set_window_text(typed, kSet));
  set_focus(typed);
  scripted::press_key(vk::end);
  scripted::press_key(vk::back);
  scripted::type_text(u"8");
  std::u16string text = get_window_text(typed);
  EXPECT_TRUE(text == kSet);
  kelda::platform::wipe_text(text);
  // Destroying the fields frees their buffers, which the watch checks as well.
  for (Hwnd edit : {typed, given, small}) EXPECT_TRUE(destroy_window(edit));
  EXPECT_EQ(watch.hits(), 0) << "freed blocks that held a password";
}

TEST(Edit, ReadOnlyMultiLineTakesAppendedTextButNoTyping) {
  HeadlessUi ui;
  Host host;
  Hwnd out = host.add(class_name::edit, es::multiline | es::read_only | ws::vscroll, RECT{0, 0, 200, 60}, 1002);
  EditControl e{out};
  // Focus and a caret at the end before each append, so every line lands after the last one and
  // the caret is scrolled into view.
  for (int i = 1; i <= 12; ++i) {
    set_focus(out);
    int end = static_cast<int>(get_window_text(out).size());
    e.set_sel(end, end);
    e.scroll_caret();
    std::string line = std::to_string(i) + ": Reply ok. Time: 5 ms\r\n";
    e.replace_sel(std::u16string(line.begin(), line.end()));
  }
  // Twelve lines, each ended by a line break, leave an empty thirteenth line.
  EXPECT_EQ(e.line_count(), 13);  // twelve lines and the empty one after the last break
  EXPECT_GT(e.first_visible_line(), 0) << "the end was scrolled into view";
  std::u16string before = get_window_text(out);
  // Typing into the focused read-only field changes nothing.
  scripted::type_text(u"x");
  EXPECT_EQ(get_window_text(out), before);
}

TEST(ComboBox, SortedDropDownListChosenByTapNotifiesTheParent) {
  HeadlessUi ui;
  Host host;
  Hwnd combo = host.add(class_name::combo_box, cbs::drop_down_list | cbs::sort, RECT{10, 10, 150, 120}, 1003);
  ComboBoxControl c{combo};
  // The index add returns is the sorted place of the item, so each item's data goes to the item
  // itself. Sorted order is Новое окно, Окно1, Окно2.
  for (const char16_t* t : {u"Окно2", u"Новое окно", u"Окно1"}) c.set_item_data(c.add(t), 7);
  ASSERT_EQ(c.count(), 3);
  EXPECT_EQ(c.text(0), u"Новое окно");
  EXPECT_EQ(c.text(2), u"Окно2");
  // Index 1 is now Окно1, so choosing Окно1 must give back 42.
  c.set_item_data(1, 42);
  EXPECT_EQ(c.cur_sel(), -1);
  ASSERT_TRUE(scripted::choose_item(combo, u"Окно1"));
  EXPECT_EQ(c.cur_sel(), 1);
  EXPECT_EQ(c.item_data(c.cur_sel()), 42);
  EXPECT_EQ(get_window_text(combo), u"Окно1");
  EXPECT_FALSE(c.dropped());
  auto codes = host.codes(1003);
  EXPECT_NE(std::find(codes.begin(), codes.end(), cbn::sel_change), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), cbn::close_up), codes.end());
  // A tap elsewhere closes an open list without choosing.
  c.show_dropdown(true);
  EXPECT_TRUE(c.dropped());
  // The tap lands in the host, outside the combo box.
  scripted::tap_at(host.hwnd(), POINT{200, 250});
  EXPECT_FALSE(c.dropped());
  EXPECT_EQ(c.cur_sel(), 1);
  // Setting the text of a drop-down list chooses the item of that text, and
  // a text no item has changes nothing and is reported as a failure.
  EXPECT_TRUE(set_window_text(combo, u"окно2"));
  EXPECT_EQ(c.cur_sel(), 2);
  EXPECT_FALSE(set_window_text(combo, u"Окно3"));
  EXPECT_EQ(c.cur_sel(), 2);
}

// The vertical-scroll style of a combo box is its dropped list's: the closed
// box looks and measures the same with it as without it.
TEST(ComboBox, TheScrollStyleGivesTheClosedBoxNoScrollBar) {
  HeadlessUi ui;
  Host host;
  // Each type is tried with and without ws::vscroll. Both boxes are destroyed at the end of each
  // round, so the ids can be reused.
  for (DWORD type : {cbs::drop_down_list, cbs::drop_down}) {
    Hwnd plain = host.add(class_name::combo_box, type, RECT{10, 10, 150, 120}, 1010);
    Hwnd scrolled = host.add(class_name::combo_box, type | ws::vscroll, RECT{10, 130, 150, 240}, 1011);
    for (Hwnd combo : {plain, scrolled}) {
      ComboBoxControl c{combo};
      // Thirty items, more than the dropped list shows, so the scroll style would matter if the
      // closed box used it.
      for (int i = 0; i < 30; ++i) c.add(u"Item " + std::u16string(1, static_cast<char16_t>(u'A' + i)));
      c.set_cur_sel(3);
    }
    EXPECT_EQ(get_client_rect(scrolled).right, get_client_rect(plain).right) << type;
    // What each paints: the operations, where, and their texts.
    const auto drawn = [](Hwnd combo) {
      std::vector<std::tuple<int, int, int, int, int, std::u16string>> out;
      for (const CanvasRecord& r : scripted::record_paint(combo)) {
        out.emplace_back(static_cast<int>(r.op), r.rect.left, r.rect.top, r.rect.right, r.rect.bottom, r.text);
      }
      return out;
    };
    EXPECT_EQ(drawn(plain), drawn(scrolled)) << type;
    destroy_window(plain);
    destroy_window(scrolled);
  }
}

TEST(ComboBox, EditableComboReportsTypingAndKeepsItemData) {
  HeadlessUi ui;
  Host host;
  // The sort puts C1 before C2, so index 0 is C1.
  Hwnd combo = host.add(class_name::combo_box, cbs::drop_down | cbs::sort, RECT{10, 10, 150, 120}, 1009);
  ComboBoxControl c{combo};
  c.add(u"C2");
  c.add(u"C1");
  // C9 names no item, so nothing is chosen and the parent hears only edit_change.
  scripted::set_text_by_typing(combo, u"C9");
  EXPECT_EQ(get_window_text(combo), u"C9");
  EXPECT_EQ(c.cur_sel(), -1);
  auto codes = host.codes(1009);
  EXPECT_NE(std::find(codes.begin(), codes.end(), cbn::edit_change), codes.end());
  c.set_cur_sel(0);
  EXPECT_EQ(get_window_text(combo), u"C1");
}

// Up and Down typed in the field of an editable combo box step through its
// items, the list closed or open, as they do when the box itself has the
// focus: the item's text fills the field, selected, and the parent hears of
// the change.
TEST(ComboBox, UpAndDownInTheFieldOfAnEditableComboStepThroughTheItems) {
  HeadlessUi ui;
  Host host;
  Hwnd combo = host.add(class_name::combo_box, cbs::drop_down, RECT{10, 10, 150, 120}, 1012);
  ComboBoxControl c{combo};
  // Unsorted, so the items keep the order they were added in.
  for (const char16_t* t : {u"127.0.0.1", u"сервер", u"10.0.0.2"}) c.add(t);
  scripted::set_text_by_typing(combo, u"хост");
  // The combo box's front child is its edit field, which has the focus after the typing.
  Hwnd field = get_window(combo, gw::child);
  ASSERT_EQ(get_focus(), field);
  int before = -1;
  struct Step {
    bool open;
    UINT key;
    int sel;
  };
  // Starting with nothing chosen: Down, Down and Down reach 0, 1 and 2, and a fourth Down stays at
  // 2. Up goes to 1. With the list open, Up reaches 0 and stays there, and Down goes back to 1.
  for (const Step& s : {Step{false, vk::down, 0}, Step{false, vk::down, 1}, Step{false, vk::down, 2},
                        Step{false, vk::down, 2}, Step{false, vk::up, 1}, Step{true, vk::up, 0},
                        Step{true, vk::up, 0}, Step{true, vk::down, 1}}) {
    if (s.open != c.dropped()) c.show_dropdown(s.open);
    host.notes.clear();
    scripted::press_key(s.key);
    const std::u16string want = c.text(s.sel);
    SCOPED_TRACE(testing::Message() << "key " << s.key << " open " << s.open << " to " << s.sel);
    EXPECT_EQ(c.cur_sel(), s.sel);
    EXPECT_EQ(get_window_text(combo), want);
    EXPECT_EQ(c.dropped(), s.open);
    EXPECT_EQ(get_focus(), field);
    // 9 is a sentinel, so a reply that writes nothing would fail the check.
    DWORD from = 9, to = 9;
    send_message(field, em::get_sel, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, want.size()) << "the item's text is selected";
    // Each move is heard once; a key at either end changes nothing and says nothing.
    const auto codes = host.codes(1012);
    // sel_change is expected only when the chosen index moved from the previous step.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), cbn::sel_change), s.sel == before ? 0 : 1);
    before = s.sel;
  }
  // With no item chosen, the step starts from the item the field's text
  // names: Down from the second item's text goes to the third.
  c.set_cur_sel(-1);
  // The text of item 1 is typed, but nothing is chosen. Down starts from item 1 and goes to item
  // 2.
  scripted::set_text_by_typing(combo, c.text(1));
  ASSERT_EQ(c.cur_sel(), -1);
  scripted::press_key(vk::down);
  EXPECT_EQ(c.cur_sel(), 2);
  EXPECT_EQ(get_window_text(combo), c.text(2));
}

TEST(ListBox, MultipleSelectionTogglesByTap) {
  HeadlessUi ui;
  Host host;
  Hwnd list = host.add(class_name::list_box, lbs::multiple_sel | lbs::notify | ws::vscroll, RECT{0, 0, 120, 60}, 1134);
  ListBoxControl lb{list};
  for (int i = 0; i < 20; ++i) lb.set_item_data(lb.add(u"item " + std::u16string(1, static_cast<char16_t>(u'a' + i))), i);
  // Tapping 2, then 15, then 2 again toggles 2 off and leaves only 15.
  scripted::choose_index(list, 2);
  scripted::choose_index(list, 15);
  scripted::choose_index(list, 2);
  EXPECT_EQ(lb.selected_items(), std::vector<int>{15});
  EXPECT_EQ(send_message(list, lb::get_sel_items, 5, 0), lb::err) << "no buffer: nothing written";
  EXPECT_EQ(lb.item_data(15), 15);
  // The 60-pixel list shows only a few rows, so showing item 15 must scroll.
  EXPECT_GT(static_cast<int>(send_message(list, lb::get_top_index)), 0) << "a chosen item is scrolled into view";
}

TEST(ListBox, ThumbDraggedToTheEndOfAHundredThousandItemsReachesTheLastPage) {
  HeadlessUi ui;
  Host host;
  Hwnd list = host.add(class_name::list_box, ws::vscroll, RECT{0, 0, 120, 200}, 1135);
  ListBoxControl lb{list};
  const int n = 100000;
  for (int i = 0; i < n; ++i) lb.add(u"item");
  ASSERT_EQ(lb.count(), n);
  // The thumb of the window's own bar, right of the client area, from the top to the bottom end.
  const RECT cl = get_client_rect(list);
  const int bar = get_system_metrics(sm::cx_vscroll);
  // Pressed just below the upper arrow, in the middle of the bar's width to the right of the
  // client area, then dragged past the bottom.
  scripted::drag(list, {POINT{cl.right + bar / 2, bar + 2}, POINT{cl.right + bar / 2, cl.bottom / 2},
                        POINT{cl.right + bar / 2, cl.bottom + 50}});
  const int top = static_cast<int>(send_message(list, lb::get_top_index));
  // With 100000 items the top index passes 65535, so a 16-bit position would wrap.
  EXPECT_GT(top, n - 100) << "a thumb position past 65535 must not wrap";
}

TEST(ListBox, LongListsKeepTheirOrderThroughInsertsAndDeletesAnywhere) {
  HeadlessUi ui;
  Host host;
  // Against a plain vector: inserts and deletes at the ends and at random
  // places, enough of them to fill, split and empty many chunks of items.
  Hwnd plain = host.add(class_name::list_box, 0, RECT{0, 0, 120, 60}, 1136);
  ListBoxControl lb{plain};
  std::vector<std::u16string> model;
  // A fixed seed, so every run makes the same steps.
  std::mt19937 rng(5);
  for (int step = 0; step < 6000; ++step) {
    const int n = static_cast<int>(model.size());
    if (n > 0 && rng() % 3 == 0) {
      // Every seventh step deletes the first item and the next one deletes the last. The others
      // delete at random.
      int at = step % 7 == 0 ? 0 : step % 7 == 1 ? n - 1 : static_cast<int>(rng() % static_cast<unsigned>(n));
      ASSERT_EQ(lb.remove(at), n - 1);
      model.erase(model.begin() + at);
    } else {
      // Inserts go at the front, at -1 for append, or at a random place. remove answers the new
      // count and insert the index used.
      int at = step % 5 == 0 ? 0 : step % 5 == 1 ? -1 : static_cast<int>(rng() % static_cast<unsigned>(n + 1));
      std::string t = std::to_string(step);
      std::u16string text(t.begin(), t.end());
      int got = lb.insert(at, text);
      ASSERT_EQ(got, at < 0 ? n : at);
      model.insert(model.begin() + got, text);
      lb.set_item_data(got, step);
    }
  }
  ASSERT_EQ(lb.count(), static_cast<int>(model.size()));
  for (int i = 0; i < lb.count(); ++i) {
    ASSERT_EQ(lb.text(i), model[static_cast<size_t>(i)]) << i;
    ASSERT_EQ(std::to_string(lb.item_data(i)), std::string(model[static_cast<size_t>(i)].begin(), model[static_cast<size_t>(i)].end()));
  }

  // A sorted list: each item goes after those that sort before or equal to it
  // (regardless of case), so equal items keep the order they came in.
  Hwnd sorted = host.add(class_name::list_box, lbs::sort, RECT{0, 70, 120, 130}, 1137);
  ListBoxControl sl{sorted};
  for (int i = 0; i < 3000; ++i) {
    std::string t = std::to_string(rng() % 500);
    std::u16string text(t.begin(), t.end());
    // Texts end in x or X by turns. Removing case from the comparison below checks the
    // case-insensitive order. The data i grows with arrival order, which checks that equal items
    // stay stable.
    sl.set_item_data(sl.add(i % 2 ? text + u"x" : text + u"X"), i);
  }
  for (int i = 1; i < sl.count(); ++i) {
    std::u16string a = sl.text(i - 1), b = sl.text(i);
    for (auto* s : {&a, &b}) {
      if (!s->empty() && s->back() == u'X') s->back() = u'x';
    }
    ASSERT_LE(a, b) << i;
    if (a == b) {
      ASSERT_LT(sl.item_data(i - 1), sl.item_data(i)) << "equal items stay in arrival order";
    }
  }
  // The empty text sorts before every digit.
  EXPECT_EQ(sl.add(u""), 0);
  // No item is just "X", since every item starts with digits.
  EXPECT_EQ(sl.find_exact(u"X"), -1);
}

TEST(UpDown, BuddyStepsReportDeltaAndTheParentCanRefuse) {
  HeadlessUi ui;
  Host host;
  Hwnd edit = host.add(class_name::edit, 0, RECT{10, 10, 110, 30}, 105);
  // auto_buddy takes the edit added just before the spin as its buddy, and align_right moves the
  // arrows to its right edge.
  Hwnd spin = host.add(class_name::up_down, uds::auto_buddy | uds::align_right, RECT{0, 0, 13, 20}, 1032);
  EXPECT_EQ(UpDownControl{spin}.buddy(), edit);
  RECT er = get_window_rect(edit), sr = get_window_rect(spin);
  EXPECT_EQ(er.right, sr.left) << "the arrows sit inside the buddy's right edge";
  RECT sc = get_client_rect(spin);
  scripted::tap_at(spin, POINT{sc.right / 2, 2});           // the upper arrow
  scripted::tap_at(spin, POINT{sc.right / 2, sc.bottom - 2});  // the lower arrow
  ASSERT_EQ(host.ups.size(), 2u);
  EXPECT_EQ(host.ups[0].delta, -1) << "with the default range (100..0) the upper arrow counts down";
  EXPECT_EQ(host.ups[1].delta, 1);
  // A nonzero answer to udn::delta_pos refuses the step, so the position stays where it was.
  host.refuse_code = 1;
  int before = UpDownControl{spin}.pos();
  scripted::tap_at(spin, POINT{sc.right / 2, 2});
  EXPECT_EQ(UpDownControl{spin}.pos(), before);
  // At the top of the whole 32-bit range a step stays there.
  host.refuse_code = 0;
  // At the very top of the 32-bit range, a step up must not wrap.
  send_message(spin, udm::set_range32, 0, INT32_MAX);
  send_message(spin, udm::set_pos32, 0, INT32_MAX);
  scripted::tap_at(spin, POINT{sc.right / 2, 2});
  EXPECT_EQ(send_message(spin, udm::get_pos32), INT32_MAX);
}

TEST(UpDown, AHeldArrowRepeatsAfterADelayWhileTheStylusStaysOnIt) {
  HeadlessUi ui;
  Host host;
  host.add(class_name::edit, 0, RECT{10, 10, 110, 30}, 105);
  Hwnd spin = host.add(class_name::up_down, uds::auto_buddy | uds::align_right, RECT{0, 0, 13, 20}, 1032);
  send_message(spin, udm::set_range32, 0, 1000);
  send_message(spin, udm::set_pos32, 0, 100);
  const RECT sc = get_client_rect(spin);
  // Queues one stylus event at a point in the spin's client area and processes it at once.
  auto stylus = [&](MouseInput::Kind kind, POINT client) {
    MouseInput in;
    in.kind = kind;
    in.screen = client_to_screen(spin, client);
    in.time_ms = now_ms();
    queue_mouse_input(in);
    process_pending();
  };
  auto pos = [&] { return static_cast<int>(send_message(spin, udm::get_pos32)); };
  const POINT up{sc.right / 2, 2}, down{sc.right / 2, sc.bottom - 2}, away{sc.right + 40, 2};
  stylus(MouseInput::Kind::down, up);
  // Range 0..1000 starting at 100, and the upper arrow counts up, so the press gives 101.
  EXPECT_EQ(pos(), 101) << "the press steps at once";
  ui.advance(400);
  EXPECT_EQ(pos(), 101) << "no repeat before the first delay";
  // Repeats at 500, 600 and so on up to 2500 ms make 21 steps, taking 101 to 122.
  ui.advance(2100);  // 2.5 s held: the press, then a step at 500, 600, ... 2500 ms
  EXPECT_EQ(pos(), 122);
  stylus(MouseInput::Kind::move, away);
  ui.advance(1000);
  EXPECT_EQ(pos(), 122) << "off the arrow the repeat pauses";
  stylus(MouseInput::Kind::move, down);
  ui.advance(500);
  EXPECT_EQ(pos(), 122) << "the other arrow is not the one held";
  stylus(MouseInput::Kind::move, up);
  // Held back on the upper arrow, 300 ms give three steps, from 122 to 125.
  ui.advance(300);
  EXPECT_EQ(pos(), 125) << "back on it, it goes on";
  stylus(MouseInput::Kind::up, up);
  ui.advance(2000);
  EXPECT_EQ(pos(), 125) << "released, it stops";
  // The lower arrow held counts down; the range's end stops it.
  send_message(spin, udm::set_pos32, 0, 3);
  stylus(MouseInput::Kind::down, down);
  // From 3 the lower arrow counts down to 0 and stops at the range's end.
  ui.advance(3000);
  stylus(MouseInput::Kind::up, down);
  EXPECT_EQ(pos(), 0);
  // A disabled control (the step's handler disabled it) repeats no more.
  send_message(spin, udm::set_pos32, 0, 100);
  stylus(MouseInput::Kind::down, up);
  // The press has already stepped to 101. Disabling the control stops every later repeat.
  enable_window(spin, false);
  ui.advance(2000);
  stylus(MouseInput::Kind::up, up);
  EXPECT_EQ(pos(), 101);
}

TEST(DatePicker, StepsFieldsWithinTheCalendarAndRefusesBadDates) {
  HeadlessUi ui;
  Host host;
  Hwnd dp = host.add(class_name::date_picker, dts::up_down, RECT{10, 10, 130, 30}, 1046);
  DatePickerControl d{dp};
  // 2023 is no leap year, so 29 February is refused.
  EXPECT_FALSE(d.set_date(SYSTEMTIME{2023, 2, 0, 29, 0, 0, 0, 0}));
  ASSERT_TRUE(d.set_date(SYSTEMTIME{2024, 1, 0, 31, 0, 0, 0, 0}));
  // Just past the text "31.", the tap lands in the month field.
  scripted::tap_at(dp, POINT{font_engine().text_width(system_font(), u"31.") + 5, 10});  // the month
  RECT c = get_client_rect(dp);
  // The upper arrow at the right edge moves the month field one month on.
  scripted::tap_at(dp, POINT{c.right - 2, 2});  // one month on
  auto got = d.date();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->wMonth, 2);
  EXPECT_EQ(got->wDay, 29) << "31 January plus a month is the end of February in a leap year";
  // 29 February 2024 was a Thursday, which is 4 counting Sunday as 0.
  EXPECT_EQ(got->wDayOfWeek, 4);
  auto codes = host.codes(1046);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), dtn::datetime_change), 1);
}

// A month or year typed over a day it does not have clamps the day, as the
// arrows do, and says so; the typing then moves on to the next field.
TEST(DatePicker, ATypedMonthOrYearWithoutTheDayShownClampsTheDayAndNotifies) {
  struct Case {
    SYSTEMTIME from;
    int field;  // 1 month, 2 year
    std::u16string_view typed;
    SYSTEMTIME want;
  };
  // Each case starts on a day the typed month or year lacks. For example, 31 January with 11 typed
  // becomes 30 November, and 29 February 2024 with 2027 typed becomes 28 February.
  const Case cases[] = {
      {{2024, 1, 0, 31, 0, 0, 0, 0}, 1, u"11", {2024, 11, 0, 30, 0, 0, 0, 0}},
      {{2024, 1, 0, 31, 0, 0, 0, 0}, 1, u"02", {2024, 2, 0, 29, 0, 0, 0, 0}},
      {{2023, 3, 0, 31, 0, 0, 0, 0}, 1, u"02", {2023, 2, 0, 28, 0, 0, 0, 0}},
      {{2024, 5, 0, 31, 0, 0, 0, 0}, 1, u"04", {2024, 4, 0, 30, 0, 0, 0, 0}},
      {{2024, 5, 0, 31, 0, 0, 0, 0}, 1, u"06", {2024, 6, 0, 30, 0, 0, 0, 0}},
      {{2024, 5, 0, 31, 0, 0, 0, 0}, 1, u"09", {2024, 9, 0, 30, 0, 0, 0, 0}},
      {{2024, 2, 0, 29, 0, 0, 0, 0}, 2, u"2027", {2027, 2, 0, 28, 0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    // A fresh session and host for each case, so no notices carry over.
    HeadlessUi ui;
    Host host;
    Hwnd dp = host.add(class_name::date_picker, dts::up_down, RECT{10, 10, 130, 30}, 1046);
    DatePickerControl d{dp};
    ASSERT_TRUE(d.set_date(k.from));
    // The tap selects the day field, and each Right then moves one field on.
    scripted::tap_at(dp, POINT{2, 10});  // the day, then right to the field typed
    for (int f = 0; f < k.field; ++f) scripted::press_key(vk::right);
    scripted::type_text(k.typed);
    auto got = d.date();
    ASSERT_TRUE(got);
    const std::string what = std::to_string(k.from.wDay) + "." + std::to_string(k.from.wMonth) + "." +
                             std::to_string(k.from.wYear) + " field " + std::to_string(k.field);
    EXPECT_EQ(got->wYear, k.want.wYear) << what;
    EXPECT_EQ(got->wMonth, k.want.wMonth) << what;
    EXPECT_EQ(got->wDay, k.want.wDay) << what;
    const auto codes = host.codes(1046);
    EXPECT_NE(std::count(codes.begin(), codes.end(), dtn::datetime_change), 0) << what << ": no change notice";
  }
}

TEST(Button, CheckBoxesAndRadioGroupsFollowTapsAndArrows) {
  HeadlessUi ui;
  Host host;
  // The radio group runs from buy, which carries ws::group, up to other, the next window with
  // ws::group.
  Hwnd check = host.add(class_name::button, bs::auto_check_box | ws::tab_stop, RECT{0, 0, 100, 16}, 112, u"Стоп-заявка");
  Hwnd buy = host.add(class_name::button, bs::auto_radio_button | ws::group | ws::tab_stop, RECT{0, 20, 100, 36}, 107, u"Покупка");
  Hwnd sell = host.add(class_name::button, bs::auto_radio_button, RECT{0, 40, 100, 56}, 108, u"Продажа");
  Hwnd other = host.add(class_name::button, bs::push_button | ws::group, RECT{0, 60, 100, 80}, 1, u"OK");
  scripted::tap(check);
  EXPECT_EQ(ButtonControl{check}.check(), bst::checked);
  scripted::tap(check);
  EXPECT_EQ(ButtonControl{check}.check(), bst::unchecked);
  scripted::tap(buy);
  scripted::tap(sell);
  EXPECT_EQ(ButtonControl{buy}.check(), bst::unchecked);
  EXPECT_EQ(ButtonControl{sell}.check(), bst::checked);
  // buy heard only its own click, and not the clearing that the tap on sell caused.
  EXPECT_EQ(host.codes(107), std::vector<UINT>{bn::clicked});
  // A press that leaves the button before the release is no click.
  scripted::drag(other, {POINT{5, 5}, POINT{150, 150}});
  EXPECT_TRUE(host.codes(1).empty());
  EXPECT_EQ(next_dlg_group_item(host.hwnd(), sell, false), buy) << "the group wraps before the next ws::group";
}

// A text longer than its check box: on one line it is cut; with the
// multiline style it wraps into lines that all lie inside the box.
TEST(Button, MultilineCheckBoxesWrapTheirTextInsideTheBox) {
  HeadlessUi ui;
  Host host;
  const std::u16string text = u"Получать данные по установленным фильтрам";
  Hwnd one = host.add(class_name::button, bs::auto_check_box, RECT{0, 0, 120, 32}, 1, text);
  Hwnd wraps = host.add(class_name::button, bs::auto_check_box | bs::multiline, RECT{0, 40, 120, 104}, 2, text);
  // The first real draw_text of a paint, skipping measuring calls that carry dt::calc_rect.
  const auto drawn = [&](Hwnd button) {
    for (const CanvasRecord& r : scripted::record_paint(button)) {
      if (r.op == CanvasOp::draw_text && !(r.flags & dt::calc_rect)) return r;
    }
    return CanvasRecord{};
  };
  EXPECT_TRUE(drawn(one).flags & dt::single_line);
  const CanvasRecord r = drawn(wraps);
  EXPECT_EQ(r.text, text);
  EXPECT_FALSE(r.flags & dt::single_line);
  EXPECT_TRUE(r.flags & dt::word_break);
  // Measured as drawn: every line within the box's width, the lines within
  // its height, the block centred.
  RecordingCanvas c;
  // The font recorded with the draw is measured here just as it was drawn.
  const Font f(r.font);
  c.select_font(&f);
  RECT lines = r.rect;
  const int height = c.draw_text(text, lines, dt::word_break | dt::calc_rect);
  EXPECT_LE(lines.right, r.rect.right);
  EXPECT_GE(height, 2 * font_engine().metrics(f).height) << "two lines at least";
  // The box is 104 - 40 = 64 pixels high, so the wrapped block must fit inside it.
  EXPECT_LE(r.rect.top + height, 64);
  EXPECT_GT(r.rect.top, 0);
}

TEST(TabControl, ParentMayKeepThePageAndTheDisplayAreaLiesBelowTheTabs) {
  HeadlessUi ui;
  Host host;
  Hwnd tab = host.add(class_name::tab_control, 0, RECT{0, 0, 220, 150}, 1244);
  TabControlWrapper t{tab};
  t.insert_item(0, u"Скольз.средние");
  t.insert_item(1, u"Сигнал.линия");
  EXPECT_EQ(t.cur_sel(), 0);
  RECT second{};
  send_message(tab, tcm::get_item_rect, 1, reinterpret_cast<LPARAM>(&second));
  // Answering 1 to tcn::sel_changing keeps the current tab, and the parent hears no
  // tcn::sel_change.
  host.refuse_code = 1;
  scripted::tap_at(tab, POINT{(second.left + second.right) / 2, 5});
  EXPECT_EQ(t.cur_sel(), 0);
  host.refuse_code = 0;
  scripted::tap_at(tab, POINT{(second.left + second.right) / 2, 5});
  EXPECT_EQ(t.cur_sel(), 1);
  auto codes = host.codes(1244);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), tcn::sel_change), 1);
  RECT d = t.display_rect();
  // The display area may overlap the tab row by at most two pixels.
  EXPECT_GE(d.top, second.bottom - 2);
  EXPECT_LT(d.bottom, 150);
  // Removing a tab before the chosen one keeps that tab chosen.
  t.insert_item(2, u"Объём");
  send_message(tab, tcm::delete_item, 0);
  EXPECT_EQ(t.cur_sel(), 0) << "\"Сигнал.линия\" moved to 0 and stays chosen";
}

TEST(ScrollBar, ReportsLinePageTrackAndEndCodes) {
  HeadlessUi ui;
  // Records the code from the low word and the position from the high word, read as signed.
  struct Scrolls : Host {
    std::vector<std::pair<int, int>> got;
    LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
      if (msg == wm::hscroll) got.emplace_back(lo_word(wp), static_cast<int16_t>(hi_word(wp)));
      return Host::window_proc(msg, wp, lp);
    }
  } host;
  Hwnd bar = host.add(class_name::scroll_bar, sbs::horz, RECT{0, 100, 200, 113}, 100);
  ScrollInfo si;
  si.mask = sif::all;
  si.min = 0;
  si.max = 99;
  si.page = 10;
  si.pos = 0;
  // Range 0..99 with a page of 10.
  set_scroll_info(bar, sb::ctl, si);
  // Three pixels from the right end of the 200-pixel bar is the right arrow.
  scripted::tap_at(bar, POINT{200 - 3, 6});  // right arrow
  scripted::tap_at(bar, POINT{150, 6});      // the track right of the thumb
  ASSERT_GE(host.got.size(), 4u);
  EXPECT_EQ(host.got[0].first, sb::line_down);
  EXPECT_EQ(host.got[1].first, sb::end_scroll);
  EXPECT_EQ(host.got[2].first, sb::page_down);
  host.got.clear();
  scripted::drag(bar, {POINT{20, 6}, POINT{100, 6}});
  ASSERT_GE(host.got.size(), 3u);
  EXPECT_EQ(host.got.front().first, sb::thumb_track);
  EXPECT_EQ(host.got[host.got.size() - 2].first, sb::thumb_position);
  EXPECT_GT(host.got[host.got.size() - 2].second, 30);
  EXPECT_EQ(host.got.back().first, sb::end_scroll);
  // The host never sets a position, so the bar stays at 0 whatever was reported.
  EXPECT_EQ(get_scroll_pos(bar, sb::ctl), 0) << "the owner moves the thumb, not the bar";

  // Ranges to the ends of int, and a page wider than int: no overflow, the
  // thumb still reports positions inside the range.
  for (ScrollInfo wide : {ScrollInfo{sif::all, 0, INT32_MAX, 10, INT32_MAX - 5, 0},
                          ScrollInfo{sif::all, INT32_MIN, INT32_MAX, 0, 0, 0},
                          ScrollInfo{sif::all, INT32_MIN, 0, 0x90000000u, INT32_MIN, 0}}) {
    set_scroll_info(bar, sb::ctl, wide);
    host.got.clear();
    scripted::drag(bar, {POINT{20, 6}, POINT{100, 6}, POINT{180, 6}});
    update_window(host.hwnd());
    ScrollInfo got;
    ASSERT_TRUE(get_scroll_info(bar, sb::ctl, got));
    EXPECT_GE(got.pos, wide.min);
    EXPECT_LE(got.pos, wide.max);
  }
  set_scroll_info(bar, sb::ctl, si);
  // The same on a window's own bar.
  Hwnd plain = host.add(u"", ws::vscroll, RECT{0, 170, 100, 260}, 101);
  set_scroll_info(plain, sb::vert, ScrollInfo{sif::all, INT32_MIN, INT32_MAX, 0x90000000u, 0, 0});
  update_window(plain);
  // The last page starts at max - page + 1, which here is 2147483647 - 2415919104 + 1 =
  // -268435456.
  EXPECT_EQ(get_scroll_pos(plain, sb::vert), INT32_MAX - int64_t{0x90000000u} + 1) << "the last page";
  RECT pr = get_client_rect(plain);
  const int bw = get_system_metrics(sm::cx_vscroll);
  // Drags the thumb of a window's own vertical bar from its top end to near its bottom end.
  scripted::drag(plain, {POINT{pr.right + bw / 2, bw + 2}, POINT{pr.right + bw / 2, pr.bottom - bw - 1}});

  // A scroll bar class of a program sees its own notifications reflected
  // back when the parent leaves them to the default processing.
  struct OwnBar : Window {
    std::vector<int> codes;
    LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
      if (msg == wm::reflect_base + wm::hscroll) {
        codes.push_back(lo_word(wp));
        return 1;
      }
      return default_proc(msg, wp, lp);
    }
  } own;
  ASSERT_TRUE(own.create(CreateParams{class_name::scroll_bar, u"", ws::child | ws::visible | sbs::horz, 0,
                                      RECT{0, 150, 200, 163}, host.hwnd(), 100}));
  set_scroll_info(own.hwnd(), sb::ctl, si);
  host.got.clear();
  scripted::tap_at(own.hwnd(), POINT{200 - 3, 6});
  EXPECT_EQ(own.codes, (std::vector<int>{sb::line_down, sb::end_scroll}));
  // The host passes wm::hscroll on to default_proc, which sends it back to the bar as the
  // reflected message after the host has logged it.
  EXPECT_EQ(host.got.size(), 2u) << "the parent saw them first";
}

namespace {
// Report view with full-row select and three columns of 30, 80 and 60 pixels. Row i shows i + 1
// and holds 1000 + i as its data.
Hwnd make_table(Host& host, int rows) {
  Hwnd lv = host.add(class_name::list_view, lvs::report | ws::tab_stop, RECT{0, 0, 240, 200}, 101);
  ListViewControl l{lv};
  l.set_extended_style(lvs_ex::full_row_select, lvs_ex::full_row_select);
  l.insert_column(0, u"", 30);
  l.insert_column(1, u"Бумага", 80);
  l.insert_column(2, u"Цена", 60, lvcfmt::right);
  for (int i = 0; i < rows; ++i) {
    std::string n = std::to_string(i + 1);
    int at = l.insert_item(i, std::u16string(n.begin(), n.end()), 1000 + i);
    l.set_item_text(at, 1, u"ГАЗПРОМ");
    l.set_item_text(at, 2, u"123.45");
  }
  return lv;
}
}  // namespace

TEST(Wheel, ListsScrollThreeRowsANotchAndShortOnesHandTheTurnUp) {
  HeadlessUi ui;
  Host host;
  struct Turns : Window {
    int seen = 0;
    LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
      if (msg == wm::mouse_wheel) ++seen;
      return default_proc(msg, wp, lp);
    }
  };
  Hwnd table = make_table(host, 50);
  Hwnd list = host.add(class_name::list_box, ws::vscroll | lbs::notify, RECT{0, 200, 240, 280}, 102);
  for (int i = 0; i < 40; ++i) send_message(list, lb::add_string, 0, reinterpret_cast<LPARAM>(u"Сделки"));
  struct Case {
    const char* what;
    int delta;
    int top;  // after the turn
  };
  // Each case carries on from the previous one's top. A half notch waits until the other half
  // brings the sum to a full notch of three rows.
  const Case cases[] = {
      {"a notch down: three rows", -120, 3},
      {"two notches at once", -240, 9},
      {"a notch up", 120, 6},
      {"half a notch: nothing yet", -60, 6},
      {"the other half", -60, 9},
      {"far up stops at the top", 1200, 0},
  };
  // The same turns run on the table and on the list box, each with the focus.
  for (Hwnd h : {table, list}) {
    set_focus(h);
    const UINT top_message = h == table ? lvm::get_top_index : lb::get_top_index;
    for (const Case& c : cases) {
      scripted::wheel_at(h, POINT{20, 20}, c.delta);
      EXPECT_EQ(send_message(h, top_message), c.top) << c.what << (h == table ? " (table)" : " (list)");
    }
  }
  // A table whose rows all fit has nothing to scroll: the turn goes on up.
  Turns parent;
  CreateParams p;
  p.style = ws::popup | ws::visible;
  p.rect = RECT{0, 26, 240, 320};
  ASSERT_TRUE(parent.create(p));
  CreateParams q;
  q.class_name = class_name::list_view;
  q.style = ws::child | ws::visible | lvs::report;
  q.rect = RECT{0, 0, 240, 200};
  q.parent = parent.hwnd();
  // A single row fits, so the table has nothing to scroll and hands the turn to its parent.
  const Hwnd short_one = create_window(q);
  ListViewControl{short_one}.insert_column(0, u"Бумага", 80);
  ListViewControl{short_one}.insert_item(0, u"1", 1);
  set_focus(short_one);
  scripted::wheel_at(short_one, POINT{20, 20}, -120);
  EXPECT_EQ(parent.seen, 1);
}

TEST(ListView, RowsTextsDataSelectionAndHitTests) {
  HeadlessUi ui;
  Host host;
  Hwnd lv = make_table(host, 50);
  ListViewControl l{lv};
  EXPECT_EQ(l.item_count(), 50);
  EXPECT_EQ(l.column_count(), 3);
  EXPECT_EQ(l.item_text(7, 1), u"ГАЗПРОМ");
  EXPECT_EQ(l.item_data(7), 1007);
  // Longer than the first buffer a text read tries, so the read must grow its buffer.
  const std::u16string long_text(5000, u'Ж');  // longer than any first guess of a buffer
  l.set_item_text(8, 2, long_text);
  EXPECT_EQ(l.item_text(8, 2), long_text);
  l.set_item_text(8, 2, u"123.45");
  EXPECT_EQ(l.next_item(-1, lvni::selected), -1);
  RECT r3 = l.item_rect(3);
  // x = 100 lies in the second column, and full-row select still picks the row.
  scripted::tap_at(lv, POINT{100, (r3.top + r3.bottom) / 2});
  EXPECT_EQ(l.next_item(-1, lvni::selected), 3);
  EXPECT_EQ(l.hit_test(POINT{100, (r3.top + r3.bottom) / 2}), 3);
  ASSERT_FALSE(host.list_notes.empty());
  EXPECT_EQ(host.list_notes.back().hdr.code, nm::click);
  EXPECT_EQ(host.list_notes.back().item, 3);
  bool changed = false;
  for (auto& n : host.list_notes) changed |= n.hdr.code == lvn::item_changed && n.item == 3 && (n.new_state & lvis::selected);
  EXPECT_TRUE(changed);
  // A tap on another row moves the one selection.
  RECT r5 = l.item_rect(5);
  scripted::tap_at(lv, POINT{100, (r5.top + r5.bottom) / 2});
  EXPECT_EQ(l.next_item(-1, lvni::selected), 5);
  EXPECT_EQ(l.next_item(5, lvni::selected), -1);
  // Scrolling a row into view.
  EXPECT_EQ(l.top_index(), 0);
  l.ensure_visible(49);
  // After ensure_visible(49) the last row sits at the bottom of the page.
  EXPECT_EQ(l.top_index() + l.count_per_page() - 1, 49);
  // Deleting the selected row leaves nothing selected, and the old row 6 moves up to 5.
  l.delete_item(5);
  EXPECT_EQ(l.next_item(-1, lvni::selected), -1);
  EXPECT_EQ(l.item_data(5), 1006);
}

TEST(ListView, TapAndHoldDoubleTapAndCustomColours) {
  HeadlessUi ui;
  Host host;
  Hwnd lv = make_table(host, 10);
  ListViewControl l{lv};
  RECT r2 = l.item_rect(2);
  POINT p{60, (r2.top + r2.bottom) / 2};
  scripted::tap_and_hold_at(lv, p);
  ASSERT_EQ(host.gestures.size(), 1u);
  EXPECT_EQ(host.gestures[0].hdr.code, gn::context_menu);
  // The notification comes from the table's id, 101, and gives the touched point in screen
  // coordinates.
  EXPECT_EQ(host.gestures[0].hdr.id_from, 101u);
  EXPECT_EQ(host.gestures[0].item, 2);
  POINT screen = client_to_screen(lv, p);
  EXPECT_EQ(host.gestures[0].action.x, screen.x);
  EXPECT_EQ(host.gestures[0].action.y, screen.y);
  EXPECT_EQ(l.next_item(-1, lvni::selected), 2);
  host.list_notes.clear();
  scripted::double_tap_at(lv, p);
  ASSERT_FALSE(host.list_notes.empty());
  EXPECT_EQ(host.list_notes.back().hdr.code, nm::dbl_clk);
  EXPECT_EQ(host.list_notes.back().item, 2);

  // Item pre-paint colours: rows with even data red, the others blue.
  host.custom_draw = [](ListViewCustomDraw& cd) -> LRESULT {
    if (cd.nmcd.draw_stage == cdds::prepaint) return cdrf::notify_item_draw;
    cd.text_color = (cd.nmcd.item_lparam % 2 == 0) ? RGB(255, 0, 0) : RGB(0, 0, 255);
    return cdrf::do_default;
  };
  // With the table not focused, selected rows keep the custom colour.
  set_focus(host.hwnd());  // no selection colours
  auto drawn = scripted::record_paint(lv);
  int red = 0, blue = 0;
  for (auto& rec : drawn) {
    if (rec.op != CanvasOp::draw_text || rec.text != u"ГАЗПРОМ") continue;
    red += rec.text_color == RGB(255, 0, 0);
    blue += rec.text_color == RGB(0, 0, 255);
  }
  // Data 1000 to 1009 is five even and five odd.
  EXPECT_EQ(red, 5);
  EXPECT_EQ(blue, 5);
}

TEST(ListView, HundredThousandRowsPaintOnlyWhatIsInView) {
  HeadlessUi ui;
  Host host;
  Hwnd lv = make_table(host, 100000);
  ListViewControl l{lv};
  EXPECT_EQ(l.item_count(), 100000);
  l.ensure_visible(99999);
  auto drawn = scripted::record_paint(lv);
  int cells = 0;
  for (auto& rec : drawn) cells += rec.op == CanvasOp::draw_text;
  // Three cells for each row in view plus the rows cut at the edges, three header texts and one
  // more.
  EXPECT_LT(cells, 3 * (l.count_per_page() + 2) + 3 + 1);
  ScrollInfo si;
  si.mask = sif::all;
  get_scroll_info(lv, sb::vert, si);
  // The bar's range ends at the last row index, and its position is the top row.
  EXPECT_EQ(si.max, 99999);
  EXPECT_EQ(si.pos, l.top_index());
}

// A cell set repaints its row when the row is in view and nothing when it is
// below; a row the view grows over (with no paint between) is repainted.
TEST(ListView, ACellSetRepaintsItsRowWhileItIsInView) {
  static const Font small = point_font(u"Tahoma", 5);
  struct Case {
    const char* how;
    std::function<void(Hwnd)> grow;
  };
  // Each case makes more rows fit, with no repaint in between.
  const Case cases[] = {
      {"a taller window moved without a repaint", [](Hwnd lv) { move_window(lv, 0, 0, 240, 290, false); }},
      {"a smaller font", [](Hwnd lv) { send_message(lv, wm::set_font, small.handle(), 0); }},
      {"no header",
       [](Hwnd lv) { set_window_long(lv, gwl::style, get_window_long(lv, gwl::style) | lvs::no_column_header); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    HeadlessUi ui;
    Host host;
    Hwnd lv = make_table(host, 200);
    ListViewControl l{lv};
    update_window(lv);
    // The row after the one cut at the bottom, which is out of view at first.
    const int below = l.count_per_page() + 1;  // the row after the one cut by the bottom
    RECT u{};
    l.set_item_text(below, 2, u"1.00");
    // A row below the view leaves nothing to repaint.
    EXPECT_FALSE(get_update_rect(lv, &u));
    l.set_item_text(1, 2, u"2.00");
    ASSERT_TRUE(get_update_rect(lv, &u));
    EXPECT_EQ(u.top, l.item_rect(1).top);
    EXPECT_EQ(u.bottom, l.item_rect(1).bottom);

    c.grow(lv);
    // Everything is validated, so only what the next cell set invalidates remains.
    validate_rect(lv, nullptr);
    const RECT row = l.item_rect(below), client = get_client_rect(lv);
    ASSERT_LT(row.top, client.bottom) << "the row is in view now";
    l.set_item_text(below, 2, u"3.00");
    ASSERT_TRUE(get_update_rect(lv, &u));
    EXPECT_EQ(u.top, row.top);
    // The update area is clipped to the client bottom.
    EXPECT_EQ(u.bottom, std::min(row.bottom, client.bottom));
    bool shown = false;
    for (auto& rec : scripted::record_paint(lv)) shown |= rec.op == CanvasOp::draw_text && rec.text == u"3.00";
    EXPECT_TRUE(shown);
  }
}

TEST(ListView, RowsKeepTheirOrderDataAndSelectionThroughInsertsAndDeletesAnywhere) {
  HeadlessUi ui;
  Host host;
  Hwnd lv = host.add(class_name::list_view, lvs::report, RECT{0, 0, 240, 200}, 102);
  ListViewControl l{lv};
  l.insert_column(0, u"", 50);
  l.insert_column(1, u"", 50);
  struct ModelRow {
    int data;
    bool selected;
  };
  std::vector<ModelRow> model;
  std::mt19937 rng(9);
  for (int step = 0; step < 5000; ++step) {
    const int n = static_cast<int>(model.size());
    if (n > 0 && rng() % 3 == 0) {
      // Deletes the first, the last or a random row, in the same pattern as the list box test.
      int at = step % 7 == 0 ? 0 : step % 7 == 1 ? n - 1 : static_cast<int>(rng() % static_cast<unsigned>(n));
      ASSERT_TRUE(l.delete_item(at));
      model.erase(model.begin() + at);
    } else {
      // Every fourth insert is selected, and the model remembers which ones were.
      int at = step % 5 == 0 ? 0 : step % 5 == 1 ? n : static_cast<int>(rng() % static_cast<unsigned>(n + 1));
      std::string t = std::to_string(step);
      ASSERT_EQ(l.insert_item(at, std::u16string(t.begin(), t.end()), step), at);
      l.set_item_text(at, 1, std::u16string(t.begin(), t.end()) + u"b");
      model.insert(model.begin() + at, ModelRow{step, step % 4 == 0});
      if (step % 4 == 0) l.set_item_state(at, lvis::selected, lvis::selected);
    }
  }
  ASSERT_EQ(l.item_count(), static_cast<int>(model.size()));
  int selected = 0;
  for (int i = 0; i < l.item_count(); ++i) {
    const ModelRow& m = model[static_cast<size_t>(i)];
    std::string t = std::to_string(m.data);
    ASSERT_EQ(l.item_data(i), m.data) << i;
    ASSERT_EQ(l.item_text(i, 1), std::u16string(t.begin(), t.end()) + u"b") << i;
    ASSERT_EQ(send_message(lv, lvm::get_item_state, static_cast<WPARAM>(i), lvis::selected) != 0, m.selected) << i;
    selected += m.selected ? 1 : 0;
  }
  int walked = 0;
  // next_item must visit exactly the selected rows.
  for (int i = l.next_item(-1, lvni::selected); i >= 0; i = l.next_item(i, lvni::selected)) ++walked;
  EXPECT_EQ(walked, selected);
}

TEST(ListView, HeaderBorderDragSetsTheColumnWidth) {
  HeadlessUi ui;
  Host host;
  Hwnd lv = make_table(host, 3);
  ListViewControl l{lv};
  // Dragging the border 25 pixels widens column 1 from 80 to 105 and leaves column 2 alone.
  int border = 30 + 80;  // right edge of column 1
  scripted::drag(lv, {POINT{border, 5}, POINT{border + 25, 5}});
  EXPECT_EQ(l.column_width(1), 105);
  EXPECT_EQ(l.column_width(2), 60);
}

TEST(Static, PictureShowsItsBitmap) {
  HeadlessUi ui;
  Host host;
  // Module "" gets bitmap 230, and the picture is checked to draw that bitmap.
  register_bitmap("", 230, Bitmap(20, 10, 0xFF00FF00u));
  Hwnd pic = host.add(class_name::static_, ss::bitmap, RECT{0, 0, 40, 40}, 1247);
  StaticControl{pic}.set_image(find_bitmap("", 230));
  auto drawn = scripted::record_paint(pic);
  bool shown = false;
  for (auto& rec : drawn) shown |= rec.op == CanvasOp::draw_bitmap && rec.bitmap_id == 230;
  EXPECT_TRUE(shown);
  // Icons go by name too, whatever the letter case.
  register_bitmap("sekura32", u"GraySpyFace", Bitmap(16, 16, 0xFF808080u));
  EXPECT_NE(find_bitmap("sekura32", u"GRAYSPYFACE"), nullptr);
  EXPECT_EQ(find_bitmap("", u"GRAYSPYFACE"), nullptr) << "each module has its own resources";
}
