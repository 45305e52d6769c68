// CONFIG_DIALOG: the secret and public key rings of the cryptographic
// library, checked on Save and written to its configuration file.
#include <cstring>
#include <filesystem>
#include <string>

#include "dialogs.h"
#include "kit/codepage.h"
#include "kit/dialog_box.h"
#include "kit/dialog_helpers.h"
#include "kit/kit_state.h"
#include "kit/paths.h"
#include "library_config.h"
#include "sekura32/sekura32.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/services.h"
#include "ui/window.h"

namespace kelda::sekura32_pr {

namespace {

using ui::Hwnd;

// Edits the two key-ring paths of the library's configuration file in a modal dialog. On open,
// procedure shows the configuration file path and each ring's current setting, with fixed names
// when a setting is empty. The Browse buttons open a file picker that starts in the ring's current
// folder. On OK, save checks both rings with check_ring before anything is written, then writes
// each ring's key, calls skInit again and closes the dialog with 1. Each Ring record ties a field,
// settings slot, messages and configuration key together, so browse and check_ring serve both
// rings.
constexpr int kSecret = 1001, kBrowseSecret = 1002, kPublic = 1003, kBrowsePublic = 1004, kConfigFile = 1005;
constexpr int kFallbackSlot = 2, kConfigSlot = 4;
constexpr char16_t kError[] = u"Error";

// Library text is read as code page 1251 before it is shown.
std::u16string wide(const std::string& text) { return kit::decode(kit::CodePage::cp1251, text); }

// Empty when the settings table or the slot is null; otherwise the slot's text up to its
// terminator, read no further than SK_MAX_PATH characters, so an unterminated slot still ends.
std::string setting(int slot) {
  if (skSettings == nullptr || skSettings[slot] == nullptr) return {};
  return std::string(skSettings[slot], strnlen(skSettings[slot], SK_MAX_PATH));
}

// Everything before the last slash or backslash: "keys/SECRING.TXK" gives "keys", and a bare
// "SECRING.TXK" gives an empty string.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The error_code form of is_directory gives false for an unreadable path instead of throwing; an
// empty path is false without any lookup.
bool is_directory(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(kit::path_from_ansi(path.c_str()), ec);
}

// Only a regular file counts, so a folder at the path is refused like a missing file.
bool is_file(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(kit::path_from_ansi(path.c_str()), ec);
}

// With a focus of 0, focus stays where the box left it; otherwise the named field gets it back so
// the user can correct it.
void show_error(Hwnd dialog, const std::u16string& text, int focus) {
  ui::message_box(dialog, text, kError, ui::mb::ok | ui::mb::icon_error);
  if (focus != 0) ui::set_focus(ui::get_dlg_item(dialog, focus));
}

// One key ring as browse and check_ring use it: field is the edit control's id, slot its settings
// index, key the configuration key it is written under.
struct Ring {
  int field;
  int slot;
  const char16_t* title;
  const char16_t* missing;      // the file named does not exist
  const char16_t* not_chosen;   // the field is empty
  const char* key;
};
const Ring kSecretRing{kSecret, SK_SETTING_SECRET_RING, u"Select file with secret keys",
                       u"Selected file with secret keys not exist", u"File with secret keys not selected", "SECRING"};
const Ring kPublicRing{kPublic, SK_SETTING_PUBLIC_RING, u"Select file with public keys",
                       u"Selected file with public keys not exist", u"File with public keys not selected", "PUBRING"};

void browse(Hwnd dialog, const Ring& ring) {
  std::string start = directory_of(setting(ring.slot));
  // When the ring's folder is not there, the user is told and the picker starts at the fallback
  // setting, which may itself be empty.
  if (!is_directory(start)) {
    show_error(dialog, ring.missing, 0);
    start = setting(kFallbackSlot);
  }
  // A trailing separator is added so the start is taken as a folder; an empty start stays empty.
  if (!start.empty() && start.back() != '/' && start.back() != '\\') start += '/';
  ui::FileDialogRequest request;
  request.owner = dialog;
  request.title = ring.title;
  request.filter = u"*.txk - files with keys|*.txk|*.* - all files|*.*|";
  request.initial_dir = kit::wide_path(start);
  // Only a confirmed choice replaces the field; cancelling the picker keeps the typed path.
  if (const auto chosen = ui::get_open_file_name(request)) ui::set_dlg_item_text(dialog, ring.field, chosen->path);
}

// The ring field checked: empty or missing files, and paths the
// configuration file could not give back as typed, are refused with a box
// (before anything is written, so a refusal leaves the file as it was).
bool check_ring(Hwnd dialog, const Ring& ring, const std::string& file, std::string& path) {
  path = kit::narrow_path(ui::get_dlg_item_text(dialog, ring.field));
  if (path.empty()) {
    show_error(dialog, ring.not_chosen, ring.field);
    return false;
  }
  if (!is_file(path)) {
    show_error(dialog, ring.missing, ring.field);
    return false;
  }
  char error[600] = "";
  // Any result but 1 is a refusal with its reason in error; the buffer starts empty, so a refusal
  // without text shows an empty box.
  if (check_library_config_value(file, ring.key, path, error, sizeof error) != 1) {
    show_error(dialog, wide(error), ring.field);
    return false;
  }
  return true;
}

void save(Hwnd dialog) {
  const std::string file = setting(kConfigSlot);
  std::string pub, secret;
  // Public is checked before secret, and the || stops at the first refusal, so only one box
  // appears and nothing is written.
  if (!check_ring(dialog, kPublicRing, file, pub) || !check_ring(dialog, kSecretRing, file, secret)) return;
  // The secret key is written before the public one; a failed write shows its reason and stops,
  // leaving the dialog open.
  for (const auto& [ring, path] : {std::pair{&kSecretRing, &secret}, std::pair{&kPublicRing, &pub}}) {
    char error[600] = "";
    if (write_library_config(file, ring->key, *path, error, sizeof error) != 1) {
      show_error(dialog, wide(error), 0);
      return;
    }
  }
  // skInit runs only after both writes succeed, and then the dialog closes with 1.
  skInit(nullptr);
  ui::end_dialog(dialog, 1);
}

// Handles only dialog initialisation and commands; every other message gets 0 so the default
// handling applies.
intptr_t procedure(Hwnd dialog, UINT message, WPARAM wparam) {
  if (message == ui::wm::init_dialog) {
    kit::center_window(dialog);
    // Each field shows its setting, or the given fallback name when the setting is empty.
    const auto show = [&](int id, int slot, const char* fallback) {
      const std::string value = setting(slot);
      ui::set_dlg_item_text(dialog, id, kit::wide_path(value.empty() ? fallback : value));
    };
    show(kConfigFile, kConfigSlot, kDefaultConfigName);
    show(kSecret, SK_SETTING_SECRET_RING, "SECRING.TXK");
    show(kPublic, SK_SETTING_PUBLIC_RING, "PUBRING.TXK");
    return 1;
  }
  if (message != ui::wm::command) return 0;
  switch (ui::lo_word(wparam)) {
    case kBrowseSecret: browse(dialog, kSecretRing); return 1;
    case kBrowsePublic: browse(dialog, kPublicRing); return 1;
    case ui::id::ok: save(dialog); return 1;
    case ui::id::cancel: ui::end_dialog(dialog, 0); return 1;
    default: return 0;
  }
}

}  // namespace

int32_t run_config_dialog(uintptr_t owner) {
  register_dialog_templates();
  const kit::LocaleTriple locale = kit::current_locale();
  const intptr_t result = kit::localized_dialog_box(
      kDialogModule, u"CONFIG_DIALOG", [](Hwnd h, UINT m, WPARAM w, LPARAM) { return procedure(h, m, w); },
      Hwnd(owner), locale.language, locale.sub_language);
  // Any result but 1 is reported as 0, the same as Cancel.
  return result == 1 ? 1 : 0;
}

}  // namespace kelda::sekura32_pr
