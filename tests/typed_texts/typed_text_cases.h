// The texts a person may type into a field that lands in a file or on the
// wire: the delimiters of every format they pass through (INI lines, the
// server list's "description [address:port:key]", the log), control
// characters, blanks at either end, Cyrillic, characters that code pages
// 1251 and 866 lack, and the field's longest text and one more.
//
// A fixed table, so that every run tries the same texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelda::test {

struct TypedText {
  const char* what;  // why the text is in the table
  std::u16string text;
};

// The table for a field that takes at most `max_length` characters.
inline std::vector<TypedText> typed_texts(std::size_t max_length) {
  using namespace std::string_literals;
  std::vector<TypedText> texts = {
      {"plain", u"alice"},
      {"empty", u""},
      {"section header", u"[settings]"},
      {"header after text", u"ivanov[settings]"},
      {"header of the proxy", u"x[proxy]"},
      {"header of the providers", u"[CryptoProviders]"},
      {"header between blanks", u" [connect] "},
      {"lone brackets", u"]["},
      {"equals sign", u"a=b"},
      {"key line", u"use-proxy=0"},
      {"leading equals", u"=x"},
      {"semicolon first", u";comment"},
      {"semicolon inside", u"a;b"},
      {"bar", u"a|b"},
      {"hash first", u"#x"},
      {"double quotes round", u"\"quoted\""},
      {"lone double quote", u"\""},
      {"single quotes", u"'a'"},
      {"colon", u"k:1"},
      {"server list line", u"S [10.0.0.1:7000:k]"},
      {"carriage return", u"a\rb"},
      {"line feed", u"a\nb"},
      {"line break and section", u"a\r\n[settings]\r\nfontsize=8"},
      {"NUL inside", u"a\0b"s},
      {"control character", u"a\x01" u"b"},
      {"escape", u"\x1B[0m"},
      {"tab", u"\ta\t"},
      {"DEL", u"a\x7F" u"b"},
      {"leading blank", u" alice"},
      {"two leading blanks", u"  secret"},
      {"trailing blank", u"bob "},
      {"blanks round", u"  a  "},
      {"blank only", u" "},
      {"Cyrillic", u"Иван Петров"},
      {"Cyrillic yo", u"ёЁ№"},
      {"outside 1251", u"Jürgen"},
      {"euro and sharp s", u"€ß"},
      {"in 1251, not in 866", u"€‰"},
      {"outside both", u"中文"},
      {"outside the BMP", u"key\U0001F511"},
      {"percent signs", u"%s%n%d"},
      {"backslash", u"a\\b\\"},
      {"slash", u"sub/name"},
  };
  texts.push_back({"longest", std::u16string(max_length, u'w')});
  texts.push_back({"one more than the longest", std::u16string(max_length + 1, u'w')});
  texts.push_back({"longest, Cyrillic", std::u16string(max_length, u'ж')});
  return texts;
}

// A text as a test's message shows it: printable ASCII as it is, every other
// character as a backslash, "u" and its code in decimal.
inline std::string shown(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\u" + std::to_string(static_cast<unsigned>(c));
    }
  }
  return out;
}

}  // namespace kelda::test
