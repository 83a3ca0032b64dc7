// SPDX-License-Identifier: GPL-3.0-or-later
// The chart's outline of many points, its record labels, its value axis, its tooltip
// lookup and clicks on its points; zoom, pan and reset by mouse and keys; the time axis
// on which gaps stay gaps.
#include <QApplication>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "chart_model.h"
#include "chart_scale.h"
#include "chart_view.h"
#include "fonts.h"
#include "loggen.h"

using namespace tarnevo5;
using namespace tarnevo5::gui;

namespace {

/// 10 March 2009, 14:22:07 UTC.
constexpr qint64 kStampMs = 1236694927000;
// kSecond and kMinute are in milliseconds, the unit of the stamp and of every spacing passed to
// Chart::Every.
constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;

// Builds n values, each a sine of the row index times 0.37 scaled to ±100, plus a small random
// term from a generator seeded with 7 on each call. The extremes therefore fall unevenly across
// rows, which the outline and label tests need.
std::vector<double> Wiggle(int n) {
  std::vector<double> values;
  loggen::Random random(7);
  for (int i = 0; i < n; ++i) values.push_back(std::sin(i * 0.37) * 100 + random.Byte() / 16.0);
  return values;
}

/// A chart model of these values, one series; each row received at its time (none: labelled by its number).
struct Chart {
  // The view is handed a pointer to this model. Members are destroyed in reverse order, so
  // declaring the model first means the view is gone before the model it points to.
  ChartModel model;
  ChartView view;

  // The values and times are taken by value and moved into the series and the TimeRows, so the
  // caller's vectors are left as they were.
  Chart(std::vector<double> values, std::vector<std::optional<qint64>> times, const QString& unit = "V",
        ValueFormat format = ValueFormat::Fixed2, char separator = '.') {
    ChartSeries series;
    series.Name = "Test";
    series.Unit = unit;
    series.Format = format;
    series.Values = std::move(values);
    std::vector<ChartSeries> all;
    all.push_back(std::move(series));
    // Reset takes the rows as a shared TimeRows together with the whole list of series. The tests
    // call it again later to swap in another read.
    model.Reset(std::make_shared<TimeRows>(std::move(times)), std::move(all));
    view.SetDecimalSeparator(separator);
    view.SetModel(&model);
    // A fixed size gives every test the same plot width. The checks on label widths and on point
    // counts bounded by that width depend on it.
    view.resize(649, 241);
  }
  /// Rows of these values, all under one stamp (labelled 14:22:07) or none.
  static std::vector<std::optional<qint64>> Stamped(std::size_t n, bool stamped) {
    // With n of zero this gives an empty list, which the empty-chart test uses for a read without
    // rows.
    return std::vector<std::optional<qint64>>(n, stamped ? std::optional<qint64>(kStampMs) : std::nullopt);
  }
  /// Rows n seconds apart from the stamp's time.
  static std::vector<std::optional<qint64>> Every(std::size_t n, qint64 spacing) {
    // spacing is in milliseconds. For example, Every(3, kSecond) gives the stamp, stamp + 1000 and
    // stamp + 2000.
    std::vector<std::optional<qint64>> times;
    for (std::size_t i = 0; i < n; ++i) times.push_back(kStampMs + qint64(i) * spacing);
    return times;
  }
};

/// The texts the chart draws now: the unit, the value labels, the labels under the plot.
QStringList DrawnTexts(const ChartView& chart) {
  // The title comes first and only when it is non-empty, then the value labels, then the x labels.
  // The empty-chart test compares this list exactly, so the order matters.
  const ChartLayout& layout = chart.Layout();
  QStringList texts;
  if (!layout.Title.isEmpty()) texts << layout.Title;
  for (const auto& [y, text] : layout.ValueLabels) texts << text;
  for (const AxisLabel& label : layout.XLabels) texts << label.Text;
  return texts;
}

/// The x axis position under a point of the view.
double PositionAt(const ChartView& chart, double x) {
  // A linear map from a pixel x to the visible range. With the range 0.5..1000.5, a point a
  // quarter of the way across the plot gives 0.5 + 0.25 × 1000 = 250.5.
  const QRectF plot = chart.Layout().Plot;
  const auto [from, to] = chart.VisibleRange();
  return from + (x - plot.left()) / plot.width() * (to - from);
}

// The inverse of PositionAt: the range's from maps to the plot's left edge and its to maps to the
// right edge. On the time axis a position is milliseconds since the epoch.
double XOf(const ChartView& chart, double position) {
  const QRectF plot = chart.Layout().Plot;
  const auto [from, to] = chart.VisibleRange();
  return plot.left() + (position - from) / (to - from) * plot.width();
}

// Sends a vertical wheel turn with no buttons or modifiers, synchronously, straight to the widget.
// In Qt's angle-delta units, 120 is one usual notch.
void Wheel(QWidget* widget, QPointF at, int delta) {
  QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
}

/// Presses a button at from, moves to to in steps, releases there.
void Drag(QWidget* widget, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint from, QPoint to) {
  // With from (100,50) and to (200,50), the moves land at 125, 150, 175 and 200, so the last move
  // reaches the release point before the button is let go.
  QTest::mousePress(widget, button, modifiers, from);
  for (int step = 1; step <= 4; ++step) {
    const QPoint at = from + (to - from) * step / 4;
    // A move event has no button of its own; the held button goes in the buttons state so the view
    // sees a drag.
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, button, modifiers);
    QApplication::sendEvent(widget, &move);
  }
  QTest::mouseRelease(widget, button, modifiers, to);
}

}  // namespace

