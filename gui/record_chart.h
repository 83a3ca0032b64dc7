// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MSChart1: one channel over all records of a read, as a line. Stays quick at a
// million records: the line is drawn through at most two points per pixel column
// (ChartRows' outline), the record labels under the plot are thinned so they never
// overlap, and the tooltip and a click look up the record itself, not the drawn outline.

#include <QChartView>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "chart_rows.h"
#include "telemetry.h"

class QGraphicsSimpleTextItem;
class QLineSeries;
class QValueAxis;

namespace tarnevo5::gui {

/// Limits and divisions of a value axis.
struct AxisScale {
  double Min = 0, Max = 1;
  double Step = 1;    ///< Max - Min is Intervals steps
  int Intervals = 1;
  int Decimals = 0;   ///< what a label needs to show a multiple of Step exactly
};

/// The tightest limits around low..high (low <= high, a single value with some room) in at most maxIntervals (>= 2)
/// steps of 1, 2, 2.5 or 5 times a power of ten.
AxisScale NiceScale(double low, double high, int maxIntervals);

class RecordChart : public QChartView {
  Q_OBJECT

 public:
  explicit RecordChart(QWidget* parent = nullptr);

  /// Shows these rows; unit (UTF-8) titles the value axis; format and decimalSeparator
  /// write a value in the tooltip as the value boxes do.
  void SetRows(std::shared_ptr<const ChartRows> rows, const QString& unit, ValueFormat format, char decimalSeparator);
  const ChartRows& Rows() const { return *rows_; }
  /// The rows shown grew by one at their end (live reception): the new point is drawn
  /// without the rows being taken anew.
  void RowAppended();

  /// Number of points the line is drawn through now.
  qsizetype DrawnPointCount() const;
  /// Rows (0-based) whose labels are drawn under the plot now, left to right.
  const std::vector<std::size_t>& LabelledRows() const { return labelledRows_; }
  /// Where a row's label is centred, in view coordinates.
  double LabelCentre(std::size_t row) const;
  /// The row whose point lies nearest to a point of the view, if within a few pixels.
  std::optional<std::size_t> RowAt(QPointF viewPos) const;
  /// Record number, label and value of a row (in the value boxes' format), as the tooltip shows them.
  QString PointText(std::size_t row) const;
  /// The value axis' title.
  QString ValueAxisTitle() const;
  /// The value axis' limits and divisions now.
  AxisScale ValueScale() const { return scale_; }

 Q_SIGNALS:
  /// A point was clicked; row counts from 0.
  void RowClicked(std::size_t row);

 protected:
  bool viewportEvent(QEvent* event) override;
  void drawForeground(QPainter* painter, const QRectF& rect) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Relayout();
  /// Sets the axes for the rows' count and value range.
  void SetAxes();
  void ApplyPalette();
  double XPixel(double recordNumber) const;
  double YPixel(double value) const;

  QLineSeries* series_;
  QValueAxis* xAxis_;
  QValueAxis* yAxis_;
  QGraphicsSimpleTextItem* valueTitle_ = nullptr;  // the unit, left of the plot
  std::shared_ptr<const ChartRows> rows_;
  QString unit_;
  ValueFormat format_ = ValueFormat::Fixed2;
  char decimalSeparator_ = '.';
  AxisScale scale_;
  double low_ = 0, high_ = 0;  // the rows' smallest and largest value
  bool relayoutDue_ = false;    // rows were appended and are not laid out yet
  bool axesChanged_ = false;    // a value appended lies outside the value axis
  QRectF laidOutPlot_;
  std::vector<std::size_t> labelledRows_;
};

}  // namespace tarnevo5::gui
