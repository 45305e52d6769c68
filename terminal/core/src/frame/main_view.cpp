// The main view: slots of data windows, switching, the header and timers.
#include "terminal/main_view.h"

#include <cmath>
#include <memory>

#include "terminal/data_feed_manager.h"
#include "terminal/layout_files.h"
#include "terminal/main_frame.h"
#include "terminal/text_log.h"
#include "terminal/window_kinds.h"
#include "ui/menu.h"
#include "ui/resources.h"
#include "ui/screen.h"
#include "ui/services.h"

namespace kelda::terminal {
namespace {

constexpr char16_t kClassName[] = u"KeldaMainView";
constexpr char16_t kNoWindows[] = u"Нет открытых окон";
constexpr int kHotKeyLeft = 1;
constexpr int kHotKeyRight = 2;

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kYellow = 0x00FFFF;

void ensure_class() {
  if (ui::is_class_registered(kClassName)) return;
  ui::WindowClass cls;
  cls.name = kClassName;
  cls.style = ui::cs::vredraw | ui::cs::hredraw | ui::cs::dblclks;
  ui::register_class(std::move(cls));
}

}  // namespace

MainView::MainView() : caption_(kNoWindows) {}

MainView::~MainView() {
  if (DataFeedManager* m = manager(); m != nullptr && m->view() == this) m->set_view(nullptr, nullptr);
}

bool MainView::create_in(ui::Hwnd frame, RECT rect) {
  ensure_class();
  ui::CreateParams p;
  p.class_name = kClassName;
  p.style = ui::ws::child | ui::ws::visible;
  p.rect = rect;
  p.parent = frame;
  p.id = 0xE900;
  return create(p);
}

TerminalWindow* MainView::slot(int index) const {
  // Returns null for any index outside 0..kSlotCount-1, including -1, so callers can pass
  // active_slot_ directly even when no window is active.
  if (index < 0 || index >= kSlotCount) return nullptr;
  return slots_[static_cast<std::size_t>(index)].get();
}

// A window is of a kind when it answers UM_ISKIND for that kind with nonzero. A window that
// answers for several kinds is reached by each of those kinds.
template <typename Fn>
void MainView::for_each_of_kind(int kind, Fn&& fn) {
  for (int i = 0; i < kSlotCount; ++i) {
    TerminalWindow* w = slot(i);
    if (w != nullptr && ui::send_message(w->hwnd(), UM_ISKIND, static_cast<WPARAM>(kind)) != 0) fn(*w);
  }
}

int MainView::create_window_for_command(UINT command) {
  const WindowKind* kind = find_window_kind_by_command(command);
  // -1 when no window kind is tied to the command.
  return kind != nullptr ? create_window(*kind) : -1;
}

int MainView::lowest_free_slot() const {
  // The lowest empty index is taken, so closed slots are filled again from the front; -1 means all
  // kSlotCount slots hold windows.
  for (int i = 0; i < kSlotCount; ++i) {
    if (!slots_[static_cast<std::size_t>(i)]) return i;
  }
  return -1;
}

int MainView::create_window(const WindowKind& wanted) {
  // Returns the slot of an existing or new window, or -1. For example, with a single quotes window
  // in slot 2 and every slot taken, the search below finds slot 2 and activates it with no free
  // slot needed. A single news window in the same state is refused with the box.
  const WindowKind* kind = &wanted;
  // The news window, like the order books and charts, is looked for only
  // once a free slot is known: with every slot taken the command is refused
  // even when a news window is open.
  const bool search_first = kind->single && kind->kind != kind::news;
  int found = -1;
  if (search_first) {
    for (int i = 0; i < kSlotCount && found < 0; ++i) {
      TerminalWindow* w = slot(i);
      if (w != nullptr && ui::send_message(w->hwnd(), UM_ISKIND, static_cast<WPARAM>(kind->kind)) != 0) found = i;
    }
  }
  if (found < 0) {
    if (lowest_free_slot() < 0) {
      // While a saved layout is being restored, a full view drops the window silently instead of
      // showing the box.
      if (!restoring_) {
        ui::message_box(hwnd(), u"Невозможно открыть больше окон. Закройте одно и повторите попытку.", u"Ошибка",
                        ui::mb::ok | ui::mb::icon_error);
      }
      return -1;
    }
    if (kind->kind == kind::news && kind->single) found = find_news_wnd();
  }
  if (found < 0) {
    std::string caption = kind->caption;
    // When restoring, the section's "caption" entry (up to 255 characters, empty by default)
    // replaces the kind's own caption.
    if (restoring_ && restore_section_ != nullptr) caption = restore_section_->get("caption", "", 255);
    // prepare may refuse or change the caption, for example after asking the user. It is skipped
    // while restoring.
    if (kind->prepare && !restoring_ && !kind->prepare(caption)) return -1;
    // Taken after the question, which runs the message loop.
    const int free_slot = lowest_free_slot();
    if (free_slot < 0) return -1;
    std::unique_ptr<TerminalWindow> window = kind->create();
    // Until the window is moved into its slot, the unique_ptr owns it, so every early return here
    // frees it.
    if (!window) return -1;
    // Cut to 255 characters, the same limit used when reading the caption back from a section.
    window->set_caption(caption.substr(0, 255));
    if (restoring_ && restore_section_ != nullptr) window->restore_state(*restore_section_);
    ui::CreateParams p;
    p.style = ui::ws::child;
    p.parent = hwnd();
    // The child id and the window-menu command are both offset by the slot index, so route_command
    // maps kFirstSelectCommand + 3 back to slot 3.
    p.id = kFirstChildId + static_cast<UINT>(free_slot);
    if (!window->create(p)) return -1;
    add_window_menu_item(window->caption(), kFirstSelectCommand + static_cast<UINT>(free_slot));
    slots_[static_cast<std::size_t>(free_slot)] = std::move(window);
    ++open_count_;
    found = free_slot;
  }
  // When restoring, activation waits for activate_restored_window, which runs once every saved
  // window is made.
  if (!restoring_) activate_slot(found);
  return found;
}

RECT MainView::child_rect() const {
  RECT r = client_rect();
  // header_height_ stays negative until the first paint measures the header. Until then children
  // start at the top of the client area.
  r.top += header_height_ > 0 ? header_height_ : 0;
  return r;
}

void MainView::activate_slot(int index) {
  // -1 hides the window shown and returns the view to its empty state: the placeholder caption,
  // the focus on the view itself, and a full repaint.
  if (index == -1) {
    if (TerminalWindow* w = slot(active_slot_)) ui::show_window(w->hwnd(), ui::sw::hide);
    active_slot_ = -1;
    caption_ = kNoWindows;
    update_window_buttons();
    ui::invalidate_rect(hwnd(), nullptr, true);
    ui::update_window(hwnd());
    ui::set_focus(hwnd());
    return;
  }
  TerminalWindow* next = slot(index);
  // Nothing happens for an empty slot or the slot already shown.
  if (next == nullptr || index == active_slot_) return;
  if (TerminalWindow* w = slot(active_slot_)) ui::show_window(w->hwnd(), ui::sw::hide);
  active_slot_ = index;
  ui::show_window(next->hwnd(), ui::sw::show);
  // Before the header is measured the window is not placed here, because on_paint moves every
  // child once the height is known.
  if (header_height_ >= 0) {
    const RECT r = child_rect();
    ui::move_window(next->hwnd(), r.left, r.top, r.right - r.left, r.bottom - r.top, true);
  }
  const auto identity = ui::send_message(next->hwnd(), UM_IDENTITY);
  // UM_IDENTITY answers with a pointer to a narrow string, or 0 when the window gives none.
  caption_ = identity != 0 ? to_wide(reinterpret_cast<const char*>(identity)) : u"Неизвестное окно";
  update_window_buttons();
  ui::invalidate_rect(hwnd(), nullptr, true);
  ui::update_window(hwnd());
  ui::set_focus(next->hwnd());
}

void MainView::discard_slot(int index) {
  // The slot is emptied before the window goes, so the loops over slots no longer see it while it
  // is being destroyed.
  std::unique_ptr<TerminalWindow> window = std::move(slots_[static_cast<std::size_t>(index)]);
  if (!window) return;
  remove_window_menu_item(kFirstSelectCommand + static_cast<UINT>(index));
  --open_count_;
  if (ui::is_in_handler(window->hwnd())) {
    // The window's own menu or dialog runs the loop that closes it (an exit
    // signal, say): the window goes now, the object once that handler has
    // returned.
    ui::delete_on_ui_thread(std::move(window));
    return;
  }
  // Destroyed while the whole object lives, so that its own destruction
  // handling (a table writes its column section) runs.
  window->destroy();
}

void MainView::close_active_window() {
  if (active_slot_ < 0) return;
  const int closed = active_slot_;
  discard_slot(closed);
  int next = -1;
  // The nearest occupied slot below the closed one is preferred, then the nearest above. For
  // example, with slots 0, 2 and 5 open and slot 2 closed, slot 0 is shown. If slot 0 is closed
  // instead, slot 2 is shown.
  for (int i = closed - 1; i >= 0 && next < 0; --i) {
    if (slot(i) != nullptr) next = i;
  }
  for (int i = closed + 1; i < kSlotCount && next < 0; ++i) {
    if (slot(i) != nullptr) next = i;
  }
  // Cleared first, so activate_slot neither tries to hide the discarded window nor skips an index
  // equal to the old one.
  active_slot_ = -1;
  activate_slot(next);
}

void MainView::activate_next_window() {
  if (active_slot_ < 0) return;
  // Wraps round. With windows in slots 1 and 4 and slot 4 active, the second loop reaches slot 1.
  // With one window open, both loops find nothing.
  for (int i = active_slot_ + 1; i < kSlotCount; ++i) {
    if (slot(i) != nullptr) return activate_slot(i);
  }
  for (int i = 0; i < active_slot_; ++i) {
    if (slot(i) != nullptr) return activate_slot(i);
  }
}

void MainView::activate_prev_window() {
  if (active_slot_ < 0) return;
  for (int i = active_slot_ - 1; i >= 0; --i) {
    if (slot(i) != nullptr) return activate_slot(i);
  }
  for (int i = kSlotCount - 1; i > active_slot_; --i) {
    if (slot(i) != nullptr) return activate_slot(i);
  }
}

void MainView::activate_restored_window() {
  if (open_count_ <= 0) return;
  // Falls back to slot 0 when the saved index is out of range or its slot stayed empty.
  activate_slot(restore_slot_ >= 0 && restore_slot_ < kSlotCount && slot(restore_slot_) != nullptr ? restore_slot_
                                                                                                     : 0);
}

int MainView::find_news_wnd() const {
  for (int i = 0; i < kSlotCount; ++i) {
    const TerminalWindow* w = slot(i);
    // Only the first news window, by slot order, is returned.
    if (w != nullptr && ui::send_message(w->hwnd(), UM_ISKIND, kind::news) != 0) return i;
  }
  return -1;
}

void MainView::broadcast_new_class(ClassRecord& cls) {
  // The record goes by address in wparam, so it only has to outlive the send to each window.
  send_to_all_windows(UM_MATCHROW, reinterpret_cast<WPARAM>(&cls), 0);
}

void MainView::broadcast_accounts(const KelapiTrdAccountRecord& account) {
  send_to_all_windows(UM_ORDERDATA, reinterpret_cast<WPARAM>(&account), 0);
}

void MainView::fan_out_trade(const KelapiTradeRecord& trade) {
  // Each fan_out method calls a typed handler, and only on windows answering UM_ISKIND for the
  // matching kind.
  for_each_of_kind(kind::trades, [&](TerminalWindow& w) { w.on_trade(trade); });
}

void MainView::fan_out_order(const KelapiOrderRecord& order) {
  for_each_of_kind(kind::orders, [&](TerminalWindow& w) { w.on_order(order); });
}

void MainView::fan_out_stop_order(const KelapiStopOrderRecord& order) {
  for_each_of_kind(kind::stop_orders, [&](TerminalWindow& w) { w.on_stop_order(order); });
}

void MainView::fan_out_values(const ClassRecord& cls, const SecurityRecord& sec,
                              std::span<const KelapiValueRecord> values) {
  for_each_of_kind(kind::current_params, [&](TerminalWindow& w) { w.on_values(cls, sec, values); });
}

void MainView::fan_out_quotes(int32_t class_number, int32_t security_number, std::span<const KelapiPriceRecord> now,
                              std::span<const KelapiPriceRecord> before) {
  for_each_of_kind(kind::quotes, [&](TerminalWindow& w) { w.on_quotes(class_number, security_number, now, before); });
}

void MainView::fan_out_money_limit(const KelapiMoneyLimitRecordEx& limit, int index, bool is_new) {
  for_each_of_kind(kind::money_limits, [&](TerminalWindow& w) { w.on_money_limit(limit, index, is_new); });
}

void MainView::fan_out_depo_limit(const DepoLimitRow& limit, int index, bool is_new) {
  for_each_of_kind(kind::depo_limits, [&](TerminalWindow& w) { w.on_depo_limit(limit, index, is_new); });
}

void MainView::fan_out_futures_limit(const KelapiFuturesLimitRecordEx& limit, int index, bool is_new) {
  for_each_of_kind(kind::futures_limits, [&](TerminalWindow& w) { w.on_futures_limit(limit, index, is_new); });
}

void MainView::fan_out_futures_holding(const KelapiFuturesHoldingRecordEx& holding, int index, bool is_new) {
  for_each_of_kind(kind::futures_holdings, [&](TerminalWindow& w) { w.on_futures_holding(holding, index, is_new); });
}

void MainView::fan_out_news(const KelapiNewsRecord& news, int index, bool is_new) {
  for_each_of_kind(kind::news, [&](TerminalWindow& w) { w.on_news(news, index, is_new); });
}

void MainView::fan_out_remove_row(int window_kind, int index) {
  for_each_of_kind(window_kind, [&](TerminalWindow& w) { w.on_remove_row(index); });
}

void MainView::fan_out_margin_row(const std::string& firm, const std::string& client, bool added) {
  for (int i = 0; i < kSlotCount; ++i) {
    TerminalWindow* w = slot(i);
    if (w == nullptr) continue;
    // A window answering to both kinds is still called once, because the second question is
    // skipped when the first succeeds.
    if (ui::send_message(w->hwnd(), UM_ISKIND, kind::portfolio) != 0 ||
        ui::send_message(w->hwnd(), UM_ISKIND, kind::order_entry) != 0) {
      w->on_margin_row(firm, client, added);
    }
  }
}

void MainView::clear_all_windows() { send_to_all_windows(UM_CLEAR, 0, 0); }

void MainView::send_to_all_windows(UINT msg, WPARAM wparam, LPARAM lparam) {
  for (int i = 0; i < kSlotCount; ++i) {
    if (TerminalWindow* w = slot(i)) ui::send_message(w->hwnd(), msg, wparam, lparam);
  }
}

void MainView::light_lamp() {
  // Set even when nothing is drawn, so the next paint shows the lit lamp and the timer it arms.
  lamp_lit_ = true;
  // A hidden view (the frame going, a box of its exit still open) draws
  // nothing on the screen.
  if (header_height_ < 0 || !ui::is_window_visible(hwnd())) return;
  std::unique_ptr<ui::Canvas> canvas = ui::get_dc(hwnd());
  // Drawn straight through a device context, without waiting for a repaint, so only the lamp field
  // changes.
  if (canvas) draw_lamp(*canvas);
}

void MainView::refresh() { ui::invalidate_rect(hwnd(), nullptr, true); }

void MainView::update_window_buttons() {
  const ui::Hwnd bar = ui::find_menu_bar(ui::get_parent(hwnd()));
  if (!bar) return;
  const bool active = active_slot_ != -1;
  // Switching needs at least two open windows; closing needs only a shown one.
  ui::enable_toolbar_button(bar, cmd::prev_window, active && open_count_ > 1);
  ui::enable_toolbar_button(bar, cmd::next_window, active && open_count_ > 1);
  ui::enable_toolbar_button(bar, cmd::close_window, active);
}

void MainView::add_window_menu_item(const std::string& caption, UINT command) {
  const ui::Hmenu menu = frame_menu(ui::get_parent(hwnd()));
  // The list of open windows is the frame menu's second submenu, at index 1.
  const ui::Hmenu windows = menu ? ui::get_sub_menu(menu, 1) : ui::Hmenu{};
  if (windows) ui::append_menu(windows, ui::mf::string, command, to_wide(caption));
}

void MainView::remove_window_menu_item(UINT command) {
  const ui::Hmenu menu = frame_menu(ui::get_parent(hwnd()));
  if (menu) ui::delete_menu(menu, command, ui::mf::by_command);
}

void MainView::draw_lamp(ui::Canvas& canvas) {
  const RECT client = client_rect();
  // The lamp field is lamp_width_ wide and sits directly left of the date field, under the header.
  RECT field{client.right - date_width_ - lamp_width_, 0, client.right - date_width_, header_height_};
  canvas.frame_rect(field, ui::black_brush());
  // The large lamp of a VGA screen where the field holds it: a screen made
  // VGA by a larger window keeps the scale, the font and the field it had,
  // and the small lamp then, not one drawn over the date.
  const ui::Bitmap* lamp = nullptr;
  if (ui::is_vga_screen()) {
    lamp = ui::find_bitmap("", lamp_lit_ ? 177 : 174);
    // The 2 pixels allow for the one-pixel frame on each side of the field.
    if (lamp != nullptr && lamp->width() + 2 > lamp_width_) lamp = nullptr;
  }
  if (lamp == nullptr) lamp = ui::find_bitmap("", lamp_lit_ ? 172 : 173);
  if (lamp != nullptr) canvas.draw_bitmap(field.left + 1, field.top + 1, *lamp);
  // Each draw of the lit lamp arms kLampTimer for 100 ms again. on_timer then puts the lamp out,
  // so each light_lamp gives a short flash.
  if (lamp_lit_) ui::set_timer(hwnd(), kLampTimer, 100);
}

void MainView::on_paint() {
  ui::PaintSession paint(hwnd());
  ui::Canvas& canvas = paint.canvas();
  const RECT client = client_rect();
  if (header_height_ < 0) {
    // Measured once, on the first paint, from a sample date. An extent of 60 by 12 gives a header
    // of 15 and a date width of 72. With a scale of 2, the lamp width is 2 + 32 = 34.
    const auto size = canvas.text_extent(u"99.99.9999");
    header_height_ = static_cast<int>(size.cy * 1.3);
    date_width_ = static_cast<int>(size.cx * 1.2);
    lamp_width_ = 2 + static_cast<int>(16 * ui::scale_x());
    for (int i = 0; i < kSlotCount; ++i) {
      if (TerminalWindow* w = slot(i)) {
        const RECT r = child_rect();
        ui::move_window(w->hwnd(), r.left, r.top, r.right - r.left, r.bottom - r.top, true);
      }
    }
  }
  canvas.fill_rect(client, ui::get_sys_color_brush(ui::color::face_3d));
  // With no windows open, the logo is centred in the empty client area.
  if (open_count_ == 0) {
    if (const ui::Bitmap* logo = ui::find_bitmap("", ui::is_vga_screen() ? 176 : 139)) {
      canvas.draw_bitmap((client.right - logo->width()) / 2, (client.bottom - logo->height()) / 2, *logo);
    }
  }
  RECT caption_field{0, 0, client.right - date_width_, header_height_};
  canvas.fill_rect(caption_field, ui::white_brush());
  canvas.set_bk_mode(ui::bk::transparent);
  RECT text_rect = caption_field;
  text_rect.left += 2;
  canvas.draw_text(caption_, text_rect, ui::dt::left | ui::dt::vcenter | ui::dt::single_line);
  RECT caption_border = caption_field;
  // Starting one pixel left of the client area leaves the left edge of the frame off the window.
  caption_border.left -= 1;
  canvas.frame_rect(caption_border, ui::black_brush());

  const DataFeedManager* m = manager();
  // Yellow also while the terminal is behind the feed: what the windows
  // show is not yet the server's present state, as before a start's tables.
  COLORREF state = kYellow;
  // Red while there is no manager or no connection. Green only once started and not behind. Every
  // other case stays yellow.
  if (m == nullptr || !m->connected()) {
    state = kRed;
  } else if (m->started() && !m->behind_shown()) {
    state = kGreen;
  }
  RECT date_field{client.right - date_width_, 0, client.right, header_height_};
  canvas.fill_rect(date_field, ui::Brush::solid(state));
  RECT date_rect = date_field;
  canvas.draw_text(m != nullptr ? to_wide(m->trade_date_text()) : u"", date_rect,
                   ui::dt::center | ui::dt::vcenter | ui::dt::single_line);
  // Widened by a pixel on each side so its edges overlap the caption border and the lamp field's
  // frame.
  RECT date_border{date_field.left - 1, date_field.top, date_field.right + 1, date_field.bottom};
  canvas.frame_rect(date_border, ui::black_brush());
  draw_lamp(canvas);
}

void MainView::on_timer(uintptr_t id) {
  DataFeedManager* m = manager();
  if (id == kActivityTimer) {
    // The activity timer fires once: it ends the manager's batch and counts the ended batch.
    ui::kill_timer(hwnd(), kActivityTimer);
    if (m != nullptr) m->batch = false;
    ++batches_ended_;
  } else if (id == kLampTimer) {
    lamp_lit_ = false;
    ui::kill_timer(hwnd(), kLampTimer);
    // A hidden view still has the lamp cleared and the timer killed, so it is not drawn lit later.
    if (!ui::is_window_visible(hwnd())) return;
    if (std::unique_ptr<ui::Canvas> canvas = ui::get_dc(hwnd()); canvas && header_height_ >= 0) draw_lamp(*canvas);
  } else if (id == kReconnectTimer) {
    // The reconnect timer keeps firing until reconnect reports success.
    if (m != nullptr && m->reconnect()) ui::kill_timer(hwnd(), kReconnectTimer);
  }
}

void MainView::register_arrow_hot_keys() {
  // No registration while any holder keeps the arrows away. The keyup modifier makes releases
  // arrive as hot keys too.
  if (!hwnd() || arrow_holders_ > 0) return;
  ui::register_hot_key(hwnd(), kHotKeyLeft, ui::mod::keyup, ui::vk::left);
  ui::register_hot_key(hwnd(), kHotKeyRight, ui::mod::keyup, ui::vk::right);
}

void MainView::unregister_arrow_hot_keys() {
  if (!hwnd()) return;
  ui::unregister_hot_key(hwnd(), kHotKeyLeft);
  ui::unregister_hot_key(hwnd(), kHotKeyRight);
  // A key held while the keys went keeps no latch set.
  left_latch_ = false;
  right_latch_ = false;
}

void MainView::hold_arrow_hot_keys() {
  // Holds nest: after two holds and one return, the keys stay away. They come back only when the
  // count reaches zero.
  ++arrow_holders_;
  unregister_arrow_hot_keys();
}

void MainView::return_arrow_hot_keys() {
  // A return with no hold outstanding is ignored, so the count never goes below zero.
  if (arrow_holders_ == 0) return;
  if (--arrow_holders_ == 0) register_arrow_hot_keys();
}

void MainView::follow_dialog_activation(ui::Hwnd dialog, WPARAM wparam, LPARAM lparam) {
  // A dialog becoming active takes the arrows so that they reach its controls.
  if (ui::lo_word(wparam) != ui::wa::inactive) {
    unregister_arrow_hot_keys();
    return;
  }
  // Walks the owner chain of the window taking activation. If the chain reaches the dialog, the
  // activation stays within it and the keys stay away. register_arrow_hot_keys still refuses them
  // while any holder remains.
  for (ui::Hwnd w = ui::Hwnd::from(lparam); w; w = ui::get_window(w, ui::gw::owner)) {
    if (w == dialog) return;  // still within the dialog
  }
  register_arrow_hot_keys();
}

void MainView::follow_frame_activation() {
  DataFeedManager* m = manager();
  if (m == nullptr) return;
  // The order window shown takes typing: the button comes back for it (a
  // box over it, such as the about box, may have put it away).
  const TerminalWindow* w = slot(active_slot_);
  // True only for a shown order-entry window. Any other state hides the button on the deferred
  // update.
  m->input_panel_button = w != nullptr && ui::is_window_visible(w->hwnd()) &&
                          ui::send_message(w->hwnd(), UM_ISKIND, kind::order_entry) != 0;
  defer_sip_button_update(hwnd());
}

void MainView::on_hot_key(int id, LPARAM lparam) {
  // With the keyup modifier, a press and its release each arrive. The release flag is read from
  // the modifiers in the low word of lparam.
  const bool released = (static_cast<UINT>(lparam) & 0xFFFF & ui::mod::keyup) != 0;
  bool& latch = id == kHotKeyLeft ? left_latch_ : right_latch_;
  // The latch turns a press into one switch: auto-repeats while it is set are ignored, and the
  // release clears it. A release without a latch, such as one left over from unregistering, is
  // dropped.
  if (!latch) {
    if (released) return;
    latch = true;
    if (id == kHotKeyLeft) activate_prev_window();
    else activate_next_window();
  } else if (released) {
    latch = false;
  }
}

bool MainView::route_command(UINT id, UINT code) {
  // The active window sees a command first. After it come the view's own commands, then window
  // selection, then window creation, then the registered handlers.
  if (TerminalWindow* active = slot(active_slot_); active != nullptr && ui::route_command(active->hwnd(), id, code)) {
    return true;
  }
  switch (id) {
    case cmd::prev_window: activate_prev_window(); return true;
    case cmd::next_window: activate_next_window(); return true;
    case cmd::close_window: close_active_window(); return true;
    case cmd::save_config: save_layout_command(); return true;
    case cmd::load_config: load_layout_command(); return true;
    default: break;
  }
  // Window-menu commands map one to one onto slot indexes; see create_window.
  if (id >= kFirstSelectCommand && id < kFirstSelectCommand + kSlotCount) {
    activate_slot(static_cast<int>(id - kFirstSelectCommand));
    return true;
  }
  if (find_window_kind_by_command(id) != nullptr) {
    create_window_for_command(id);
    return true;
  }
  if (const CommandHandler* handler = find_command_handler(id)) {
    (*handler)(hwnd());
    return true;
  }
  return false;
}

LRESULT MainView::window_proc(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case ui::wm::create: {
      const LRESULT r = default_proc(msg, wparam, lparam);
      if (r == -1) return -1;
      // The manager is given the view, and the table font is made, before the layout loads its
      // windows.
      if (DataFeedManager* m = manager()) {
        m->set_view(this, this);
        m->create_table_font();
      }
      update_window_buttons();
      register_arrow_hot_keys();
      load_window_layout();
      if (DataFeedManager* m = manager()) m->input_panel_button = false;
      defer_sip_button_update(hwnd());
      return r;
    }
    case ui::wm::destroy:
      unregister_arrow_hot_keys();
      // Saved while the slots still hold their windows.
      save_window_layout(true);
      // Every slot is handed to delete_on_ui_thread, which leaves each one empty.
      for (auto& w : slots_) ui::delete_on_ui_thread(std::move(w));
      // A window destroyed just now may have handed the arrows back.
      arrow_holders_ = 0;
      unregister_arrow_hot_keys();
      open_count_ = 0;
      active_slot_ = -1;
      break;
    case ui::wm::paint:
      on_paint();
      return 0;
    case ui::wm::erase_background:
      // Returning 1 skips the erase: on_paint fills the whole client area itself.
      return 1;
    case ui::wm::size:
      // Every child is resized, the hidden ones too, so a later switch shows them at the current
      // size.
      if (header_height_ >= 0) {
        const RECT r = child_rect();
        for (auto& w : slots_) {
          if (w) ui::move_window(w->hwnd(), r.left, r.top, r.right - r.left, r.bottom - r.top, true);
        }
      }
      break;
    case ui::wm::set_focus:
      if (DataFeedManager* m = manager()) m->input_panel_button = false;
      defer_sip_button_update(hwnd());
      ui::update_window(hwnd());
      // The keyboard goes on to the window shown (the frame's focus comes
      // here when a box or dialog over it closes).
      if (TerminalWindow* w = slot(active_slot_); w != nullptr && ui::is_window_visible(w->hwnd())) {
        ui::set_focus(w->hwnd());
        return 0;
      }
      break;
    case ui::wm::timer:
      on_timer(wparam);
      return 0;
    case ui::wm::hot_key:
      on_hot_key(static_cast<int>(wparam), lparam);
      return 0;
    case UM_DATALINE: {
      for (int i = 0; i < kSlotCount; ++i) {
        if (TerminalWindow* w = slot(i)) ui::send_message(w->hwnd(), UM_DATALINE, wparam, lparam);
      }
      // The buffer in lparam is freed here, after every slot's window has been sent it, so a
      // window must copy what it needs during its own handling.
      std::unique_ptr<unsigned char[]>(reinterpret_cast<unsigned char*>(lparam));
      break;
    }
    default:
      break;
  }
  return default_proc(msg, wparam, lparam);
}

}  // namespace kelda::terminal