// QTest runs each private slot once for every row its _data slot adds, fetching the columns with
// QFETCH.
class ChartViewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void outlineKeepsEveryExtreme_data();
  void outlineKeepsEveryExtreme();
  void labelsNeverOverlap_data();
  void labelsNeverOverlap();
  void tooltipFindsTheRecordUnderThePointer_data();
  void tooltipFindsTheRecordUnderThePointer();
  void tooltipWritesTheValueAsTheBoxesDo_data();
  void tooltipWritesTheValueAsTheBoxesDo();
  void clickOnAPointNamesItsRow();
  void valueAxisFitsTheData_data();
  void valueAxisFitsTheData();
  void emptyChartShowsNoScaleAndAWholeTitle_data();
  void emptyChartShowsNoScaleAndAWholeTitle();
  void zoomPanAndReset_data();
  void zoomPanAndReset();
  void zoomedInEveryRecordIsDrawn();
  void anotherSeriesKeepsThePartShownOtherRowsDoNot();
  void markerStandsOnItsRowAndBringsTheViewAlong();
  void timeAxisKeepsGapsAsGaps_data();
  void timeAxisKeepsGapsAsGaps();
  void timeLabelsNeverOverlap_data();
  void timeLabelsNeverOverlap();
  void gapThresholdFollowsTheSpacing_data();
  void gapThresholdFollowsTheSpacing();
  void severalSeriesEachHaveTheirScale();
};

// 200 points over 100 columns sits exactly on the two-per-column boundary and so still keeps every
// point. 1001 over 7 splits the columns unevenly.
void ChartViewTest::outlineKeepsEveryExtreme_data() {
  QTest::addColumn<int>("points");
  QTest::addColumn<int>("columns");
  QTest::newRow("few-points-all-kept") << 7 << 100;
  QTest::newRow("two-per-column-all-kept") << 200 << 100;
  QTest::newRow("uneven-split") << 1001 << 7;
  QTest::newRow("many-points") << 100000 << 640;
}

// OutlinePoints gives points whose x is the 1-based row and whose y is that row's value. Up to two
// points per column keeps every point in order; above that, each column is reduced to points that
// are real records.
void ChartViewTest::outlineKeepsEveryExtreme() {
  QFETCH(int, points);
  QFETCH(int, columns);
  const std::vector<double> values = Wiggle(points);
  const QList<QPointF> outline = OutlinePoints(values, columns);

  if (points <= 2 * columns) {
    QCOMPARE(outline.size(), qsizetype(points));
    for (int i = 0; i < points; ++i) QCOMPARE(outline[i], QPointF(i + 1, values[std::size_t(i)]));
    return;
  }
  QVERIFY(outline.size() <= 2 * columns);
  for (qsizetype k = 0; k < outline.size(); ++k) {
    // x is 1-based, so one is subtracted to index values.
    const auto row = static_cast<std::size_t>(outline[k].x()) - 1;
    QCOMPARE(outline[k].y(), values[row]);  // a real record, not an average
    if (k > 0) QVERIFY(outline[k].x() > outline[k - 1].x());
  }
  // Each column's lowest and highest value is drawn.
  for (int c = 0; c < columns; ++c) {
    // Columns are bounded by integer division. For 1001 values in 7 columns, column 0 holds rows
    // 0..142 and column 1 holds rows 143..285, since 1001/7 = 143 and 2×1001/7 = 286.
    const std::size_t begin = std::size_t(c) * values.size() / std::size_t(columns);
    const std::size_t end = std::size_t(c + 1) * values.size() / std::size_t(columns);
    const auto [low, high] = std::minmax_element(values.begin() + long(begin), values.begin() + long(end));
    for (const double extreme : {*low, *high}) {
      const bool drawn = std::any_of(outline.begin(), outline.end(), [&](const QPointF& p) {
        // Rows begin..end-1 have x in (begin, end] because of the 1-based shift.
        return p.x() > double(begin) && p.x() <= double(end) && p.y() == extreme;
      });
      QVERIFY2(drawn, qPrintable(QString("column %1").arg(c)));
    }
  }
}

void ChartViewTest::labelsNeverOverlap_data() {
  QTest::addColumn<int>("records");
  QTest::addColumn<bool>("stamped");
  // The whole is the full range of records, so 0.001 of 100000 records shows about a hundred of
  // them.
  QTest::addColumn<double>("zoom");  // of the whole, around the middle
  QTest::newRow("one-record") << 1 << true << 1.0;
  QTest::newRow("a-pass") << 57 << true << 1.0;
  QTest::newRow("numbers-without-stamps") << 5000 << false << 1.0;
  QTest::newRow("a-hundred-thousand-stamped") << 100000 << true << 1.0;
  QTest::newRow("a-hundred-thousand-zoomed-in") << 100000 << true << 0.001;
  QTest::newRow("numbers-zoomed-in") << 5000 << false << 0.05;
}

