/* A robot's chart: the chart library (KeldaChart) over a data line of the
 * client library (KeldaApi). It connects, registers a one-minute data line
 * of a security, copies its bars as the callback hands them over, builds a
 * chart of them with a moving average and reads values back.
 *
 *   robot_chart SETTINGS_FILE WORK_FOLDER USER PASSWORD [CLASS_NUMBER SECURITY_NUMBER]
 *
 * (the demo server's market: class 1, security 2 is SBER).
 * Build: see CMakeLists.txt beside this file, or
 *   cc robot_chart.c $(pkg-config --cflags --libs keldaapi keldachart) -o robot_chart
 * Exit status 0 when the chart was built and read. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chart/kelda_chart.h>
#include <keldaapi/keldaapi.h>

/* The bars, copied by the line's callback. The callback may run on the
 * thread that calls KelapiDataLineStart, before it returns (when the line's
 * history is already there), and otherwise runs on the library's receive
 * thread: right after KelapiRegisterDataLine the history has not come yet,
 * so KelapiDataLineStart hands no bar (or few) and the history follows on
 * the receive thread, then every new bar. So the callback takes this lock
 * only around the copy, and the main thread never holds it while it calls
 * the library. The callback counts the bars it got on the starting thread
 * while KelapiDataLineStart ran. */
enum { kMaxBars = 4096 };
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static KelapiDataLineBar g_bars[kMaxBars];
static int g_bar_count;
static pthread_t g_starter;
static int g_starting;       /* set by the starting thread around the call */
static int g_during_start;   /* bars the callback got on it meanwhile */

static int on_bar(int32_t line_id, const KelapiDataLineBar* bar, uintptr_t context, const void* registration) {
  (void)line_id;
  (void)context;
  (void)registration;
  pthread_mutex_lock(&g_lock);
  if (g_bar_count < kMaxBars) g_bars[g_bar_count++] = *bar;
  if (g_starting && pthread_equal(pthread_self(), g_starter)) ++g_during_start;
  pthread_mutex_unlock(&g_lock);
  return 0;
}

static int bar_count(void) {
  pthread_mutex_lock(&g_lock);
  const int n = g_bar_count;
  pthread_mutex_unlock(&g_lock);
  return n;
}

static volatile int g_started;
static int on_event(uint32_t event, uintptr_t wparam, uintptr_t lparam) {
  (void)wparam;
  (void)lparam;
  if (event == KELAPI_EVENT_START) g_started = 1;
  return 0;
}

/* A date and time of day as a FILETIME (100 ns since 1601, UTC). */
static FILETIME to_filetime(uint32_t date, uint32_t time_of_day) {
  int y = (int)(date / 10000), m = (int)(date / 100 % 100), d = (int)(date % 100);
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = (long long)era * 146097 + doe - 719468;
  const long long seconds = (days + 134774) * 86400LL + (time_of_day / 10000) * 3600LL +
                            (time_of_day / 100 % 100) * 60LL + time_of_day % 100;
  const unsigned long long ticks = (unsigned long long)seconds * 10000000ULL;
  FILETIME t = {(uint32_t)ticks, (uint32_t)(ticks >> 32)};
  return t;
}

int main(int argc, char** argv) {
  if (argc != 5 && argc != 7) {
    fprintf(stderr, "usage: robot_chart SETTINGS_FILE WORK_FOLDER USER PASSWORD [CLASS_NUMBER SECURITY_NUMBER]\n");
    return 2;
  }
  const uint32_t class_number = argc == 7 ? (uint32_t)atoi(argv[5]) : 1;
  const uint32_t security_number = argc == 7 ? (uint32_t)atoi(argv[6]) : 2;
  KelapiSetEventCallback(on_event);
  if (KelapiInitializeEx3(0, argv[2], argv[1], 0) != KELAPI_OK) return 1;
  char error[256] = "";
  if (KelapiConnect(argv[3], argv[4], error) != KELAPI_OK) {
    fprintf(stderr, "robot_chart: cannot connect: %s\n", error);
    KelapiUninitialize();
    return 1;
  }
  const struct timespec tick = {0, 20 * 1000 * 1000};
  for (int i = 0; i < 1500 && !g_started; ++i) nanosleep(&tick, NULL);
  int32_t line = 0;
  if (KelapiRegisterDataLine(class_number, security_number, 1, on_bar, 0, &line) == KELAPI_OK) {
    pthread_mutex_lock(&g_lock);
    g_starter = pthread_self();
    g_starting = 1;
    pthread_mutex_unlock(&g_lock);
    const KelapiResult started = KelapiDataLineStart(line);
    pthread_mutex_lock(&g_lock);
    g_starting = 0;
    const int during = g_during_start;
    pthread_mutex_unlock(&g_lock);
    if (started == KELAPI_OK) {
      for (int i = 0; i < 1500 && bar_count() < 20; ++i) nanosleep(&tick, NULL);
      printf("robot_chart: KelapiDataLineStart handed %d bars on the calling thread before it returned; %d "
             "had come by then on the library's receive thread\n",
             during, bar_count() - during);
    }
    KelapiUnregisterDataLine(line);
  }
  KelapiDisconnect();
  KelapiUninitialize();
  const int bars = bar_count();
  if (bars < 2) {
    fprintf(stderr, "robot_chart: only %d bars arrived\n", bars);
    return 1;
  }

  const RECT rect = {0, 0, 640, 480};
  VizorChart chart = VizorCreateChart(0, &rect, NULL, NULL);
  if (chart == NULL) return 1;
  const int32_t series = VizorAddGraphData(chart);
  const int32_t pane = VizorAddPane(chart);
  for (int i = 0; i < bars; ++i) {
    const FILETIME t = to_filetime(g_bars[i].date, g_bars[i].time);
    VizorAddOHLCV(chart, series, &t, g_bars[i].open, g_bars[i].high, g_bars[i].low, g_bars[i].close,
                  g_bars[i].volume, i + 1 == bars);
  }
  VizorAddGraph(chart, series, VIZOR_GRAPH_PRICE, pane);
  const int32_t average = VizorAddGraph(chart, series, VIZOR_GRAPH_MA, pane);

  /* The moving average (period 9 by default) at the last bar, and at the
   * first, where it has no value yet: VIZOR_ERROR_NOT_FOUND. */
  VizorPointValues values[5];
  VizorCandleQuery query = {0, 0, values};
  const KelapiDataLineBar* last = &g_bars[bars - 1];
  int status = 0;
  if (VizorGetCandleEx(chart, average, (int32_t)last->date, (int32_t)last->time, &query)) {
    printf("robot_chart: %d bars; at %u %06u close %.2f\n", bars, (unsigned)last->date, (unsigned)last->time,
           last->close);
  } else {
    fprintf(stderr, "robot_chart: no moving average at the last bar: error %u\n", (unsigned)VizorGetLastError());
    status = 1;
  }
  VizorSetLastError(0);
  if (!VizorGetCandleEx(chart, average, (int32_t)g_bars[0].date, (int32_t)g_bars[0].time, &query))
    printf("robot_chart: at the first bar the average has no value yet: error %u\n", (unsigned)VizorGetLastError());
  VizorDestroyChart(chart);
  return status;
}
