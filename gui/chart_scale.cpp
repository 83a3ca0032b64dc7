// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart_scale.h"

#include <algorithm>
#include <cmath>

namespace tarnevo5::gui {

namespace {

// Decimals a label needs for multiples of step: 2.5 needs one, 0.25 two.
int StepDecimals(double step) {
  for (int decimals = 0; decimals < 6; ++decimals) {
    const double scaled = step * std::pow(10.0, decimals);
    if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled) return decimals;
  }
  return 6;
}

// A minute without rows is a gap whatever the rows' spacing.
constexpr double kLeastGapMs = 60'000;
// Intervals looked at for the usual spacing: enough for a good median, few enough to cost nothing.
constexpr std::size_t kSpacingSamples = 20'000;

}  // namespace

AxisScale NiceScale(double low, double high, int maxIntervals) {
  if (!(high > low)) {
    const double room = low == 0 ? 1 : std::abs(low) * 0.05;
    low -= room;
    high += room;
  }
  maxIntervals = std::max(2, maxIntervals);
  const double magnitude = std::pow(10.0, std::floor(std::log10((high - low) / maxIntervals)));
  AxisScale best;
  bool found = false;
  // From the step that would just fit to ten times it, the one whose limits lie closest
  // around the values; of equally close ones, the finer.
  for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0, 20.0, 25.0, 50.0, 100.0}) {
    const double step = m * magnitude;
    const double bottom = std::floor(low / step) * step;
    const double top = std::ceil(high / step) * step;
    const int intervals = static_cast<int>(std::lround((top - bottom) / step));
    if (intervals > maxIntervals) continue;
    if (found && top - bottom >= best.Max - best.Min) continue;
    best = {bottom, top, step, intervals, StepDecimals(step)};
    found = true;
  }
  return best;
}

std::size_t NiceStep(double atLeast) {
  for (std::size_t decade = 1;; decade *= 10)
    for (const std::size_t m : {1, 2, 5})
      if (double(m * decade) >= atLeast) return m * decade;
}

qint64 NiceTimeStep(double atLeastMs) {
  constexpr qint64 kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;
  static constexpr qint64 kSteps[] = {kSecond,  2 * kSecond, 5 * kSecond, 10 * kSecond, 15 * kSecond, 30 * kSecond,
                                      kMinute,  2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
                                      kHour,    2 * kHour,   3 * kHour,   6 * kHour,    12 * kHour,   kDay,
                                      2 * kDay, 7 * kDay,    14 * kDay};
  for (const qint64 step : kSteps)
    if (double(step) >= atLeastMs) return step;
  // Weeks beyond: 28 days, 56, 112, ...
  qint64 step = 28 * kDay;
  while (double(step) < atLeastMs) step *= 2;
  return step;
}

QList<QPointF> OutlinePoints(std::span<const double> values, int columns) {
  return OutlinePoints(values, 0, values.size(), columns);
}

QList<QPointF> OutlinePoints(std::span<const double> values, std::size_t first, std::size_t last, int columns) {
  last = std::min(last, values.size());
  QList<QPointF> points;
  if (first >= last) return points;
  const std::size_t n = last - first;
  if (columns < 1 || n <= 2 * static_cast<std::size_t>(columns)) {
    points.reserve(static_cast<qsizetype>(n));
    for (std::size_t i = first; i < last; ++i) points.append(QPointF(double(i + 1), values[i]));
    return points;
  }
  const std::size_t c = static_cast<std::size_t>(columns);
  points.reserve(2 * columns);
  for (std::size_t column = 0; column < c; ++column) {
    const std::size_t begin = first + column * n / c;
    const std::size_t end = first + (column + 1) * n / c;
    std::size_t low = begin;
    std::size_t high = begin;
    for (std::size_t i = begin + 1; i < end; ++i) {
      if (values[i] < values[low]) low = i;
      if (values[i] > values[high]) high = i;
    }
    const std::size_t a = std::min(low, high);
    const std::size_t b = std::max(low, high);
    points.append(QPointF(double(a + 1), values[a]));
    if (b != a) points.append(QPointF(double(b + 1), values[b]));
  }
  return points;
}

std::vector<QPolygonF> TimeOutline(std::span<const double> values, const RowTime& time, double fromMs, double toMs,
                                   int columns, double gapMs) {
  std::vector<QPolygonF> pieces;
  if (columns < 1 || !(toMs > fromMs)) return pieces;
  const double perColumn = (toMs - fromMs) / columns;
  QPolygonF piece;
  // The column being gathered: its lowest and highest row.
  bool gathering = false;
  long column = 0;
  std::size_t low = 0, high = 0;
  double lowTime = 0, highTime = 0;
  const auto flushColumn = [&] {
    if (!gathering) return;
    gathering = false;
    const bool lowFirst = low <= high;
    piece << QPointF(lowFirst ? lowTime : highTime, values[lowFirst ? low : high]);
    if (low != high) piece << QPointF(lowFirst ? highTime : lowTime, values[lowFirst ? high : low]);
  };
  const auto endPiece = [&] {
    flushColumn();
    if (!piece.isEmpty()) pieces.push_back(std::move(piece));
    piece = QPolygonF();
  };
  const auto add = [&](std::size_t row, double t) {
    const long at = std::clamp(static_cast<long>(std::floor((t - fromMs) / perColumn)), -1L, long(columns));
    if (gathering && at == column) {
      if (values[row] < values[low]) low = row, lowTime = t;
      if (values[row] > values[high]) high = row, highTime = t;
      return;
    }
    flushColumn();
    gathering = true;
    column = at;
    low = high = row;
    lowTime = highTime = t;
  };

  std::optional<double> last;  // the time of the row before, in this piece
  std::size_t lastRow = 0;
  bool lastAdded = false;
  for (std::size_t row = 0; row < values.size(); ++row) {
    const std::optional<qint64> when = time(row);
    if (!when) continue;
    const double t = double(*when);
    if (last && (t - *last > gapMs || t < *last)) {
      endPiece();
      last.reset();
    }
    const bool inside = t >= fromMs && t <= toMs;
    if (inside) {
      // The line comes in from the row before, outside the view.
      if (last && !lastAdded) add(lastRow, *last);
      add(row, t);
      lastAdded = true;
    } else if (last && (lastAdded || (*last < fromMs && t > toMs))) {
      // The line goes out to this row, or crosses the whole view between two rows.
      if (!lastAdded) add(lastRow, *last);
      add(row, t);
      lastAdded = true;
    } else {
      lastAdded = false;
    }
    if (!inside && lastAdded && t > toMs) {
      // Past the view: later rows only matter when time goes back, which breaks the line.
      endPiece();
      lastAdded = false;
    }
    last = t;
    lastRow = row;
  }
  endPiece();
  return pieces;
}

double GapThreshold(std::size_t rows, const RowTime& time) {
  std::vector<double> intervals;
  const std::size_t stride = std::max<std::size_t>(1, rows / kSpacingSamples);
  for (std::size_t row = 0; row + 1 < rows; row += stride) {
    const std::optional<qint64> a = time(row), b = time(row + 1);
    if (a && b && *b > *a) intervals.push_back(double(*b - *a));
  }
  if (intervals.empty()) return kLeastGapMs;
  const auto middle = intervals.begin() + static_cast<long>(intervals.size() / 2);
  std::nth_element(intervals.begin(), middle, intervals.end());
  return std::max(kLeastGapMs, 3 * *middle);
}

}  // namespace tarnevo5::gui