void ChartViewTest::labelsNeverOverlap() {
  QFETCH(int, records);
  QFETCH(bool, stamped);
  QFETCH(double, zoom);
  // Stamped rows all share one time, and unstamped rows are labelled by number, so the labels
  // tested here are the model's own Label texts.
  Chart c(Wiggle(records), Chart::Stamped(std::size_t(records), stamped));
  c.view.show();
  c.view.Zoom(zoom);
  const ChartView& chart = c.view;

  const std::vector<std::size_t> rows = chart.LabelledRows();
  QVERIFY(!rows.empty());
  // With more than one record, at least two labels must be placed, so the axis is never left with
  // only one.
  if (records > 1) QVERIFY(rows.size() >= 2);
  const QFontMetricsF metrics(WindowFont());
  const auto [from, to] = chart.VisibleRange();
  // Starting at 0 also requires the first label not to begin left of the widget.
  double lastRight = 0;
  for (const std::size_t row : rows) {
    // Rows are 0-based and positions 1-based, hence row + 1.
    QVERIFY(double(row + 1) >= from && double(row + 1) <= to);  // a record in view
    const double half = metrics.horizontalAdvance(c.model.Label(row)) / 2;
    const double centre = chart.LabelCentre(row);
    QVERIFY2(centre - half >= lastRight, qPrintable(QString("row %1").arg(row)));
    lastRight = centre + half;
  }
  QVERIFY(lastRight <= chart.width());
  // At most two points per pixel column, plus one record on either side of the view where the line
  // goes on. A plot 600 pixels wide, for example, allows 1202 points.
  QVERIFY(chart.DrawnPointCount() <= std::min<qsizetype>(records, 2 * chart.Layout().Plot.width() + 2));
}

void ChartViewTest::tooltipFindsTheRecordUnderThePointer_data() {
  QTest::addColumn<int>("records");
  QTest::addColumn<bool>("time");
  QTest::newRow("every-point-drawn") << 20 << false;
  QTest::newRow("outlined") << 200000 << false;
  QTest::newRow("on-the-time-axis") << 20 << true;
  QTest::newRow("outlined-on-the-time-axis") << 200000 << true;
}

// The spike lies at records/3, so row 6 of 20 or row 66666 of 200000. The rows are one second
// apart with a comma separator, and both axes are exercised.
void ChartViewTest::tooltipFindsTheRecordUnderThePointer() {
  QFETCH(int, records);
  QFETCH(bool, time);
  // Flat but for one spike, so the spike is the only record near its point.
  std::vector<double> values(std::size_t(records), 0.0);
  const std::size_t spike = std::size_t(records) / 3;
  values[spike] = 100.125;
  Chart c(values, Chart::Every(std::size_t(records), kSecond), "\u00B0C", ValueFormat::Fixed2, ',');
  c.view.show();
  c.view.SetAxis(time ? ChartAxis::Time : ChartAxis::Records);
  const ChartView& chart = c.view;

  // The dereference relies on every row here having a time, so PointOf has a point to give.
  const QPointF at = *chart.PointOf(spike);
  // The lookup tolerates a pointer a few pixels off the point: 2 to the right and 1 down still
  // finds the spike.
  QCOMPARE(chart.RowAt(at + QPointF(2, 1)), std::optional<std::size_t>(spike));
  // The first tooltip line is the 1-based number, three spaces, then the time of day. Spike 6, for
  // example, gives "#7   " followed by TimeOfDay(stamp + 6000).
  QCOMPARE(chart.PointText(spike).section('\n', 0, 0),
           QString("#%1   %2").arg(spike + 1).arg(TimeOfDay(kStampMs + qint64(spike) * kSecond)));

  // Half way up the plot, next to nothing.
  const QPointF empty(chart.PointOf(spike / 2)->x(), (at.y() + chart.PointOf(spike / 2)->y()) / 2);
  // At this x only the flat line is drawn, well below the chosen height, so no record is near.
  QCOMPARE(chart.RowAt(empty), std::nullopt);
}

void ChartViewTest::tooltipWritesTheValueAsTheBoxesDo_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<bool>("counter");
  QTest::addColumn<QString>("unit");
  QTest::addColumn<char>("separator");
  QTest::addColumn<QString>("text");
  // Unstamped rows give a first line of just "#1". -0.004 rounds to "0.00" without a sign, and a
  // counter has neither decimals nor a unit.
  QTest::newRow("temperature-two-decimals") << 0.34406666666666297 << false << "\u00B0C" << '.' << "#1\n0.34 \u00B0C";
  QTest::newRow("decimal-comma") << 7.7745098039215685 << false << "V" << ',' << "#1\n7,77 V";
  QTest::newRow("negative-rounds-away-from-nothing") << -0.004 << false << "\u00B0C" << '.' << "#1\n0.00 \u00B0C";
  QTest::newRow("counter-whole-without-unit") << 2147483647.0 << true << "" << ',' << "#1\n2147483647";
}

