// The series base: registration, links between series, the recalculation
// cycle, the parameter protocol, percent of base and the trading-hours filter.
#include "chart/data.h"

#include <algorithm>
#include <cmath>

#include "chart/chart.h"
#include "chart/graph.h"
#include "platform/packed_time.h"

namespace kelda::chart {

namespace {

// Removes only the first match and does nothing when the item is absent; with appendUnique keeping
// the dependent and companion lists free of repeats, that match is the only one there.
template <class T>
void eraseFirst(std::vector<T*>& list, const T* item) {
  const auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

// A linear search, so adding the same series twice leaves one entry.
template <class T>
void appendUnique(std::vector<T*>& list, T* item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

// The notice count starts at the number of sources, so the first calculation that takes notices
// waits for every source before it runs.
CData::CData(CChart& chart, int32_t extraSize, int32_t sourceCount)
    : extraSize_(extraSize), chart_(&chart), pendingNotices_(sourceCount), sourceCount_(sourceCount) {
  id_ = chart.takeSeriesId();
  chart.registerSeries(this);
}

// The graph goes first, then the links: this series leaves its sources' dependent lists and every
// registered series' companion list, so no companion deletes it again.
CData::~CData() {
  graph_.reset();
  for (CData* source : sources_) source->removeDependent(this);
  for (CData* series : chart_->seriesList()) series->removeCompanion(this);
  while (!companions_.empty()) {
    // Each companion is erased from the list before it is deleted, so the front of the list is
    // never a pointer to a deleted series.
    CData* companion = companions_.front();
    companions_.erase(companions_.begin());
    chart_->deleteSeries(companion);
  }
  // Each dependent's destruction removes it from this list.
  while (!dependents_.empty()) chart_->deleteSeries(dependents_.front());
  chart_->unregisterSeries(this);
}

int CData::setPrevPrice(double price) {
  previousPrice_ = price;
  return 1;
}

void CData::attachGraph(std::unique_ptr<CGraph> graph) { graph_ = std::move(graph); }

CGraph* CData::getGraph() const { return graph_.get(); }

void CData::clearPoints() {
  if (graph_) graph_->clearPointBoxes();
}

void CData::insertPoint(int index, FILETIME) {
  // The boxes of the last paint point into the point vector, which the
  // insert may have moved or shifted: a tap before the next paint finds none.
  if (graph_) {
    graph_->clearPointBoxes();
    graph_->onBarInserted(index);
  }
}

void CData::deletePoint(int) {
  if (graph_) graph_->clearPointBoxes();
}

int CData::isNotVolume() const { return 1; }

int CData::isSingleValue() const { return 1; }

int CData::getParams(VizorGraphParams* graphOut, void*, int) {
  if (!graph_) return 1;
  if (graphOut == nullptr) return 0;
  *graphOut = graph_->params();
  return 1;
}

int CData::setParams(const VizorGraphParams* graph, const void*, int, int checkOnly, int) {
  if (!graph_) return 1;
  if (graph == nullptr) return 0;
  if (!isDrawingStyle(graph->style)) return 0;
  if (!checkOnly) graph_->setParams(*graph);
  return 1;
}

int CData::toPercentOfBase(DataPoint* point) const {
  if (!graph_) return 0;
  const VizorGraphParams& p = graph_->params();
  // Percent mode off leaves the point as it is and still answers 1; only a series without a graph
  // answers 0.
  if (p.percentMode == 0) return 1;
  const double base = p.percentBase;
  const double a = std::fabs(base);
  // A base within kEpsilon of zero cannot divide: the prices become 0 and the volume 1. Otherwise,
  // for example, base 50 and open 55 give 10, and base -50 and open -45 also give 10, since the
  // divisor is the base's magnitude.
  if (a < kEpsilon) {
    point->open = point->high = point->low = point->close = 0.0;
    point->volume = 1.0;
  } else {
    setSingleValue(point, (point->open - base) / a * 100.0);
  }
  return 1;
}

int CData::lineCount(int* count) const {
  *count = 1;
  return 1;
}

int CData::pointPasses(const DataPoint* point) const { return PointFilter(*this)(*point) ? 1 : 0; }

PointFilter::Hours PointFilter::hoursOf(const CData& series) {
  const VizorChartParams& params = series.chart().params();
  // Day, week and month charts (a negative interval) keep every bar.
  Hours hours{params.mode == VIZOR_MODE_DAY_RANGE && params.interval >= 0.0, 0, 0};
  if (hours.dayRange) {
    hours.from = platform::packDateTime(params.from, nullptr);
    hours.to = platform::packDateTime(params.to, nullptr);
  }
  return hours;
}

// Both ends are inclusive, and a `to` of 0 sets no upper end, so every time of day at or after
// `from` passes.
bool PointFilter::withinHours(FILETIME time, int32_t from, int32_t to) {
  const int32_t timeOfDay = platform::packDateTime(time, nullptr);
  return timeOfDay >= from && (to == 0 || timeOfDay <= to);
}

// A null source is ignored. The source's dependent list stays unique, but sources_ takes the
// pointer as given.
void CData::addSource(CData* source) {
  if (source == nullptr) return;
  source->addDependent(this);
  sources_.push_back(source);
}

void CData::addDependent(CData* dependent) { appendUnique(dependents_, dependent); }

void CData::addCompanion(CData* other) { appendUnique(companions_, other); }

void CData::removeDependent(CData* dependent) { eraseFirst(dependents_, dependent); }

void CData::removeCompanion(CData* other) { eraseFirst(companions_, other); }

void CData::replaceSource(CData* from, CData* to) {
  const auto it = std::find(sources_.begin(), sources_.end(), from);
  // Only the first matching entry is replaced; nothing happens when `from` is absent, `to` is null
  // or both are the same.
  if (it == sources_.end() || to == nullptr || to == from) return;
  from->removeDependent(this);
  to->addDependent(this);
  *it = to;
}

// Sources stay listed either way; only the subscription that drives calculate calls is added or
// dropped.
void CData::followSources(bool follow) {
  for (CData* source : sources_) {
    if (follow) {
      source->addDependent(this);
    } else {
      source->removeDependent(this);
    }
  }
}

// Answers 1 once every source has reported: with two sources, the first notice drops the count to
// 1 and answers 0, and the second drops it to 0 and answers 1.
int CData::takeSourceNotice(int, int) {
  --pendingNotices_;
  return pendingNotices_ <= 0 ? 1 : 0;
}

void CData::notifyDependents(int first, int last) {
  // A dependent's calculation may not change this list, but index walking
  // keeps the loop safe even if a future class did.
  for (size_t i = 0; i < dependents_.size(); ++i) dependents_[i]->calculate(first, last);
  // The count is reset after the dependents ran, so the next cycle again waits for all sources.
  pendingNotices_ = sourceCount_;
}

void CData::recalculate() {
  // A count of 1 lets the calculation's single takeSourceNotice pass without any source notice;
  // the count is restored afterwards.
  pendingNotices_ = 1;
  calculate(-1, -1);
  pendingNotices_ = sourceCount_;
}

}  // namespace kelda::chart
