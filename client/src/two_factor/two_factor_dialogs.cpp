// The two-factor dialogs: templates, procedures and their checks.
#include "two_factor/two_factor_dialogs.h"

#include <cstdio>
#include <functional>
#include <mutex>

#include "kit/codepage.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/services.h"
#include "ui/window.h"

namespace kelda::kelapi {
namespace {

namespace ids = two_factor_ids;
using ui::Hwnd;

// Caption of every dialog except the access-PIN one, which passes its own to base.
constexpr const char16_t* kCaption = u"RSA SecurID two-factor authentication";
// Most characters an entry field accepts, sent as em::limit_text by limit_fields. The handlers in
// two_factor.cpp keep at most the first 31 characters of what comes back.
constexpr int kFieldChars = 63;
// Style of each focusable control. Edit fields add a border and horizontal scrolling, so text
// wider than the box can still be typed.
constexpr DWORD kTab = ui::ws::visible | ui::ws::tab_stop;
constexpr DWORD kEdit = kTab | ui::ws::border | ui::es::auto_hscroll;

// Static text gets the generic static id. A label that must be written later has its id replaced
// after construction, as both rule-text labels are.
ui::DialogItem label(const char16_t* text, int x, int y, int cx, int cy = 10) {
  return {ui::class_name::static_, text, ui::id::static_text, ui::ws::visible, x, y, cx, cy};
}
// Each field made here sits at x 80 and is 85 units wide. Secret fields mask what is typed; the
// system-PIN fields are built by hand as read-only instead.
ui::DialogItem edit(int id, int y, bool secret) {
  return {ui::class_name::edit, u"", id, kEdit | (secret ? ui::es::password : 0u), 80, y, 85, 12};
}
// Buttons are 50 by 14. The default button is the one Enter presses, so Enter runs the same accept
// check as a click on OK.
ui::DialogItem button(const char16_t* text, int id, int x, int y, bool default_button = false) {
  return {ui::class_name::button, text, id, kTab | (default_button ? ui::bs::def_push_button : ui::bs::push_button),
          x, y, 50, 14};
}

// Every dialog is 170 units wide and centred; only height, caption and items differ.
ui::DialogTemplate base(const char16_t* caption, int cy) {
  ui::DialogTemplate d;
  d.style |= ui::ds::center;
  d.cx = 170;
  d.cy = cy;
  d.caption = caption;
  return d;
}

// Registers all six templates together. std::call_once makes sure two threads opening their first
// dialog at the same moment register them only once.
void register_templates() {
  static std::once_flag once;
  std::call_once(once, [] {
    ui::DialogTemplate token = base(kCaption, 120);
    token.items = {
        label(u"Type your PIN and the number, displayed on your RSA SecurID token. \nIf you not yet choose a PIN or "
              u"use mode when no PIN required, type only the number, displayed on your RSA SecurID token.",
              5, 4, 160, 56),
        label(u" PIN:", 5, 64, 70), edit(ids::pin, 62, true),
        label(u" Number on token:", 5, 80, 70), edit(ids::token, 78, false),
        button(u"Enter", ui::id::ok, 30, 100, true), button(u"Cancel", ui::id::cancel, 90, 100)};
    // The template is stored under the module and a dialog id; dialog_box in run finds it again by
    // the same pair.
    ui::register_dialog_template(kTwoFactorModule, ids::token_dialog, token);

    ui::DialogTemplate next = base(kCaption, 90);
    next.items = {
        label(u"Wait until the number displayed on your RSA SecurID token changes, and than type new number from "
              u"your RSA SecurID token.",
              5, 4, 160, 40),
        label(u" Number on token:", 5, 50, 70), edit(ids::next_token, 48, false),
        button(u"Enter", ui::id::ok, 30, 70, true), button(u"Cancel", ui::id::cancel, 90, 70)};
    ui::register_dialog_template(kTwoFactorModule, ids::next_token_dialog, next);

    // The chosen-PIN template leaves its first label blank. It is filled with the rule text when
    // the dialog opens.
    ui::DialogTemplate chosen = base(kCaption, 100);
    chosen.items = {
        label(u"", 5, 4, 160, 30), label(u" Type new PIN:", 5, 40, 70), edit(ids::new_pin, 38, true),
        label(u" Retype PIN once more:", 5, 56, 70), edit(ids::repeat_pin, 54, true),
        button(u"Set", ui::id::ok, 30, 80, true), button(u"Cancel", ui::id::cancel, 90, 80)};
    // label() gives the generic static id, so the rule label gets its own id here for
    // set_dlg_item_text to find.
    chosen.items[0].id = ids::rule_text;
    ui::register_dialog_template(kTwoFactorModule, ids::new_pin_dialog, chosen);

    // Shows the server's system PIN in a read-only field; OK takes it as shown, with no check.
    ui::DialogTemplate system = base(kCaption, 70);
    system.items = {
        label(u"You must set system generated PIN", 5, 4, 160), label(u" Your's new PIN:", 5, 22, 70),
        {ui::class_name::edit, u"", ids::system_pin, kEdit | ui::es::read_only, 80, 20, 85, 12},
        button(u"Set", ui::id::ok, 30, 48, true), button(u"Cancel", ui::id::cancel, 90, 48)};
    ui::register_dialog_template(kTwoFactorModule, ids::system_pin_dialog, system);

    // Offers a typed PIN or the system PIN. The system-PIN field stays empty until Show is
    // pressed.
    ui::DialogTemplate either = base(kCaption, 120);
    either.items = {
        label(u"", 5, 4, 160, 30), label(u" Your's new PIN:", 5, 40, 70), edit(ids::new_pin, 38, true),
        label(u" Retype PIN once more:", 5, 56, 70), edit(ids::repeat_pin, 54, true),
        label(u" System generated PIN:", 5, 72, 70),
        {ui::class_name::edit, u"", ids::system_pin, kEdit | ui::es::read_only, 80, 70, 50, 12},
        button(u"Show", ids::show, 132, 69), button(u"Set", ui::id::ok, 30, 98, true),
        button(u"Cancel", ui::id::cancel, 90, 98)};
    either.items[0].id = ids::rule_text;
    either.items[8].cx = 33;
    ui::register_dialog_template(kTwoFactorModule, ids::either_pin_dialog, either);

    // Used for mode 65: a PIN obtained elsewhere, typed twice, with no rule text.
    ui::DialogTemplate access = base(u"Two-factor authentification", 110);
    access.items = {
        label(u"To continue you must enter an access password (PIN), that should be obtained from your broker "
              u"through the predefined information channel",
              5, 4, 160, 40),
        label(u" Type PIN:", 5, 50, 70), edit(ids::new_pin, 48, true),
        label(u" Retype PIN once more:", 5, 66, 70), edit(ids::repeat_pin, 64, true),
        button(u"Enter", ui::id::ok, 30, 88, true), button(u"Cancel", ui::id::cancel, 90, 88)};
    ui::register_dialog_template(kTwoFactorModule, ids::access_pin_dialog, access);
  });
}

// The dialogs work in UTF-16, while answers and the rule's system PIN are single-byte cp1251 text;
// these two functions convert between them.
std::string narrow(const std::u16string& text) { return kit::encode(kit::CodePage::cp1251, text); }
std::u16string wide(std::string_view text) { return kit::decode(kit::CodePage::cp1251, text); }

// Zeroes a text that held a PIN; the text is empty afterwards.
void wipe_text(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

// Copies a PIN into the answer and zeroes where it was: a move would leave
// the characters of a short text behind in the source.
void hand_over(std::string& from, std::string& answer) {
  answer.assign(from);
  wipe_text(from);
}

// Reads a field and zeroes the UTF-16 copy before it goes. The caller owns the returned text and
// must wipe it.
std::string text_of(Hwnd dialog, int id) {
  std::u16string typed = ui::get_dlg_item_text(dialog, id);
  std::string text = narrow(typed);
  std::fill(typed.begin(), typed.end(), u'\0');
  return text;
}

// Called from the init-dialog step, so the cap is in place before anything can be typed.
void limit_fields(Hwnd dialog, std::initializer_list<int> fields) {
  for (int id : fields) ui::send_dlg_item_message(dialog, id, ui::em::limit_text, kFieldChars);
}

// Complains about an entry and puts the focus back on the first one.
void complain(Hwnd dialog, int focus, const char16_t* text, const char16_t* caption) {
  // Focus is set before the modal box opens, so typing resumes in the named field once the box is
  // closed.
  ui::set_focus(ui::get_dlg_item(dialog, focus));
  ui::message_box(dialog, text, caption, ui::mb::ok | ui::mb::icon_error);
}

// The rule text of the PIN dialogs.
std::u16string rule_text(const char* format, const KelapiPinRule& rule) {
  // snprintf cuts the text at 256 bytes rather than overflowing. The format takes min, then max
  // (both %u), then the letters phrase; min 4, max 8 and no letters gives "...not shorter than 4
  // and not longer than 8 symbols. You can type only digits".
  char text[256];
  std::snprintf(text, sizeof text, format, rule.min_length, rule.max_length,
                rule.letters_allowed != 0 ? "digits and letters" : "only digits");
  return wide(text);
}

// The checks of a typed new PIN, in order; the complaint or null.
const char16_t* pin_complaint(const std::string& pin, const std::string& repeat, const KelapiPinRule& rule,
                              const char16_t* empty) {
  // The order decides which complaint shows: mismatch, then empty, then length, then characters.
  // Lengths are cp1251 bytes, one per character. Example: pin and repeat both "12a4", min 4, max
  // 8, letters not allowed: the first four checks pass and the digits complaint is returned.
  if (pin != repeat) return u"The password You typed do not matched.";
  if (pin.empty()) return empty;
  if (pin.size() < rule.min_length) return u"The specified PIN is too short.";
  if (pin.size() > rule.max_length) return u"The specified PIN is too long.";
  if (rule.letters_allowed == 0 && pin.find_first_not_of("0123456789") != std::string::npos) {
    return u"Your PIN can consist only from digits according to system settings.";
  }
  return nullptr;
}

// Runs a dialog whose OK is checked by `accept`, which ends the dialog when
// the entries pass (and keeps the answer) and complains otherwise.
std::optional<std::string> run(int dialog_id, std::function<void(Hwnd)> open,
                               std::function<bool(Hwnd, std::string&)> accept,
                               std::function<void(Hwnd, int)> other = {}) {
  // Templates are registered here, lazily, so whichever dialog opens first in the process
  // registers all six.
  register_templates();
  std::string answer;
  // Modal with no owner window. It returns only after end_dialog, on the thread that asked; from
  // the handlers, that is the receive thread with the library lock let go by without_lock.
  const intptr_t result = ui::dialog_box(
      kTwoFactorModule, dialog_id, Hwnd{},
      [&](Hwnd dialog, UINT message, WPARAM wparam, LPARAM) -> intptr_t {
        // Returning 1 from init-dialog lets the dialog manager give the first control the focus.
        if (message == ui::wm::init_dialog) {
          open(dialog);
          return 1;
        }
        if (message != ui::wm::command) return 0;
        const int id = ui::lo_word(wparam);
        // When accept fails, the dialog stays open with what was typed, so the user can correct
        // it; accept has already complained.
        if (id == ui::id::ok) {
          if (accept(dialog, answer)) ui::end_dialog(dialog, ui::id::ok);
          return 1;
        }
        if (id == ui::id::cancel) {
          ui::end_dialog(dialog, ui::id::cancel);
          return 1;
        }
        // Other commands, such as Show, go to `other` when one was given. Returning 0 leaves them
        // otherwise unhandled.
        if (other) other(dialog, id);
        return 0;
      });
  // Cancel or any other end gives no answer; on_token_request and on_new_pin_request then refuse
  // if the same connection is still up.
  if (result != ui::id::ok) {
    wipe_text(answer);
    return std::nullopt;
  }
  // On the heap (beyond the short-text buffer), so that moving the answer
  // on hands over its storage instead of leaving a copy behind.
  std::optional<std::string> given(std::in_place);
  given->reserve(kFieldChars + 1);
  hand_over(answer, *given);
  return given;
}

// Runs a dialog where a PIN is typed twice and checked against the rule. The format and the
// empty-PIN complaint differ between the new-PIN and either-PIN dialogs.
std::optional<std::string> ask_chosen_pin(const KelapiPinRule& rule, int dialog_id, const char* format,
                                          const char16_t* empty) {
  // Only the either-PIN dialog has the Show button and system-PIN field; for the new-PIN dialog
  // the third handler does nothing.
  const bool with_system_pin = dialog_id == ids::either_pin_dialog;
  return run(
      dialog_id,
      [&](Hwnd dialog) {
        limit_fields(dialog, {ids::new_pin, ids::repeat_pin});
        ui::set_dlg_item_text(dialog, ids::rule_text, rule_text(format, rule));
      },
      [&](Hwnd dialog, std::string& answer) {
        // Both entries are read before any check. repeat is zeroed whatever the outcome and pin on
        // a complaint, so only an accepted PIN leaves this lambda, through hand_over.
        std::string pin = text_of(dialog, ids::new_pin);
        std::string repeat = text_of(dialog, ids::repeat_pin);
        const char16_t* complaint = pin_complaint(pin, repeat, rule, empty);
        wipe_text(repeat);
        if (complaint != nullptr) {
          wipe_text(pin);
          complain(dialog, ids::new_pin, u"Error", complaint);
          return false;
        }
        hand_over(pin, answer);
        return true;
      },
      [&](Hwnd dialog, int id) {
        // Show copies the server's system PIN into the read-only field and then disables itself.
        // OK still takes only the typed new PIN, so using the system PIN means typing it.
        if (!with_system_pin || id != ids::show) return;
        ui::set_dlg_item_text(dialog, ids::system_pin, wide(rule.system_pin));
        ui::enable_window(ui::get_dlg_item(dialog, ids::show), false);
      });
}

}  // namespace

// Asks for the PIN and token number, or for only the next token number. The answer is one string
// the caller sends as is.
std::optional<std::string> ask_token(bool next) {
  // The next-token dialog has only a token field; the first token dialog has both a PIN field and
  // a token field.
  const int field = next ? ids::next_token : ids::token;
  return run(
      next ? ids::next_token_dialog : ids::token_dialog,
      [&](Hwnd dialog) {
        if (next) limit_fields(dialog, {ids::next_token});
        else limit_fields(dialog, {ids::pin, ids::token});
      },
      [&](Hwnd dialog, std::string& answer) {
        std::string token = text_of(dialog, field);
        // Only the token is required. An empty PIN is allowed, for tokens used without one, as the
        // dialog's text tells the user.
        if (token.empty()) {
          complain(dialog, field, u"Not set user token data.", u"Error");
          return false;
        }
        // The PIN is never held by a temporary that goes unzeroed.
        std::string pin = next ? std::string() : text_of(dialog, ids::pin);
        // The answer is the PIN followed directly by the token: PIN 1234 and token 567890 give
        // 1234567890. Reserving first keeps append from reallocating and leaving an unzeroed copy
        // of the PIN behind.
        answer.reserve(pin.size() + token.size());
        answer.assign(pin).append(token);
        wipe_text(pin);
        wipe_text(token);
        return true;
      });
}

// Picks the dialog from the rule's mode and returns the PIN to send, or nothing when no dialog
// applies or it was cancelled.
std::optional<std::string> ask_new_pin(const KelapiPinRule& rule) {
  // Mode 65 is tested before any bit, so its own bits never pick another dialog. It needs the two
  // entries to match and not be empty, with no length or character rule.
  if (rule.mode == 65) {
    return run(
        ids::access_pin_dialog, [&](Hwnd dialog) { limit_fields(dialog, {ids::new_pin, ids::repeat_pin}); },
        [&](Hwnd dialog, std::string& answer) {
          std::string pin = text_of(dialog, ids::new_pin);
          std::string repeat = text_of(dialog, ids::repeat_pin);
          const char16_t* complaint = pin != repeat ? u"The password you typed does not match."
                                      : pin.empty() ? u"User PIN not set."
                                                    : nullptr;
          wipe_text(repeat);
          if (complaint != nullptr) {
            wipe_text(pin);
            complain(dialog, ids::new_pin, u"Error", complaint);
            return false;
          }
          hand_over(pin, answer);
          return true;
        });
  }
  // Any mode above 65 gets no dialog and no answer.
  if (rule.mode > 65) return std::nullopt;
  // The bits are tried in the order 0x1, 0x2, 0x4, so the lowest set bit picks the dialog. Mode 3
  // gets the chosen-PIN dialog; mode 6 gets the system-PIN one.
  if ((rule.mode & 0x1) != 0) {
    return ask_chosen_pin(rule, ids::new_pin_dialog,
                          "You must set new PIN, not shorter than %u and not longer than %u symbols. You can type %s",
                          u"Not set user PIN.");
  }
  if ((rule.mode & 0x2) != 0) {
    return run(
        ids::system_pin_dialog, [&](Hwnd dialog) { ui::set_dlg_item_text(dialog, ids::system_pin, wide(rule.system_pin)); },
        [&](Hwnd dialog, std::string& answer) {
          // No check is made: the field is read-only, so the answer is the system PIN as
          // displayed, round-tripped through cp1251.
          std::string pin = text_of(dialog, ids::system_pin);
          hand_over(pin, answer);
          return true;
        });
  }
  if ((rule.mode & 0x4) != 0) {
    return ask_chosen_pin(rule, ids::either_pin_dialog,
                          "You can set new PIN, not shorter than %u and not longer than %u symbols (can type %s), or "
                          "can set system generated PIN",
                          u"User PIN not set");
  }
  // Mode 0, or any mode up to 65 without one of the three bits (8, say), gets no dialog.
  return std::nullopt;
}

}  // namespace kelda::kelapi