void ChartViewTest::tooltipWritesTheValueAsTheBoxesDo() {
  QFETCH(double, value);
  QFETCH(bool, counter);
  QFETCH(QString, unit);
  QFETCH(char, separator);
  QFETCH(QString, text);
  // One unstamped record. Counters use the Integer format and everything else Fixed2.
  Chart c({value}, Chart::Stamped(1, false), unit, counter ? ValueFormat::Integer : ValueFormat::Fixed2, separator);
  QCOMPARE(c.view.PointText(0), text);
}

void ChartViewTest::clickOnAPointNamesItsRow() {
  std::vector<double> values(40, 0.0);
  constexpr std::size_t kSpike = 17;
  values[kSpike] = 50;
  Chart c(values, Chart::Stamped(40, true));
  c.view.show();
  // The spy records each RowClicked emission and its arguments.
  QSignalSpy clicked(&c.view, &ChartView::RowClicked);

  // Beside the point, half way up to it from the flat line: nothing.
  const QPointF at = *c.view.PointOf(kSpike);
  const QPointF flat = *c.view.PointOf(kSpike - 1);
  // Half way between the flat line and the spike, at the flat neighbour's x, nothing is near
  // enough to count as a hit.
  QTest::mouseClick(&c.view, Qt::LeftButton, {}, QPoint(int(flat.x()), int((at.y() + flat.y()) / 2)));
  QCOMPARE(clicked.count(), 0);
  // Only the left button names a row; a right click exactly on the point emits nothing.
  QTest::mouseClick(&c.view, Qt::RightButton, {}, at.toPoint());
  QCOMPARE(clicked.count(), 0);

  QTest::mouseClick(&c.view, Qt::LeftButton, {}, (at + QPointF(1, 2)).toPoint());
  QCOMPARE(clicked.count(), 1);
  // The first argument of the first emission is read back as a std::size_t row index.
  QCOMPARE(clicked.front().front().value<std::size_t>(), kSpike);
}

void ChartViewTest::valueAxisFitsTheData_data() {
  QTest::addColumn<double>("low");
  QTest::addColumn<double>("high");
  QTest::addColumn<double>("min");  // NaN: only the general rules are checked
  QTest::addColumn<double>("max");
  const double any = std::nan("");
  // When the limits are given they are fixed. For example, 0..396.5 gives 0..400, a lone 504 gives
  // 470..530, and a lone 0 gives -1..1.
  QTest::newRow("high-voltage-0-to-396.5") << 0.0 << 396.5 << 0.0 << 400.0;
  QTest::newRow("counter-to-the-32-bit-limit") << 0.0 << 2147483647.0 << 0.0 << 2.5e9;
  QTest::newRow("temperature-either-side-of-0") << -48.57 << 43.14 << -50.0 << 50.0;
  QTest::newRow("tenths") << 0.12 << 0.87 << 0.1 << 0.9;
  QTest::newRow("one-counter-value") << 504.0 << 504.0 << 470.0 << 530.0;
  QTest::newRow("only-zero") << 0.0 << 0.0 << -1.0 << 1.0;
  QTest::newRow("cold-pass") << -48.57 << -40.29 << any << any;
  QTest::newRow("narrow-high-voltage") << 7.77 << 9.33 << any << any;
  QTest::newRow("huge-counter-spread") << 3200.0 << 1.6777216e7 << any << any;
  QTest::newRow("negative-value-alone") << -3.61 << -3.61 << any << any;
}

void ChartViewTest::valueAxisFitsTheData() {
  QFETCH(double, low);
  QFETCH(double, high);
  QFETCH(double, min);
  QFETCH(double, max);
  constexpr int kMaxIntervals = 8;
  // At most 8 intervals. This is also the bound the checks below hold the scale to.
  const AxisScale scale = NiceScale(low, high, kMaxIntervals);

  if (!std::isnan(min)) {
    QCOMPARE(scale.Min, min);
    QCOMPARE(scale.Max, max);
  }
  // The scale always covers the data. With a spread, neither limit may lie a whole step beyond its
  // value.
  QVERIFY(scale.Min <= low && scale.Max >= high);
  if (high > low) {
    // Round limits just around the values: neither lies a whole step away.
    QVERIFY2(low - scale.Min < scale.Step && scale.Max - high < scale.Step,
             qPrintable(QString("%1..%2 step %3").arg(scale.Min).arg(scale.Max).arg(scale.Step)));
  } else {
    QVERIFY(scale.Min < low && scale.Max > high);  // a single value is not drawn on the edge
  }
  // QCOMPARE on doubles compares fuzzily, so Min + Intervals × Step only has to match Max within
  // rounding.
  QVERIFY(scale.Intervals >= 2 && scale.Intervals <= kMaxIntervals);
  QCOMPARE(scale.Min + scale.Intervals * scale.Step, scale.Max);
  // The step divided by its power of ten: 50 gives 5, 0.1 gives 1, and 2.5e8 gives 2.5. Only 1, 2,
  // 2.5 and 5 are accepted.
  const double mantissa = scale.Step / std::pow(10.0, std::floor(std::log10(scale.Step)));
  QVERIFY2(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 2.5) < 1e-9 ||
               std::abs(mantissa - 5) < 1e-9,
           qPrintable(QString::number(scale.Step)));
  // A label shows every multiple of the step exactly, and no more digits.
  const double shifted = scale.Step * std::pow(10.0, scale.Decimals);
  QVERIFY(std::abs(shifted - std::round(shifted)) < 1e-6 * shifted);
  QVERIFY(scale.Decimals == 0 || std::abs(shifted / 10 - std::round(shifted / 10)) > 1e-6 * shifted);

  // The chart draws its axis so: a label on each division, each with the step's decimals.
  Chart c({low, high}, Chart::Stamped(2, false));
  c.view.show();
  QCOMPARE(c.view.ValueScale().Min, scale.Min);
  QCOMPARE(c.view.ValueScale().Max, scale.Max);
  QStringList labels;
  for (int k = 0; k <= scale.Intervals; ++k)
    labels << QLocale().toString(scale.Min + k * scale.Step, 'f', scale.Decimals);
  QCOMPARE(c.view.ValueLabels(), labels);
}

