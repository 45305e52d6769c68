/* An outside program over the installed client library: it connects to the
 * trading server its settings file names, waits for the library's start
 * event, and disconnects; it also calls the chart and margin libraries once
 * to prove that they link and load.
 *
 *   outside_client WORK_FOLDER SETTINGS_FILE USER PASSWORD
 *
 * Exit status 0 when the start event came within 60 seconds. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <stdatomic.h>
#include <stdio.h>
#include <time.h>

#include <chart/kelda_chart.h>
#include <keldaapi/keldaapi.h>
#include <margin/kelda_margin.h>

int installed_headers_compiled(void);

static atomic_int started;

static int on_event(uint32_t event, uintptr_t wparam, uintptr_t lparam) {
  (void)wparam;
  (void)lparam;
  if (event == KELAPI_EVENT_START) atomic_store(&started, 1);
  return 0;
}

static int fail(const char* what, KelapiResult result) {
  char text[256] = "";
  KelapiGetErrorDesc(text, result);
  fprintf(stderr, "outside_client: %s: 0x%08X %s\n", what, (unsigned)result, text);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: outside_client WORK_FOLDER SETTINGS_FILE USER PASSWORD\n");
    return 2;
  }
  /* Arguments are checked at the C boundary: a null chart handle and a
   * null row are refused. */
  if (!installed_headers_compiled() || VizorDestroyChart(NULL) || MargoInitMarginalRow(NULL)) {
    fprintf(stderr, "outside_client: the chart or margin library took a null argument\n");
    return 1;
  }
  char version[64] = "";
  KelapiResult r = KelapiGetVersion(version);
  if (r != KELAPI_OK) return fail("KelapiGetVersion", r);
  if ((r = KelapiSetEventCallback(on_event)) != KELAPI_OK) return fail("KelapiSetEventCallback", r);
  if ((r = KelapiInitializeEx3(0, argv[1], argv[2], 0)) != KELAPI_OK) return fail("KelapiInitializeEx3", r);
  char error[256] = "";
  if ((r = KelapiConnect(argv[3], argv[4], error)) != KELAPI_OK) {
    fprintf(stderr, "outside_client: %s\n", error);
    KelapiUninitialize();
    return fail("KelapiConnect", r);
  }
  const struct timespec tick = {0, 50 * 1000 * 1000};
  for (int i = 0; i < 60 * 20 && !atomic_load(&started); ++i) nanosleep(&tick, NULL);
  const int ok = atomic_load(&started);
  KelapiDisconnect();
  KelapiUninitialize();
  if (!ok) {
    fprintf(stderr, "outside_client: no start event within 60 s\n");
    return 1;
  }
  printf("outside_client: connected and started (library %s)\n", version);
  return 0;
}
