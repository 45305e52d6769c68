// The thinning of a one-pixel polyline's stretches of points in one pixel
// column (column_cover.h, column_thinning.h): a replay of the segments'
// drawing, row by row, and the choice of the points that draw the same.
#include "column_thinning.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kelda::chart {

namespace {

// The drawing's state between segments, in pixels; coordinates in 1/64.
enum Direction { kDown = 1, kUp = 2, kRight = 4, kLeft = 8 };
constexpr int kVertical = kDown | kUp;
constexpr int kHorizontal = kRight | kLeft;

using Stroke = LineStroke;
static_assert(LineStroke{}.direction == kRight);

bool operator==(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }
bool sameState(const Stroke& a, const Stroke& b) {
  return a.lastPixel == b.lastPixel && a.direction == b.direction && a.axisAligned == b.axisAligned && a.pen == b.pen;
}

// Rows of one column a replay covered, from `top` on; a row outside the
// window spoils the comparison. The segments of a stretch mostly join end to
// end, so the rows are held as one run from `low` to `high` until a mark
// leaves a gap; only then are they spelled out row by row.
struct Coverage {
  int top = 0;
  int size = 0;
  int low = 0;
  int high = -1;  // below low: no row yet
  bool spelled = false;
  std::vector<uint8_t> rows;  // when spelled: one a row from top
  bool outside = false;
  void reset(int from, int to) {
    top = from;
    size = to - from + 1;
    low = 0;
    high = -1;
    spelled = false;
    outside = false;
  }
  // Rows from..to - 1 (at least `from`).
  void mark(int from, int to) {
    to = std::max(to, from + 1);
    if (from < top || to - top > size) {
      outside = true;
      return;
    }
    if (!spelled) {
      if (high < low) {
        low = from;
        high = to - 1;
        return;
      }
      if (from <= high + 1 && to >= low) {
        low = std::min(low, from);
        high = std::max(high, to - 1);
        return;
      }
      spell();
    }
    do {
      rows[static_cast<size_t>(from - top)] = 1;
    } while (++from < to);
  }
  void spell() {
    rows.assign(static_cast<size_t>(size), 0);
    for (int r = low; r <= high; ++r) rows[static_cast<size_t>(r - top)] = 1;
    spelled = true;
  }
  bool sameRows(Coverage& other) {
    if (!spelled && !other.spelled) {
      const bool none = high < low;
      return none == (other.high < other.low) && (none || (low == other.low && high == other.high));
    }
    if (!spelled) spell();
    if (!other.spelled) other.spell();
    return rows == other.rows;
  }
};

// Minor-axis step per major-axis pixel in 1/65536.
int slope(int minor, int major) {
  return minor == 0 ? 0 : static_cast<int>((static_cast<int64_t>(minor) * 65536) / major);
}

// Draws the segment from the pen to `to` into the state; the rows it covers
// are marked in `rows` (a segment of one column only is asked for them).
void segment(Stroke& s, POINT to, Coverage* rows) {
  if (to.x == s.pen.x) {
    // Within one column, as below with no step across: the rows from the
    // upper end to the one above the lower; a segment up that turns back
    // over the one before it covers its upper end too.
    const int y1 = s.pen.y;
    s.pen = to;
    if (to.y == y1) return;
    const bool up = to.y < y1;
    const int direction = up ? kUp : kDown;
    int b = std::min(y1, to.y);
    int bEnd = std::max(y1, to.y);
    if (up && (s.direction ^ kVertical) == direction) ++bEnd;
    POINT first{to.x, b};
    POINT last{to.x, bEnd - 1};
    if (up) std::swap(first, last);
    if (s.lastPixel.x >= 0) {
      if (first == s.lastPixel) {
        if (up) {
          --bEnd;
        } else {
          ++b;
        }
      } else if (s.direction != direction &&
                 ((s.axisAligned && s.lastPixel.x != first.x && s.lastPixel.y != first.y) ||
                  std::abs(s.lastPixel.x - first.x) > 1 || std::abs(s.lastPixel.y - first.y) > 1)) {
        if (up) {
          ++bEnd;
        } else {
          --b;
        }
      }
    }
    s.direction = direction;
    s.axisAligned = true;
    s.lastPixel = last;
    if (rows != nullptr) rows->mark(b, bEnd);
    return;
  }
  int a1 = s.pen.x * 64, b1 = s.pen.y * 64, a2 = to.x * 64, b2 = to.y * 64;
  const bool steep = std::abs(a2 - a1) < std::abs(b2 - b1);
  s.pen = to;
  if (!steep && a1 == a2) return;  // no length: nothing drawn, nothing kept
  if (!steep) {
    std::swap(a1, b1);
    std::swap(a2, b2);
  }
  // From here the major axis is b (rows when steep), the minor one a.
  const int forward = steep ? kDown : kRight;
  const int backward = steep ? kUp : kLeft;
  const bool swapped = b1 > b2;
  if (swapped) {
    std::swap(b1, b2);
    std::swap(a1, a2);
  }
  const int direction = swapped ? backward : forward;
  const int step = slope(a2 - a1, b2 - b1);
  int a = a1 * 1024;
  // A segment that turns back over the one before it reaches half a pixel
  // further at its joint.
  if ((s.direction ^ (steep ? kVertical : kHorizontal)) == direction) {
    if (swapped) {
      b2 += 32;
    } else {
      b1 -= 32;
      a -= step >> 1;
    }
  }
  int b = (b1 + 32) >> 6;
  int bEnd = (b2 + 32) >> 6;
  if (b == bEnd) return;
  a += (((b * 64) + 32 - b1) * step) >> 6;
  const auto point = [&](int major, int minor) { return steep ? POINT{minor, major} : POINT{major, minor}; };
  POINT first = point(b, a >> 16);
  POINT last = point(bEnd - 1, (a + (bEnd - b - 1) * step) >> 16);
  if (swapped) std::swap(first, last);
  const bool aligned = std::abs(step) < (1 << 14);
  if (s.lastPixel.x >= 0) {
    if (first == s.lastPixel) {
      // Drawn already: left out.
      if (swapped) {
        --bEnd;
      } else {
        ++b;
        a += step;
      }
    } else if (s.direction != direction &&
               ((aligned && s.axisAligned && s.lastPixel.x != first.x && s.lastPixel.y != first.y) ||
                std::abs(s.lastPixel.x - first.x) > 1 || std::abs(s.lastPixel.y - first.y) > 1)) {
      // A gap at the turn: one more pixel.
      if (swapped) {
        ++bEnd;
      } else {
        --b;
        a -= step;
      }
    }
  }
  s.direction = direction;
  s.axisAligned = aligned;
  s.lastPixel = last;
  if (rows != nullptr) rows->mark(b, bEnd);
}

// Replays `count` points from `s`, all in the pen's column, marking the rows
// covered: the segments of one column of segment() above, with the state held
// in locals. A stretch of a column holds a hundred points and more where a
// chart shows many bars to a pixel column, and each is replayed.
void replayColumn(Stroke& s, const POINT* points, size_t count, Coverage& coverage) {
  const int x = s.pen.x;
  int y1 = s.pen.y;
  int direction = s.direction;
  bool axisAligned = s.axisAligned;
  POINT lastPixel = s.lastPixel;
  for (size_t i = 0; i < count; ++i) {
    const int y2 = points[i].y;
    if (y2 == y1) continue;
    if (y2 < y1) {
      // Up: the rows from the end to the one above the start, the start's
      // too when it turns back over a segment down.
      int b = y2;
      int bEnd = direction == kDown ? y1 + 1 : y1;
      if (lastPixel.x >= 0) {
        const int first = bEnd - 1;
        if (lastPixel.x == x && lastPixel.y == first) {
          --bEnd;
        } else if (direction != kUp && ((axisAligned && lastPixel.x != x && lastPixel.y != first) ||
                                        std::abs(lastPixel.x - x) > 1 || std::abs(lastPixel.y - first) > 1)) {
          ++bEnd;
        }
      }
      direction = kUp;
      lastPixel = POINT{x, y2};
      coverage.mark(b, bEnd);
    } else {
      // Down: the rows from the start to the one above the end.
      int b = y1;
      if (lastPixel.x >= 0) {
        if (lastPixel.x == x && lastPixel.y == b) {
          ++b;
        } else if (direction != kDown && ((axisAligned && lastPixel.x != x && lastPixel.y != b) ||
                                          std::abs(lastPixel.x - x) > 1 || std::abs(lastPixel.y - b) > 1)) {
          --b;
        }
      }
      direction = kDown;
      lastPixel = POINT{x, y2 - 1};
      coverage.mark(b, y2);
    }
    axisAligned = true;
    y1 = y2;
  }
  if (count > 0) s.pen = POINT{x, points[count - 1].y};
  s.direction = direction;
  s.axisAligned = axisAligned;
  s.lastPixel = lastPixel;
}

// Rows top to bottom of a column; none when bottom < top.
struct Rows {
  int top = 0;
  int bottom = -1;
  bool any() const { return top <= bottom; }
  void add(int from, int to) {
    if (!any()) {
      top = from;
      bottom = to;
    } else {
      top = std::min(top, from);
      bottom = std::max(bottom, to);
    }
  }
  bool within(const Rows& other) const { return !any() || (top >= other.top && bottom <= other.bottom); }
  bool operator==(const Rows& other) const = default;
};

// Replays `count` points from `s`, all in the pen's column, as replayColumn
// does, for the rows alone. Answers the index of the point that ends the
// first move (`count` when no point moves the pen), with the rows that move
// covers in `first` and those the moves after it cover in `rest`. Only the
// first move meets a state from outside the stretch: after it the last pixel
// lies in the column on the pen (after a move up) or the row above it (after
// a move down), so that no later move leaves a gap or meets a drawn pixel
// but that one. A later move up covers from its end to the row above its
// start (its start too after a move down), a move down from its start (the
// row below after a move up) to the row above its end, one row at least;
// each such run touches the one before it, so that `rest` is one run.
size_t replayRun(Stroke& s, const POINT* points, size_t count, Rows& first, Rows& rest) {
  const int x = s.pen.x;
  size_t i = 0;
  while (i < count && points[i].y == s.pen.y) ++i;
  if (i == count) {
    if (count > 0) s.pen = points[count - 1];
    return count;
  }
  const size_t moved = i;
  Coverage firstRows;
  firstRows.reset(std::min(s.pen.y, points[i].y) - 2, std::max(s.pen.y, points[i].y) + 2);
  replayColumn(s, &points[i], 1, firstRows);
  first = Rows{firstRows.low, firstRows.high};
  rest = Rows{};
  int p = points[i].y;
  bool down = s.direction == kDown;
  for (++i; i < count; ++i) {
    const int q = points[i].y;
    if (q < p) {
      rest.add(q, down ? p : p - 1);
      down = false;
    } else if (q > p) {
      const int from = down ? p : p + 1;
      rest.add(from, std::max(q - 1, from));
      down = true;
    }
    p = q;
  }
  s.pen = POINT{x, p};
  s.direction = down ? kDown : kUp;
  s.axisAligned = true;
  s.lastPixel = down ? POINT{x, p - 1} : POINT{x, p};
  return moved;
}

// The rows of `first` and `rest` together: one run, as rest touches the
// last pixel of the first move.
Rows joined(const Rows& first, const Rows& rest) {
  Rows all = first;
  if (rest.any()) all.add(rest.top, rest.bottom);
  return all;
}

}  // namespace

