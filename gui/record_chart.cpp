// SPDX-License-Identifier: GPL-3.0-or-later
#include "record_chart.h"

#include <QChart>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QHelpEvent>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

#include "fonts.h"

namespace tarnevo5::gui {

namespace {

constexpr QColor kLineColour{0, 0, 192};
constexpr double kHitRadius = 6;     // pixels from a point that still count as on it
constexpr double kTickLength = 3;
constexpr int kEdge = 4;             // pixels between the chart's left edge and the value axis' title
constexpr int kMarkerSpacing = 6;    // markers only when points are at least this far apart
// Divisions of the value axis at most: about 25 pixels each at the window's default size.
constexpr int kMaxValueIntervals = 8;

// The smallest of 1, 2, 5, 10, 20, 50, ... that is at least `at_least`.
std::size_t NiceStep(double atLeast) {
  for (std::size_t decade = 1;; decade *= 10)
    for (const std::size_t m : {1, 2, 5})
      if (double(m * decade) >= atLeast) return m * decade;
}

// Decimals a label needs for multiples of step: 2.5 needs one, 0.25 two.
int StepDecimals(double step) {
  for (int decimals = 0; decimals < 6; ++decimals) {
    const double scaled = step * std::pow(10.0, decimals);
    if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled) return decimals;
  }
  return 6;
}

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

RecordChart::RecordChart(QWidget* parent)
    : QChartView(parent),
      series_(new QLineSeries),
      xAxis_(new QValueAxis),
      yAxis_(new QValueAxis),
      rows_(std::make_shared<const ChartRows>()) {
  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setBackgroundVisible(false);
  chart->setPlotAreaBackgroundBrush(Qt::white);
  chart->setPlotAreaBackgroundVisible(true);
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  chart->setLocalizeNumbers(true);

  const QFont font = WindowFont();
  const QFontMetricsF metrics(font);
  // Room under the plot for the record labels, which are drawn here, not by the axis.
  chart->setMargins(QMargins(kEdge, 6, 10, int(std::ceil(kTickLength + 2 + metrics.height()))));
  // The unit stands left of the plot, turned upwards. It is an item of ours: the axis
  // shortens its own title to "..." when there are no labels beside it.
  valueTitle_ = new QGraphicsSimpleTextItem(chart);
  valueTitle_->setFont(WindowFont(8.25, true));
  valueTitle_->setRotation(-90);

  // One pixel wide whatever the scale: a wider line is stroked as an outline first, which
  // doubles the time of every redraw (and live reception redraws for each record).
  QPen pen(kLineColour);
  pen.setWidth(1);
  pen.setCosmetic(true);
  series_->setPen(pen);
  series_->setColor(kLineColour);
  series_->setMarkerSize(4);
  chart->addSeries(series_);

  xAxis_->setLabelsVisible(false);
  xAxis_->setGridLineVisible(false);
  xAxis_->setTickCount(2);
  xAxis_->setRange(0, 1);
  yAxis_->setLabelsFont(font);
  yAxis_->setTitleVisible(false);
  yAxis_->setRange(0, 1);
  // An empty chart shows no made-up scale.
  for (QValueAxis* axis : {xAxis_, yAxis_}) axis->setLineVisible(false);
  yAxis_->setLabelsVisible(false);
  yAxis_->setGridLineVisible(false);
  chart->addAxis(xAxis_, Qt::AlignBottom);
  chart->addAxis(yAxis_, Qt::AlignLeft);
  series_->attachAxis(xAxis_);
  series_->attachAxis(yAxis_);

  setChart(chart);
  setRenderHint(QPainter::Antialiasing);
  setFrameShape(QFrame::NoFrame);
  ApplyPalette();
  connect(chart, &QChart::plotAreaChanged, this, [this] { Relayout(); });
}

void RecordChart::SetRows(std::shared_ptr<const ChartRows> rows, const QString& unit, ValueFormat format,
                          char decimalSeparator) {
  rows_ = rows ? std::move(rows) : std::make_shared<const ChartRows>();
  unit_ = unit;
  format_ = format;
  decimalSeparator_ = decimalSeparator;
  const std::vector<double>& values = rows_->Values();
  if (!values.empty()) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    low_ = *low;
    high_ = *high;
  }
  valueTitle_->setText(unit);
  QMargins margins = chart()->margins();
  margins.setLeft(unit.isEmpty() ? kEdge : 2 * kEdge + int(std::ceil(valueTitle_->boundingRect().height())));
  chart()->setMargins(margins);
  SetAxes();
  Relayout();
}

