/* KeldaChart: interactive price charts for the terminal. A chart holds a bar
 * list (the time axis shared by all its series), series of values aligned to
 * those bars (the security's own bars, price and volume series, indicators),
 * panes that the series are drawn in, level lines and trend tools.
 *
 * Threading: none inside. Every export runs on the caller's user-interface
 * thread, the one that created the chart; a chart must not be used from two
 * threads. The callbacks run synchronously inside the export or window
 * message that causes them.
 *
 * Ownership: VizorCreateChart returns a chart handle that the caller gives
 * back to VizorDestroyChart. Every record is caller-owned; the library copies
 * what it keeps. Pointers inside records handed to a callback are valid only
 * during that callback.
 *
 * Errors: exports return 1 or 0, an id or a count, and report failures only
 * through the thread's last-error value (VIZOR_ERROR_*), which
 * VizorGetLastError reads and VizorSetLastError sets; a success leaves the
 * value as it was (except VizorSetChartParams, which sets it to 0), so a
 * caller that must tell a failure from a success sets it to 0 first. No export
 * throws. A failing export leaves the chart as it was unless its comment says
 * otherwise. Handles are checked against NULL only: a stale handle is the
 * caller's fault. A NULL chart answers 0 with error 6, except in
 * VizorSetTrendType, VizorGetNumIntervals and VizorAddOHLCV, which answer 0
 * and leave the value as it was.
 *
 * Records: those without pointers have fixed sizes and offsets on every
 * platform (checked below). Records with pointers have the 64-bit layouts
 * documented at each; callers use sizeof. Times are FILETIME values (100 ns
 * since 1601, no time zone step); texts are UTF-16 (char16_t). */
#ifndef KELDA_CHART_KELDA_CHART_H
#define KELDA_CHART_KELDA_CHART_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "platform/export.h"
#include "platform/win_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Last-error codes. */
#define VIZOR_ERROR_NO_GRAPH 2         /* the series is not drawn (has no graph) */
#define VIZOR_ERROR_INVALID_HANDLE 6   /* null chart handle */
#define VIZOR_ERROR_NOT_ENOUGH_MEMORY 8
#define VIZOR_ERROR_INVALID_PARAMETER 87 /* unknown id, bad value, wrong size, missing pointer */
#define VIZOR_ERROR_NOT_FOUND 1168     /* no bar at that time, or no value of the line there */
#define VIZOR_ERROR_TOO_MANY 1381      /* fifty panes or fifty security series */

#define VIZOR_MAX_PANES 50
#define VIZOR_MAX_SECURITY_SERIES 50

/* Chart modes (VizorChartParams.mode). */
#define VIZOR_MODE_ALL 1        /* all bars */
#define VIZOR_MODE_DAY_RANGE 2  /* from..to, intraday bars outside the times of day dropped */
#define VIZOR_MODE_LAST_N 3     /* the last barCount bars */
#define VIZOR_MODE_RANGE 4      /* from..to */

/* Bar interval codes (VizorChartParams.interval truncated): n >= 1 minutes. */
#define VIZOR_INTERVAL_TICK 0
#define VIZOR_INTERVAL_DAY (-1)
#define VIZOR_INTERVAL_WEEK (-2)
#define VIZOR_INTERVAL_MONTH (-3)

/* The parent window: the user-interface layer's window handle value. */
typedef uintptr_t VizorWindow;
/* The chart handle. */
typedef struct VizorChartObject* VizorChart;

/* A wide font request (92 bytes), laid out as the platform's LOGFONTW. */
typedef struct VizorLogFont {
  int32_t height;
  int32_t width;
  int32_t escapement;
  int32_t orientation;
  int32_t weight;
  uint8_t italic;
  uint8_t underline;
  uint8_t strikeOut;
  uint8_t charSet;
  uint8_t outPrecision;
  uint8_t clipPrecision;
  uint8_t quality;
  uint8_t pitchAndFamily;
  char16_t faceName[32];
} VizorLogFont;

