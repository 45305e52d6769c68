// The password cache, the toolkit's password callbacks and the password
// dialog (PASSWORD_DIALOG, English and Russian).
#include "passwords.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "dialogs.h"
#include "kit/dialog_box.h"
#include "kit/kit_state.h"
#include "kit/wipe.h"
#include "pkcs7tk/pkcs7tk.h"
#include "platform/thread_annotations.h"
#include "provider.h"
#include "ui/controls.h"
#include "ui/dialog.h"

namespace kelda::sigprov {

namespace {

// Answers the toolkit's password callbacks. Each callback passes a name and a prompt to answer(),
// which looks the name up case-insensitively in a process-wide cache and otherwise shows the modal
// password dialog. It then caches what it got and copies it into the caller's buffer. The cache is
// a vector of name and password pairs under one mutex; names are cut to 259 bytes and passwords to
// 1023 as they are stored. Each plaintext copy made along the way, in the dialog, the cache or a
// local string, is wiped once it has been handed on.
struct CacheEntry {
  std::string name;      // at most 259 bytes
  std::string password;  // at most 1023 bytes
};

struct Cache {
  kelda::platform::AnnotatedMutex lock;
  // A short password lives inside its entry, and an entry moved as the
  // cache grows leaves most of it behind: every block the entries leave is
  // wiped.
  std::vector<CacheEntry, kit::WipingAllocator<CacheEntry>> entries KELDA_GUARDED_BY(lock);
};

// The cache is made on first use and never destroyed, so a callback made late in shutdown still
// finds it.
Cache& cache() {
  static auto* c = new Cache;
  return *c;
}

using kit::wipe;

// Answers the callback from the cache or the dialog.
int answer(const std::string& name, const std::string& prompt, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return -1;
  buffer[0] = '\0';
  std::optional<std::string> password = cached_password(name);
  if (!password) password = ask_password(prompt);
  // The password must fit with its terminator: with size 16, a 15-byte password is copied and a
  // 16-byte one is refused.
  if (!password || static_cast<int>(password->size()) >= size) {
    if (password) wipe(*password);
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    return -1;
  }
  // Caching comes before the copy so the next callback for the same name is answered without a
  // dialog; a password that came from the cache is stored again unchanged.
  cache_password(name, *password);
  // Copies size() + 1 bytes to include the terminator, which the check above guarantees fits.
  std::memcpy(buffer, password->c_str(), password->size() + 1);
  const int length = static_cast<int>(password->size());
  wipe(*password);
  return length;
}

// Control ids of the prompt text and the password edit field in the PASSWORD_DIALOG template.
constexpr int kPromptId = 1001;
constexpr int kPasswordId = 1002;

class PasswordDialog {
 public:
  explicit PasswordDialog(const std::string& prompt) : prompt_(wide(prompt)) {}

  intptr_t procedure(ui::Hwnd dialog, UINT message, WPARAM wparam) {
    if (message == ui::wm::init_dialog) {
      ui::set_dlg_item_text(dialog, kPromptId, prompt_);
      // The edit field takes at most 1023 characters, the same limit the cache applies to
      // passwords.
      ui::send_dlg_item_message(dialog, kPasswordId, ui::em::limit_text, 1023);
      return 1;
    }
    if (message != ui::wm::command) return 0;
    switch (ui::lo_word(wparam)) {
      case ui::id::ok: {
        // OK narrows the typed text to code page 1251, zeroes the wide copy and empties the field
        // before closing with result 1.
        std::u16string text = ui::get_dlg_item_text(dialog, kPasswordId);
        password_ = narrow(text);
        std::fill(text.begin(), text.end(), u'\0');
        ui::set_dlg_item_text(dialog, kPasswordId, u"");
        ui::end_dialog(dialog, 1);
        return 1;
      }
      case ui::id::cancel:
        ui::end_dialog(dialog, 0);
        return 1;
      default:
        return 0;
    }
  }

  // A reference, so ask_password can copy the password out and then wipe the dialog's own string.
  std::string& password() { return password_; }

 private:
  std::u16string prompt_;
  std::string password_;
};

}  // namespace

void clear_password_cache() {
  Cache& c = cache();
  kelda::platform::Lock lock(c.lock);
  // Each string is wiped in place before clear() destroys it, so a long string's own heap buffer
  // is wiped too.
  for (CacheEntry& e : c.entries) {
    wipe(e.name);
    wipe(e.password);
  }
  c.entries.clear();
}

std::optional<std::string> cached_password(const std::string& name) {
  Cache& c = cache();
  kelda::platform::Lock lock(c.lock);
  for (const CacheEntry& e : c.entries) {
    if (strcasecmp(e.name.c_str(), name.c_str()) == 0) return e.password;
  }
  return std::nullopt;
}

void cache_password(const std::string& name, const std::string& password) {
  Cache& c = cache();
  kelda::platform::Lock lock(c.lock);
  // Entries are keyed on the name cut to 259 bytes; caching "ETOKEN" after "eToken" replaces the
  // eToken entry's password and keeps its first spelling.
  const std::string key = name.substr(0, 259);
  for (CacheEntry& e : c.entries) {
    if (strcasecmp(e.name.c_str(), key.c_str()) == 0) {
      wipe(e.password);
      e.password = password.substr(0, 1023);
      return;
    }
  }
  c.entries.push_back({key, password.substr(0, 1023)});
}

int pse_password_callback(char* buffer, int size) {
  return answer(kCarrierPasswordName, "Enter password for key container", buffer, size);
}

int etoken_password_callback(char* buffer, int size) {
  return answer("eToken", "Enter password for eToken key", buffer, size);
}

int rutoken_password_callback(char* buffer, int size) {
  return answer("ruToken", "Enter password for ruToken key", buffer, size);
}

int key_password_callback(char* buffer, int size) {
  // The toolkit gives the key file name in UTF-8; empty means no key file is known, and -1 is
  // returned without a dialog.
  const std::string file = from_utf8(pkcs7tk::GetKeyFileNameForPassword());
  if (file.empty()) return -1;
  return answer(file, "Enter password for key from \"" + file + "\"", buffer, size);
}

std::optional<std::string> ask_password(const std::string& prompt) {
  register_dialog_templates();
  PasswordDialog dialog(prompt);
  uintptr_t owner;
  {
    // The owner window is read under the provider lock, which is released before the modal dialog,
    // so it is not held while the user types.
    kelda::platform::Lock<kelda::platform::AnnotatedMutex> lock(provider().lock);
    owner = provider().owner;
  }
  const kit::LocaleTriple locale = kit::current_locale();
  const intptr_t result = kit::localized_dialog_box(
      kDialogModule, u"PASSWORD_DIALOG",
      [&dialog](ui::Hwnd h, UINT m, WPARAM w, LPARAM) { return dialog.procedure(h, m, w); }, ui::Hwnd(owner),
      locale.language, locale.sub_language);
  // Any result other than 1 counts as no password, whether the user cancelled or the dialog could
  // not be shown.
  if (result != 1) {
    wipe(dialog.password());
    return std::nullopt;
  }
  std::string password = dialog.password();
  wipe(dialog.password());
  return password;
}

}  // namespace kelda::sigprov
