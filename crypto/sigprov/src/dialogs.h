// The provider's dialogs: templates under the module name "Sigprov".
#pragma once

#include <cstdint>
#include <string>

namespace kelda::sigprov {

inline constexpr char kDialogModule[] = "Sigprov";

// Registers PASSWORD_DIALOG, CONFIG_SETTINGS_DIALOG and
// CONFIG_ADVANCED_SETTINGS_DIALOG in English and Russian (once).
void register_dialog_templates();

// The label of a configuration dialog's path field (by its control id) in
// the language given, English for another; empty for an unknown id.
std::u16string field_label(uint16_t language, int id);

// The configuration dialog for the settings file: 1 saved, 0 cancelled or
// failed.
int32_t run_config_dialog(uintptr_t owner, const std::string& ini);

}  // namespace kelda::sigprov
