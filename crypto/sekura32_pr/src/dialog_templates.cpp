// The templates of the provider's dialogs, in English and Russian, under
// their language-chosen names (CONNECT_DIALOG_0X09_0X01 and so on).
#include <mutex>

#include "dialogs.h"
#include "kit/dialog_template_items.h"
#include "kit/resources.h"

namespace kelda::sekura32_pr {

namespace {

// Builds the provider's two dialog templates and registers them once for each language in kTexts,
// English and Russian. Texts holds one language's captions and labels, and connect_template and
// config_template lay out the controls from it. register_dialog_templates stores both templates
// per language under the module name, and connect_field_label reads the same table to name a field
// in error messages.
struct Texts {
  uint16_t language;
  const char16_t* connect_caption;
  const char16_t* name;
  const char16_t* password;
  const char16_t* target;
  const char16_t* config_caption;
  const char16_t* config_file;
  const char16_t* secret;
  const char16_t* pub;
  const char16_t* save;
  const char16_t* cancel;
};

const Texts kTexts[] = {
    {kit::kLanguageEnglish, u"User identification", u"Enter name:", u"Enter password:", u"Target server name",
     u"Current settings", u"Current configuration file", u"Secret keys file", u"Public keys file", u"Save",
     u"Cancel"},
    {kit::kLanguageRussian, u"Идентификация пользователя", u"Введите имя:", u"Введите пароль:",
     u"Имя целевого сервера", u"Текущие настройки", u"Текущий файл конфигурации", u"Файл секретных ключей",
     u"Файл открытых ключей", u"Сохранить", u"Отмена"},
};

// The ids 10101, 10102 and 10104 must match the fields the user dialog reads.
ui::DialogTemplate connect_template(const Texts& t) {
  return kit::TemplateItems()
      .text_field(t.name, 4, 10101)
      .text_field(t.password, 29, 10102, ui::es::password)
      .label(t.target, 54)
      .add({ui::class_name::combo_box, u"", 10104,
            kit::kTabStopStyle | ui::cbs::drop_down | ui::cbs::auto_hscroll | ui::ws::vscroll, 5, 63, 140, 60})
      .ok_cancel(u"OK", t.cancel, 88)
      .dialog(t.connect_caption, 150, 108);
}

// The ids 1001 to 1005 must match the edit fields and Browse buttons the configuration dialog
// handles.
ui::DialogTemplate config_template(const Texts& t) {
  return kit::TemplateItems()
      .text_field(t.config_file, 4, 1005, ui::es::read_only)
      .file_field(t.secret, 29, 1001, 1002)
      .file_field(t.pub, 54, 1003, 1004)
      .ok_cancel(t.save, t.cancel, 92)
      .dialog(t.config_caption, 150, 112);
}

}  // namespace

std::u16string connect_field_label(uint16_t language, int id) {
  // English is the default; a table entry whose language matches replaces it.
  const Texts* t = &kTexts[0];
  for (const Texts& candidate : kTexts) {
    if (candidate.language == language) t = &candidate;
  }
  switch (id) {
    case 10101: return t->name;
    case 10102: return t->password;
    case 10104: return t->target;
    default: return {};
  }
}

void register_dialog_templates() {
  static std::once_flag once;
  // call_once keeps later dialog openings from registering the templates again.
  std::call_once(once, [] {
    for (const Texts& t : kTexts) {
      kit::register_localized_template(kDialogModule, u"CONNECT_DIALOG", t.language, connect_template(t));
      kit::register_localized_template(kDialogModule, u"CONFIG_DIALOG", t.language, config_template(t));
    }
  });
}

}  // namespace kelda::sekura32_pr
