// CDataCommon: the bar-aligned series, direct base of every concrete series.
// It keeps one DataPoint per bar of the chart's bar list, index for index
// (slot_model.h): the chart inserts and deletes points in every series as it
// inserts and deletes bars. Indicator classes derive from it, override
// calculate (and their parameter operations) and read their sources through
// getPoints() and selectPrice(). Threading and errors as CData.
#pragma once

#include "chart/data.h"
#include "chart/point_summary.h"

namespace kelda::chart {

class CDataCommon : public CData {
 public:
  ~CDataCommon() override;

  // The points for writing: every one counts as changed (the summary of
  // the blocks is made again when next read). Write through the reference
  // before the next paint, not after it.
  PointVector& getPoints() override {
    summary_.markChanged(0);
    return points_;
  }
  // The points for writing those from `first` on (-1: all): the points
  // before it count as unchanged.
  PointVector& pointsToWrite(int first) {
    summary_.markChanged(first < 0 ? 0 : first);
    return points_;
  }
  // The points for reading: none counts as changed.
  const PointVector& points() const { return points_; }
  // The block summary of the points, made again where they changed.
  const PointSummary& summary() const {
    summary_.update(points_);
    return summary_;
  }
  int hasData() const override { return hasData_; }
  double lastVisibleValue() const override;
  int getMinMax(int closeOnly, double* min, double* max, const VizorGraphParams* graph) const override;
  void clearPoints() override;
  void updateHasData(int first, int last) override;
  void insertPoint(int index, FILETIME barTime) override;
  void deletePoint(int index) override;
  int isPointEmpty(int index) const override;

  // 21: index of the point the graph shows at bar index (its shift applied,
  // counting passing points only), or -1.
  virtual int findValidPoint(int index, const CGraph* graph, const PointVector& points) const;
  // 22: values of every line at the bar holding date YYYYMMDD and time HHMMSS
  // (rounded to the chart's interval); 0 with error 1168 when none.
  virtual int valuesAtTime(int date, int time, VizorCandleQuery* query);
  // 23: values at the visible bar stamped barTime; 0 with error 1168 when none.
  virtual int valuesAt(FILETIME barTime, VizorCandleQuery* query);

  // Stores a bar's values (and extra data) in the point at index; 1 when
  // something changed (the caller then recalculates), 0 when the point already
  // held these values or index is outside the vector.
  int setPointValues(int index, double open, double high, double low, double close, double volume,
                     const void* extra, int32_t extraSize);
  // Clears the valid byte of every point; the values stay.
  void invalidatePoints();
  // Nearest index before `index` whose point is valid, or -1.
  static int lastValidBefore(const PointVector& points, int index);
  int32_t shiftCount() const { return shiftCount_; }
  void setShiftCount(int32_t n) { shiftCount_ = n; }
  // The range first..last of a calculate call, with -1 resolved to all bars
  // and held to the point vector; false when it is empty.
  bool resolveRange(int& first, int& last) const;
  // Bytes held by the point vector (memory reports).
  size_t pointBytes() const { return points_.capacity_bytes(); }

 protected:
  // Builds one empty point per bar of the chart.
  CDataCommon(CChart& chart, int32_t extraSize, int32_t sourceCount);
  void setHasData(int value) { hasData_ = value; }

 private:
  void freePoints();

  int32_t shiftCount_ = 0;
  PointVector points_;
  mutable PointSummary summary_;
  int hasData_ = 0;
};

// The points of `series` for reading: unlike getPoints(), which hands them
// out for writing, marks none of them changed.
const PointVector& pointsToRead(const CData& series);
// The block summary of `series`' points; nullptr for a series that keeps none.
const PointSummary* summaryOf(const CData& series);

// The security's own bars, filled through VizorAddOHLCV; no type code.
class CDataSecurity final : public CDataCommon {
 public:
  explicit CDataSecurity(CChart& chart);
  void calculate(int first, int last) override;
};

}  // namespace kelda::chart
