// The refused field of a parameter block and the values it takes, found by
// asking the chart library.
#include "param_refusal.h"

#include <cmath>
#include <cstring>
#include <string>

#include "platform/number_text.h"
#include "terminal_chart/field_checks.h"

namespace kelda::terminal {
namespace {

// A real field holds at most 9 digits, 2 of them decimals at most: it is
// searched in hundredths, up to the largest whole number it holds.
constexpr int64_t kRealLimit = 99999999900;

std::u16string wide_units(const std::string& s) { return std::u16string(s.begin(), s.end()); }

bool fits(const ParamField& f, const std::vector<uint8_t>& block) { return f.offset + field_width(f) <= block.size(); }

void copy_field(const ParamField& f, const std::vector<uint8_t>& from, std::vector<uint8_t>& to) {
  std::memcpy(to.data() + f.offset, from.data() + f.offset, field_width(f));
}

int32_t field_word(const std::vector<uint8_t>& block, const ParamField& f) {
  int32_t v = 0;
  std::memcpy(&v, block.data() + f.offset, 4);
  return v;
}

std::u16string units_text(const ParamField& f, int64_t units) {
  if (f.widget != Widget::real32 && f.widget != Widget::real64) return wide_units(std::to_string(units));
  std::string text = platform::fixed_text(static_cast<double>(units) / 100, 2);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return wide_units(text);
}

// The lowest and highest values of the field the library takes, the other
// fields as in `block`, around `anchor`, a value it takes: the values it
// takes lie in one range.
void taken_range(int32_t kind, const ParamField& f, std::vector<uint8_t> block, int64_t anchor, int64_t floor,
                 int64_t ceiling, const ParamsCheck& takes, int64_t& low, int64_t& high) {
  auto taken = [&](int64_t units) {
    set_field_units(block, f, units);
    return takes(kind, block);
  };
  int64_t a = floor, b = anchor;
  while (a < b) {
    const int64_t mid = a + (b - a) / 2;
    if (taken(mid)) b = mid;
    else a = mid + 1;
  }
  low = a;
  a = anchor, b = ceiling;
  while (a < b) {
    const int64_t mid = a + (b - a + 1) / 2;
    if (taken(mid)) a = mid;
    else b = mid - 1;
  }
  high = a;
}

}  // namespace

// The field's value as a whole number of its search unit: the word itself,
// or hundredths of a real.
int64_t field_units(const std::vector<uint8_t>& block, const ParamField& f) {
  if (f.widget == Widget::real64) {
    double v = 0;
    std::memcpy(&v, block.data() + f.offset, 8);
    return std::isfinite(v) ? std::llround(v * 100) : 0;
  }
  if (f.widget == Widget::real32) {
    float v = 0;
    std::memcpy(&v, block.data() + f.offset, 4);
    return std::isfinite(v) ? std::llround(static_cast<double>(v) * 100) : 0;
  }
  return field_word(block, f);
}

void set_field_units(std::vector<uint8_t>& block, const ParamField& f, int64_t units) {
  if (f.widget == Widget::real64) {
    const double v = static_cast<double>(units) / 100;
    std::memcpy(block.data() + f.offset, &v, 8);
  } else if (f.widget == Widget::real32) {
    const auto v = static_cast<float>(static_cast<double>(units) / 100);
    std::memcpy(block.data() + f.offset, &v, 4);
  } else {
    const auto v = static_cast<int32_t>(units);
    std::memcpy(block.data() + f.offset, &v, 4);
  }
}

ParamRefusal find_param_refusal(int32_t kind, const ParamForm& form, const std::vector<uint8_t>& shown,
                                const std::vector<uint8_t>& typed, const ParamsCheck& takes) {
  ParamRefusal r;
  r.title = u"Дополнительно";
  r.text = u"Недопустимые значения параметров";
  if (!takes || shown.size() != typed.size()) return r;
  // The block as it opened is the one the chart holds; one that was never
  // taken (a kind added without it) is replaced by the kind's defaults.
  std::vector<uint8_t> accepted = shown;
  if (!takes(kind, accepted)) {
    GraphSettings defaults;
    defaults.kind = kind;
    set_indicator_defaults(defaults);
    if (defaults.params.size() != typed.size() || !takes(kind, defaults.params)) return r;
    accepted = defaults.params;
  }
  for (std::size_t n = 0; n < form.fields.size(); ++n) {
    const ParamField& f = form.fields[n];
    if (!fits(f, typed)) continue;
    std::vector<uint8_t> trial = accepted;
    copy_field(f, typed, trial);
    if (takes(kind, trial)) {
      accepted = std::move(trial);
      continue;
    }
    r.field = static_cast<int>(n);
    r.title = f.title != nullptr ? f.title : (f.caption[0] != 0 ? f.caption : u"Дополнительно");
    const std::span<const Choice> offered = choices(f.widget);
    if (!offered.empty()) {
      std::u16string list;
      for (const Choice& c : offered) {
        set_field_units(trial, f, c.value);
        if (!takes(kind, trial)) continue;
        list += (list.empty() ? u"" : u", ") + std::u16string(c.text);
      }
      if (!list.empty()) r.text = u"Допустимые значения: " + list;
      return r;
    }
    const bool real = f.widget == Widget::real32 || f.widget == Widget::real64;
    if (f.widget != Widget::period && !real) return r;
    const int64_t floor = real ? -kRealLimit : kPeriodMin;
    const int64_t ceiling = real ? kRealLimit : kPeriodMax;
    const int64_t anchor = field_units(accepted, f);
    set_field_units(trial, f, anchor);
    if (anchor < floor || anchor > ceiling || !takes(kind, trial)) return r;
    int64_t low = 0, high = 0;
    taken_range(kind, f, trial, anchor, floor, ceiling, takes, low, high);
    r.text = u"Введите число от " + units_text(f, low) + u" до " + units_text(f, high);
    return r;
  }
  return r;
}

}  // namespace kelda::terminal
