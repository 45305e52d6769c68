// The C exports of minute bars and data lines.
#include "bars/archive.h"
#include "data_lines/data_lines.h"
#include "exports/export_guard.h"
#include "minutes/minutes.h"
#include "platform/export.h"

using kelda::kelapi::guarded;
using kelda::kelapi::Library;

extern "C" {

// C entry points for minute bars and data lines, each a one-call lambda run by guarded, which
// supplies the process's library and maps exceptions to result codes. Booking and unbooking
// minutes share book_minutes and differ only in its last flag. Both plain register forms reach
// register_data_line, and the parameter form reaches register_param_line. A line is later
// addressed by the id written to line_id, which the option, start and unregister exports take,
// while the archive exports work on a security's period or on the library's bar blocks.
KELDA_EXPORT KelapiResult KelapiBookMinutesEx(uint32_t class_number, uint32_t security_number) {
  return guarded(
      [&](Library& l) { return kelda::kelapi::book_minutes(l, l.minutes, class_number, security_number, true); });
}

KELDA_EXPORT KelapiResult KelapiUnbookMinutesEx(uint32_t class_number, uint32_t security_number) {
  return guarded(
      [&](Library& l) { return kelda::kelapi::book_minutes(l, l.minutes, class_number, security_number, false); });
}

KELDA_EXPORT KelapiResult KelapiGetMinutesEx(uint32_t class_number, uint32_t security_number, int32_t from_time,
                                             uint32_t* count, KelapiMinuteRecord** records) {
  return guarded([&](Library& l) {
    return kelda::kelapi::get_minutes(l, l.minutes, class_number, security_number, from_time, count, records);
  });
}

// The plain form always asks for the archive, passing true as the last argument; the Ex form below
// leaves that choice to the caller.
KELDA_EXPORT KelapiResult KelapiRegisterDataLine(uint32_t class_number, uint32_t security_number, int32_t period,
                                                 KelapiDataLineCallback callback, uintptr_t context, int32_t* line_id) {
  return guarded([&](Library& l) {
    return kelda::kelapi::register_data_line(l, l.feeds, class_number, security_number, period, callback, context,
                                             line_id, true);
  });
}

// Any nonzero archive_request counts as a request, so 1 and 0xFFFFFFFF behave alike.
KELDA_EXPORT KelapiResult KelapiRegisterDataLineEx(uint32_t class_number, uint32_t security_number, int32_t period,
                                                   KelapiDataLineCallback callback, uintptr_t context, int32_t* line_id,
                                                   uint32_t archive_request) {
  return guarded([&](Library& l) {
    return kelda::kelapi::register_data_line(l, l.feeds, class_number, security_number, period, callback, context,
                                             line_id, archive_request != 0);
  });
}

// Goes to register_param_line rather than register_data_line and adds the parameter's name; the
// line id comes back through line_id as for the other forms.
KELDA_EXPORT KelapiResult KelapiRegisterDataLineParam(uint32_t class_number, uint32_t security_number, int32_t period,
                                                      const char* param_name, KelapiDataLineCallback callback,
                                                      uintptr_t context, int32_t* line_id) {
  return guarded([&](Library& l) {
    return kelda::kelapi::register_param_line(l, l.feeds, class_number, security_number, period, param_name, callback,
                                              context, line_id);
  });
}

KELDA_EXPORT KelapiResult KelapiDataLineSetOption(int32_t line_id, uint32_t option, int32_t value) {
  return guarded(
      [&](Library& l) { return kelda::kelapi::set_data_line_option(l, l.data_lines, line_id, option, value); });
}

KELDA_EXPORT KelapiResult KelapiDataLineStart(int32_t line_id) {
  return guarded([&](Library& l) { return kelda::kelapi::start_data_line(l, l.feeds, line_id); });
}

KELDA_EXPORT KelapiResult KelapiUnregisterDataLine(int32_t line_id) {
  return guarded([&](Library& l) { return kelda::kelapi::unregister_data_line(l, l.feeds, line_id); });
}

KELDA_EXPORT KelapiResult KelapiSetDataLineArchiveSize(int32_t count) {
  return guarded([&](Library& l) { return kelda::kelapi::set_data_line_archive_size(l, l.data_lines, count); });
}

// Passes a null name. The Param form below never does, so clear_data_line_archive gets null only
// from this export.
KELDA_EXPORT KelapiResult KelapiClearDataLineArchive(uint32_t class_number, uint32_t security_number, int32_t period) {
  return guarded([&](Library& l) {
    return kelda::kelapi::clear_data_line_archive(l, class_number, security_number, period, nullptr);
  });
}

KELDA_EXPORT KelapiResult KelapiClearDataLineArchiveParam(uint32_t class_number, uint32_t security_number,
                                                          int32_t period, const char* param_name) {
  // No name names no parameter (refused after the state checks).
  const char* name = param_name != nullptr ? param_name : "";
  // name is chosen before guarded runs, and the lambda captures it by reference; it lives until
  // this function returns, which is after the lambda's synchronous call.
  return guarded([&](Library& l) {
    return kelda::kelapi::clear_data_line_archive(l, class_number, security_number, period, name);
  });
}

// Clears the bar blocks as a whole, with no class, security or period to select by.
KELDA_EXPORT KelapiResult KelapiClearArchive(void) {
  return guarded([](Library& l) { return kelda::kelapi::clear_archive(l, l.bar_blocks); });
}

}  // extern "C"
