// Bounded cell texts of the table windows.
#include "terminal/table_cells.h"

#include <cmath>
#include <cstdio>

#include "platform/number_text.h"
#include "terminal/data_feed_manager.h"
#include "terminal/tables.h"
#include "terminal/text_log.h"

namespace kelda::terminal {
namespace {

// Size of the buffers the number and time texts are formatted into.
constexpr std::size_t kCell = 128;

// Separators of -1 and no grouping are what formatting gets when there is no manager.
struct NumberStyle {
  int decimal = -1;
  int group = -1;
  bool grouping = false;
};

NumberStyle style() {
  NumberStyle s;
  if (DataFeedManager* m = manager()) {
    const Settings& settings = m->settings();
    // The cast through unsigned char keeps separator characters above 127 from turning negative.
    s.decimal = static_cast<unsigned char>(settings.decimal_separator);
    s.group = static_cast<unsigned char>(settings.group_separator);
    s.grouping = settings.digit_grouping;
  }
  return s;
}

}  // namespace

std::string cell_real(double value, int decimals) {
  // Infinite and NaN values show as empty cells.
  if (!std::isfinite(value)) return {};
  char out[kCell];
  const NumberStyle s = style();
  return format_real(out, sizeof out, value, decimals, s.decimal, s.group, s.grouping);
}

// Goes through double, so integers beyond 2^53 in magnitude lose precision.
std::string cell_integer(long long value) { return cell_real(static_cast<double>(value), 0); }

std::string cell_number(double value) {
  if (!std::isfinite(value)) return {};
  char out[kCell];
  // Formatted without the user's separators or grouping.
  platform::format_fixed(out, sizeof out, value, 0);
  return out;
}

// t is packed as HHMMSS: 93005 gives hours 9, minutes 930 - 900 = 30 and seconds 5, so "09:30:05".
std::string cell_time(int32_t t) {
  const long hours = t / 10000;
  const long minutes = t / 100 - hours * 100;
  const long seconds = t % 100;
  char out[kCell];
  std::snprintf(out, sizeof out, "%02ld:%02ld:%02ld", hours, minutes, seconds);
  return out;
}

std::string cell_date(int32_t yyyymmdd) { return format_date_ymd(yyyymmdd); }

std::string cell_security(const ClassRecord& cls, const SecurityRecord& sec) {
  DataFeedManager* m = manager();
  // Without a manager the class name is left out.
  const bool with_class = m != nullptr && m->settings().class_names;
  char out[256];
  if (with_class) {
    std::snprintf(out, sizeof out, "%s [%s]", std::string(field_text(sec.record.name)).c_str(),
                  std::string(field_text(cls.record.name)).c_str());
  } else {
    std::snprintf(out, sizeof out, "%s", std::string(field_text(sec.record.name)).c_str());
  }
  return out;
}

int price_decimals(const SecurityRecord& sec) {
  const int scale = sec.record.scale;
  // The scale is held to 0..10: -2 gives 0 and 12 gives 10.
  return scale < 0 ? 0 : scale > 10 ? 10 : scale;
}

}  // namespace kelda::terminal
