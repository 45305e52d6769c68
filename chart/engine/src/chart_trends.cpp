// Trend tools of a chart at the interface: the tool selection, describing,
// restoring, moving, restyling and deleting trends.
#include <algorithm>
#include <cmath>

#include "chart/chart.h"
#include "chart/data.h"
#include "chart/graph.h"
#include "chart/time_index.h"
#include "chart/trend_kinds.h"
#include "platform/last_error.h"

namespace kelda::chart {

namespace {

// Records code as the last error and answers 0, the failure value of the BOOL calls below.
BOOL failTrendCall(uint32_t code) {
  platform::set_last_error(code);
  return 0;
}

// The graphs of the chart in series-list order (their place is the ordinal).
std::vector<CGraph*> graphsOf(const std::vector<CData*>& series) {
  // A series without a graph takes no place, so an ordinal counts graphed series only.
  std::vector<CGraph*> graphs;
  for (CData* s : series) {
    if (CGraph* g = s->getGraph()) graphs.push_back(g);
  }
  return graphs;
}

// Keeps the saved line's slope where a restored point no longer sits on a bar
// of its stored time: the price moves along the saved line to the new position.
void reanchorRestored(CTrend& trend, const BarList& bars, const VizorTrendInfo& record) {
  // The points already hold the record's prices at the bars their times mapped to, and saved holds
  // the record's bar positions. Example: saved bars 10 and 20 with prices 100 and 110 give slope
  // 1, and a point 0 now on bar 12 moves to 102. Only points 0 and 1 are handled.
  const double saved[2] = {record.bar1, record.bar2};
  const TrendPoint p1 = trend.point(0);
  const TrendPoint p2 = trend.point(1);
  const double run = saved[1] - saved[0];
  // A run under 1e-7 bars counts as none: slope 0 keeps both prices.
  const double slope = std::fabs(run) < 1e-7 ? 0.0 : (p2.price - p1.price) / run;
  for (int k = 0; k < 2; ++k) {
    TrendPoint p = trend.point(k);
    const int32_t index = static_cast<int32_t>(p.bar);
    // A point whose bar still carries its saved time keeps its price and stays unmarked.
    if (sameFileTime(bars[index].time, trend.savedTime(k))) continue;
    trend.markReanchored(k);
    // Saved positions and prices come from the caller's storage: a move
    // that is no number (a saved bar that is none, prices so far apart that
    // the slope overflows) leaves the price as stored.
    const double moved = p.price + slope * (p.bar - saved[k]);
    if (std::isfinite(moved)) p.price = moved;
    trend.setPoint(k, p);
  }
}

}  // namespace

BOOL CChart::setTrendType(int32_t code) {
  // An unknown code answers 0 without setting a last-error code and keeps the current tool.
  if (!isTrendToolCode(code)) return 0;
  trendType_ = code;
  return 1;
}

int32_t CChart::trendCount() const {
  size_t count = 0;
  for (CGraph* g : graphsOf(series_)) count += g->trends().size();
  return static_cast<int32_t>(std::min<size_t>(count, INT32_MAX));
}

void CChart::getTrendsInfo(std::span<VizorTrendInfo> out) const {
  // Every record is zeroed first, so slots past the last trend read as zero; trends beyond the
  // size of out are left out.
  std::fill(out.begin(), out.end(), VizorTrendInfo{});
  size_t next = 0;
  const std::vector<CGraph*> graphs = graphsOf(series_);
  for (size_t ordinal = 0; ordinal < graphs.size(); ++ordinal) {
    for (const auto& trend : graphs[ordinal]->trends()) {
      if (next == out.size()) return;
      VizorTrendInfo& r = out[next++];
      r.bar1 = trend->point(0).bar, r.price1 = trend->point(0).price;
      r.bar2 = trend->point(1).bar, r.price2 = trend->point(1).price;
      r.bar3 = trend->point(2).bar, r.price3 = trend->point(2).price;
      r.type = trend->type();
      r.colour = trend->colour();
      r.penWidth = trend->penWidth();
      // The graph's place in graphsOf, the same place restoreSavedTrends looks it up by.
      r.graphOrdinal = static_cast<int32_t>(ordinal);
      r.time1 = trend->savedTime(0), r.time2 = trend->savedTime(1), r.time3 = trend->savedTime(2);
    }
  }
}

BOOL CChart::restoreSavedTrends(std::span<VizorTrendInfo> records) {
  // Records come from the caller's storage: prices must be numbers and pen
  // widths sizes, or nothing is replaced.
  for (const VizorTrendInfo& r : records) {
    if (!std::isfinite(r.price1) || !std::isfinite(r.price2) || !std::isfinite(r.price3) || r.penWidth < 0) {
      return failTrendCall(VIZOR_ERROR_INVALID_PARAMETER);
    }
  }
  const std::vector<CGraph*> graphs = graphsOf(series_);
  // All graphs lose their trends before any record is read: restoring replaces the trends, it does
  // not merge with them.
  for (CGraph* g : graphs) g->deleteTrends();
  const int32_t code = intervalCode();
  for (VizorTrendInfo& record : records) {
    // A record naming no graph ends the restore with success: later records are dropped, and
    // earlier ones stay restored.
    if (record.graphOrdinal < 0 || static_cast<size_t>(record.graphOrdinal) >= graphs.size()) return 1;
    CGraph* graph = graphs[static_cast<size_t>(record.graphOrdinal)];
    // The caller's record is rewritten to hold the graph's series id in place of the ordinal.
    record.graphOrdinal = graph->seriesId();
    std::unique_ptr<CTrend> trend = makeTrend(*this, trendTypeOfRecord(record.type));
    trend->setStyle(record.colour, record.penWidth);
    trend->attach(*graph);
    trend->setThirdPending(false);
    const FILETIME times[3] = {record.time1, record.time2, record.time3};
    const double prices[3] = {record.price1, record.price2, record.price3};
    for (int k = 0; k < 3; ++k) {
      trend->setTime(k, times[k]);
      bool beyond = false;
      trend->setPoint(k, TrendPoint{static_cast<double>(timeToBarIndex(bars_, code, times[k], &beyond)), prices[k]});
      if (beyond) trend->setBeyondBars(true);
    }
    const auto inList = [this](double bar) { return bar >= 0.0 && bar < bars_.size(); };
    // Re-anchoring reads bars at the first two points' indices, so it runs only when both lie
    // inside a non-empty bar list.
    if (!bars_.empty() && inList(trend->point(0).bar) && inList(trend->point(1).bar)) {
      reanchorRestored(*trend, bars_, record);
    }
    trend->commitPrices();
    graph->trends().push_back(std::move(trend));
  }
  return 1;
}

BOOL CChart::changeTrendline(int32_t operation, const VizorTrendChange& change) {
  CGraph* owner = nullptr;
  CGraph* target = nullptr;
  size_t index = 0;
  for (CGraph* g : graphsOf(series_)) {
    // target is the first graph of the named series; owner is the first graph holding the trend,
    // and index is its place there.
    if (g->seriesId() == change.seriesId && target == nullptr) target = g;
    auto& trends = g->trends();
    for (size_t i = 0; i < trends.size() && owner == nullptr; ++i) {
      if (trends[i]->id() == change.trendId) owner = g, index = i;
    }
  }
  if (owner == nullptr) return failTrendCall(VIZOR_ERROR_INVALID_PARAMETER);
  // Any nonzero operation deletes the trend, whatever seriesId names.
  if (operation != 0) {
    owner->trends().erase(owner->trends().begin() + static_cast<ptrdiff_t>(index));
    invalidate(false);
    return 1;
  }
  if (target == nullptr) return failTrendCall(VIZOR_ERROR_INVALID_PARAMETER);
  CTrend& trend = *owner->trends()[index];
  if (target == owner) {
    if (trend.colour() == change.colour && trend.penWidth() == change.penWidth) return 1;
    trend.setStyle(change.colour, change.penWidth);
    invalidate(false);
    return 1;
  }
  if (&target->pane() != &owner->pane() || !target->getSeries().hasData()) {
    return failTrendCall(VIZOR_ERROR_INVALID_PARAMETER);
  }
  // Graphs that differ in whether scaleSide is nonzero get each price mapped linearly between
  // their scale ranges: from 0..100 to 50..250, a price of 25 becomes 50 + 0.25 × 200 = 100. A
  // source range of zero width is refused.
  if ((target->params().scaleSide != 0) != (owner->params().scaleSide != 0)) {
    PriceRange from, to;
    if (!owner->pane().scaleRange(owner->params().scaleSide != 0, &from) ||
        !target->pane().scaleRange(target->params().scaleSide != 0, &to) || from.max - from.min == 0.0) {
      return failTrendCall(VIZOR_ERROR_INVALID_PARAMETER);
    }
    for (int k = 0; k < 3; ++k) {
      TrendPoint p = trend.point(k);
      p.price = to.min + (p.price - from.min) / (from.max - from.min) * (to.max - to.min);
      trend.setPoint(k, p);
    }
  }
  // The pointer is moved out before its slot is erased, and the trend joins the end of the
  // target's list.
  std::unique_ptr<CTrend> moved = std::move(owner->trends()[index]);
  owner->trends().erase(owner->trends().begin() + static_cast<ptrdiff_t>(index));
  moved->rebind(*target);
  moved->setStyle(change.colour, change.penWidth);
  target->trends().push_back(std::move(moved));
  invalidate(false);
  return 1;
}

std::vector<int32_t> CChart::trendMoveTargets(int32_t trendId) const {
  const CGraph* owner = nullptr;
  for (CGraph* g : graphsOf(series_)) {
    for (const auto& trend : g->trends()) {
      // No break: a trend id found in several graphs resolves to the last of them.
      if (trend->id() == trendId) owner = g;
    }
  }
  std::vector<int32_t> ids;
  if (owner == nullptr) return ids;
  for (const CData* s : series_) {
    const CGraph* g = s->getGraph();
    // Candidates have ownerId -1 and a graph other than the owner's on the same pane, not excluded
    // and with data; at most 50 ids come back, in series-list order.
    if (s->ownerId() != -1 || g == nullptr || g == owner || &g->pane() != &owner->pane() || g->excluded() ||
        !s->hasData()) {
      continue;
    }
    ids.push_back(s->id());
    if (ids.size() == 50) break;
  }
  return ids;
}

BOOL CChart::deleteAllTrends(int32_t paneId) {
  if (findPane(paneId) == nullptr) return failTrendCall(VIZOR_ERROR_INVALID_PARAMETER);
  for (CGraph* g : graphsOf(series_)) {
    if (g->paneId() == paneId) g->deleteTrends();
  }
  invalidate(false);
  return 1;
}

}  // namespace kelda::chart