/* Chart parameters (192 bytes). Defaults after VizorCreateChart in brackets. */
typedef struct VizorChartParams {
  double interval;          /* 0: minutes n >= 1, 0 tick bars, -1 day, -2 week, -3 month [1.0] */
  int32_t barsPerPage;      /* 8: visible bars, 0 = no scrolling, >= 0 [0] */
  int32_t timeAxisShown;    /* 12 [1] */
  int32_t timeGridShown;    /* 16 [1] */
  COLORREF background;      /* 20 [0] */
  COLORREF gridColour;      /* 24 [0xFFFFFF] */
  COLORREF axisColour;      /* 28 [0xFFFFFF] */
  VizorLogFont font;        /* 32 [-11, weight 400, charset 204, "MS Sans Serif"] */
  COLORREF textColour;      /* 124 [0xFFFFFF] */
  int32_t mode;             /* 128: VIZOR_MODE_* [1] */
  int32_t reserved132;
  FILETIME from;            /* 136: modes 2 and 4 [0] */
  FILETIME to;              /* 144: modes 2 and 4, >= from [0] */
  int32_t barCount;         /* 152: mode 3, >= 1 [100] */
  int32_t leftAxisWidth;    /* 156 [50] */
  int32_t rightAxisWidth;   /* 160 [50] */
  COLORREF trendColour;     /* 164 [0x0000FF] */
  COLORREF levelLineColour; /* 168: set by the host [0] */
  int32_t trendPenWidth;    /* 172 [2] */
  int32_t levelLinePenWidth;/* 176: set by the host [0] */
  int32_t setting180;       /* 180: stored and returned [1] */
  int32_t extraIntervals;   /* 184: empty slots after the last bar, 0..1000 [0] */
  int32_t minIntervals;     /* 188: minimum slots on the time axis, 0..1000 [50] */
} VizorChartParams;

/* Pane parameters (64 bytes). */
typedef struct VizorPaneParams {
  int32_t word0;            /* 0: stored and returned */
  int32_t legendPosition;   /* 4: 2 top, 3 bottom, else none [3] */
  int32_t gridBits;         /* 8: bit 0 left scale grid, bit 1 right [3] */
  int32_t leftAuto;         /* 12 [1] */
  double leftMin;           /* 16: with leftAuto 0, below leftMax */
  double leftMax;           /* 24 */
  int32_t rightAuto;        /* 32 [1] */
  int32_t reserved36;
  double rightMin;          /* 40: with rightAuto 0, below rightMax */
  double rightMax;          /* 48 */
  double zoom;              /* 56: > 0 [1.0] */
} VizorPaneParams;

/* A level line of a graph (24 bytes). */
typedef struct VizorLevelLine {
  double price;             /* 0: key; prices closer than 1e-7 name the same line */
  COLORREF colour;          /* 8 */
  int32_t word12;           /* 12: stored and returned */
  int32_t style;            /* 16: 5 or 8 dotted, else solid */
  int32_t word20;           /* 20: stored and returned */
} VizorLevelLine;

/* Graph parameters: 192 bytes with 4-byte packing on 64-bit systems, the
 * level-line pointer at 180 and its count at 188 (a 32-bit build would put
 * the count at 184 and keep a reserved word at 188). The pointer member is
 * only 4-byte aligned: assign and read it by value, never through a C++
 * reference or a pointer to the member. */
#pragma pack(push, 4)
typedef struct VizorGraphParams {
  COLORREF colour;          /* 0 [0x7F007F] */
  int32_t penWidth;         /* 4 [1] */
  int32_t style;            /* 8: 1-5, 7-11 [1] */
  char16_t legend[66];      /* 12 ["Graph's legend"] */
  int32_t scaleSide;        /* 144: non-zero left scale [1] */
  int32_t scaleGroup;       /* 148 [1] */
  int32_t priceLabels;      /* 152 [0] */
  int32_t percentMode;      /* 156 [0] */
  int32_t shiftFlag;        /* 160 [0] */
  int32_t reserved164;
  double percentBase;       /* 168 [0] */
  int32_t shift;            /* 176: bars [0] */
  const VizorLevelLine* levelLines; /* 180: input of VizorSetGraphParams only */
  int32_t levelLineCount;   /* 188 */
} VizorGraphParams;
#pragma pack(pop)

/* Values of one line at one bar (240 bytes). A line that has no value at
 * the bar reports every price 0.0 and volume 0.0; a value always carries a
 * nonzero volume (1.0 for the lines of indicators). */
typedef struct VizorPointValues {
  char16_t legend[100];     /* 0: NUL-terminated */
  double open;              /* 200 */
  double close;             /* 208 */
  double high;              /* 216 */
  double low;               /* 224 */
  double volume;            /* 232 */
} VizorPointValues;