void LineThinner::thin(bool finished) {
  State& t = state_;
  const size_t n = count();
  if (n == 0) return;
  if (t.base == 0) t.front = raw_[0];
  if (t.next == 1 && t.out.empty()) t.out.push_back(at(0));
  // A polyline of fewer than 8 points, or one that ends where it starts (its
  // x never going back, all its points in one column: none thinned before),
  // is drawn as it is.
  if (n < 8 && !finished) return;
  if (finished && (n < 8 || t.front == at(n - 1))) {
    for (size_t i = t.next; i < n; ++i) t.out.push_back(at(i));
    t.next = n;
    return;
  }
  while (t.next < n) {
    // Segments i .. end - 1 stay in the column of point i - 1; the first and
    // the last segment of the polyline stay as they are. A stretch is
    // settled once a point of another column follows it that is not the
    // last given, a point alone once a point follows it.
    const size_t i = t.next;
    size_t end = i;
    if (i >= 2) {
      const int column = at(i - 1).x;
      if (scanFor_ == i) end = std::max(end, scanEnd_);
      while (end + 1 < n && at(end).x == column) ++end;
      if (!finished && end + 1 >= n) {
        scanFor_ = i;
        scanEnd_ = end;
        break;
      }
    } else if (!finished && i + 1 >= n) {
      break;
    }
    if (end - i < 4) {
      segment(t.stroke, at(i), nullptr);
      t.out.push_back(at(i));
      t.next = i + 1;
      continue;
    }
    stretch(i, end);
    t.next = end;
  }
  // The points thinned go but the pen's, now and then.
  if (t.next - 1 - t.base >= 1024) {
    raw_.erase(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(t.next - 1 - t.base));
    t.base = t.next - 1;
  }
}

