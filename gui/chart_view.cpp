// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart_view.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

#include "fonts.h"
#include "telemetry.h"

namespace tarnevo5::gui {

namespace {

// Colours of the series' lines by series index, used as well for a right axis' labels and title
// and for the legend's swatches.
constexpr QColor kLineColours[] = {{0, 0, 192}, {192, 0, 0}, {0, 128, 0}, {128, 0, 128}, {0, 128, 128}, {160, 96, 0}};
constexpr QColor kPlotGround{255, 255, 255};
constexpr QColor kGrid{224, 224, 224};
constexpr QColor kAxisLine{128, 128, 128};
constexpr QColor kMarkerColour{230, 80, 0};
constexpr QColor kBand{236, 242, 252};  // a pass, behind its lines
constexpr QColor kLegendText{0, 0, 0};  // on the legend's white, in any theme
constexpr double kHitRadius = 6;        // pixels from a point that still count as on it
constexpr double kTickLength = 3;
constexpr double kEdge = 4;        // pixels between the chart's left edge and the value axis' title
constexpr double kLabelGap = 4;    // between a value label and the plot
constexpr int kMarkerSpacing = 6;  // dots on the points only when they are at least this far apart
// Divisions of the value axis at most: about 25 pixels each at the window's default size.
constexpr int kMaxValueIntervals = 8;
constexpr double kZoomStep = 0.8;     // of the part shown, per wheel notch or key
constexpr double kPanStep = 0.1;      // of the part shown, per arrow key
constexpr double kDragThreshold = 4;  // pixels a press moves before it is a drag
// MinimumSpan picks this on the record axis and the next one on the time axis; ShowRange lets a
// span go below it only when the whole range is shorter still.
constexpr double kLeastRecords = 4;   // records shown at least, zoomed in
constexpr double kLeastMs = 4000;     // milliseconds shown at least, zoomed in
constexpr qint64 kDayMs = 86'400'000;

// Series past the last colour start the list again: series 6 takes the colour of series 0, series
// 7 that of series 1.
QColor LineColour(std::size_t series) { return kLineColours[series % std::size(kLineColours)]; }

// A tick at least a day apart, or one falling exactly on a UTC midnight, shows the date as day and
// short month in the C locale; any other shows the time of day, cut to its first five characters
// once the step is a minute or more, so a 30-second step keeps its seconds and a 60000 ms step
// drops them.
QString TimeLabel(qint64 ms, qint64 step) {
  if (step >= kDayMs || (ms % kDayMs == 0 && step < kDayMs))
    return QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).date(), QStringLiteral("d MMM"));
  const QString time = TimeOfDay(ms);
  return step < 60'000 ? time : time.left(5);
}

}  // namespace

// model_ points at empty_ before SetModel runs, so the disconnect there always has a live sender.
ChartView::ChartView(QWidget* parent) : QWidget(parent), model_(&empty_) {
  // Clicked or tabbed to, it takes the keys that zoom and pan.
  setFocusPolicy(Qt::StrongFocus);
  SetModel(&empty_);
}

void ChartView::SetModel(const ChartModel* model) {
  // Every connection from the old model to this view goes, so its signals stop reaching it once
  // another is set.
  disconnect(model_, nullptr, this, nullptr);
  model_ = model != nullptr ? model : &empty_;
  connect(model_, &ChartModel::Changed, this, &ChartView::ModelChanged);
  connect(model_, &ChartModel::RowAppended, this, &ChartView::ModelRowAppended);
  // When the model is destroyed the view falls back to its own empty model, so later calls never
  // go through a pointer to the destroyed one.
  connect(model_, &QObject::destroyed, this, [this] { model_ = &empty_; });
  // Clears the caches and decides, from the remembered rows and extent, whether the zoomed part
  // survives the new model.
  ModelChanged();
}

void ChartView::SetDecimalSeparator(char separator) { decimalSeparator_ = separator; }

void ChartView::SetAxis(ChartAxis axis) {
  if (axis == axis_) return;
  // The same records stay in view: their first and last row on the other axis.
  std::optional<std::pair<double, double>> keep;
  const std::size_t n = model_->RowCount();
  if (zoom_ && n > 0) {
    const auto [from, to] = *zoom_;
    std::optional<std::size_t> first, last;
    // Finds the first and last row whose position on the current axis lies in the zoomed part;
    // rows without a time are skipped.
    for (std::size_t row = 0; row < n; ++row) {
      const std::optional<double> at = PositionOfRow(row);
      if (!at || *at < from || *at > to) continue;
      if (!first) first = row;
      last = row;
    }
    // The axis is switched before the two rows are looked up again, so PositionOfRow gives their
    // positions on the new axis.
    axis_ = axis;
    if (first && last) {
      const std::optional<double> a = PositionOfRow(*first), b = PositionOfRow(*last);
      // Only a span that runs forward is kept; two rows at the same time, or times that went back,
      // give the full view instead.
      if (a && b && *b > *a) keep = {{*a, *b}};
    }
  }
  axis_ = axis;
  // The zoom is cleared before ShowRange so that FullRange and the comparison there use the new
  // axis and no old part.
  zoom_.reset();
  if (keep) ShowRange(keep->first, keep->second);
  Invalidate();
  Q_EMIT RangeChanged();
}