/* Query of VizorGetCandleEx: 16 bytes on 64-bit systems (count 0, time 4,
 * pointer 8). */
typedef struct VizorCandleQuery {
  int32_t lineCount;        /* written: records filled */
  int32_t timeOfDay;        /* written: HHMMSS of the bar found */
  VizorPointValues* values; /* caller's array, one per line (VizorGetLineCount, at most 5) */
} VizorCandleQuery;

/* Hit record of events 0, 2 and 8: 48 bytes on 64-bit systems, the text
 * pointers at 32 and 40. */
typedef struct VizorHitInfo {
  int32_t paneId;           /* 0 */
  int32_t seriesId;         /* 4: 0 when none */
  int32_t inChartOnly;      /* 8: the point lies in the chart but hit nothing */
  int32_t reserved12;
  FILETIME hitTime;         /* 16: a line hit: the bar time of the point hit */
  int32_t reserved24[2];
  const char16_t* timeText; /* 32: event 8 only */
  const char16_t* priceText;/* 40: event 8 only */
} VizorHitInfo;

/* One trend tool (88 bytes). */
typedef struct VizorTrendInfo {
  double bar1, price1;      /* 0, 8 */
  double bar2, price2;      /* 16, 24 */
  double bar3, price3;      /* 32, 40 */
  int32_t type;             /* 48: 1, 2, 3, 4, 6, 7, 9, 10, 11 */
  COLORREF colour;          /* 52 */
  int32_t penWidth;         /* 56 */
  int32_t graphOrdinal;     /* 60: rewritten by VizorRestoreSavedTrends */
  FILETIME time1;           /* 64 */
  FILETIME time2;           /* 72 */
  FILETIME time3;           /* 80 */
} VizorTrendInfo;

/* A trend move or restyle (16 bytes). */
typedef struct VizorTrendChange {
  int32_t trendId;
  int32_t seriesId;
  COLORREF colour;
  int32_t penWidth;
} VizorTrendChange;

/* Record of event 5: 24 bytes on 64-bit systems (count 0, pointers 8, 16). */
typedef struct VizorTrendMenuInfo {
  int32_t count;            /* entries of seriesIds (at most 50) */
  const int32_t* seriesIds;
  VizorTrendChange* change;
} VizorTrendMenuInfo;

/* One bar record of the time axis (184 bytes), handed to VizorAxisXCallback. */
typedef struct VizorCandleRecord {
  FILETIME time;            /* 0 */
  SYSTEMTIME calendar;      /* 8 */
  int32_t nextYear;         /* 24: first bar of the next year, or -1 */
  int32_t nextMonth;        /* 28 */
  int32_t nextWeek;         /* 32 (weeks begin on Monday) */
  int32_t nextDay;          /* 36 */
  int32_t nextHour;         /* 40 */
  int32_t band2Mark;        /* 44 */
  int32_t band1Mark;        /* 48 */
  char16_t band2Label[33];  /* 52 */
  char16_t band1Label[33];  /* 118 */
} VizorCandleRecord;

/* Graph types of VizorAddGraph: the series each code creates over its
 * source. Every other code is refused with 87. VIZOR_GRAPH_ELDER_RAY with
 * source 0 is a query: the pane argument names an Elder ray, and the result
 * is the id of one of its two rays, alternating between calls. */
