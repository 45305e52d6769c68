// CDataBands: the base of the band composites (the Bollinger bands and the
// envelopes). The series itself is the middle line, the candles of its
// moving average; it owns the average and an upper and a lower line, each a
// companion, and reads back as those three lines. The derived class makes
// the parts and their order. Threading and errors as CData.
#pragma once

#include <memory>

#include "chart/data_ma.h"

namespace kelda::chart {

class CDataBands : public CDataCommon {
 public:
  // Each line gets a graph of its own on the composite's pane, without a
  // legend.
  void attachGraph(std::unique_ptr<CGraph> graph) override;
  // The average's.
  int hasData() const override;
  void calculate(int first, int last) override;
  int lineCount(int* count) const override;
  // Middle, upper and lower line at the visible bar stamped barTime, found
  // through the average; 0 with error 1168 when none.
  int valuesAt(FILETIME barTime, VizorCandleQuery* query) override;

 protected:
  explicit CDataBands(CChart& chart);

  CDataMA* average_ = nullptr;
  CDataCommon* upper_ = nullptr;
  CDataCommon* lower_ = nullptr;
};

}  // namespace kelda::chart