std::pair<double, double> ChartView::FullRange() const {
  const std::size_t n = model_->RowCount();
  // A model with an extent sets the time range itself, with 2% room each side but at least a
  // second: an extent of 0..100000 ms gives -2000..102000.
  if (const auto& extent = model_->Extent(); extent && axis_ == ChartAxis::Time) {
    const double room = std::max(1000.0, double(extent->second - extent->first) * 0.02);
    return {double(extent->first) - room, double(extent->second) + room};
  }
  if (n == 0) return {0, 1};
  // Half a record of room each side: records 1 and n sit half a record in from the plot's edges.
  if (axis_ == ChartAxis::Records) return {0.5, double(n) + 0.5};
  // The earliest and latest times are found once and cached; ModelChanged clears the cache and
  // ModelRowAppended widens it.
  if (!timeBounds_) {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (std::size_t row = 0; row < n; ++row)
      if (const std::optional<qint64> t = model_->TimeMs(row)) {
        low = std::min(low, double(*t));
        high = std::max(high, double(*t));
      }
    timeBounds_ = {low, high};
  }
  const auto [low, high] = *timeBounds_;
  // No row has a time (low is still infinity), so a unit range stands in for nothing to show.
  if (low > high) return {0, 1};
  const double room = std::max(1000.0, (high - low) * 0.02);
  return {low - room, high + room};
}

std::pair<double, double> ChartView::VisibleRange() const { return zoom_ ? *zoom_ : FullRange(); }

double ChartView::MinimumSpan() const { return axis_ == ChartAxis::Records ? kLeastRecords : kLeastMs; }

void ChartView::Zoom(double factor, std::optional<double> around) {
  // The negated test also rejects a NaN factor, which fails every comparison.
  if ((model_->RowCount() == 0 && !model_->Extent()) || !(factor > 0)) return;
  const auto [from, to] = VisibleRange();
  const double span = to - from;
  // The new span never drops below the least span, unless the span shown is already smaller, in
  // which case it stays as it is.
  const double wanted = std::max(span * factor, std::min(MinimumSpan(), span));
  const double centre = around.value_or((from + to) / 2);
  // The centre keeps its fraction of the span: 0..100 around 20 by 0.8 gives a span of 80 starting
  // at 20 - 20 * 0.8 = 4, so 4..84, with 20 still a fifth of the way in.
  const double start = centre - (centre - from) * wanted / span;
  ShowRange(start, start + wanted);
}

void ChartView::ZoomIn() { Zoom(kZoomStep); }

// 1 / 0.8 = 1.25, so zooming in and then out returns to the same span, which ShowRange treats as
// the full view again.
void ChartView::ZoomOut() { Zoom(1 / kZoomStep); }

void ChartView::Pan(double fraction) {
  // The full view cannot move; panning needs a zoomed part.
  if (!zoom_) return;
  const auto [from, to] = *zoom_;
  // The shift is a fraction of what is shown: 0.1 of a span of 80 moves it by 8.
  const double shift = (to - from) * fraction;
  ShowRange(from + shift, to + shift);
}

void ChartView::ShowRange(double from, double to) {
  const auto [fullFrom, fullTo] = FullRange();
  if (to < from) std::swap(from, to);
  // A span shorter than the least span is widened, but never past the full range's own length.
  const double span = std::max(to - from, std::min(MinimumSpan(), fullTo - fullFrom));
  std::optional<std::pair<double, double>> zoom;
  // Zooming in and out again by the same factor comes back to everything, rounding aside.
  if (span < (fullTo - fullFrom) * (1 - 1e-9)) {
    // The start is clamped so the part stays inside the full range: full 0.5..100.5 with 95..105
    // asked for gives 90.5..100.5.
    const double start = std::clamp(from, fullFrom, fullTo - span);
    zoom = {{start, start + span}};
  }
  // An unchanged range neither rebuilds nor signals, so a drag that moves nothing stays quiet.
  if (zoom == zoom_) return;
  zoom_ = zoom;
  Invalidate();
  Q_EMIT RangeChanged();
}

void ChartView::ResetView() {
  if (!zoom_) return;
  zoom_.reset();
  Invalidate();
  Q_EMIT RangeChanged();
}

void ChartView::SetMarker(std::optional<std::size_t> row) {
  // Stored even when out of range; MarkerPoint then finds no point for it.
  marker_ = row;
  if (zoom_ && row && *row < model_->RowCount()) {
    // A record stepped to outside the part shown brings the part with it.
    if (const std::optional<double> at = PositionOfRow(*row); at && (*at < zoom_->first || *at > zoom_->second)) {
      // The part shown keeps its span and is centred on the record stepped to, then clamped by
      // ShowRange.
      const double half = (zoom_->second - zoom_->first) / 2;
      ShowRange(*at - half, *at + half);
    }
  }
  // The lines stay as they are: only the marker moves (a selector step at a million records).
  if (layout_ && !layout_->ValueLabels.empty()) {
    layout_->Marker = MarkerPoint(*layout_);
    update();
  } else {
    Invalidate();
  }
}

void ChartView::Invalidate() {
  // The layout is rebuilt lazily, by the next call to Layout from painting or a query.
  layout_.reset();
  update();
}

void ChartView::ModelChanged() {
  // The gap, order and time bounds all depend on the rows' times and are found again on demand.
  gapMs_.reset();
  ascending_.reset();
  timeBounds_.reset();
  // Other rows (another read) are shown whole; another series of the same rows keeps the
  // part shown, as do rows a query gave for the part shown of the same whole.
  const bool queried = model_->Extent().has_value() && model_->Extent() == seenExtent_;
  // Without an extent, a change of row source or row count counts as another read, shown whole.
  if (!queried && (model_->Rows() != seenRows_ || model_->RowCount() != seenCount_)) zoom_.reset();
  if (queried && zoom_) {
    const auto [fullFrom, fullTo] = FullRange();
    if (zoom_->first < fullFrom || zoom_->second > fullTo) zoom_.reset();
  }
  // Remembered so the next ModelChanged can tell a new read from a new series or a new query.
  seenExtent_ = model_->Extent();
  seenRows_ = model_->Rows();
  seenCount_ = model_->RowCount();
  Invalidate();
}