#define VIZOR_GRAPH_PRICE 1                 /* no parameter block */
#define VIZOR_GRAPH_VOLUME 2                /* no parameter block */
#define VIZOR_GRAPH_MA 3                    /* VizorMaParams */
#define VIZOR_GRAPH_PRICE_OSCILLATOR 4      /* VizorPriceOscParams */
#define VIZOR_GRAPH_MACD 5                  /* VizorMacdParams */
#define VIZOR_GRAPH_STANDARD_DEVIATION 6    /* VizorPeriodFieldParams */
#define VIZOR_GRAPH_BOLLINGER 7             /* VizorBollingerParams */
#define VIZOR_GRAPH_STOCHASTIC 8            /* VizorStochasticParams */
#define VIZOR_GRAPH_RSI 9                   /* VizorPeriodFieldParams, period >= 2 */
#define VIZOR_GRAPH_PARABOLIC_SAR 10        /* VizorSarParams */
#define VIZOR_GRAPH_SMOOTHED_ROC 11         /* VizorSrocParams */
#define VIZOR_GRAPH_MOMENTUM 12             /* VizorPeriodFieldParams */
#define VIZOR_GRAPH_ROC 13                  /* VizorPeriodFieldParams */
#define VIZOR_GRAPH_MONEY_FLOW_INDEX 16     /* VizorPeriodParams */
#define VIZOR_GRAPH_WILLIAMS_R 17           /* VizorPeriodParams */
#define VIZOR_GRAPH_ENVELOPES 18            /* VizorEnvelopesParams */
#define VIZOR_GRAPH_VOLUME_OSCILLATOR 19    /* VizorTwoAverageParams */
#define VIZOR_GRAPH_ON_BALANCE_VOLUME 20    /* VizorFieldParams */
#define VIZOR_GRAPH_ACCUMULATION 21         /* VizorAccumulationParams */
#define VIZOR_GRAPH_CHAIKIN_OSCILLATOR 22   /* VizorTwoAverageParams */
#define VIZOR_GRAPH_WILLIAMS_AD 23          /* VizorAccumulationParams */
#define VIZOR_GRAPH_ELDER_FORCE_INDEX 24    /* VizorElderForceParams */
#define VIZOR_GRAPH_ELDER_RAY 25            /* VizorElderRayParams */
#define VIZOR_GRAPH_VH_FILTER 26            /* VizorPeriodFieldParams */
#define VIZOR_GRAPH_CHAIKIN_VOLATILITY 27   /* VizorChaikinVolatParams */
#define VIZOR_GRAPH_MACD_HISTOGRAM 28       /* VizorMacdParams */
#define VIZOR_GRAPH_ALLIGATOR 29            /* VizorAlligatorParams */
#define VIZOR_GRAPH_ADX 30                  /* VizorMaParams */
#define VIZOR_GRAPH_TRIX 31                 /* VizorMaParams, shared by its three averages */
#define VIZOR_GRAPH_CMO 33                  /* VizorPeriodFieldParams */
#define VIZOR_GRAPH_MARKET_FACILITATION 34  /* no parameter block */
#define VIZOR_GRAPH_CCI 35                  /* VizorMaParams */
#define VIZOR_GRAPH_AWESOME 36              /* VizorAwesomeParams */
#define VIZOR_GRAPH_ACCELERATOR 37          /* VizorAwesomeParams */
#define VIZOR_GRAPH_ICHIMOKU 38             /* VizorIchimokuParams */
#define VIZOR_GRAPH_VOLATILITY 44           /* no parameter block */

/* The indicators' parameter blocks, given to VizorGetGraphParams and
 * VizorSetGraphParams with their sizeof as the size (a series without a
 * block takes any size and ignores the block). None holds a pointer: the
 * sizes and offsets are fixed. Defaults in brackets. Methods of averaging:
 * 1 simple, 2 exponential, 3 volume-weighted, 4 smoothed; price fields:
 * 1 open, 2 high, 3 low, 4 close, 5 (high + low) / 2,
 * 6 (high + low + close) / 3. */
typedef struct VizorMaParams {          /* 12 bytes */
  int32_t period;                       /* >= 1 [9] */
  int32_t method;                       /* 1-5 [2] */
  int32_t field;                        /* 1-6 [4] */
} VizorMaParams;

typedef struct VizorPeriodFieldParams { /* 8 bytes */
  int32_t period;
  int32_t field;                        /* [4] */
} VizorPeriodFieldParams;

typedef struct VizorPeriodParams {      /* 4 bytes */
  int32_t period;
} VizorPeriodParams;

typedef struct VizorFieldParams {       /* 4 bytes */
  int32_t field;                        /* [4] */
} VizorFieldParams;

typedef struct VizorPriceOscParams {    /* 20 bytes */
  int32_t fastPeriod;                   /* [12] */
  int32_t slowPeriod;                   /* [26] */
  int32_t method;                       /* [2] */
  int32_t field;                        /* [4] */
  int32_t percent;                      /* non-zero: in percent of the slow average [1] */
} VizorPriceOscParams;

