/*
 * Checks whether UTF-16 text can be stored as one line in code page 1251, and builds the Russian
 * message naming a field whose text cannot be stored that way.
 */
#include "kit/typed_text.h"

#include "kit/codepage.h"

namespace kelda::kit {

bool storable_line(std::u16string_view text) noexcept {
  for (char16_t c : text) {
    if (c == u'\0' || c == u'\r' || c == u'\n') return false;
    if (utf16_to_byte(CodePage::cp1251, c) < 0) return false;
  }
  return true;
}

std::u16string refused_field_message(std::u16string_view label) {
  if (label.ends_with(u':')) label.remove_suffix(1);
  return u"Поле \"" + std::u16string(label) + u"\" содержит недопустимые символы.";
}

}  // namespace kelda::kit