void ChartView::ModelRowAppended() {
  const std::size_t n = model_->RowCount();
  // Updated here so the next ModelChanged does not take the appended row for another read and
  // reset the zoom.
  seenCount_ = n;
  const std::optional<qint64> newest = n > 0 ? model_->TimeMs(n - 1) : std::nullopt;
  // Only an order known to be ascending is checked against the new row; a known descent stays
  // false, and an unknown order is left for TimesAscending to find.
  if (ascending_ && *ascending_ && n >= 2) {
    const std::optional<qint64> before = model_->TimeMs(n - 2);
    // A new row without a time ends the ascending order, as it does in TimesAscending.
    ascending_ = before && newest && *newest >= *before;
  }
  if (timeBounds_ && newest)
    timeBounds_ = {std::min(timeBounds_->first, double(*newest)), std::max(timeBounds_->second, double(*newest))};
  // The median spacing may move with every row, so the gap is computed again when next needed.
  gapMs_.reset();
  Invalidate();
}

// True only when every row has a time and no time is less than the one before; the scan stops at
// the first break, and no rows count as ascending.
bool ChartView::TimesAscending() const {
  if (!ascending_) {
    bool ascending = true;
    std::optional<qint64> before;
    for (std::size_t row = 0; row < model_->RowCount() && ascending; ++row) {
      const std::optional<qint64> t = model_->TimeMs(row);
      // A missing time makes the rows unordered, which lets RowAt's binary search dereference
      // every row's time.
      ascending = t && (!before || *t >= *before);
      before = t;
    }
    ascending_ = ascending;
  }
  return *ascending_;
}

std::optional<double> ChartView::PositionOfRow(std::size_t row) const {
  // Record numbers start at 1: row 0 lies at position 1.
  if (axis_ == ChartAxis::Records) return double(row + 1);
  const std::optional<qint64> t = model_->TimeMs(row);
  return t ? std::optional<double>(double(*t)) : std::nullopt;
}

double ChartView::XOf(const ChartLayout& layout, double position) const {
  const auto [from, to] = VisibleRange();
  // Linear from the visible range to the plot: range 0..100 on a plot at left 50 and 200 wide puts
  // position 25 at x 100.
  return layout.Plot.left() + (position - from) / (to - from) * layout.Plot.width();
}

const ChartLayout& ChartView::Layout() const {
  // Cached until Invalidate or a resize drops it.
  if (!layout_) layout_ = MakeLayout(size());
  return *layout_;
}