typedef struct VizorMacdParams {        /* 168 bytes */
  int32_t fastPeriod;                   /* 0 [12] */
  int32_t slowPeriod;                   /* 4 [26] */
  int32_t method;                       /* 8 [2] */
  int32_t field;                        /* 12 [4] */
  int32_t percent;                      /* 16 [1] */
  int32_t signalPeriod;                 /* 20 [9] */
  COLORREF signalColour;                /* 24 */
  int32_t signalStyle;                  /* 28 */
  int32_t signalMethod;                 /* 32 [2] */
  char16_t signalLegend[66];            /* 36 */
} VizorMacdParams;

typedef struct VizorBollingerParams {   /* 296 bytes */
  float k;                              /* 0: deviations [2.0] */
  int32_t period;                       /* 4 [20] */
  int32_t field;                        /* 8 [4] */
  int32_t method;                       /* 12 [2] */
  COLORREF upperColour;                 /* 16 */
  int32_t upperStyle;                   /* 20 */
  char16_t upperLegend[65];             /* 24 */
  uint16_t reserved154;
  COLORREF lowerColour;                 /* 156 */
  int32_t lowerStyle;                   /* 160 */
  char16_t lowerLegend[65];             /* 164 */
  uint16_t reserved294;
} VizorBollingerParams;

typedef struct VizorStochasticParams {  /* 156 bytes */
  int32_t kPeriod;                      /* 0 [9] */
  int32_t kSlowing;                     /* 4 [3] */
  int32_t dPeriod;                      /* 8 [3] */
  int32_t dMethod;                      /* 12 [2] */
  COLORREF dColour;                     /* 16 */
  int32_t dStyle;                       /* 20 */
  char16_t dLegend[66];                 /* 24 */
} VizorStochasticParams;

typedef struct VizorSarParams {         /* 16 bytes */
  double step;                          /* 0.0001-100 [0.02] */
  double maximum;                       /* 0.01-100 [0.2] */
} VizorSarParams;

typedef struct VizorSrocParams {        /* 16 bytes */
  int32_t rocPeriod;                    /* [5] */
  int32_t maPeriod;                     /* [10] */
  int32_t maMethod;                     /* [2] */
  int32_t field;                        /* [4] */
} VizorSrocParams;

typedef struct VizorEnvelopesParams {   /* 24 bytes */
  float k;                              /* percent [2.0] */
  int32_t period;                       /* [20] */
  int32_t field;                        /* [4] */
  int32_t method;                       /* [2] */
  int32_t reserved1;                    /* kept and returned */
  int32_t reserved2;
} VizorEnvelopesParams;

typedef struct VizorTwoAverageParams {  /* 16 bytes */
  int32_t shortPeriod;
  int32_t longPeriod;
  int32_t method;
  int32_t field;
} VizorTwoAverageParams;

typedef struct VizorAccumulationParams { /* 12 bytes, kept and returned only */
  int32_t words[3];
} VizorAccumulationParams;

typedef struct VizorElderForceParams {  /* 16 bytes */
  int32_t reserved;                     /* [2] */
  int32_t period;                       /* [2] */
  int32_t method;                       /* [2] */
  int32_t field;                        /* [4] */
} VizorElderForceParams;

typedef struct VizorElderRayParams {    /* 36 bytes */
  int32_t period;                       /* [13] */
  int32_t field;                        /* [4] */
  int32_t method;                       /* [2] */
  COLORREF bullColour;
  COLORREF bearColour;
  int32_t bullStyle;                    /* [1] */
  int32_t bearStyle;                    /* [1] */
  int32_t bearRayId;                    /* written by the ray queries */
  int32_t bullRayId;
} VizorElderRayParams;

typedef struct VizorChaikinVolatParams { /* 8 bytes */
  int32_t period;                       /* [10] */
  int32_t method;                       /* [2] */
} VizorChaikinVolatParams;

typedef struct VizorAlligatorParams {   /* 44 bytes */
  int32_t method;
  int32_t field;
  int32_t jawPeriod, teethPeriod, lipsPeriod;
  int32_t jawShift, teethShift, lipsShift;
  COLORREF jawColour, teethColour, lipsColour;
} VizorAlligatorParams;

typedef struct VizorAwesomeParams {     /* 24 bytes */
  int32_t fastPeriod;                   /* [5] */
  int32_t slowPeriod;                   /* [34] */
  int32_t method;                       /* [2] */
  int32_t field;                        /* [4] */
  COLORREF firstColour;
  COLORREF secondColour;
} VizorAwesomeParams;

