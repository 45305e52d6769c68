// Menu mnemonics: the letter that chooses an item from the keyboard, and
// whether a typed character is that letter.
#include <string_view>

#include "menu_internal.h"

namespace kelda::ui::detail {
namespace {

// The letter keys of the Latin layout and, at the same places, the
// Cyrillic layout's letters: a key is one letter whichever layout is on.
constexpr std::u16string_view kLatinKeys = u"qwertyuiop[]asdfghjkl;'zxcvbnm,.`";
constexpr std::u16string_view kCyrillicKeys = u"йцукенгшщзхъфывапролджэячсмитьбюё";
static_assert(kLatinKeys.size() == kCyrillicKeys.size());

char16_t letter_lower(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);  // А..Я
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);  // Ѐ..Џ, Ё among them
  return c;
}

// The other layout's letter on the same key (0: none).
char16_t same_key_letter(char16_t c) {
  if (const size_t at = kLatinKeys.find(c); at != std::u16string_view::npos) return kCyrillicKeys[at];
  if (const size_t at = kCyrillicKeys.find(c); at != std::u16string_view::npos) return kLatinKeys[at];
  return 0;
}

}  // namespace

char16_t menu_mnemonic(std::u16string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') return text[i + 1];
    ++i;  // "&&" shows one "&"
  }
  if (text.find(u'&') != std::u16string_view::npos) return 0;  // only "&&" or a last "&"
  for (const char16_t c : text)
    if (c != u' ') return c;
  return 0;
}

bool mnemonic_matches(char16_t typed, char16_t mnemonic) {
  if (typed == 0 || mnemonic == 0) return false;
  const char16_t t = letter_lower(typed), m = letter_lower(mnemonic);
  return t == m || (same_key_letter(t) != 0 && same_key_letter(t) == m);
}

std::u16string menu_display_text(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace kelda::ui::detail