ChartLayout ChartView::MakeLayout(QSizeF size) const {
  ChartLayout layout;
  const ChartModel& model = *model_;
  const std::size_t n = model.RowCount();
  const std::size_t seriesCount = model.SeriesCount();
  const QFont font = WindowFont();
  const QFontMetricsF metrics(font);
  const QFontMetricsF titleMetrics(WindowFont(8.25, true));
  const QLocale locale;
  // The series with a value axis: every one but those drawn as steps; the first on the
  // left, the others on the right, the second innermost.
  std::vector<std::size_t> axes;
  for (std::size_t s = 0; s < seriesCount; ++s)
    if (!model.Series(s).Steps) axes.push_back(s);
  if (!axes.empty()) layout.Title = model.Series(axes[0]).Unit;
  if (axes.size() > 1) layout.RightTitle = model.Series(axes[1]).Unit;
  const auto [from, to] = VisibleRange();
  const bool time = axis_ == ChartAxis::Time;
  // With no rows, or on the time axis with no times, nothing is drawn; Paint then shows a message
  // for the missing times.
  const bool drawn = n > 0 && (!time || model.HasTimes());

  // The rows in view, for the record axis; the time axis finds them by their times.
  const std::size_t first = time ? 0 : std::min<std::size_t>(n, std::size_t(std::max(0.0, std::ceil(from - 1))));
  const std::size_t last = time ? n : std::min<std::size_t>(n, std::size_t(std::max(0.0, std::floor(to - 1) + 1)));

  // Pixel columns are known once the margins are, and the margins once the value labels
  // are: a first guess of the width, corrected when the labels are known.
  const double top = std::ceil(metrics.height() / 2) + 1;
  const double bottom = kTickLength + 2 + metrics.height();
  const double titleRoom = layout.Title.isEmpty() ? kEdge : 2 * kEdge + std::ceil(titleMetrics.height());

  // A first guess of the columns: the whole width, before the margins are known.
  int columns = std::max(1, int(size.width()));

  // Outlines of each series in axis units, then their value ranges.
  std::vector<std::vector<QPolygonF>> outlines(seriesCount);
  std::vector<std::pair<double, double>> ranges(seriesCount, {0.0, 0.0});
  const auto outline = [&](int cols) {
    // The record axis never breaks its line; on the time axis the model's own gap wins, then the
    // cached one, else it is computed and cached in the same expression.
    const double gap = !time           ? 0
                       : model.GapMs() ? *model.GapMs()
                       : gapMs_        ? *gapMs_
                                       : *(gapMs_ = GapThreshold(n, [&](std::size_t r) { return model.TimeMs(r); }));
    for (std::size_t s = 0; s < seriesCount && drawn; ++s) {
      const std::span<const double> values(model.Series(s).Values.data(), n);
      std::vector<QPolygonF>& pieces = outlines[s];
      pieces.clear();
      if (time) {
        pieces = TimeOutline(
            values, [&](std::size_t r) { return model.TimeMs(r); }, from, to, cols, gap);
      } else {
        QPolygonF line;
        // The row just left of the view and the one just right are added so the line runs on to
        // the plot's edges; Paint clips what lies beyond.
        if (first > 0 && first <= n) line << QPointF(double(first), values[first - 1]);
        for (const QPointF& p : OutlinePoints(values, first, last, cols)) line << p;
        if (last < n) line << QPointF(double(last + 1), values[last]);
        pieces.push_back(std::move(line));
      }
      // The value range of what lies in view (the outline holds each column's extremes).
      double low = std::numeric_limits<double>::infinity(), high = -low;
      // Only points inside from..to count, so the added edge points never stretch the scale.
      for (const QPolygonF& piece : pieces)
        for (const QPointF& p : piece)
          if (p.x() >= from && p.x() <= to) low = std::min(low, p.y()), high = std::max(high, p.y());
      // A series with no point in view gets 0..0 rather than infinite limits.
      ranges[s] = low <= high ? std::pair{low, high} : std::pair{0.0, 0.0};
    }
  };
  outline(columns);

  layout.Scales.resize(seriesCount);
  std::vector<double> labelWidths(axes.size(), 0.0);
  for (std::size_t s = 0; s < seriesCount; ++s) {
    // Without a drawn chart each series gets the default scale of 0..1 in one step.
    layout.Scales[s] = drawn ? NiceScale(ranges[s].first, ranges[s].second, kMaxValueIntervals) : AxisScale{};
    // A status field's steps keep room above and below, so that they never lie on the frame.
    if (drawn && model.Series(s).Steps) {
      AxisScale& scale = layout.Scales[s];
      // A tenth of the range each side, at least half a unit: values 0..3 are scaled as -0.5..3.5,
      // so no state lies on the frame.
      const double room = std::max(0.5, (ranges[s].second - ranges[s].first) * 0.1);
      scale = NiceScale(ranges[s].first - room, ranges[s].second + room, kMaxValueIntervals);
    }
  }
  // Every label of an axis is measured, since the widest decides that axis' margin.
  for (std::size_t a = 0; a < axes.size() && drawn; ++a) {
    const AxisScale& scale = layout.Scales[axes[a]];
    for (int k = 0; k <= scale.Intervals; ++k)
      labelWidths[a] = std::max(
          labelWidths[a], metrics.horizontalAdvance(locale.toString(scale.Min + k * scale.Step, 'f', scale.Decimals)));
  }
  const double left = titleRoom + (drawn && !axes.empty() ? std::ceil(labelWidths[0]) + kLabelGap : 0);
  // Each axis on the right: its labels, then its title.
  std::vector<double> rightRooms;
  // Ten pixels stand at the right even without right axes; each right axis then adds its labels,
  // the label gap and its title or an edge.
  double right = 10;
  for (std::size_t a = 1; a < axes.size() && drawn; ++a) {
    const QString& unit = model.Series(axes[a]).Unit;
    rightRooms.push_back(std::ceil(labelWidths[a]) + kLabelGap +
                         (unit.isEmpty() ? kEdge : kEdge + std::ceil(titleMetrics.height())));
    right += rightRooms.back();
  }
  // With nothing drawn, the second unit's title still gets room, where Paint puts it at the view's
  // right edge.
  if (!drawn && axes.size() > 1 && !layout.RightTitle.isEmpty()) right += kEdge + std::ceil(titleMetrics.height());
  layout.Plot =
      QRectF(left, top, std::max(1.0, size.width() - left - right), std::max(1.0, size.height() - top - bottom));
  const QRectF& plot = layout.Plot;
  // The outlines are redone for the plot's true column count; the scales keep the value ranges of
  // the first pass.
  if (int(plot.width()) != columns) {
    columns = std::max(1, int(plot.width()));
    outline(columns);
  }

  const auto xOf = [&](double position) { return plot.left() + (position - from) / (to - from) * plot.width(); };
  const auto yOf = [&](const AxisScale& scale, double value) {
    // Min sits on the plot's bottom and Max on its top.
    return plot.bottom() - (value - scale.Min) / (scale.Max - scale.Min) * plot.height();
  };

  // The lines, in the view's pixels.
  layout.Lines.resize(seriesCount);
  for (std::size_t s = 0; s < seriesCount && drawn; ++s) {
    for (QPolygonF& piece : outlines[s]) {
      // Points are turned into pixels in place and then moved into the layout; DrawnPoints counts
      // them before steps add corners.
      for (QPointF& p : piece) p = QPointF(xOf(p.x()), yOf(layout.Scales[s], p.y()));
      layout.DrawnPoints += std::size_t(piece.size());
      layout.Lines[s].push_back(std::move(piece));
    }
  }
  const double inView =
      time ? double(layout.DrawnPoints) / std::max<std::size_t>(1, seriesCount) : double(last - first);
  // Dots are drawn when each point has at least six columns: 100 rows in 700 columns gives 600 <=
  // 700, so dots.
  layout.Points = drawn && inView * kMarkerSpacing <= columns;

  // Steps: a status field holds its value until the next one.
  for (std::size_t s = 0; s < seriesCount && drawn; ++s) {
    if (!model.Series(s).Steps) continue;
    for (QPolygonF& piece : layout.Lines[s]) {
      QPolygonF steps;
      steps.reserve(piece.size() * 2);
      for (qsizetype i = 0; i < piece.size(); ++i) {
        // A corner at the new x and the old y goes before each change: (10, 5), (20, 8) becomes
        // (10, 5), (20, 5), (20, 8).
        if (i > 0 && piece[i].y() != piece[i - 1].y()) steps << QPointF(piece[i].x(), piece[i - 1].y());
        steps << piece[i];
      }
      piece = std::move(steps);
    }
  }

  if (drawn) {
    // Right axes are laid out outward from the plot's right edge, each x advanced by the room of
    // the axis before it.
    double x = plot.right();
    for (std::size_t a = 0; a < axes.size(); ++a) {
      const AxisScale& scale = layout.Scales[axes[a]];
      std::vector<std::pair<double, QString>> labels;
      for (int k = 0; k <= scale.Intervals; ++k) {
        const double value = scale.Min + k * scale.Step;
        labels.emplace_back(yOf(scale, value), locale.toString(value, 'f', scale.Decimals));
      }
      if (a == 0) {
        layout.ValueLabels = std::move(labels);
        continue;
      }
      // The first right axis' labels are also kept on their own in RightLabels.
      if (a == 1) layout.RightLabels = labels;
      RightAxis axis{axes[a], x, std::move(labels), model.Series(axes[a]).Unit, 0};
      axis.TitleX = x + std::ceil(labelWidths[a]) + kLabelGap + kEdge;
      layout.RightAxes.push_back(std::move(axis));
      x += rightRooms[a - 1];
    }
  }

  // Passes as groups: their stretches shaded behind the lines.
  if (drawn && time) {
    for (const auto& [bandFrom, bandTo] : model.Bands()) {
      const double x1 = std::max(plot.left(), xOf(double(bandFrom))), x2 = std::min(plot.right(), xOf(double(bandTo)));
      // Bands are clipped to the plot; one narrower than a pixel is widened to a pixel so it still
      // shows.
      if (x2 > x1)
        layout.Bands.push_back(QRectF(QPointF(x1, plot.top()), QPointF(std::max(x2, x1 + 1), plot.bottom())));
    }
  }

  // Labels under the plot: each must clear its left neighbour and stay inside the view.
  const double gap = metrics.horizontalAdvance(QStringLiteral("  "));
  double lastRight = -std::numeric_limits<double>::infinity();
  const auto place = [&](double centre, const QString& text, std::optional<std::size_t> row) {
    const double width = metrics.horizontalAdvance(text);
    // A label is placed only if its centre lies on the plot (half a pixel's tolerance), its left
    // edge clears the previous label by two spaces and is not left of the view, and its right edge
    // stays inside the view; labels come left to right.
    if (centre < plot.left() - 0.5 || centre > plot.right() + 0.5) return;
    if (centre - width / 2 < std::max(lastRight + gap, 0.0) || centre + width / 2 > size.width()) return;
    layout.XLabels.push_back({centre, text, row});
    lastRight = centre + width / 2;
  };
  if (drawn && !time && last > first) {
    // The widest label is guessed from a time's width and the labels of the first, middle and last
    // rows in view.
    double widest = metrics.horizontalAdvance(QStringLiteral("00:00:00"));
    for (const std::size_t row : {first, first + (last - first) / 2, last - 1})
      widest = std::max(widest, metrics.horizontalAdvance(model.Label(row)));
    const double pixelsPerRow = plot.width() / (to - from);
    // Records per label: 70 pixels needed at 3 pixels per record asks for 23.3, so every 50th
    // record.
    const std::size_t step = NiceStep((widest + gap) / pixelsPerRow);
    // Record 1, then every step-th record.
    std::size_t number = first + 1 == 1 ? 1 : (first + step) / step * step;
    while (number <= last) {
      place(xOf(double(number)), model.Label(number - 1), number - 1);
      // After record 1 comes step itself, not 1 + step, so the later labels stay on multiples of
      // step.
      number = (number == 1 && step > 1) ? step : number + step;
    }
  } else if (drawn && time) {
    const double widest = metrics.horizontalAdvance(QStringLiteral("00:00:00"));
    // The milliseconds a label needs: 70 pixels on an 800-pixel plot showing 600000 ms asks for
    // 52500 ms, so one-minute ticks.
    const qint64 step = NiceTimeStep((widest + gap) * (to - from) / plot.width());
    // Ticks sit on multiples of the step since 1970 in UTC, the first at or after the left edge.
    for (qint64 t = qint64(std::ceil(from / double(step))) * step; double(t) <= to; t += step)
      place(xOf(double(t)), TimeLabel(t, step), std::nullopt);
  }

  if (drawn) layout.Marker = MarkerPoint(layout);
  return layout;
}