void ChartViewTest::emptyChartShowsNoScaleAndAWholeTitle_data() {
  QTest::addColumn<bool>("filled");  // rows were set once before
  QTest::addColumn<QString>("unit");
  QTest::addColumn<QStringList>("texts");
  QTest::newRow("before-any-rows") << false << "" << QStringList{};
  QTest::newRow("no-rows-degrees") << false << "\u00B0C" << QStringList{"\u00B0C"};
  QTest::newRow("no-rows-after-a-read-with-rows") << true << "\u00B0C" << QStringList{"\u00B0C"};
  QTest::newRow("no-rows-volts") << true << "V" << QStringList{"V"};
}

void ChartViewTest::emptyChartShowsNoScaleAndAWholeTitle() {
  QFETCH(bool, filled);
  QFETCH(QString, unit);
  QFETCH(QStringList, texts);
  // Filled builds 20 stamped records first; otherwise the chart starts with no rows at all.
  Chart c(filled ? Wiggle(20) : std::vector<double>{}, Chart::Stamped(filled ? 20 : 0, true), unit);
  c.view.show();
  if (filled) {
    // The first read must have drawn something; otherwise the later empty check would prove
    // nothing.
    QVERIFY(!DrawnTexts(c.view).isEmpty());
    ChartSeries none;
    none.Unit = unit;
    std::vector<ChartSeries> series;
    series.push_back(none);
    // A second read with no rows and a series without values keeps only the unit. Labels from the
    // earlier read must not survive.
    c.model.Reset(std::make_shared<TimeRows>(Chart::Stamped(0, true)), std::move(series));
  }
  // Without rows and without a unit the model is also cleared, so the chart must draw no text at
  // all.
  if (!filled && unit.isEmpty()) c.model.Clear();

  // Only the unit remains, as a whole title, with no value labels, x labels or points.
  QCOMPARE(DrawnTexts(c.view), texts);
  QVERIFY(c.view.LabelledRows().empty());
  QCOMPARE(c.view.DrawnPointCount(), qsizetype{0});
}

void ChartViewTest::zoomPanAndReset_data() {
  QTest::addColumn<QString>("gesture");
  QTest::newRow("wheel-in-keeps-the-record-under-the-pointer") << "wheel";
  QTest::newRow("ctrl-plus-zooms-in-around-the-middle") << "ctrl-plus";
  QTest::newRow("minus-zooms-back-out") << "minus";
  QTest::newRow("rubber-band-with-the-right-button") << "band";
  QTest::newRow("rubber-band-with-shift") << "shift-band";
  QTest::newRow("drag-pans") << "drag";
  QTest::newRow("arrow-keys-pan") << "arrows";
  QTest::newRow("home-shows-everything") << "home";
  QTest::newRow("double-click-shows-everything") << "double-click";
}