void LineThinner::stretch(size_t i, size_t end) {
  State& t = state_;
  const POINT* const points = &raw_[i - t.base];  // point i; end - i of them, then point end
  const size_t count = end - i;
  const int x = at(i - 1).x;
  const POINT last = points[count - 1];
  Stroke afterWhole = t.stroke;
  Rows first;
  Rows rest;
  const size_t moved = replayRun(afterWhole, points, count, first, rest);
  if (moved == count || !rest.any()) {
    // The pen moves once at most: that move alone draws.
    t.out.push_back(last);
    t.stroke = afterWhole;
    return;
  }
  // The first move drawn as it is, the rows of the moves after it filled
  // at once, and of those moves a one-row step into the last point that
  // leaves the drawing's state as the stretch does, its rows among those
  // filled. The step starts a polyline of its own where a new polyline's
  // first segment, drawn from no state, does so; else it goes on from the
  // first move. Failing both, the extremes in the order they come and the
  // last point, the point before the last too when need be, drawing the
  // same rows.
  const POINT step{x, afterWhole.direction == kDown ? last.y - 1 : last.y + 1};
  bool replaced = false;
  bool filled = false;
  if (forward_ && points[count].x > x) {
    Coverage fresh;
    fresh.reset(rest.top, rest.bottom);
    Stroke again;
    again.pen = step;
    replayColumn(again, &last, 1, fresh);
    if (!fresh.outside && sameState(afterWhole, again)) {
      t.out.push_back(points[moved]);
      cut();
      t.out.push_back(step);
      t.out.push_back(last);
      replaced = filled = true;
    }
  }
  for (int candidate = 0; candidate < 3 && !replaced; ++candidate) {
    kept_.clear();
    if (candidate == 0) {
      kept_.push_back(points[moved]);
      if (step.y != points[moved].y) kept_.push_back(step);
      kept_.push_back(last);
    } else {
      size_t high = 0;
      size_t low = 0;
      for (size_t j = 1; j < count; ++j) {
        if (points[j].y < points[high].y) high = j;
        if (points[j].y > points[low].y) low = j;
      }
      const size_t one = std::min(high, low);
      const size_t other = std::max(high, low);
      kept_.push_back(points[one]);
      if (other != one) kept_.push_back(points[other]);
      if (candidate == 2 && count - 2 > other) kept_.push_back(points[count - 2]);
      if (other != count - 1) kept_.push_back(last);
    }
    Stroke afterKept = t.stroke;
    Rows keptFirst;
    Rows keptRest;
    replayRun(afterKept, kept_.data(), kept_.size(), keptFirst, keptRest);
    if (!sameState(afterWhole, afterKept)) continue;
    if (candidate == 0 ? !keptRest.within(rest) : !(joined(keptFirst, keptRest) == joined(first, rest))) continue;
    t.out.insert(t.out.end(), kept_.begin(), kept_.end());
    replaced = true;
    filled = candidate == 0;
  }
  if (filled) {
    fills_.rows(x, rest.top, rest.bottom);
  } else if (!replaced) {
    t.out.insert(t.out.end(), points, points + count);
  }
  t.stroke = afterWhole;
}

