// The add dialog (ADD_NEW_CRYPTO_PROVIDER_DIALOG): a provider module chosen
// by file, bound at once into a record of its own, and appended to the
// provider table and the settings file under the section name the user gives.
#include <cstdio>

#include "binding.h"
#include "dialog_settings.h"
#include "kit/codepage.h"
#include "kit/paths.h"
#include "kit/dialog_box.h"
#include "kit/dialog_helpers.h"
#include "kit/kit_state.h"
#include "platform/module.h"
#include "provider_dialogs.h"
#include "settings_io.h"
#include "ui/controls.h"
#include "ui/services.h"
#include "ui/window.h"

namespace kelda::cipherhub {

namespace {

namespace ids = dialog_ids;
using ui::Hwnd;
using Lock = kelda::platform::Lock<kelda::platform::AnnotatedRecursiveMutex>;

// The record's section field less one byte for its terminator. It caps the section edit in the
// dialog and is the cut applied in add, so the name that is checked is the same name the record
// keeps.
constexpr std::size_t kSectionLimit = sizeof(cp_provider_record::section_name) - 1;
constexpr std::size_t kDescriptionLimit = sizeof(cp_provider_record::description) - 1;
constexpr const char16_t* kAttention = u"Attention";
constexpr const char16_t* kAddCaption = u"Add new crypto-provider";

// Dialog controls hold UTF-16 text, while names and descriptions in the records and the settings
// are 1251 bytes. These two helpers convert between them.
std::u16string widen_1251(std::string_view text) { return kelda::kit::decode(kelda::kit::CodePage::cp1251, text); }
std::string narrow_1251(std::u16string_view text) { return kelda::kit::encode(kelda::kit::CodePage::cp1251, text); }

// Strips spaces and tabs from both ends, and all-blank text gives an empty string. For example, "
// ab\t" gives first=2 and last=3, so substr(2, 2) returns "ab".
std::string trimmed(std::string text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Used for names and descriptions (1251 bytes). Fields that hold paths go through path_text
// instead.
std::string item_text(Hwnd dialog, int id) { return narrow_1251(ui::get_dlg_item_text(dialog, id)); }
// A path typed or chosen in a field: the file system's bytes (kit/paths.h).
std::string path_text(Hwnd dialog, int id) { return kelda::kit::narrow_path(ui::get_dlg_item_text(dialog, id)); }

// Any mode other than sign or cipher gets the combined label. It is used only in the
// duplicate-provider message.
const char* usage_text(int32_t usage_mode) {
  switch (usage_mode) {
    case CP_USAGE_SIGN: return "sign crypto provider";
    case CP_USAGE_CIPHER: return "cipher crypto provider";
    default: return "cipher and sign crypto provider";
  }
}

// A box with a single OK button, with the text widened from 1251 and the caption and icon the
// caller gives.
void show(Hwnd dialog, const std::string& text, const char16_t* caption, UINT icon) {
  ui::message_box(dialog, widen_1251(text), caption, ui::mb::ok | icon);
}

// Holds the caller's texts by reference, which are read to fill the fields and written back only
// after a successful add. It also owns the entry bound from the last module and the path it was
// bound from, until add moves that entry into the provider table.
class AddDialog {
 public:
  explicit AddDialog(DialogTexts& texts) : texts_(texts) {}

  // Returns 1 for the messages it handles. Any other command, such as an edit change or a browse,
  // falls through to re-check whether OK can be pressed.
  intptr_t procedure(Hwnd dialog, UINT message, WPARAM wparam) {
    if (message == ui::wm::init_dialog) {
      // The section and description are limited to the sizes of their record fields so typed text
      // fits the record. Both paths are limited to kIniPathChars.
      const std::pair<int, std::size_t> limits[] = {{ids::section, kSectionLimit},
                                                    {ids::description, kDescriptionLimit},
                                                    {ids::module, kIniPathChars},
                                                    {ids::ini_file, kIniPathChars}};
      for (auto [id, limit] : limits) {
        ui::send_dlg_item_message(dialog, id, ui::em::limit_text, limit);
      }
      ui::set_dlg_item_text(dialog, ids::section, widen_1251(texts_.section));
      ui::set_dlg_item_text(dialog, ids::description, widen_1251(texts_.provider_name));
      ui::set_dlg_item_text(dialog, ids::module, kelda::kit::wide_path(texts_.module));
      ui::set_dlg_item_text(dialog, ids::ini_file, kelda::kit::wide_path(texts_.ini_file));
      // OK starts enabled only if the filled-in texts already give both a section and a module.
      update_enabling(dialog);
      return 1;
    }
    // Messages other than init and command return 0 and are left to the default handling.
    if (message != ui::wm::command) return 0;
    switch (ui::lo_word(wparam)) {
      case ids::browse_module:
        browse_module(dialog);
        break;
      case ids::browse_ini:
        browse_ini(dialog);
        break;
      // No re-check is done after add, because it either ends the dialog or has just shown a
      // message.
      case ui::id::ok:
        add(dialog);
        return 1;
      case ui::id::cancel:
        ui::end_dialog(dialog, 0);
        return 1;
      default:
        break;
    }
    // Runs after edits and browses, so the OK button follows the fields' current contents.
    update_enabling(dialog);
    return 1;
  }

 private:
  // OK is enabled only when both the section and the module are non-blank after trimming. The
  // description and settings file are optional.
  static void update_enabling(Hwnd dialog) {
    const bool ready = !trimmed(item_text(dialog, ids::section)).empty() &&
                       !trimmed(item_text(dialog, ids::module)).empty();
    kelda::kit::enable_dialog_item(dialog, ui::id::ok, ready);
  }

  // Binds the module into the dialog's own record (a previous one is let go).
  bool bind(const std::string& module) {
    // Cleared first, so a failed bind leaves neither an entry nor a bound path, and add will try
    // to bind again.
    entry_.reset();
    bound_module_.clear();
    auto entry = std::make_unique<ProviderEntry>();
    // The binding's message is dropped: refuse_module shows its own general text instead.
    std::string ignored;
    // The section and settings file are passed empty, so the record keeps its fresh fields. add
    // fills them in later.
    if (!bind_provider_module(*entry, {module, "", "", this_module_anchor(), locale_record()},
                              ignored)) {
      return false;
    }
    entry_ = std::move(entry);
    bound_module_ = module;
    return true;
  }

  // Clears the module field, so the next update disables OK, then warns. The buffer leaves 128
  // bytes beyond the longest path for the message; snprintf cuts anything longer.
  void refuse_module(Hwnd dialog, const std::string& module) {
    ui::set_dlg_item_text(dialog, ids::module, u"");
    char text[kIniPathChars + 128];
    std::snprintf(text, sizeof text,
                  "Can't load crypto-provider module. Probably file \"%s\" is not crypto-provider module",
                  module.c_str());
    show(dialog, text, kAttention, ui::mb::icon_warning);
  }

  // The chosen path is shown even if binding fails, and refuse_module then clears it again. On
  // success the description takes the provider's own name. The section takes that name too when it
  // is blank, and it is selected and focused so the user can edit it.
  void browse_module(Hwnd dialog) {
    ui::FileDialogRequest request;
    request.owner = dialog;
    request.title = u"Select DLL module for crypto provider ";
    request.filter = u"*.dll - файлы динамически загружаемых библиотек|*.dll;*.so|";
    request.flags = ui::ofn::file_must_exist | ui::ofn::path_must_exist | ui::ofn::hide_read_only;
    request.max_length = kIniPathChars;
    const std::optional<ui::FileDialogResult> chosen = ui::get_open_file_name(request);
    if (!chosen) return;
    const std::string module = kelda::kit::narrow_path(chosen->path);
    ui::set_dlg_item_text(dialog, ids::module, chosen->path);
    if (!bind(module)) {
      refuse_module(dialog, module);
      return;
    }
    const std::u16string name = widen_1251(entry_->record.provider_name);
    ui::set_dlg_item_text(dialog, ids::description, name);
    if (trimmed(item_text(dialog, ids::section)).empty()) {
      ui::set_dlg_item_text(dialog, ids::section, name);
      ui::send_dlg_item_message(dialog, ids::section, ui::em::set_sel, 0, -1);
      ui::set_focus(ui::get_dlg_item(dialog, ids::section));
    }
  }

  // Does not require the file to exist, so a new settings file name can be given.
  static void browse_ini(Hwnd dialog) {
    ui::FileDialogRequest request;
    request.owner = dialog;
    request.title = u"Select settings file name for crypto-provider";
    request.filter = u"*.ini - файлы настроек|*.ini|";
    request.flags = ui::ofn::path_must_exist | ui::ofn::hide_read_only;
    request.max_length = kIniPathChars;
    if (const std::optional<ui::FileDialogResult> chosen = ui::get_open_file_name(request)) {
      ui::set_dlg_item_text(dialog, ids::ini_file, chosen->path);
    }
  }

  // The steps run in order: check the section, make sure the module is bound, look for duplicates
  // under the lock, check the shared settings file, fill the record, update the texts, add to the
  // table, store, and end the dialog.
  void add(Hwnd dialog) {
    // Trimmed first, then cut to the record's field size, so the later checks see exactly what
    // will be stored.
    const std::string section = trimmed(item_text(dialog, ids::section)).substr(0, kSectionLimit);
    if (section.empty()) {
      show(dialog, "Can't add crypto-provider: not set crypto provider section name", kAddCaption,
           ui::mb::icon_error);
      return;
    }
    // The name becomes a key of "CryptoProviders" and a section header: with
    // an "=" in it, or starting as a comment or a header, it would not be read
    // back, and the provider would silently be gone at the next start.
    if (section.find('=') != std::string::npos || section.front() == ';' || section.front() == '[') {
      show(dialog, "Can't add crypto-provider: section name \"" + section +
                       "\" can not be kept in the settings file",
           kAddCaption, ui::mb::icon_error);
      return;
    }
    // A module typed by hand (or changed since it was chosen) is bound now.
    const std::string module = trimmed(path_text(dialog, ids::module));
    // Binds again when nothing is bound (never browsed, or the last bind failed) or when the field
    // now names a different path than the one bound.
    if (!entry_ || bound_module_ != module) {
      if (!bind(module)) {
        refuse_module(dialog, module);
        return;
      }
    }
    // Not trimmed and may be empty.
    const std::string ini_file = path_text(dialog, ids::ini_file);
    cp_provider_record& record = entry_->record;
    Dispatcher& d = dispatcher();
    std::string ini_path;
    {
      // The lock is held only for the lookup. It is released before the settings file is read and
      // before any message box is shown.
      Lock lock(d.lock);
      // Both the module's provider name and the chosen section are looked up, so a clash with
      // either one is refused.
      const ProviderEntry* existing = d.table.find(record.provider_name, FindMode::either);
      if (existing == nullptr) existing = d.table.find(section, FindMode::either);
      if (existing != nullptr) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Can't add crypto-provider, such provider already exist: name \"%s\",\n "
                      "description [%s],\n use as %s",
                      existing->record.provider_name, existing->record.section_name,
                      usage_text(existing->record.usage_mode));
        show(dialog, text, kAddCaption, ui::mb::icon_error);
        return;
      }
      // Copied under the lock, so the file work that follows can run without holding it.
      ini_path = d.ini_path;
    }
    // The settings file is shared: a section of another part of the system
    // must not become a provider's, nor be removed with it later.
    if (!ini_path.empty() && !read_ini_section(ini_path, section, 2).empty()) {
      show(dialog, "Can't add crypto-provider: section [" + section + "] already exists in the settings file",
           kAddCaption, ui::mb::icon_error);
      return;
    }
    // copy_field cuts the text to the field size. The section already fits because of the cut at
    // the top.
    copy_field(record.section_name, sizeof record.section_name, section);
    copy_field(record.ini_file, sizeof record.ini_file, ini_file);
    copy_field(record.description, sizeof record.description, item_text(dialog, ids::description));
    // Written back before the table add. The caller sees these texts only when the dialog returns
    // 1.
    texts_.provider_name = record.provider_name;
    texts_.section = section;
    texts_.module = module;
    texts_.ini_file = ini_file;
    {
      Lock lock(d.lock);
      // The table takes ownership and entry_ becomes null. The dialog ends right after this,
      // either way.
      d.table.add(std::move(entry_));
    }
    // Added for this session either way; the user learns when it will not
    // be there at the next start.
    if (!store_provider_settings(ini_path, section, module, ini_file)) {
      // store_provider_settings returns true when there is no settings path, so a dispatcher
      // without a settings file shows no warning.
      show(dialog,
           "Crypto provider \"" + texts_.provider_name +
               "\" is added, but can't be saved in the settings file \"" + ini_path + "\"",
           kAddCaption, ui::mb::icon_warning);
    }
    // A result of 1 is what run_add_provider_dialog reports as true.
    ui::end_dialog(dialog, 1);
  }

  // The caller's texts. They must outlive the modal dialog, as they do in run_add_provider_dialog.
  DialogTexts& texts_;
  // The module bound by the last browse or add. It is null when nothing is bound or the last bind
  // failed.
  std::unique_ptr<ProviderEntry> entry_;
  // The path entry_ was bound from, compared in add to see whether the field has changed since.
  std::string bound_module_;
};

}  // namespace

// The dialog object lives on this stack frame, and the lambda captures it by reference for the
// whole modal run. The owner arrives as an integer and is turned into a window handle. Cancel and
// close give 0, so only a completed add returns true.
bool run_add_provider_dialog(uintptr_t owner, DialogTexts& texts) {
  register_dialog_templates();
  AddDialog dialog(texts);
  const kelda::kit::LocaleTriple locale = kelda::kit::current_locale();
  const intptr_t result = kelda::kit::localized_dialog_box(
      kDialogModule, u"ADD_NEW_CRYPTO_PROVIDER_DIALOG",
      [&dialog](Hwnd h, UINT m, WPARAM w, LPARAM) { return dialog.procedure(h, m, w); }, Hwnd(owner),
      locale.language, locale.sub_language);
  return result == 1;
}

}  // namespace kelda::cipherhub
