// The provider's dialogs, with templates under the module name
// "Sekura32_Pr": the user dialog of initialisation mode 3 and the
// configuration dialog of the key rings.
#pragma once

#include <cstdint>
#include <string>

namespace kelda::sekura32_pr {

inline constexpr char kDialogModule[] = "Sekura32_Pr";

// Registers CONNECT_DIALOG and CONFIG_DIALOG in English and Russian (once).
void register_dialog_templates();

// The label of a field of CONNECT_DIALOG in the language (English when the
// dialog has no templates in it); empty for another id.
std::u16string connect_field_label(uint16_t language, int id);

// Asks for the user's name, password and target server; the given texts
// fill the fields, which take at most `limit` characters each. A text the
// library's 8-bit text cannot carry (a character code page 1251 lacks, a
// line break) is refused at its field with a message naming it. 1 on OK, 0
// on Cancel.
int32_t choose_user_dialog(uintptr_t owner, std::u16string& user, std::u16string& password,
                           std::u16string& target, std::size_t limit);

// The key-ring configuration dialog: 1 saved, 0 cancelled.
int32_t run_config_dialog(uintptr_t owner);

}  // namespace kelda::sekura32_pr
