// A series' graph: its block, level lines and trend tools.
#include "chart/graph.h"

#include <algorithm>
#include <cmath>

#include "chart/chart.h"
#include "chart/data_common.h"
#include "graph_ink.h"

namespace kelda::chart {

namespace {
constexpr char16_t kDefaultLegend[] = u"Graph's legend";
// Prices closer than this count as one level line: addLevelLine replaces the stored line and
// deleteLevelLines removes it.
constexpr double kSamePrice = 1e-7;
}  // namespace

// std::begin/std::end span the whole literal, so the copy into the legend includes its terminating
// zero.
VizorGraphParams defaultGraphParams() {
  VizorGraphParams p{};
  p.colour = 0x7F007F;
  p.penWidth = 1;
  p.style = 1;
  std::copy(std::begin(kDefaultLegend), std::end(kDefaultLegend), p.legend);
  p.scaleSide = 1;
  p.scaleGroup = 1;
  return p;
}

// Styles 1 through 11 count as drawing styles, except 6; for example, 6, 0 and 12 all give false.
bool isDrawingStyle(int32_t style) { return style >= 1 && style <= 11 && style != 6; }

CGraph::CGraph(CChart& chart, CData& series, CChartPane& pane)
    : params_(defaultGraphParams()),
      seriesId_(series.id()),
      paneId_(pane.id()),
      chart_(&chart),
      series_(&series),
      pane_(&pane) {}

CGraph::~CGraph() = default;

// The level-line pointer and count are cleared because the graph keeps its level lines in
// levelLines_, so params_ never refers to the caller's array.
void CGraph::setParams(const VizorGraphParams& params) {
  params_ = params;
  params_.levelLines = nullptr;
  params_.levelLineCount = 0;
}

// An unknown id leaves the pane and paneId_ as they were and returns null.
CChartPane* CGraph::setPane(int32_t paneId) {
  CChartPane* pane = chart_->findPane(paneId);
  if (pane != nullptr) {
    pane_ = pane;
    paneId_ = paneId;
  }
  return pane;
}

// Walks back from the last slot in range, less a positive shift, to the newest valid point. For
// example, with first 100, count 50 and shift 3, last is 146, clamped to the last point, and slots
// 146 down to 101 are tried; the loop stops above first and above 0.
bool CGraph::lastVisibleClose(double* out) const {
  if (!series_->hasData() || chart_->countInRange() == 0) return false;
  const int32_t shift = params_.shift > 0 ? params_.shift : 0;
  const int32_t first = chart_->firstInRange();
  int32_t last = first + chart_->countInRange() - 1 - shift;
  if (last < 0) return false;
  const PointVector& points = pointsToRead(*series_);
  last = std::min(last, points.size() - 1);
  for (int32_t i = last; i > first && i > 0; --i) {
    if (points[i].valid) {
      *out = points[i].close;
      return true;
    }
  }
  return false;
}

// Each trend is told of the inserted bar index.
void CGraph::onBarInserted(int32_t index) {
  for (auto& trend : trends_) trend->onBarInserted(index);
}

// The first stored line within kSamePrice of the new price is overwritten in place; otherwise the
// line is appended.
void CGraph::addLevelLine(const VizorLevelLine& line) {
  for (VizorLevelLine& stored : levelLines_) {
    if (std::fabs(stored.price - line.price) < kSamePrice) {
      stored = line;
      return;
    }
  }
  levelLines_.push_back(line);
}

// With all set, the list is cleared and true is returned even when it was empty; otherwise only
// the first line within kSamePrice is removed, and false means none matched.
bool CGraph::deleteLevelLines(bool all, double price) {
  if (all) {
    levelLines_.clear();
    return true;
  }
  const auto it = std::find_if(levelLines_.begin(), levelLines_.end(), [price](const VizorLevelLine& line) {
    return std::fabs(line.price - price) < kSamePrice;
  });
  if (it == levelLines_.end()) return false;
  levelLines_.erase(it);
  return true;
}

}  // namespace kelda::chart
