// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arithmetic of a chart, apart from any widget: round limits and steps for the value
// axis, steps for record numbers and for times, and the outline a line is drawn through,
// at most two points per pixel column however many rows there are.

#include <QList>
#include <QPolygonF>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tarnevo5::gui {

/// Limits and divisions of a value axis.
struct AxisScale {
  double Min = 0, Max = 1;
  double Step = 1;  ///< Max - Min is Intervals steps
  int Intervals = 1;
  int Decimals = 0;  ///< what a label needs to show a multiple of Step exactly
};

/// The tightest limits around low..high (low <= high, a single value with some room) in at most maxIntervals (>= 2)
/// steps of 1, 2, 2.5 or 5 times a power of ten.
AxisScale NiceScale(double low, double high, int maxIntervals);

/// The smallest of 1, 2, 5, 10, 20, 50, ... that is at least atLeast.
std::size_t NiceStep(double atLeast);

/// The smallest step of a time axis that is at least atLeastMs: 1, 2, 5, 10, 15 and 30
/// seconds, the same in minutes, 1, 2, 3, 6 and 12 hours, then days (1, 2, 7, 14, 28, ...).
qint64 NiceTimeStep(double atLeastMs);

/// Points to draw values as a line across `columns` pixel columns, x being the record
/// number (row + 1). Every point when there are at most two per column; otherwise, per
/// column, its minimum and its maximum in row order, which keeps the line's exact shape.
QList<QPointF> OutlinePoints(std::span<const double> values, int columns);
/// The same for rows [first, last) of the values, spread over the columns.
QList<QPointF> OutlinePoints(std::span<const double> values, std::size_t first, std::size_t last, int columns);

/// A row's reception time (milliseconds since 1970), or none.
using RowTime = std::function<std::optional<qint64>(std::size_t row)>;

/// A line over time: pieces of (time, value) points, broken where no row came for more
/// than gapMs (or where time went back), through the rows whose times lie in [fromMs,
/// toMs] and the one either side of them. Per pixel column, at most its first row's
/// point, its minimum and its maximum. Rows without a time are left out.
std::vector<QPolygonF> TimeOutline(std::span<const double> values, const RowTime& time, double fromMs, double toMs,
                                   int columns, double gapMs);

/// How long without a row breaks a line over time: three times the rows' usual spacing
/// (the median of the intervals between rows of different times), and at least a minute.
double GapThreshold(std::size_t rows, const RowTime& time);

}  // namespace tarnevo5::gui