typedef struct VizorIchimokuParams {    /* 1040 bytes */
  int32_t conversionPeriod;             /* 0 [9] */
  int32_t basePeriod;                   /* 4 [26] */
  int32_t spanBPeriod;                  /* 8 [52] */
  int32_t lag;                          /* 12 [26] */
  int32_t displacement;                 /* 16 [26] */
  char16_t legends[5][100];             /* 20: conversion, base, span A, span B, lagging */
  COLORREF colours[5];                  /* 1020 */
} VizorIchimokuParams;

typedef void (*VizorEventCallback)(VizorChart chart, void* userData, int32_t code, UINT message, WPARAM wParam,
                                   LPARAM lParam, void* record, int32_t recordSize);
typedef void (*VizorAxisXCallback)(VizorChart chart, void* userData, const VizorCandleRecord* bar,
                                   const void* extraData, double* value, char16_t* text1024);

#define VIZOR_API KELDA_EXPORT

/* The calling thread's last-error value: one per thread, shared by every
 * library of the system (the margin library's MargoGetLastError reads the
 * same value). Neither call fails or touches anything else. */
VIZOR_API DWORD VizorGetLastError(void);
VIZOR_API void VizorSetLastError(DWORD code);

VIZOR_API VizorChart VizorCreateChart(VizorWindow parent, const RECT* rectangle, VizorEventCallback callback,
                                      void* userData);
VIZOR_API BOOL VizorDestroyChart(VizorChart chart);
VIZOR_API BOOL VizorGetChartParams(VizorChart chart, VizorChartParams* out);
VIZOR_API BOOL VizorSetChartParams(VizorChart chart, const VizorChartParams* params);
VIZOR_API BOOL VizorMoveChart(VizorChart chart, const RECT* rectangle);
VIZOR_API LRESULT VizorOnMouseWheel(VizorChart chart, WPARAM wParam, LPARAM lParam);
VIZOR_API BOOL VizorSendMessage(VizorChart chart, UINT message, WPARAM wParam, LPARAM lParam);
VIZOR_API BOOL VizorSessionChanged(VizorChart chart);
/* The crosshair over every chart of the library (off at load); returns 1. */
VIZOR_API BOOL VizorToggleCursorCrosshair(BOOL on);
VIZOR_API BOOL VizorSetCallbackAxisX(VizorChart chart, VizorAxisXCallback callback);
VIZOR_API BOOL VizorStartIntervalChanging(VizorChart chart);
/* Low word: intervals on the time axis; high word: the minimum number. */
VIZOR_API uint64_t VizorGetNumIntervals(VizorChart chart);

/* Bars. A bar keeps the time it is added with (a data line stamps each bar
 * with the start of its interval: minute bars at second 0, 5-minute bars at
 * minutes 0, 5, 10..., day bars at midnight); a bar added at a time a bar
 * already has replaces that bar's values, and two bars of different times
 * stay two bars, also inside one interval. VizorGetCandle finds a bar by its
 * exact time; VizorGetCandleEx by a moment inside its interval (below).
 * Non-finite values are refused with 87; a bar with high below open or
 * close, or low above them, returns 0 without an error code. */
VIZOR_API BOOL VizorAddOHLCV(VizorChart chart, int32_t seriesId, const FILETIME* time, double open, double high,
                             double low, double close, double volume, BOOL redraw);
VIZOR_API BOOL VizorGetCandle(VizorChart chart, int32_t seriesId, DWORD timeLow, DWORD timeHigh, double* open,
                              double* high, double* low, double* close, double* volume);
/* seriesId 0 empties the chart; otherwise the series' points (and those of
 * every series computed from it) become empty and bars no series holds go. */
VIZOR_API BOOL VizorClear(VizorChart chart, int32_t seriesId, BOOL recalculate);

