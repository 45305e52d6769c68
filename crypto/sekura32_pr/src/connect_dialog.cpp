// CONNECT_DIALOG: the user's name, password and target server, the target
// chosen from the user names of the key base.
#include <atomic>
#include <cstring>
#include <string>

#include "dialogs.h"
#include "kit/codepage.h"
#include "kit/dialog_box.h"
#include "kit/dialog_helpers.h"
#include "kit/kit_state.h"
#include "kit/typed_text.h"
#include "kit/wipe.h"
#include "sekura32/sekura32.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/services.h"
#include "ui/window.h"

namespace kelda::sekura32_pr {

namespace {

using ui::Hwnd;

// Shows a modal dialog asking for a user name, password and target server, where the target is a
// combo box filled with the user names the library offers. To fill it, fill_user_list stores the
// combo box in g_filling, installs add_offered_name as the library's key-lookup callback, and
// restores the previous callback afterwards. ConnectDialog holds references to the caller's
// strings: it fills the fields when the dialog opens and, on OK, writes them back only after every
// field passes its checks. Password copies are wiped wherever they are dropped.
constexpr int kUser = 10101, kPassword = 10102, kTarget = 10104;

// The list being filled while the library offers the key base's users (the
// key-lookup callback is process-wide, the dialog runs on one thread).
std::atomic<uintptr_t> g_filling{0};

// Adds one offered name to the list being filled, converted from code page 866 to 1251 and then
// decoded. Calls made while no list is being filled, or with a null name, are ignored, and the
// answer is always SK_OK.
uint32_t add_offered_name(void*, const char* name, const uint8_t*, int32_t, uint32_t, int32_t, uint32_t, SkStream*,
                          uint32_t) {
  const Hwnd list(g_filling.load());
  if (!list || name == nullptr) return SK_OK;
  // The buffer has room for the terminator the conversion writes; the resize then drops it, since
  // the conversion keeps the length.
  std::string text(std::strlen(name) + 1, '\0');
  kit::mbs_cp866_to_cp1251(name, text.data());
  text.resize(std::strlen(name));
  const std::u16string wide = kit::decode(kit::CodePage::cp1251, text);
  ui::send_message(list, ui::cb::add_string, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  // The first name added becomes the selection, so the list shows a choice even when no target
  // matches later.
  if (ui::send_message(list, ui::cb::get_cur_sel, 0, 0) == ui::cb::err) ui::send_message(list, ui::cb::set_cur_sel, 0, 0);
  return SK_OK;
}

void fill_user_list(Hwnd dialog, const std::u16string& target) {
  const Hwnd list = ui::get_dlg_item(dialog, kTarget);
  // The list is published before the callback is installed and cleared only after the previous
  // callback is back, so every name offered during skGetUser finds it.
  g_filling.store(list.value());
  const SkKeyIsFunction previous = StoreKeyIsCallback(&add_offered_name);
  UserRecord user;
  skIniUser(&user);
  // skGetUser is called with empty arguments while the callback is installed; the user record it
  // fills is burned at once.
  skGetUser(nullptr, nullptr, 0, nullptr, &user, 0, nullptr, 0);
  skBurnUser(&user);
  StoreKeyIsCallback(previous);
  g_filling.store(0);
  // With no target, the first offered name stays selected.
  if (target.empty()) return;
  const auto count = ui::send_message(list, ui::cb::get_count, 0, 0);
  // The first entry that contains the target anywhere is selected: target "srv" selects
  // "main-srv01". When none matches, the earlier selection stays.
  for (LRESULT i = 0; i < count; ++i) {
    const auto length = ui::send_message(list, ui::cb::get_lb_text_len, static_cast<WPARAM>(i), 0);
    // A negative length means that entry could not be read, so it is skipped.
    if (length < 0) continue;
    std::u16string item(static_cast<std::size_t>(length) + 1, u'\0');
    ui::send_message(list, ui::cb::get_lb_text, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
    item.resize(static_cast<std::size_t>(length));
    if (item.find(target) != std::u16string::npos) {
      ui::send_message(list, ui::cb::set_cur_sel, static_cast<WPARAM>(i), 0);
      return;
    }
  }
}

class ConnectDialog {
 public:
  // The strings are held by reference: the caller's values are read when the dialog opens and
  // overwritten on OK, so they must outlive the dialog.
  ConnectDialog(std::u16string& user, std::u16string& password, std::u16string& target, std::size_t limit)
      : user_(user), password_(password), target_(target), limit_(limit) {}

  intptr_t procedure(Hwnd dialog, UINT message, WPARAM wparam) {
    if (message == ui::wm::init_dialog) {
      kit::center_window(dialog);
      // The fields take no more than is handed over, so what is shown is
      // what is used.
      ui::send_dlg_item_message(dialog, kUser, ui::em::limit_text, limit_);
      ui::send_dlg_item_message(dialog, kPassword, ui::em::limit_text, limit_);
      ui::send_dlg_item_message(dialog, kTarget, ui::cb::limit_text, limit_);
      ui::set_dlg_item_text(dialog, kUser, user_);
      ui::set_dlg_item_text(dialog, kPassword, password_);
      fill_user_list(dialog, target_);
      return 1;
    }
    if (message != ui::wm::command) return 0;
    switch (ui::lo_word(wparam)) {
      case ui::id::ok: accept(dialog); return 1;
      case ui::id::cancel: ui::end_dialog(dialog, 0); return 1;
      default: return 0;
    }
  }

 private:
  // The field's text within the limit; the copy that was cut is wiped.
  std::u16string field(Hwnd dialog, int id) const {
    std::u16string whole = ui::get_dlg_item_text(dialog, id);
    // Text longer than limit_ is clipped: 600 characters with a limit of 511 keeps the first 511.
    std::u16string text = whole.substr(0, limit_);
    kit::wipe(whole);
    return text;
  }

  bool refuse_empty(Hwnd dialog, const std::u16string& text, int id, const char16_t* message) {
    if (!text.empty()) return false;
    ui::message_box(dialog, message, u"Error", ui::mb::ok | ui::mb::icon_stop);
    ui::set_focus(ui::get_dlg_item(dialog, id));
    return true;
  }

  // The library is given 8-bit text: a character it lacks would reach it
  // as "?", and a name or password that was never typed would fail.
  bool refuse_unstorable(Hwnd dialog, const std::u16string& text, int id) {
    if (kit::storable_line(text)) return false;
    // The box names the field in the current language, using the same labels as the dialog
    // templates.
    ui::message_box(dialog, kit::refused_field_message(connect_field_label(kit::current_locale().language, id)),
                    u"Error", ui::mb::ok | ui::mb::icon_stop);
    ui::set_focus(ui::get_dlg_item(dialog, id));
    return true;
  }

  void accept(Hwnd dialog) {
    const std::u16string user = field(dialog, kUser), target = field(dialog, kTarget);
    std::u16string password = field(dialog, kPassword);
    // Every empty check runs before any storability check, and the chain stops at the first
    // refusal, so only one box is shown per OK.
    if (refuse_empty(dialog, user, kUser, u"Not defined user name") ||
        refuse_empty(dialog, password, kPassword, u"Not defined user password") ||
        refuse_empty(dialog, target, kTarget, u"Not defined target server") ||
        refuse_unstorable(dialog, user, kUser) || refuse_unstorable(dialog, password, kPassword) ||
        refuse_unstorable(dialog, target, kTarget)) {
      // On a refusal the dialog stays open and the caller's strings are left unchanged.
      kit::wipe(password);
      return;
    }
    user_ = user;
    // The caller's old password is wiped before the swap; the local string then holds the wiped
    // value and is dropped.
    kit::wipe(password_);
    password_.swap(password);
    target_ = target;
    ui::end_dialog(dialog, 1);
  }

  std::u16string& user_;
  std::u16string& password_;
  std::u16string& target_;
  std::size_t limit_;
};

}  // namespace

int32_t choose_user_dialog(uintptr_t owner, std::u16string& user, std::u16string& password, std::u16string& target,
                           std::size_t limit) {
  register_dialog_templates();
  ConnectDialog dialog(user, password, target, limit);
  const kit::LocaleTriple locale = kit::current_locale();
  const intptr_t result = kit::localized_dialog_box(
      kDialogModule, u"CONNECT_DIALOG",
      [&dialog](Hwnd h, UINT m, WPARAM w, LPARAM) { return dialog.procedure(h, m, w); }, Hwnd(owner),
      locale.language, locale.sub_language);
  // Only OK gives 1; Cancel or any other result gives 0.
  return result == 1 ? 1 : 0;
}

}  // namespace kelda::sekura32_pr