void LineThinner::cut() {
  if (starts_ != nullptr) {
    starts_->push_back(state_.out.size());
    return;
  }
  drawOut();
  state_.out.clear();
}

void LineThinner::drawOut() {
  if (canvas_ != nullptr && state_.out.size() >= 2) canvas_->polyline(state_.out);
}

void LineThinner::finish() {
  thin(true);
  drawOut();
  raw_.clear();
  state_ = State{};
  scanFor_ = scanEnd_ = 0;
}

LineThinner::State LineThinner::state() const {
  State s = state_;
  const size_t pen = s.next - 1;
  s.raw.assign(raw_.begin() + static_cast<std::ptrdiff_t>(pen - s.base), raw_.end());
  s.base = pen;
  return s;
}

void LineThinner::restore(const State& state) {
  state_ = state;
  raw_ = state.raw;
  state_.raw.clear();
  scanFor_ = scanEnd_ = 0;
}

void thinColumns(std::vector<POINT>& points, std::vector<size_t>& starts, ColumnCover& fills) {
  const size_t n = points.size();
  if (n < 8 || points.front() == points.back()) return;  // a closed polyline starts otherwise
  // A polyline is cut only where its x never goes back: no piece then ends
  // on the point it starts at, which would close it.
  bool forward = true;
  for (size_t j = 0; j < n; ++j) {
    const POINT& p = points[j];
    if (std::abs(p.x) > kThinFar || std::abs(p.y) > kThinFar) return;
    if (j > 0 && p.x < points[j - 1].x) forward = false;
  }
  LineThinner thinner(points, fills, starts, forward);
  thinner.thin(true);
  points.swap(thinner.state_.out);
}

}  // namespace kelda::chart