std::optional<QPointF> ChartView::MarkerPoint(const ChartLayout& layout) const {
  // A marker past the rows, or on a row without a time, has no point.
  if (!marker_ || *marker_ >= model_->RowCount()) return std::nullopt;
  const std::optional<double> at = PositionOfRow(*marker_);
  if (!at) return std::nullopt;
  const QRectF& plot = layout.Plot;
  const double x = XOf(layout, *at);
  // A marker outside the plot, more than half a pixel beyond it, is not drawn.
  if (x < plot.left() - 0.5 || x > plot.right() + 0.5) return std::nullopt;
  // Without scales the marker stands at the plot's mid height.
  if (layout.Scales.empty()) return QPointF(x, plot.center().y());
  const AxisScale& scale = layout.Scales[0];
  // The height is series 0's value on series 0's scale.
  return QPointF(x, plot.bottom() - (model_->Value(0, *marker_) - scale.Min) / (scale.Max - scale.Min) * plot.height());
}

void ChartView::Paint(QPainter& painter, const ChartLayout& layout) const {
  const ChartModel& model = *model_;
  const QRectF& plot = layout.Plot;
  // Value labels exist only for a drawn chart with a left axis; grid, legend and axis lines need
  // them.
  const bool drawn = !layout.ValueLabels.empty();
  const QColor text = palette().color(QPalette::WindowText);
  const QFont font = WindowFont();
  const QFontMetricsF metrics(font);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(plot, kPlotGround);
  for (const QRectF& band : layout.Bands) painter.fillRect(band, kBand);

  QPen thin(kGrid);
  thin.setCosmetic(true);
  if (drawn) {
    painter.setPen(thin);
    for (const auto& [y, label] : layout.ValueLabels)
      painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }

  // The lines, one pixel wide whatever the scale: a wider one is stroked as an outline
  // first, which doubles the time of every redraw.
  painter.save();
  // The clip is a pixel wider than the plot, so lines along its frame are not cut in half.
  painter.setClipRect(plot.adjusted(-1, -1, 1, 1));
  for (std::size_t s = 0; s < layout.Lines.size(); ++s) {
    QPen pen(LineColour(s));
    pen.setWidth(1);
    pen.setCosmetic(true);
    painter.setPen(pen);
    for (const QPolygonF& piece : layout.Lines[s]) {
      // A piece of a single point becomes a one-pixel upright stroke, so a lone point still shows.
      if (piece.size() == 1)
        painter.drawLine(piece.front() - QPointF(0, 0.5), piece.front() + QPointF(0, 0.5));
      else
        painter.drawPolyline(piece);
    }
    if (layout.Points) {
      painter.setBrush(LineColour(s));
      for (const QPolygonF& piece : layout.Lines[s])
        for (const QPointF& p : piece) painter.drawEllipse(p, 2, 2);
      painter.setBrush(Qt::NoBrush);
    }
  }
  if (layout.Marker) {
    QPen pen(kMarkerColour);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawLine(QPointF(layout.Marker->x(), plot.top()), QPointF(layout.Marker->x(), plot.bottom()));
    painter.setBrush(kMarkerColour);
    painter.drawEllipse(*layout.Marker, 3, 3);
    painter.setBrush(Qt::NoBrush);
  }
  painter.restore();

  // Several series: which line is which, in the plot's corner; a status field's steps
  // named by their texts where they lie.
  if (drawn && model.SeriesCount() > 1) {
    painter.setFont(font);
    for (std::size_t s = 0; s < model.SeriesCount() && s < layout.Scales.size(); ++s) {
      const ChartSeries& series = model.Series(s);
      if (!series.Steps || series.Texts.isEmpty()) continue;
      const AxisScale& scale = layout.Scales[s];
      painter.setPen(LineColour(s));
      // Each text stands at the height of its index, right-aligned four pixels inside the plot and
      // three above the level; indexes outside the scale are skipped.
      for (qsizetype v = 0; v < series.Texts.size(); ++v) {
        if (double(v) < scale.Min || double(v) > scale.Max) continue;
        const double y = plot.bottom() - (double(v) - scale.Min) / (scale.Max - scale.Min) * plot.height();
        painter.drawText(QPointF(plot.right() - 4 - metrics.horizontalAdvance(series.Texts[v]), y - 3),
                         series.Texts[v]);
      }
    }
    double width = 0;
    for (std::size_t s = 0; s < model.SeriesCount(); ++s)
      width = std::max(width, metrics.horizontalAdvance(model.Series(s).Name));
    const double line = metrics.height();
    // The box fits the widest name plus 34 pixels for the swatch (5 to 23) and the text's indent
    // (28), with one line per series and six pixels to spare.
    const QRectF box(plot.left() + 6, plot.top() + 6, width + 34, line * double(model.SeriesCount()) + 6);
    painter.fillRect(box, QColor(255, 255, 255, 220));
    painter.setPen(kAxisLine);
    painter.drawRect(box);
    for (std::size_t s = 0; s < model.SeriesCount(); ++s) {
      const double y = box.top() + 3 + line * double(s);
      QPen pen(LineColour(s));
      pen.setWidth(2);
      painter.setPen(pen);
      painter.drawLine(QPointF(box.left() + 5, y + line / 2), QPointF(box.left() + 23, y + line / 2));
      painter.setPen(kLegendText);
      painter.drawText(QPointF(box.left() + 28, y + metrics.ascent()), model.Series(s).Name);
    }
  }

  // The time axis over records with no times draws no lines, only this message.
  if (axis_ == ChartAxis::Time && model.RowCount() > 0 && !model.HasTimes()) {
    painter.setPen(QColor(96, 96, 96));
    painter.setFont(font);
    painter.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap, tr("These records have no reception times."));
  }

  if (drawn) {
    QPen axis(kAxisLine);
    axis.setCosmetic(true);
    painter.setPen(axis);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    for (const RightAxis& right : layout.RightAxes)
      painter.drawLine(QPointF(right.X, plot.bottom()), QPointF(right.X, plot.top()));
  }

  painter.setPen(text);
  painter.setFont(font);
  for (const auto& [y, label] : layout.ValueLabels) {
    const double width = metrics.horizontalAdvance(label);
    painter.drawText(QPointF(plot.left() - kLabelGap - width, y - metrics.height() / 2 + metrics.ascent()), label);
  }
  // With more than two axes each speaks in its line's colour, so that they are told apart.
  const bool colouredAxes = layout.RightAxes.size() > 1;
  for (const RightAxis& right : layout.RightAxes) {
    painter.setPen(colouredAxes ? LineColour(right.Series) : text);
    for (const auto& [y, label] : right.Labels)
      painter.drawText(QPointF(right.X + kLabelGap, y - metrics.height() / 2 + metrics.ascent()), label);
  }
  painter.setPen(text);
  for (const AxisLabel& label : layout.XLabels) {
    painter.drawLine(QPointF(label.Centre, plot.bottom()), QPointF(label.Centre, plot.bottom() + kTickLength));
    const double width = metrics.horizontalAdvance(label.Text);
    painter.drawText(QPointF(label.Centre - width / 2, plot.bottom() + kTickLength + 1 + metrics.ascent()), label.Text);
  }

  // The units stand beside the plot, turned upwards.
  const QFont titleFont = WindowFont(8.25, true);
  const QFontMetricsF titleMetrics(titleFont);
  painter.setFont(titleFont);
  const auto title = [&](const QString& unit, double x) {
    if (unit.isEmpty()) return;
    painter.save();
    // The origin goes to the title's baseline at x and half its width below the plot's middle;
    // after turning by -90 degrees the text runs upward and is centred on the plot's height.
    painter.translate(x + titleMetrics.ascent(), plot.center().y() + titleMetrics.horizontalAdvance(unit) / 2);
    painter.rotate(-90);
    painter.drawText(QPointF(0, 0), unit);
    painter.restore();
  };
  title(layout.Title, kEdge);
  // Without right axes a second unit's title stands at the view's right edge, in the room left for
  // it when nothing was drawn.
  if (layout.RightAxes.empty()) title(layout.RightTitle, width() - kEdge - titleMetrics.height());
  for (const RightAxis& right : layout.RightAxes) {
    painter.setPen(colouredAxes ? LineColour(right.Series) : text);
    title(right.Title, right.TitleX);
  }
  painter.setPen(text);

  // The band being dragged, clamped to the plot, is drawn until the release clears the gesture.
  if (gesture_ == Gesture::Band) {
    const QColor highlight = palette().color(QPalette::Highlight);
    QColor fill = highlight;
    fill.setAlpha(60);
    const double x1 = std::clamp(pressAt_.x(), plot.left(), plot.right());
    const double x2 = std::clamp(bandTo_, plot.left(), plot.right());
    const QRectF band(QPointF(std::min(x1, x2), plot.top()), QPointF(std::max(x1, x2), plot.bottom()));
    painter.fillRect(band, fill);
    painter.setPen(highlight);
    painter.drawRect(band);
  }
  painter.restore();
}

