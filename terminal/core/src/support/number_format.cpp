// Number and date formatting and the checks of numbers typed into dialogs.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/number_text.h"
#include "terminal/text_log.h"
#include "ui/services.h"

namespace kelda::terminal {
namespace {

// Inserts group separators into the integer digits of `text` (a buffer of
// `size` bytes) and replaces the decimal point; stops when the text would no
// longer fit.
void group_digits(char* text, std::size_t size, char decimal, char group) {
  // Walks the integer digits from right to left and opens a gap after every third one. For
  // example, "1234567.89" with ',' and ' ' first becomes "1234567,89", then "1234 567,89", and
  // then "1 234 567,89".
  std::size_t len = std::strlen(text);
  char* point = std::strchr(text, '.');
  std::ptrdiff_t pos;
  if (point != nullptr) {
    *point = decimal;
    // When there is a point, the walk starts at the last integer digit, just before the point; the
    // fraction digits are never grouped.
    pos = point - text - 1;
  } else {
    pos = static_cast<std::ptrdiff_t>(len) - 1;
  }
  int counted = 0;
  // The walk stops at a leading '-', so no separator is put between the sign and the first digit.
  for (; pos >= 0 && text[pos] != '-'; --pos) {
    if (counted > 0 && counted % 3 == 0) {
      // A separator needs one more byte besides the terminator. When it does not fit, the walk
      // ends and the digits to the left of it stay ungrouped.
      if (len + 1 >= size) return;
      // The len - pos bytes moved run from pos + 1 through the terminating null, so the text stays
      // terminated after the shift.
      std::memmove(text + pos + 2, text + pos + 1, len - static_cast<std::size_t>(pos));
      text[pos + 1] = group;
      ++len;
    }
    ++counted;
  }
}

// A value of -1 selects the fallback; any other value is taken as the character itself.
char separator_or(int value, char fallback) { return value == -1 ? fallback : static_cast<char>(value); }

// The box has no owner window and uses the field's name as its title.
void show_field_error(std::u16string_view field, const std::u16string& message) {
  ui::message_box(ui::Hwnd{}, message, field, ui::mb::ok | ui::mb::icon_error);
}

// Decimal digits and '-' are ASCII, so widening each char gives the same text.
std::u16string number16(int value) {
  const std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

// The decimal separator is applied only when grouping is on. Without grouping, the fixed-point
// text keeps '.' as it came from format_fixed.
char* format_real(char* out, std::size_t size, double value, int precision, int decimal_separator,
                  int group_separator, bool grouping) {
  // A null or zero-size buffer is returned as it is, unwritten.
  if (out == nullptr || size == 0) return out;
  platform::format_fixed(out, size, value, precision);
  if (grouping) group_digits(out, size, separator_or(decimal_separator, '.'), separator_or(group_separator, ' '));
  return out;
}

char* format_integer(char* out, std::size_t size, int value, int decimal_separator, int group_separator,
                     bool grouping) {
  if (out == nullptr || size == 0) return out;
  std::snprintf(out, size, "%d", value);
  if (grouping) group_digits(out, size, separator_or(decimal_separator, '.'), separator_or(group_separator, ' '));
  return out;
}

// The value is read as yyyymmdd. For example, 12345678 gives "78.56.1234".
std::string format_date_ymd(long date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02ld.%02ld.%04ld", date % 100, date / 100 % 100, date / 10000);
  return text;
}

// `value` is assigned only on success. " -1,5 " is trimmed and rebuilt as "-1.5" before
// conversion.
bool parse_number(std::string_view text, double& value) {
  std::size_t i = 0;
  std::size_t end = text.size();
  while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
  while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  // Only a plain decimal number: an optional sign, digits, at most one point
  // or comma; no exponent, hexadecimal form, infinity or NaN.
  std::string ascii;
  std::size_t digits = 0;
  bool separator = false;
  for (std::size_t j = i; j < end; ++j) {
    const char c = text[j];
    // A sign is accepted only as the first character after the blanks are trimmed.
    if ((c == '-' || c == '+') && j == i) {
      ascii += c;
    } else if (c >= '0' && c <= '9') {
      ascii += c;
      ++digits;
    } else if ((c == '.' || c == ',') && !separator) {
      separator = true;
      ascii += '.';
    } else {
      return false;
    }
  }
  // This rejects text with no digits, such as "-", "." or an empty string.
  if (digits == 0) return false;
  double parsed = 0;
  // The conversion must account for every character of the rebuilt text and give a finite result.
  if (platform::parse_real(ascii, parsed) != ascii.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

// Any character above 0x7F, such as a non-ASCII digit, makes the text invalid.
bool parse_number_w(std::u16string_view text, double& value) {
  std::string ascii;
  for (const char16_t c : text) {
    if (c > 0x7F) return false;
    ascii += static_cast<char>(c);
  }
  return parse_number(ascii, value);
}

// Shows a box for the first rule broken and returns false. For example, "012,500" with digits 4
// and decimals 2 has 3 integer digits (leading zeros count) and fraction "5" after trimming zeros,
// so it passes.
bool check_number(std::u16string_view text, int decimals, std::u16string_view field_name, int digits) {
  const std::u16string in_field = u"В поле \"" + std::u16string(field_name) + u"\" значение ";
  auto not_a_number = [&] {
    show_field_error(field_name, in_field + u"не является числом");
    return false;
  };
  if (text.empty()) return not_a_number();
  int integer_digits = 0;
  std::string fraction;
  bool separator = false;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u',' || c == u'.') {
      // A second point or comma ends the scan early, and the check below then reports that the
      // text is not a number.
      if (separator) break;
      separator = true;
    } else if (c == u'-' && i == 0) {
    } else if (c >= u'0' && c <= u'9') {
      if (separator) fraction += static_cast<char>(c);
      else ++integer_digits;
    } else {
      break;
    }
  }
  if (i < text.size() || (integer_digits == 0 && fraction.empty())) return not_a_number();
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  const int fraction_digits = static_cast<int>(fraction.size());
  if (integer_digits + fraction_digits > digits) {
    show_field_error(field_name, in_field + u"не должно содержать больше " + number16(digits) + u" разрядов");
    return false;
  }
  if (fraction_digits > decimals) {
    // With decimals 0, any nonzero fraction digit gets the "must be an integer" message instead of
    // the count message.
    if (decimals == 0) {
      show_field_error(field_name, in_field + u"должно быть целым числом");
    } else {
      show_field_error(field_name,
                       in_field + u"не должно содержать больше " + number16(decimals) + u" знаков после запятой");
    }
    return false;
  }
  return true;
}

// This uses a fixed absolute tolerance and a strict comparison, so two values exactly 1e-6 apart
// are not equal.
bool doubles_equal(double a, double b) { return std::fabs(a - b) < 1e-6; }
bool doubles_near(double a, double b, double epsilon) { return std::fabs(a - b) < epsilon; }

}  // namespace kelda::terminal
