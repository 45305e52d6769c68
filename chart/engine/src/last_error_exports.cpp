// VizorGetLastError and VizorSetLastError: the chart's C callers read and set
// the thread's last-error value, which lives in the platform library and is
// shared with every other library of the system.
#include "chart/kelda_chart.h"
#include "platform/last_error.h"

extern "C" {

DWORD VizorGetLastError(void) { return kelda::platform::get_last_error(); }

void VizorSetLastError(DWORD code) { kelda::platform::set_last_error(code); }

}  // extern "C"