void ChartViewTest::zoomPanAndReset() {
  QFETCH(QString, gesture);
  constexpr int kRecords = 1000;
  // 1000 records one second apart. Unzoomed, the range runs half a record beyond positions 1 and
  // 1000 on each side.
  Chart c(Wiggle(kRecords), Chart::Every(kRecords, kSecond));
  ChartView& chart = c.view;
  chart.show();
  QVERIFY(QTest::qWaitForWindowExposed(&chart));
  // The spy counts RangeChanged; every gesture below must emit it at least once.
  QSignalSpy changed(&chart, &ChartView::RangeChanged);
  const QRectF plot = chart.Layout().Plot;
  QCOMPARE(chart.VisibleRange(), (std::pair<double, double>(0.5, kRecords + 0.5)));
  QVERIFY(!chart.IsZoomed());
  // A lambda, so the span is read afresh after each gesture.
  const auto span = [&] { return chart.VisibleRange().second - chart.VisibleRange().first; };

  if (gesture == "wheel") {
    // One notch at a quarter of the plot gives a span of 0.8 × 1000 = 800. The position under the
    // pointer stays at 250.5, so the range becomes 50.5..850.5.
    const QPointF at(plot.left() + plot.width() / 4, plot.center().y());
    const double before = PositionAt(chart, at.x());
    Wheel(&chart, at, 120);
    QVERIFY(qAbs(span() - kRecords * 0.8) < 1e-6);
    QVERIFY(qAbs(PositionAt(chart, at.x()) - before) < 1e-6);
  } else if (gesture == "ctrl-plus" || gesture == "minus") {
    // Ctrl+Plus zooms by the same 0.8 around the middle, (1000 + 1)/2 = 500.5, giving
    // 100.5..900.5.
    QTest::keyClick(&chart, Qt::Key_Plus, Qt::ControlModifier);
    QVERIFY(qAbs(span() - kRecords * 0.8) < 1e-6);
    QVERIFY(qAbs((chart.VisibleRange().first + chart.VisibleRange().second) / 2 - (kRecords + 1) / 2.0) < 1e-6);
    if (gesture == "minus") {
      // One Minus undoes the 0.8; the second one finds the whole range already shown and leaves it
      // there.
      QTest::keyClick(&chart, Qt::Key_Minus);
      QVERIFY(!chart.IsZoomed());
      QTest::keyClick(&chart, Qt::Key_Minus);  // never more than everything
      QCOMPARE(chart.VisibleRange(), (std::pair<double, double>(0.5, kRecords + 0.5)));
    }
  } else if (gesture == "band" || gesture == "shift-band") {
    // The band runs from 30% to 60% of the plot's width. Its height differs from its start, but
    // only the x ends decide the new range.
    const QPoint from(int(plot.left() + plot.width() * 0.3), int(plot.center().y()));
    const QPoint to(int(plot.left() + plot.width() * 0.6), int(plot.top() + 10));
    const double a = PositionAt(chart, from.x()), b = PositionAt(chart, to.x());
    if (gesture == "band")
      Drag(&chart, Qt::RightButton, {}, from, to);
    else
      Drag(&chart, Qt::LeftButton, Qt::ShiftModifier, from, to);
    QVERIFY(qAbs(chart.VisibleRange().first - a) < 1e-6 && qAbs(chart.VisibleRange().second - b) < 1e-6);
  } else if (gesture == "drag") {
    chart.ShowRange(300, 400);
    // 100 records across the plot's width. Dragging 100 pixels right moves the range left by 100 ×
    // perPixel and keeps its span.
    const double perPixel = 100 / plot.width();
    Drag(&chart, Qt::LeftButton, {}, QPoint(int(plot.center().x()), int(plot.center().y())),
         QPoint(int(plot.center().x()) + 100, int(plot.center().y())));
    // The records follow the pointer: to the right, so the part shown goes left.
    QVERIFY(qAbs(chart.VisibleRange().first - (300 - 100 * perPixel)) < 1e-6);
    QVERIFY(qAbs(span() - 100) < 1e-6);
  } else if (gesture == "arrows") {
    chart.ShowRange(300, 400);
    // Each arrow pans by a tenth of the span: 300..400 becomes 310..410, and two Lefts give
    // 290..390.
    QTest::keyClick(&chart, Qt::Key_Right);
    QCOMPARE(chart.VisibleRange(), (std::pair<double, double>(310, 410)));
    QTest::keyClick(&chart, Qt::Key_Left);
    QTest::keyClick(&chart, Qt::Key_Left);
    QCOMPARE(chart.VisibleRange(), (std::pair<double, double>(290, 390)));
    // Never past the first record.
    for (int i = 0; i < 100; ++i) QTest::keyClick(&chart, Qt::Key_Left);
    QCOMPARE(chart.VisibleRange(), (std::pair<double, double>(0.5, 100.5)));
  } else {
    // Home and a double click both return to the whole range from a zoomed one.
    chart.ShowRange(300, 400);
    QVERIFY(chart.IsZoomed());
    if (gesture == "home")
      QTest::keyClick(&chart, Qt::Key_Home);
    else
      QTest::mouseDClick(&chart, Qt::LeftButton, {}, plot.center().toPoint());
    QVERIFY(!chart.IsZoomed());
    QCOMPARE(chart.VisibleRange(), (std::pair<double, double>(0.5, kRecords + 0.5)));
  }
  QVERIFY(!changed.isEmpty());
  // Whatever the part shown, every label stands on a record in view.
  for (const AxisLabel& label : chart.Layout().XLabels)
    QVERIFY(label.Centre >= plot.left() - 0.5 && label.Centre <= plot.right() + 0.5);
}

void ChartViewTest::zoomedInEveryRecordIsDrawn() {
  // A hundred thousand records: the whole is an outline; zoomed in, every record in view
  // is a point of the line, the values axis fits them, and a spike only they hold shows.
  constexpr int kRecords = 100000;
  std::vector<double> values(kRecords, 1.0);
  // The spike of 9 lies inside the zoomed part; the 1000 lies outside it.
  values[5050] = 9.0;
  values[90000] = 1000.0;
  Chart c(values, Chart::Stamped(kRecords, true));
  c.view.show();
  QVERIFY(c.view.DrawnPointCount() <= 2 * c.view.Layout().Plot.width() + 2);
  QVERIFY(c.view.ValueScale().Max >= 1000);

  // Positions 5000.5..5100.5 hold rows 5000..5099, which is 100 records. One neighbour on each
  // side makes 102 points.
  c.view.ShowRange(5000.5, 5100.5);
  QCOMPARE(c.view.DrawnPointCount(), qsizetype{100 + 2});  // and one either side, where the line goes on
  // With row 90000 out of view the scale shrinks below 1000, yet it still reaches the 9 at row
  // 5050.
  QVERIFY(c.view.ValueScale().Max < 1000 && c.view.ValueScale().Max >= 9);
  QCOMPARE(c.view.RowAt(*c.view.PointOf(5050)), std::optional<std::size_t>(5050));
}