void ChartView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const ChartLayout& layout = Layout();
  Paint(painter, layout);
  // The ring is drawn by paintEvent only, so Render leaves it out.
  if (hasFocus()) {
    // Where the keys go: a ring round the plot in the theme's colour of a focused control.
    QPen ring(palette().color(QPalette::Highlight));
    ring.setCosmetic(true);
    painter.setPen(ring);
    painter.drawRect(layout.Plot.adjusted(-1, -1, 0, 0));
  }
}

void ChartView::Render(QPainter& painter) const {
  // Paint fills only the plot, so the whole view gets the window colour first.
  painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size())), palette().color(QPalette::Window));
  Paint(painter, Layout());
}

void ChartView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Qt repaints a resized widget, and the next paint builds the layout at the new size.
  layout_.reset();
}

std::vector<std::size_t> ChartView::LabelledRows() const {
  std::vector<std::size_t> rows;
  for (const AxisLabel& label : Layout().XLabels)
    if (label.Row) rows.push_back(*label.Row);
  return rows;
}

// The position taken is the record number row + 1, whatever the axis.
double ChartView::LabelCentre(std::size_t row) const { return XOf(Layout(), double(row + 1)); }

std::optional<QPointF> ChartView::PointOf(std::size_t row, std::size_t s) const {
  const ChartLayout& layout = Layout();
  if (row >= model_->RowCount() || s >= layout.Scales.size()) return std::nullopt;
  const std::optional<double> at = PositionOfRow(row);
  if (!at) return std::nullopt;
  const AxisScale& scale = layout.Scales[s];
  const double y =
      layout.Plot.bottom() - (model_->Value(s, row) - scale.Min) / (scale.Max - scale.Min) * layout.Plot.height();
  return QPointF(XOf(layout, *at), y);
}

