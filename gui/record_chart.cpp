// SPDX-License-Identifier: GPL-3.0-or-later
#include "record_chart.h"

#include <QChart>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QHelpEvent>
#include <QLineSeries>
#include <QPainter>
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
constexpr int kMarkerSpacing = 6;    // markers only when points are at least this far apart

// The smallest of 1, 2, 5, 10, 20, 50, ... that is at least `at_least`.
std::size_t NiceStep(double atLeast) {
  for (std::size_t decade = 1;; decade *= 10)
    for (const std::size_t m : {1, 2, 5})
      if (double(m * decade) >= atLeast) return m * decade;
}

int AxisDecimals(double span, int ticks) {
  if (span <= 0 || ticks < 2) return 0;
  const double interval = span / (ticks - 1);
  return std::clamp(static_cast<int>(std::ceil(-std::log10(interval))), 0, 6);
}

}  // namespace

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
  chart->setMargins(QMargins(4, 6, 10, int(std::ceil(kTickLength + 2 + metrics.height()))));

  QPen pen(kLineColour);
  pen.setWidthF(1.5);
  series_->setPen(pen);
  series_->setColor(kLineColour);
  series_->setMarkerSize(4);
  chart->addSeries(series_);

  xAxis_->setLabelsVisible(false);
  xAxis_->setGridLineVisible(false);
  xAxis_->setTickCount(2);
  xAxis_->setRange(0, 1);
  yAxis_->setLabelsFont(font);
  yAxis_->setTitleFont(WindowFont(8.25, true));
  yAxis_->setRange(0, 1);
  chart->addAxis(xAxis_, Qt::AlignBottom);
  chart->addAxis(yAxis_, Qt::AlignLeft);
  series_->attachAxis(xAxis_);
  series_->attachAxis(yAxis_);

  setChart(chart);
  setRenderHint(QPainter::Antialiasing);
  setFrameShape(QFrame::NoFrame);
  connect(chart, &QChart::plotAreaChanged, this, [this] { Relayout(); });
}

void RecordChart::SetRows(std::shared_ptr<const ChartRows> rows, const QString& unit, char decimalSeparator) {
  rows_ = rows ? std::move(rows) : std::make_shared<const ChartRows>();
  unit_ = unit;
  decimalSeparator_ = decimalSeparator;
  const std::vector<double>& values = rows_->Values();
  const std::size_t n = values.size();

  if (n == 0) {
    xAxis_->setRange(0, 1);
    yAxis_->setRange(0, 1);
    yAxis_->setLabelFormat("%.0f");
  } else {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    double bottom = *low;
    double top = *high;
    const double pad = top > bottom ? (top - bottom) * 0.05 : std::max(1.0, std::abs(top) * 0.1);
    bottom -= pad;
    top += pad;
    xAxis_->setRange(0.5, double(n) + 0.5);
    yAxis_->setRange(bottom, top);
    yAxis_->applyNiceNumbers();
    yAxis_->setLabelFormat(
        QStringLiteral("%.%1f").arg(AxisDecimals(yAxis_->max() - yAxis_->min(), yAxis_->tickCount())));
  }
  yAxis_->setTitleText(unit);
  yAxis_->setLabelsVisible(n > 0);  // an empty chart shows no made-up scale
  Relayout();
}

qsizetype RecordChart::DrawnPointCount() const { return series_->count(); }

QString RecordChart::ValueAxisTitle() const { return yAxis_->titleText(); }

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
  std::string value = FormatShortest(rows_->Value(row));
  std::replace(value.begin(), value.end(), '.', decimalSeparator_);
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

}  // namespace tarnevo5::gui