void ChartViewTest::anotherSeriesKeepsThePartShownOtherRowsDoNot() {
  Chart c(Wiggle(500), Chart::Stamped(500, true));
  c.view.show();
  c.view.ShowRange(100, 200);
  ChartSeries other;
  other.Values = std::vector<double>(500, 3.0);
  std::vector<ChartSeries> series;
  series.push_back(other);
  // Replacing the series alone keeps the zoomed range.
  c.model.SetSeries(series);
  QCOMPARE(c.view.VisibleRange(), (std::pair<double, double>(100, 200)));
  // Other records (the next read) are shown whole.
  c.model.Reset(std::make_shared<TimeRows>(Chart::Stamped(500, true)), series);
  QVERIFY(!c.view.IsZoomed());
}

void ChartViewTest::markerStandsOnItsRowAndBringsTheViewAlong() {
  Chart c(Wiggle(1000), Chart::Every(1000, kSecond));
  c.view.show();
  c.view.SetMarker(41);
  QVERIFY(c.view.Layout().Marker.has_value());
  // The marker stands exactly on the point of row 41, in both x and y.
  QCOMPARE(c.view.Layout().Marker->x(), c.view.PointOf(41)->x());
  QCOMPARE(c.view.Layout().Marker->y(), c.view.PointOf(41)->y());
  // Zoomed in elsewhere, a record stepped to brings the part shown with it.
  c.view.ShowRange(600, 700);
  // Row 41 is position 42, outside 600..700, so no marker is drawn.
  QVERIFY(!c.view.Layout().Marker.has_value());
  // Setting the marker again pans the view so position 42 is inside it, keeping the span of 100.
  c.view.SetMarker(41);
  const auto [from, to] = c.view.VisibleRange();
  QVERIFY(from <= 42 && 42 <= to);
  QCOMPARE(to - from, 100.0);
  QVERIFY(c.view.Layout().Marker.has_value());
  // On the time axis it stands at its record's time.
  c.view.SetAxis(ChartAxis::Time);
  // On the time axis the marker's x is its record's time mapped through the visible range.
  QCOMPARE(c.view.Layout().Marker->x(), XOf(c.view, double(kStampMs + 41 * kSecond)));
}

void ChartViewTest::timeAxisKeepsGapsAsGaps_data() {
  // -1 stands for a row without a time. Rows are 20 s apart, so missing one frame leaves a 40 s
  // step, while 180 s without a frame breaks the line.
  QTest::addColumn<QList<qint64>>("seconds");  // reception times after the stamp; -1: none
  QTest::addColumn<int>("pieces");             // of the line on the time axis
  QTest::newRow("one-pass") << QList<qint64>{0, 20, 40, 60, 80} << 1;
  QTest::newRow("two-passes-ninety-minutes-apart") << QList<qint64>{0, 20, 40, 5400, 5420, 5440} << 2;
  QTest::newRow("a-missed-frame-is-no-gap") << QList<qint64>{0, 20, 60, 80, 100} << 1;
  QTest::newRow("three-minutes-without-a-frame") << QList<qint64>{0, 20, 40, 220, 240} << 2;
  QTest::newRow("clock-stepped-back") << QList<qint64>{100, 120, 140, 10, 30} << 2;
  QTest::newRow("records-without-a-time-are-left-out") << QList<qint64>{0, -1, 20, -1, 40} << 1;
}

void ChartViewTest::timeAxisKeepsGapsAsGaps() {
  QFETCH(QList<qint64>, seconds);
  QFETCH(int, pieces);
  std::vector<std::optional<qint64>> times;
  std::vector<double> values;
  for (const qint64 s : seconds) {
    // Each row's value is its index; only the times differ between cases.
    times.push_back(s < 0 ? std::nullopt : std::optional<qint64>(kStampMs + s * kSecond));
    values.push_back(double(values.size()));
  }
  Chart c(values, times);
  c.view.show();
  // Lines.front() holds the first series' pieces. Ordered by record, the line is never broken.
  QCOMPARE(c.view.Layout().Lines.front().size(), std::size_t{1});  // by record, one line
  c.view.SetAxis(ChartAxis::Time);
  const ChartLayout& layout = c.view.Layout();
  QCOMPARE(int(layout.Lines.front().size()), pieces);
  // Records far apart in time lie far apart: x grows with the time, by the same pixels a second.
  std::optional<std::pair<qint64, double>> first;
  for (std::size_t row = 0; row < times.size(); ++row) {
    if (!times[row]) {
      QVERIFY(!c.view.PointOf(row).has_value());
      continue;
    }
    const double x = c.view.PointOf(row)->x();
    QVERIFY(x >= layout.Plot.left() && x <= layout.Plot.right());
    if (!first) {
      first = {{*times[row], x}};
      continue;
    }
    // Visible range is in milliseconds on the time axis, so dividing by 1000 gives seconds. Each x
    // must sit its time difference × perSecond from the first timed point. A clock stepped back
    // therefore lands left of it.
    const double perSecond =
        layout.Plot.width() / ((c.view.VisibleRange().second - c.view.VisibleRange().first) / 1000);
    QVERIFY(qAbs((x - first->second) - double(*times[row] - first->first) / 1000 * perSecond) < 1e-6);
  }
}