std::optional<std::size_t> ChartView::RowAt(QPointF viewPos) const {
  const std::size_t n = model_->RowCount();
  const ChartLayout& layout = Layout();
  if (n == 0 || layout.Plot.width() <= 0 || layout.Scales.empty()) return std::nullopt;
  const auto [from, to] = VisibleRange();
  const double perPixel = (to - from) / layout.Plot.width();
  const double at = from + (viewPos.x() - layout.Plot.left()) * perPixel;
  // The hit radius in axis units: six pixels times the axis units per pixel.
  const double reach = kHitRadius * perPixel;

  std::optional<std::size_t> nearest;
  // Starts at the radius squared, 36, so only points within six pixels can be found.
  double nearestDistance = kHitRadius * kHitRadius;
  const auto consider = [&](std::size_t row) {
    for (std::size_t s = 0; s < layout.Scales.size(); ++s) {
      const std::optional<QPointF> p = PointOf(row, s);
      // A row whose point cannot be placed is dropped for all its series.
      if (!p) return;
      const double dx = p->x() - viewPos.x(), dy = p->y() - viewPos.y();
      // Ties go to the later row or series, since the test takes equal distances.
      if (dx * dx + dy * dy <= nearestDistance) {
        nearestDistance = dx * dx + dy * dy;
        nearest = row;
      }
    }
  };
  if (axis_ == ChartAxis::Records) {
    // Record numbers within reach, clipped to 1..n: at 10.3 with a reach of 1.2 gives 9 to 12,
    // rows 8 to 11.
    const double first = std::max(1.0, std::floor(at - reach));
    const double last = std::min(double(n), std::ceil(at + reach));
    for (double number = first; number <= last; ++number) consider(std::size_t(number) - 1);
  } else if (TimesAscending()) {
    // Rows in time order: the first one at the left of the reach, on to its right.
    std::size_t low = 0, high = n;
    while (low < high) {
      const std::size_t mid = (low + high) / 2;
      // Finds the first row at or after the reach's left end; every time exists here, since
      // TimesAscending holds only when each row has one.
      if (double(*model_->TimeMs(mid)) < at - reach)
        low = mid + 1;
      else
        high = mid;
    }
    for (std::size_t row = low; row < n && double(*model_->TimeMs(row)) <= at + reach; ++row) consider(row);
  } else {
    // Unordered times leave only a scan of every row.
    for (std::size_t row = 0; row < n; ++row)
      if (const std::optional<qint64> t = model_->TimeMs(row); t && std::abs(double(*t) - at) <= reach) consider(row);
  }
  return nearest;
}

