// Transaction texts: value look-up, formatting and choice texts.
#include "transactions/transaction_text.h"

namespace kelda::kelapi {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are trimmed, from both ends; a string of blanks alone becomes empty.
std::string_view without_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The refused value carries only the code: sent and shown stay empty.
FormattedValue refused(KelapiResult code) {
  FormattedValue f;
  f.result = code;
  return f;
}

// The value is taken as it is, with no trimming: "AB" at width 4 is sent as "AB  " and shown as
// "AB", while "ABCDE" at width 4 is refused.
FormattedValue format_text(std::string_view value, std::size_t width) {
  if (value.size() > width) return refused(KELAPI_E_INVALID_LENGTH);
  FormattedValue f;
  f.sent.assign(value);
  f.sent.append(width - value.size(), ' ');
  f.shown.assign(value);
  return f;
}

// Example: "-12.50" at width 8 and scale 2 gives integer "12" and fraction "5" once the trailing
// zero goes, and fill 8 - 2 - 2 = 4, so sent is "-0001250" and shown "12.5".
FormattedValue format_number(std::string_view value, std::size_t width, std::size_t scale) {
  const bool negative = !value.empty() && value.front() == '-';
  if (negative) value.remove_prefix(1);
  std::string_view integer;
  std::string_view fraction;
  char separator = 0;
  // Only digits and one '.' or ',' are accepted; a second separator, a blank or a '+' refuses the
  // value. An empty value, or "-" alone, passes and is sent as all zeros.
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (is_digit(c)) continue;
    if ((c == '.' || c == ',') && separator == 0) {
      separator = c;
      integer = value.substr(0, i);
      fraction = value.substr(i + 1);
      continue;
    }
    return refused(KELAPI_E_INVALIDARG);
  }
  if (separator == 0) integer = value;
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (fraction.size() > scale) return refused(KELAPI_E_INVALID_SCALE);
  // The width must hold the integer digits plus the whole scale, since the fraction is zero-padded
  // to the scale.
  if (integer.size() + scale > width) return refused(KELAPI_E_INVALID_LENGTH);
  const std::size_t fill = width - scale - integer.size();
  // A negative value needs one fill place for its sign: "-123" at width 3 and scale 0 has fill 0
  // and is refused.
  if (negative && fill < 1) return refused(KELAPI_E_INVALID_LENGTH);
  FormattedValue f;
  f.sent.reserve(width);
  if (negative) f.sent.push_back('-');
  f.sent.append(fill - (negative ? 1 : 0), '0');
  f.sent.append(integer);
  f.sent.append(fraction);
  f.sent.append(scale - fraction.size(), '0');
  // The shown form is the normalised number without its sign.
  f.shown.append(integer);
  if (!fraction.empty()) {
    f.shown.push_back(separator);
    f.shown.append(fraction);
  }
  return f;
}

}  // namespace

// Walks the items between bars; the last item is the rest of the text. Only the item's key side is
// trimmed, not the sought key. Example: "A=1| B = 2 " with key "B" gives "2"; an empty text has no
// '=' and gives nullopt.
std::optional<std::string_view> text_value(std::string_view text, std::string_view key) {
  while (true) {
    const std::size_t bar = text.find('|');
    const std::string_view item = text.substr(0, bar);
    const std::size_t equals = item.find('=');
    if (equals != std::string_view::npos && without_blanks(item.substr(0, equals)) == key) {
      return without_blanks(item.substr(equals + 1));
    }
    if (bar == std::string_view::npos) return std::nullopt;
    text.remove_prefix(bar + 1);
  }
}

std::optional<int> numeric_scale(int16_t type, int price_scale) {
  switch (type) {
    case kFieldInteger:
    case kFieldInteger2:
      return 0;
    case kFieldTwoDecimals:
      return 2;
    case kFieldSixDecimals:
      return 6;
    case kFieldPrice:
      return price_scale;
    default:
      return std::nullopt;
  }
}

FormattedValue format_value(std::string_view value, int width, int16_t type, int price_scale) {
  if (width < 0 || static_cast<std::size_t>(width) > kMaxValueChars) return refused(KELAPI_E_INVALID_LENGTH);
  const auto w = static_cast<std::size_t>(width);
  if (type == kFieldText || type == kFieldChoice) return format_text(value, w);
  const std::optional<int> scale = numeric_scale(type, price_scale);
  // A security's scale outside what a number can carry is as unusable as an
  // unknown type.
  if (!scale || *scale < 0 || *scale > 18) return refused(KELAPI_E_INVALIDARG);
  return format_number(value, w, static_cast<std::size_t>(*scale));
}

// Matches the value only at the list's start or right after a '|', exactly and untrimmed, and only
// when '=' follows it. Example: "1=Buy|2=Sell" with "2" skips the first item, restarts after the
// bar at position 6 and returns "Sell".
std::string_view choice_text(std::string_view list, std::string_view value) {
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::string_view rest = list.substr(at);
    if (rest.size() > value.size() && rest.substr(0, value.size()) == value && rest[value.size()] == '=') {
      const std::string_view text = rest.substr(value.size() + 1);
      return text.substr(0, text.find('|'));
    }
    const std::size_t bar = list.find('|', at);
    if (bar == std::string_view::npos) return {};
    at = bar + 1;
  }
  return {};
}

}  // namespace kelda::kelapi