void RecordChart::RowAppended() {
  const std::size_t n = rows_->Count();
  if (n == 0) return;
  const double value = rows_->Value(n - 1);
  const bool first = n == 1;
  axesChanged_ = axesChanged_ || first || value < low_ || value > high_;
  low_ = first ? value : std::min(low_, value);
  high_ = first ? value : std::max(high_, value);
  // A burst of records is laid out once, when the events of the burst have run.
  if (!relayoutDue_) {
    relayoutDue_ = true;
    QTimer::singleShot(0, this, [this] {
      relayoutDue_ = false;
      // The value axis changes only when a new value lies outside the values before.
      if (axesChanged_)
        SetAxes();
      else
        xAxis_->setRange(0.5, double(rows_->Count()) + 0.5);
      axesChanged_ = false;
      Relayout();
    });
  }
}

void RecordChart::SetAxes() {
  const std::size_t n = rows_->Count();
  if (n == 0) {
    scale_ = AxisScale{};
    xAxis_->setRange(0, 1);
  } else {
    scale_ = NiceScale(low_, high_, kMaxValueIntervals);
    xAxis_->setRange(0.5, double(n) + 0.5);
  }
  yAxis_->setRange(scale_.Min, scale_.Max);
  yAxis_->setTickCount(scale_.Intervals + 1);
  yAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(scale_.Decimals));
  for (QValueAxis* axis : {xAxis_, yAxis_}) axis->setLineVisible(n > 0);
  yAxis_->setLabelsVisible(n > 0);
  yAxis_->setGridLineVisible(n > 0);
}

qsizetype RecordChart::DrawnPointCount() const { return series_->count(); }

QString RecordChart::ValueAxisTitle() const { return valueTitle_->text(); }

double RecordChart::XPixel(double recordNumber) const {
  const QRectF plot = chart()->plotArea();
  return plot.left() + (recordNumber - xAxis_->min()) / (xAxis_->max() - xAxis_->min()) * plot.width();
}

double RecordChart::YPixel(double value) const {
  const QRectF plot = chart()->plotArea();
  return plot.bottom() - (value - yAxis_->min()) / (yAxis_->max() - yAxis_->min()) * plot.height();
}

double RecordChart::LabelCentre(std::size_t row) const {
  return mapFromScene(chart()->mapToScene(QPointF(XPixel(double(row + 1)), 0))).x();
}

void RecordChart::Relayout() {
  const QRectF plot = chart()->plotArea();
  const std::size_t n = rows_->Count();
  const int columns = std::max(1, static_cast<int>(plot.width()));
  series_->replace(OutlinePoints(rows_->Values(), columns));
  series_->setPointsVisible(n > 0 && n * kMarkerSpacing <= static_cast<std::size_t>(columns));

  labelledRows_.clear();
  if (n > 0 && plot.width() > 0) {
    const QFontMetricsF metrics(WindowFont());
    const double gap = metrics.horizontalAdvance(QStringLiteral("  "));
    double widest = metrics.horizontalAdvance(QStringLiteral("00:00:00"));
    for (const std::size_t row : {std::size_t{0}, n / 2, n - 1})
      widest = std::max(widest, metrics.horizontalAdvance(rows_->Label(row)));
    const double pixelsPerRow = plot.width() / (xAxis_->max() - xAxis_->min());
    const std::size_t step = NiceStep((widest + gap) / pixelsPerRow);

    // Record 1, then every step-th record; a label that would touch its left
    // neighbour or stick out of the chart is left out.
    const double right = chart()->size().width();
    double lastRight = -std::numeric_limits<double>::infinity();
    for (std::size_t number = 1; number <= n; number = (number == 1 && step > 1) ? step : number + step) {
      const double width = metrics.horizontalAdvance(rows_->Label(number - 1));
      const double centre = XPixel(double(number));
      if (centre - width / 2 < std::max(lastRight + gap, 0.0) || centre + width / 2 > right) continue;
      labelledRows_.push_back(number - 1);
      lastRight = centre + width / 2;
    }
  }
  const QRectF title = valueTitle_->boundingRect();
  valueTitle_->setPos(kEdge, plot.center().y() + title.width() / 2);
  laidOutPlot_ = plot;
  viewport()->update();
}