QString ChartView::PointText(std::size_t row) const {
  const ChartModel& model = *model_;
  const auto valueText = [&](std::size_t s) {
    const ChartSeries& series = model.Series(s);
    const double number = model.Value(s, row);
    if (!series.Texts.isEmpty()) {
      // A text series shows the text at its rounded value; a value outside the texts falls back to
      // a number.
      const auto index = std::llround(number);
      if (index >= 0 && index < series.Texts.size()) return series.Texts[qsizetype(index)];
    }
    QString value =
        QString::fromStdString(series.Format == ValueFormat::Fixed2 ? FormatFixed2(number, decimalSeparator_)
                                                                    : std::to_string(std::llround(number)));
    if (!series.Unit.isEmpty()) value += ' ' + series.Unit;
    return value;
  };
  QString text;
  const QString label = model.Label(row);
  // Rows that are not numbered show their label alone; numbered rows get "#" and the record
  // number, and their label as well when it says more than the number.
  if (model.Rows() != nullptr && !model.Rows()->Numbered()) {
    text = label;
  } else {
    text = QStringLiteral("#%1").arg(row + 1);
    // Row 4 with label "5" gives "#5"; with a time label it gives "#5" followed by the time.
    if (label != QString::number(row + 1)) text += QStringLiteral("   ") + label;
  }
  // One series shows its value alone; several name each.
  if (model.SeriesCount() == 1) return text + '\n' + valueText(0);
  for (std::size_t s = 0; s < model.SeriesCount(); ++s) text += '\n' + model.Series(s).Name + ": " + valueText(s);
  return text;
}

AxisScale ChartView::ValueScale() const {
  const ChartLayout& layout = Layout();
  return layout.Scales.empty() ? AxisScale{} : layout.Scales.front();
}

QStringList ChartView::ValueLabels() const {
  QStringList labels;
  for (const auto& [y, label] : Layout().ValueLabels) labels << label;
  return labels;
}

bool ChartView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const std::optional<std::size_t> row = RowAt(help->pos());
    // On a point the point's text, elsewhere the widget's own tooltip; the event is taken either
    // way.
    QToolTip::showText(help->globalPos(), row ? PointText(*row) : toolTip(), this);
    return true;
  }
  return QWidget::event(event);
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  event->accept();  // the chart takes its clicks, on a point or not
  // The press position and the range at that moment are kept, so a pan is measured from the press
  // and not from the last move.
  pressAt_ = event->position();
  rangeAtPress_ = VisibleRange();
  bandTo_ = pressAt_.x();
  // The right button, or the left with Shift, drags a band to zoom to; the left alone is a click
  // until it moves.
  if (event->button() == Qt::RightButton ||
      (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ShiftModifier)))
    gesture_ = Gesture::Band;
  else if (event->button() == Qt::LeftButton)
    gesture_ = Gesture::Press;
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  // A left press becomes a pan once it has moved four pixels sideways.
  if (gesture_ == Gesture::Press && std::abs(pos.x() - pressAt_.x()) >= kDragThreshold) gesture_ = Gesture::Pan;
  if (gesture_ == Gesture::Pan) {
    const double perPixel = (rangeAtPress_.second - rangeAtPress_.first) / Layout().Plot.width();
    // Dragging right gives a negative shift, so the line follows the mouse and earlier records
    // come into view.
    const double shift = (pressAt_.x() - pos.x()) * perPixel;
    if (zoom_) ShowRange(rangeAtPress_.first + shift, rangeAtPress_.second + shift);
  } else if (gesture_ == Gesture::Band) {
    bandTo_ = pos.x();
    update();
  }
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  // The gesture ends on any release, and the painted band goes with it at the update below.
  const Gesture gesture = std::exchange(gesture_, Gesture::None);
  if (gesture == Gesture::Press && event->button() == Qt::LeftButton) {
    if (const std::optional<std::size_t> row = RowAt(event->position())) Q_EMIT RowClicked(*row);
  } else if (gesture == Gesture::Band) {
    const double x1 = pressAt_.x(), x2 = event->position().x();
    const ChartLayout& layout = Layout();
    // A band narrower than four pixels is a slip and zooms nothing.
    if (std::abs(x2 - x1) >= kDragThreshold) {
      const auto [from, to] = VisibleRange();
      const auto at = [&](double x) {
        // Both ends are clamped to the plot and turned into axis positions; ShowRange orders them
        // and keeps the least span.
        return from + (std::clamp(x, layout.Plot.left(), layout.Plot.right()) - layout.Plot.left()) /
                          layout.Plot.width() * (to - from);
      };
      ShowRange(at(x1), at(x2));
    }
    update();
  }
}

void ChartView::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  ResetView();
}

void ChartView::wheelEvent(QWheelEvent* event) {
  // One notch is 120 units; finer wheels give fractions of a notch.
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0 || (model_->RowCount() == 0 && !model_->Extent())) return;
  event->accept();
  const ChartLayout& layout = Layout();
  const auto [from, to] = VisibleRange();
  const double x = std::clamp(event->position().x(), layout.Plot.left(), layout.Plot.right());
  // 0.8 to the power of the notches: one notch away zooms in to 0.8 of the span, one toward zooms
  // out by 1.25, keeping the position under the mouse where it is.
  Zoom(std::pow(kZoomStep, notches), from + (x - layout.Plot.left()) / layout.Plot.width() * (to - from));
}

void ChartView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left: Pan(-kPanStep); break;
    case Qt::Key_Right: Pan(kPanStep); break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomIn(); break;
    case Qt::Key_Minus: ZoomOut(); break;
    case Qt::Key_Home: ResetView(); break;
    // Other keys go to QWidget and are not accepted here.
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

void ChartView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Colours and font metrics feed the layout's margins and labels, so it is rebuilt.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) Invalidate();
}

}  // namespace tarnevo5::gui
