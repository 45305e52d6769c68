// The band composites' middle line and the lines they read back.
#include "chart/data_bands.h"

#include <algorithm>

#include "chart/chart.h"
#include "chart/graph.h"
#include "indicator_util.h"
#include "line_record.h"
#include "platform/last_error.h"

namespace kelda::chart {

// The `upper_`, `lower_` and `average_` members are not set here. `attachGraph`, `hasData` and
// `valuesAt` rely on a derived constructor having set them.
CDataBands::CDataBands(CChart& chart) : CDataCommon(chart, 0, 1) {}

// Each band line gets its own graph in the same pane as the middle line, with its legend hidden. A
// null graph leaves the lines without one.
void CDataBands::attachGraph(std::unique_ptr<CGraph> graph) {
  if (graph) {
    for (CDataCommon* line : {upper_, lower_}) {
      auto own = std::make_unique<CGraph>(chart(), *line, graph->pane());
      own->setLegendShown(false);
      line->attachGraph(std::move(own));
    }
  }
  CDataCommon::attachGraph(std::move(graph));
}

// Whether the bands have data follows the average.
int CDataBands::hasData() const { return average_->hasData(); }

int CDataBands::lineCount(int* count) const {
  *count = 3;
  return 1;
}

void CDataBands::calculate(int first, int last) {
  // The middle line is a price series over the average.
  copyPriceSeries<Reach::kRange>(*this, first, last, *average_);
}

// Only the chart's visible range is searched. The match is the first passing average point with
// that exact bar time.
int CDataBands::valuesAt(FILETIME barTime, VizorCandleQuery* query) {
  const PointFilter passes(*this);
  query->lineCount = 3;
  const CChart& c = chart();
  const PointVector& m = average_->points();
  const int32_t first = std::max(c.firstInRange(), 0);
  const int32_t last = std::min(c.firstInRange() + c.countInRange() - 1, m.size() - 1);
  int32_t found = -1;
  for (int32_t i = first; i <= last && found < 0; ++i) {
    if (sameFileTime(m[i].time, barTime) && passes(m[i])) found = i;
  }
  // `findValidPoint` applies the graph's shift, and the same index `j` is then read from all three
  // lines.
  const int32_t j = found < 0 ? -1 : findValidPoint(found, getGraph(), m);
  if (j < 0) {
    platform::set_last_error(VIZOR_ERROR_NOT_FOUND);
    return 0;
  }
  // The middle line reads back as the average itself.
  writeLineRecord(query->values[0], *this, m[j]);
  writeLineRecord(query->values[1], *upper_, upper_->points()[j]);
  writeLineRecord(query->values[2], *lower_, lower_->points()[j]);
  return 1;
}

}  // namespace kelda::chart