void ChartViewTest::timeLabelsNeverOverlap_data() {
  QTest::addColumn<int>("records");
  QTest::addColumn<qint64>("spacing");  // between records, ms
  QTest::addColumn<QString>("pattern");
  QTest::newRow("a-pass-in-seconds") << 100 << qint64(kSecond) << "^\\d\\d:\\d\\d:\\d\\d$";
  QTest::newRow("hours-in-minutes") << 1000 << qint64(20 * kSecond) << "^\\d\\d:\\d\\d$";
  // 1000 records 45 minutes apart cover about 31 days, so labels are day and month.
  QTest::newRow("a-month-of-passes-in-days") << 1000 << qint64(45 * kMinute) << "^\\d+ [A-Z][a-z][a-z]$";
  QTest::newRow("two-days-midnight-has-its-date")
      << 2880 << qint64(kMinute) << "^(\\d\\d:\\d\\d|\\d+ [A-Z][a-z][a-z])$";
}

void ChartViewTest::timeLabelsNeverOverlap() {
  QFETCH(int, records);
  QFETCH(qint64, spacing);
  QFETCH(QString, pattern);
  Chart c(Wiggle(records), Chart::Every(std::size_t(records), spacing));
  c.view.show();
  c.view.SetAxis(ChartAxis::Time);
  const std::vector<AxisLabel>& labels = c.view.Layout().XLabels;
  // At least three labels, each in the expected form, left to right without overlapping, and all
  // within the widget.
  QVERIFY(labels.size() >= 3);
  const QFontMetricsF metrics(WindowFont());
  const QRegularExpression form(pattern);
  double lastRight = 0;
  for (const AxisLabel& label : labels) {
    QVERIFY2(form.match(label.Text).hasMatch(), qPrintable(label.Text));
    const double half = metrics.horizontalAdvance(label.Text) / 2;
    QVERIFY(label.Centre - half >= lastRight);
    lastRight = label.Centre + half;
  }
  QVERIFY(lastRight <= c.view.width());
}

void ChartViewTest::gapThresholdFollowsTheSpacing_data() {
  QTest::addColumn<qint64>("spacing");
  QTest::addColumn<double>("gap");
  // Both rows with times give three times the spacing: 3 × 20 s = 60 s and 3 × 60 s = 180 s. Rows
  // without any time give a minute.
  QTest::newRow("a-frame-every-20-s-at-least-a-minute") << qint64(20 * kSecond) << 60000.0;
  QTest::newRow("a-frame-a-minute-three-minutes") << qint64(kMinute) << 180000.0;
  QTest::newRow("no-times-a-minute") << qint64(-1) << 60000.0;
}

void ChartViewTest::gapThresholdFollowsTheSpacing() {
  QFETCH(qint64, spacing);
  QFETCH(double, gap);
  const auto times = spacing < 0 ? Chart::Stamped(100, false) : Chart::Every(100, spacing);
  // GapThreshold reads each row's optional time through the lambda, which borrows the local times.
  QCOMPARE(GapThreshold(times.size(), [&](std::size_t row) { return times[row]; }), gap);
}

void ChartViewTest::severalSeriesEachHaveTheirScale() {
  // History shows several series at once, each on its own scale; the log's chart one.
  ChartModel model;
  // Neither series has a name, so tooltip lines start with ": ".
  std::vector<ChartSeries> series(2);
  series[0].Unit = "\u00B0C";
  series[0].Values = {-40, -30, -20};
  series[1].Unit = "V";
  series[1].Values = {100, 200, 300};
  model.Reset(std::make_shared<TimeRows>(Chart::Every(3, kSecond)), series);
  ChartView view;
  view.SetModel(&model);
  view.resize(649, 241);
  view.show();
  const ChartLayout& layout = view.Layout();
  QCOMPARE(layout.Scales.size(), std::size_t{2});
  // Each scale fits its own series to within one step: the first stays near -40..-20 and the
  // second near 100..300.
  QVERIFY(layout.Scales[0].Max <= -20 + layout.Scales[0].Step && layout.Scales[1].Min >= 100 - layout.Scales[1].Step);
  // The first series' unit titles the left axis and the second's titles the right.
  QCOMPARE(layout.Title, QString("\u00B0C"));
  QCOMPARE(layout.RightTitle, QString("V"));
  QVERIFY(!layout.RightLabels.empty());
  // Both lines rise from the bottom to the top of the plot.
  QCOMPARE(view.PointOf(0, 0)->y(), view.PointOf(0, 1)->y());
  QCOMPARE(view.PointOf(2, 0)->y(), view.PointOf(2, 1)->y());
  // The tooltip is the row line followed by one line per series, each with that series' value and
  // unit.
  QCOMPARE(view.PointText(1), QString("#2   %1\n: -30.00 \u00B0C\n: 200.00 V").arg(TimeOfDay(kStampMs + kSecond)));
}

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ChartViewTest)
#include "chart_view_test.moc"