void RecordChart::drawForeground(QPainter* painter, const QRectF& rect) {
  QChartView::drawForeground(painter, rect);
  if (labelledRows_.empty()) return;
  const QRectF plot = chart()->mapRectToScene(chart()->plotArea());
  const QFont font = WindowFont();
  const QFontMetricsF metrics(font);
  painter->save();
  painter->setFont(font);
  painter->setPen(palette().color(QPalette::WindowText));
  const double offsetX = plot.left() - chart()->plotArea().left();
  for (const std::size_t row : labelledRows_) {
    const double x = XPixel(double(row + 1)) + offsetX;
    painter->drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + kTickLength));
    const QString label = rows_->Label(row);
    const double width = metrics.horizontalAdvance(label);
    painter->drawText(QPointF(x - width / 2, plot.bottom() + kTickLength + 1 + metrics.ascent()), label);
  }
  painter->restore();
}

std::optional<std::size_t> RecordChart::RowAt(QPointF viewPos) const {
  const std::size_t n = rows_->Count();
  if (n == 0) return std::nullopt;
  const QPointF pos = chart()->mapFromScene(mapToScene(viewPos.toPoint()));
  const QRectF plot = chart()->plotArea();
  if (plot.width() <= 0) return std::nullopt;
  const double rowsPerPixel = (xAxis_->max() - xAxis_->min()) / plot.width();
  const double atPointer = xAxis_->min() + (pos.x() - plot.left()) * rowsPerPixel;
  const double first = std::max(1.0, std::floor(atPointer - kHitRadius * rowsPerPixel));
  const double last = std::min(double(n), std::ceil(atPointer + kHitRadius * rowsPerPixel));

  std::optional<std::size_t> nearest;
  double nearestDistance = kHitRadius * kHitRadius;
  for (double number = first; number <= last; ++number) {
    const std::size_t row = static_cast<std::size_t>(number) - 1;
    const double dx = XPixel(number) - pos.x();
    const double dy = YPixel(rows_->Value(row)) - pos.y();
    const double distance = dx * dx + dy * dy;
    if (distance <= nearestDistance) {
      nearestDistance = distance;
      nearest = row;
    }
  }
  return nearest;
}

QString RecordChart::PointText(std::size_t row) const {
  const double number = rows_->Value(row);
  const std::string value = format_ == ValueFormat::Fixed2 ? FormatFixed2(number, decimalSeparator_)
                                                           : std::to_string(std::llround(number));
  QString text = QStringLiteral("#%1").arg(row + 1);
  const QString label = rows_->Label(row);
  if (label != QString::number(row + 1)) text += QStringLiteral("   ") + label;
  text += '\n' + QString::fromStdString(value);
  if (!unit_.isEmpty()) text += ' ' + unit_;
  return text;
}

bool RecordChart::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const std::optional<std::size_t> row = RowAt(help->pos());
    QToolTip::showText(help->globalPos(), row ? PointText(*row) : toolTip(), viewport());
    return true;
  }
  return QChartView::viewportEvent(event);
}

void RecordChart::mousePressEvent(QMouseEvent* event) {
  QChartView::mousePressEvent(event);
  event->accept();  // the chart takes its clicks, on a point or not
  if (event->button() != Qt::LeftButton) return;
  if (const std::optional<std::size_t> row = RowAt(event->position())) Q_EMIT RowClicked(*row);
}

void RecordChart::changeEvent(QEvent* event) {
  QChartView::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && valueTitle_ != nullptr) ApplyPalette();
}

void RecordChart::ApplyPalette() {
  // The chart's own background is not drawn: its texts stand on the window's colour, so
  // they take the window's text colour; the plot keeps its white ground and dark line.
  const QColor text = palette().color(QPalette::WindowText);
  yAxis_->setLabelsBrush(text);
  valueTitle_->setBrush(text);
  viewport()->update();
}

}  // namespace tarnevo5::gui
