// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A view of a chart model: its series as lines over the rows, along the record numbers or
// along UTC time (where a gap stays a gap). Quick at a million rows: a line is drawn
// through at most two points per pixel column of the part shown, the labels under the
// plot are thinned so they never overlap, and the tooltip and a click look up the row
// itself, not the drawn outline.
//
// Zoom: the mouse wheel, a rubber band (right button, or Shift and the left), Ctrl+Plus
// and Ctrl+Minus; pan: dragging, the arrow keys; Home or a double click shows everything
// again. The marker stands on the record shown.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "chart_model.h"
#include "chart_scale.h"

class QPainter;

namespace tarnevo5::gui {

/// What the x axis measures.
enum class ChartAxis {
  Records,  ///< record numbers, each record one step (as the chart has always been)
  Time,     ///< UTC reception time: records far apart in time lie far apart
};

/// A label under the plot.
struct AxisLabel {
  double Centre = 0;  ///< x in the view
  QString Text;
  std::optional<std::size_t> Row;  ///< the row it names, on the record axis
};

/// A value axis right of the plot: of the second series with an axis, and of each after it.
struct RightAxis {
  std::size_t Series = 0;
  double X = 0;                                    ///< its line
  std::vector<std::pair<double, QString>> Labels;  ///< y and text
  QString Title;
  double TitleX = 0;
};

/// Everything a chart draws at one size: computed from the model, the part shown and the
/// fonts; drawn by Paint. Coordinates are the view's.
struct ChartLayout {
  QRectF Plot;
  std::vector<AxisScale> Scales;                        ///< one per series
  std::vector<std::vector<QPolygonF>> Lines;            ///< per series, pieces of the line
  bool Points = false;                                  ///< points are drawn as dots (few rows in view)
  std::vector<std::pair<double, QString>> ValueLabels;  ///< y and text, of the first series with an axis
  std::vector<std::pair<double, QString>> RightLabels;  ///< y and text, of the second series with an axis
  std::vector<RightAxis> RightAxes;                     ///< every axis right of the plot, the first innermost
  std::vector<QRectF> Bands;                            ///< shaded stretches (passes), in the plot
  std::vector<AxisLabel> XLabels;
  QString Title;                  ///< the first series' unit, left of the plot
  QString RightTitle;             ///< the second series' unit, right of the plot
  std::optional<QPointF> Marker;  ///< where the marker stands: its x, and its point's y
  std::size_t DrawnPoints = 0;
};

class ChartView : public QWidget {
  Q_OBJECT

 public:
  explicit ChartView(QWidget* parent = nullptr);

  /// Shows a model (not owned; it must outlive this view or be replaced first).
  void SetModel(const ChartModel* model);
  const ChartModel& Model() const { return *model_; }
  /// How values are written in the tooltip: as the value boxes write them.
  void SetDecimalSeparator(char separator);

  void SetAxis(ChartAxis axis);
  ChartAxis Axis() const { return axis_; }
  /// Whether the time axis can be shown: some row has a reception time.
  bool TimeAxisPossible() const { return model_->HasTimes(); }

  /// The part of the x axis shown: record numbers (rows are at row + 1) or milliseconds since 1970.
  std::pair<double, double> VisibleRange() const;
  /// The whole x axis: every row.
  std::pair<double, double> FullRange() const;
  bool IsZoomed() const { return zoom_.has_value(); }
  /// Shows factor (0 < factor) times the part shown now, around x (the middle by default),
  /// never more than everything nor less than a few records or seconds.
  void Zoom(double factor, std::optional<double> around = std::nullopt);
  /// One step in or out, around the middle (Ctrl+Plus, Ctrl+Minus).
  void ZoomIn();
  void ZoomOut();
  /// Moves the part shown by a fraction of its width (negative: to the left).
  void Pan(double fraction);
  /// Shows the part [from, to] of the x axis (clamped as Zoom clamps).
  void ShowRange(double from, double to);
  /// Everything again.
  void ResetView();

  /// The row the marker stands on (the record shown), or none. A zoomed view that does
  /// not show it moves to it.
  void SetMarker(std::optional<std::size_t> row);
  std::optional<std::size_t> Marker() const { return marker_; }

  /// Draws the chart into a painter, at this view's size, as it is shown (for saving).
  void Render(QPainter& painter) const;

  // What is drawn now (tests, and the tooltip).
  const ChartLayout& Layout() const;
  /// Number of points the lines are drawn through now.
  qsizetype DrawnPointCount() const { return qsizetype(Layout().DrawnPoints); }
  /// Rows (0-based) whose labels are drawn under the plot now, left to right (record axis).
  std::vector<std::size_t> LabelledRows() const;
  /// Where a row's label is centred, in view coordinates (record axis).
  double LabelCentre(std::size_t row) const;
  /// Where a row's point of series s lies, in view coordinates; none for a row without a time on the time axis.
  std::optional<QPointF> PointOf(std::size_t row, std::size_t s = 0) const;
  /// The row whose point lies nearest to a point of the view, if within a few pixels.
  std::optional<std::size_t> RowAt(QPointF viewPos) const;
  /// Record number, label and value of a row (in the value boxes' format), as the tooltip shows them.
  QString PointText(std::size_t row) const;
  /// The value axis' title.
  QString ValueAxisTitle() const { return Layout().Title; }
  /// The value axis' limits and divisions now (of the first series).
  AxisScale ValueScale() const;
  /// The value axis' labels, bottom to top.
  QStringList ValueLabels() const;

 Q_SIGNALS:
  /// A point was clicked; row counts from 0.
  void RowClicked(std::size_t row);
  /// The part shown changed (zoom, pan, reset, another axis).
  void RangeChanged();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  ChartLayout MakeLayout(QSizeF size) const;
  void Paint(QPainter& painter, const ChartLayout& layout) const;
  void Invalidate();
  /// The x of an axis position, in a layout's plot.
  double XOf(const ChartLayout& layout, double position) const;
  /// The axis position of a row, on the current axis; none without a time on the time axis.
  std::optional<double> PositionOfRow(std::size_t row) const;
  double MinimumSpan() const;
  /// Where the marker stands in a layout, when its row is in view.
  std::optional<QPointF> MarkerPoint(const ChartLayout& layout) const;
  /// Whether the rows' times never go back (for looking rows up by time).
  bool TimesAscending() const;
  void ModelChanged();
  void ModelRowAppended();

  ChartModel empty_;
  const ChartModel* model_;
  char decimalSeparator_ = '.';
  ChartAxis axis_ = ChartAxis::Records;
  std::optional<std::pair<double, double>> zoom_;  // none: everything
  std::optional<std::size_t> marker_;
  mutable std::optional<ChartLayout> layout_;
  mutable std::optional<double> gapMs_;
  mutable std::optional<bool> ascending_;
  mutable std::optional<std::pair<double, double>> timeBounds_;  // the rows' earliest and latest time
  const ChartRowSource* seenRows_ = nullptr;
  std::optional<std::pair<qint64, qint64>> seenExtent_;
  std::size_t seenCount_ = 0;

  // A drag or a rubber band under way.
  enum class Gesture { None, Press, Pan, Band };
  Gesture gesture_ = Gesture::None;
  QPointF pressAt_;
  std::pair<double, double> rangeAtPress_;
  double bandTo_ = 0;
};

}  // namespace tarnevo5::gui
