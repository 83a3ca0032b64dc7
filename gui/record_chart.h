// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MSChart1: one channel over all records of a read, as a line. Stays quick at a
// million records: the line is drawn through at most two points per pixel column
// (ChartRows' outline), the record labels under the plot are thinned so they never
// overlap, and the tooltip looks up the record itself, not the drawn outline.

#include <QChartView>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "chart_rows.h"

class QLineSeries;
class QValueAxis;

namespace tarnevo5::gui {

class RecordChart : public QChartView {
  Q_OBJECT

 public:
  explicit RecordChart(QWidget* parent = nullptr);

  /// Shows these rows; unit (UTF-8) titles the value axis, decimalSeparator is used in the tooltip.
  void SetRows(std::shared_ptr<const ChartRows> rows, const QString& unit, char decimalSeparator);
  const ChartRows& Rows() const { return *rows_; }

  /// Number of points the line is drawn through now.
  qsizetype DrawnPointCount() const;
  /// Rows (0-based) whose labels are drawn under the plot now, left to right.
  const std::vector<std::size_t>& LabelledRows() const { return labelledRows_; }
  /// Where a row's label is centred, in view coordinates.
  double LabelCentre(std::size_t row) const;
  /// The row whose point lies nearest to a point of the view, if within a few pixels.
  std::optional<std::size_t> RowAt(QPointF viewPos) const;
  /// Record number, label and exact value of a row, as the tooltip shows them.
  QString PointText(std::size_t row) const;
  /// The value axis' title.
  QString ValueAxisTitle() const;

 protected:
  bool viewportEvent(QEvent* event) override;
  void drawForeground(QPainter* painter, const QRectF& rect) override;

 private:
  void Relayout();
  double XPixel(double recordNumber) const;
  double YPixel(double value) const;

  QLineSeries* series_;
  QValueAxis* xAxis_;
  QValueAxis* yAxis_;
  std::shared_ptr<const ChartRows> rows_;
  QString unit_;
  char decimalSeparator_ = '.';
  QRectF laidOutPlot_;
  std::vector<std::size_t> labelledRows_;
};

}  // namespace tarnevo5::gui