/* Series and graphs. */
VIZOR_API int32_t VizorAddGraphData(VizorChart chart);
VIZOR_API int32_t VizorAddGraph(VizorChart chart, int32_t sourceId, int32_t graphType, int32_t paneId);
VIZOR_API BOOL VizorDeleteGraph(VizorChart chart, int32_t seriesId);
VIZOR_API BOOL VizorDeleteGraphData(VizorChart chart, int32_t seriesId);
VIZOR_API BOOL VizorRedraw(VizorChart chart, int32_t seriesId);
/* VizorGetGraphParams writes the series' graph block (when the series has a
 * graph: every series made by VizorAddGraph) and its parameter block
 * (VIZOR_GRAPH_* gives the block; size its sizeof, any size for a type
 * without one). What it writes, given back unchanged to VizorSetGraphParams,
 * is taken, before any set and after one (the Bollinger block's line
 * colours, styles and legends are those the two lines draw with). A caller
 * that builds the graph block itself fills style (1-5, 7-11; 0 is refused
 * with 87) and, for the Bollinger bands, upperStyle and lowerStyle the same
 * way; the other fields are taken as given. The set replaces the level
 * lines with levelLines/levelLineCount (the get writes none): a caller that
 * keeps them passes what VizorGetLevelLines gives. */
VIZOR_API BOOL VizorGetGraphParams(VizorChart chart, int32_t seriesId, VizorGraphParams* graph, void* params,
                                   int32_t size);
VIZOR_API BOOL VizorSetGraphParams(VizorChart chart, int32_t seriesId, const VizorGraphParams* graph,
                                   const void* params, int32_t size);
VIZOR_API BOOL VizorGetLineCount(VizorChart chart, int32_t seriesId, int32_t* count);
/* The values of every line of a series at the bar that holds that date and
 * time: the latest bar at or before that moment (its whole second) that
 * lies in the same interval of the chart, the interval starting where the
 * time is rounded down to it (an n-minute chart: every n minutes of the
 * day; day, week and month charts: the date's day, its week from Sunday,
 * its month, whatever the time of day given; interval 0: the exact
 * second). A bar stamped at its interval's start is so found from any time
 * inside the interval, and a bar added inside an interval from its own time
 * on. query->timeOfDay receives the found bar's time of day (n-minute
 * charts; the interval's start when none is found), the time given
 * (interval 0) or 0 (day, week and month charts). 0 with
 * VIZOR_ERROR_NOT_FOUND when the chart's range of bars has no such bar, and
 * also when the bar is there but the line has no value at it yet (an
 * indicator's first bars, before its period is full). */
VIZOR_API BOOL VizorGetCandleEx(VizorChart chart, int32_t seriesId, int32_t date, int32_t timeOfDay,
                                VizorCandleQuery* query);
VIZOR_API BOOL VizorSetPrevPrice(VizorChart chart, int32_t seriesId, double price);

/* Level lines. */
VIZOR_API BOOL VizorAddLevelLine(VizorChart chart, int32_t seriesId, const VizorLevelLine* line);
VIZOR_API BOOL VizorDelLevelLine(VizorChart chart, int32_t seriesId, BOOL all, double price);
VIZOR_API int32_t VizorGetLevelLineCount(VizorChart chart, int32_t seriesId);
VIZOR_API BOOL VizorGetLevelLines(VizorChart chart, int32_t seriesId, int32_t count, VizorLevelLine* out);

/* Panes. */
VIZOR_API int32_t VizorAddPane(VizorChart chart);
VIZOR_API BOOL VizorDeletePane(VizorChart chart, int32_t paneId);
VIZOR_API BOOL VizorGetPaneParams(VizorChart chart, int32_t paneId, VizorPaneParams* out);
VIZOR_API BOOL VizorSetPaneParams(VizorChart chart, int32_t paneId, const VizorPaneParams* params);
VIZOR_API BOOL VizorGetPaneSizes(VizorChart chart, int32_t count, double* proportions);
VIZOR_API BOOL VizorSetPaneSizes(VizorChart chart, int32_t count, const double* proportions);

/* Trend tools. */
VIZOR_API BOOL VizorSetTrendType(VizorChart chart, int32_t toolType);
VIZOR_API int32_t VizorGetTrendCount(VizorChart chart);
VIZOR_API BOOL VizorGetTrendsInfo(VizorChart chart, int32_t count, VizorTrendInfo* out);
VIZOR_API BOOL VizorRestoreSavedTrends(VizorChart chart, int32_t count, VizorTrendInfo* records);
VIZOR_API BOOL VizorChangeTrendline(VizorChart chart, int32_t operation, const VizorTrendChange* change);
VIZOR_API BOOL VizorDeleteAllTrends(VizorChart chart, int32_t paneId);

#ifdef __cplusplus
}  /* extern "C" */

static_assert(sizeof(VizorLogFont) == 92, "the record's layout is fixed");
static_assert(sizeof(VizorMaParams) == 12 && sizeof(VizorPeriodFieldParams) == 8 && sizeof(VizorPeriodParams) == 4 &&
              sizeof(VizorFieldParams) == 4 && sizeof(VizorPriceOscParams) == 20, "the record's layout is fixed");
static_assert(sizeof(VizorMacdParams) == 168 && offsetof(VizorMacdParams, signalLegend) == 36, "the record's layout is fixed");
static_assert(sizeof(VizorBollingerParams) == 296 && offsetof(VizorBollingerParams, upperLegend) == 24 &&
              offsetof(VizorBollingerParams, lowerColour) == 156 && offsetof(VizorBollingerParams, lowerLegend) == 164, "the record's layout is fixed");
static_assert(sizeof(VizorStochasticParams) == 156 && offsetof(VizorStochasticParams, dLegend) == 24, "the record's layout is fixed");
static_assert(sizeof(VizorSarParams) == 16 && sizeof(VizorSrocParams) == 16 && sizeof(VizorEnvelopesParams) == 24 &&
              sizeof(VizorTwoAverageParams) == 16 && sizeof(VizorAccumulationParams) == 12 &&
              sizeof(VizorElderForceParams) == 16 && sizeof(VizorElderRayParams) == 36 &&
              sizeof(VizorChaikinVolatParams) == 8 && sizeof(VizorAlligatorParams) == 44 &&
              sizeof(VizorAwesomeParams) == 24, "the record's layout is fixed");
static_assert(sizeof(VizorIchimokuParams) == 1040 && offsetof(VizorIchimokuParams, legends) == 20 &&
              offsetof(VizorIchimokuParams, colours) == 1020, "the record's layout is fixed");
static_assert(sizeof(VizorChartParams) == 192 && offsetof(VizorChartParams, font) == 32 &&
              offsetof(VizorChartParams, textColour) == 124 && offsetof(VizorChartParams, from) == 136 &&
              offsetof(VizorChartParams, barCount) == 152 && offsetof(VizorChartParams, minIntervals) == 188, "the record's layout is fixed");
static_assert(sizeof(VizorPaneParams) == 64 && offsetof(VizorPaneParams, rightMin) == 40 &&
              offsetof(VizorPaneParams, zoom) == 56, "the record's layout is fixed");
static_assert(sizeof(VizorLevelLine) == 24 && offsetof(VizorLevelLine, style) == 16, "the record's layout is fixed");
static_assert(sizeof(VizorPointValues) == 240 && offsetof(VizorPointValues, open) == 200, "the record's layout is fixed");
static_assert(sizeof(VizorTrendInfo) == 88 && offsetof(VizorTrendInfo, type) == 48 &&
              offsetof(VizorTrendInfo, time3) == 80, "the record's layout is fixed");
static_assert(sizeof(VizorTrendChange) == 16, "the record's layout is fixed");
static_assert(offsetof(VizorHitInfo, hitTime) == 16 && offsetof(VizorHitInfo, reserved24) == 24, "the record's layout is fixed");
static_assert(sizeof(VizorCandleRecord) == 184 && offsetof(VizorCandleRecord, nextYear) == 24 &&
              offsetof(VizorCandleRecord, band2Label) == 52 && offsetof(VizorCandleRecord, band1Label) == 118, "the record's layout is fixed");
static_assert(offsetof(VizorGraphParams, legend) == 12 && offsetof(VizorGraphParams, scaleSide) == 144 &&
              offsetof(VizorGraphParams, percentBase) == 168 && offsetof(VizorGraphParams, shift) == 176 &&
              offsetof(VizorGraphParams, levelLines) == 180, "the record's layout is fixed");
static_assert(sizeof(void*) != 8 ||
              (sizeof(VizorGraphParams) == 192 && offsetof(VizorGraphParams, levelLineCount) == 188 &&
               sizeof(VizorCandleQuery) == 16 && sizeof(VizorHitInfo) == 48 &&
               offsetof(VizorHitInfo, priceText) == 40 && sizeof(VizorTrendMenuInfo) == 24), "the record's layout is fixed");
#endif

#endif /* KELDA_CHART_KELDA_CHART_H */
