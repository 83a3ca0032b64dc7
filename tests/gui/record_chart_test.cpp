// SPDX-License-Identifier: GPL-3.0-or-later
// The chart's outline of many points, its record labels, its value axis, its tooltip
// lookup and clicks on its points.
#include <QApplication>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QSignalSpy>
#include <QTest>
#include <QValueAxis>
#include <QXYSeries>

#include <algorithm>
#include <cmath>
#include <vector>

#include "chart_rows.h"
#include "fonts.h"
#include "loggen.h"
#include "record_chart.h"

using namespace tarnevo5;
using namespace tarnevo5::gui;

namespace {

// Values that swing between about -100 and 100 with a period of about 17 rows, plus Random's
// Byte() divided by 16 as jitter from the fixed seed 7; for example, row 0 is sin 0 = 0, so its
// value is the jitter alone.
std::vector<double> Wiggle(int n) {
  std::vector<double> values;
  loggen::Random random(7);
  for (int i = 0; i < n; ++i) values.push_back(std::sin(i * 0.37) * 100 + random.Byte() / 16.0);
  return values;
}

/// Rows of these values and, when stamped, labelled by a stamp whose characters 17..24
/// are a time of day.
std::shared_ptr<ChartRows> Rows(std::vector<double> values, bool stamped) {
  return std::make_shared<ChartRows>(std::move(values), stamped ? "Tue 10 Mar 2009 14:22:07 UT" : "");
}

/// The texts the chart shows now (axis labels and titles), top to bottom.
QStringList VisibleTexts(const RecordChart& chart) {
  QStringList texts;
  // A QGraphicsTextItem is not a QGraphicsSimpleTextItem, so at most one of the two casts
  // succeeds; items of other kinds and empty texts are skipped.
  for (const QGraphicsItem* item : chart.scene()->items(Qt::AscendingOrder)) {
    if (!item->isVisible()) continue;
    QString text;
    if (const auto* rich = dynamic_cast<const QGraphicsTextItem*>(item)) text = rich->toPlainText();
    if (const auto* simple = dynamic_cast<const QGraphicsSimpleTextItem*>(item)) text = simple->text();
    if (!text.isEmpty()) texts << text;
  }
  return texts;
}

QValueAxis* ValueAxis(const RecordChart& chart) {
  // Takes the first vertical axis as a QValueAxis without checking its kind; it is only called
  // after SetRows has been given two records.
  return static_cast<QValueAxis*>(chart.chart()->axes(Qt::Vertical).front());
}

/// Where the point of a row lies in the view.
QPointF ViewPosOf(const RecordChart& chart, std::size_t row) {
  QXYSeries* series = static_cast<QXYSeries*>(chart.chart()->series().front());
  // Points lie at x = row + 1, as OutlinePoints draws them, and at the row's value; the point goes
  // from chart values to chart item coordinates, then to the scene, then to view coordinates,
  // which RowAt and mouse clicks use.
  const QPointF inChart = chart.chart()->mapToPosition(QPointF(double(row + 1), chart.Rows().Value(row)), series);
  return chart.mapFromScene(chart.chart()->mapToScene(inChart));
}

}  // namespace

// Each test slot runs once per row that its _data slot adds, and reads that row's columns with
// QFETCH.
class RecordChartTest : public QObject {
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
};

void RecordChartTest::outlineKeepsEveryExtreme_data() {
  QTest::addColumn<int>("points");
  QTest::addColumn<int>("columns");
  QTest::newRow("few-points-all-kept") << 7 << 100;
  QTest::newRow("two-per-column-all-kept") << 200 << 100;
  QTest::newRow("uneven-split") << 1001 << 7;
  // With 100000 points over 640 columns, columns hold 156 or 157 records, so the outline must pick
  // at most two of each.
  QTest::newRow("many-points") << 100000 << 640;
}

void RecordChartTest::outlineKeepsEveryExtreme() {
  QFETCH(int, points);
  QFETCH(int, columns);
  const std::vector<double> values = Wiggle(points);
  const QList<QPointF> outline = OutlinePoints(values, columns);

  // A column can keep its lowest and highest, so up to two points per column are all drawn as they
  // are, with x = i + 1 and in row order.
  if (points <= 2 * columns) {
    QCOMPARE(outline.size(), qsizetype(points));
    for (int i = 0; i < points; ++i) QCOMPARE(outline[i], QPointF(i + 1, values[std::size_t(i)]));
    return;
  }
  QVERIFY(outline.size() <= 2 * columns);
  for (qsizetype k = 0; k < outline.size(); ++k) {
    // x is the 1-based row number, so truncating it and subtracting 1 indexes values.
    const auto row = static_cast<std::size_t>(outline[k].x()) - 1;
    QCOMPARE(outline[k].y(), values[row]);  // a real record, not an average
    // Strictly rising x means no record is drawn twice, even where a column's lowest and highest
    // are the same record.
    if (k > 0) QVERIFY(outline[k].x() > outline[k - 1].x());
  }
  // Each column's lowest and highest value is drawn.
  for (int c = 0; c < columns; ++c) {
    // Column c covers rows [begin, end) by integer division; with 100000 rows and 640 columns,
    // column 0 is [0, 156), column 2 ends at 468 (468.75 rounded down) and column 3 at 625, a
    // column of 157.
    const std::size_t begin = std::size_t(c) * values.size() / std::size_t(columns);
    const std::size_t end = std::size_t(c + 1) * values.size() / std::size_t(columns);
    const auto [low, high] = std::minmax_element(values.begin() + long(begin), values.begin() + long(end));
    for (const double extreme : {*low, *high}) {
      const bool drawn = std::any_of(outline.begin(), outline.end(), [&](const QPointF& p) {
        // Rows [begin, end) have x in (begin, end]; any drawn record of the column with the
        // extreme's value counts, since equal values may repeat.
        return p.x() > double(begin) && p.x() <= double(end) && p.y() == extreme;
      });
      QVERIFY2(drawn, qPrintable(QString("column %1").arg(c)));
    }
  }
}

void RecordChartTest::labelsNeverOverlap_data() {
  QTest::addColumn<int>("records");
  QTest::addColumn<bool>("stamped");
  QTest::newRow("one-record") << 1 << true;
  QTest::newRow("a-pass") << 57 << true;
  QTest::newRow("numbers-without-stamps") << 5000 << false;
  QTest::newRow("a-hundred-thousand-stamped") << 100000 << true;
}

void RecordChartTest::labelsNeverOverlap() {
  QFETCH(int, records);
  QFETCH(bool, stamped);
  RecordChart chart;
  // A fixed size fixes the plot's width in pixels, and so how many labels fit.
  chart.resize(649, 241);
  chart.show();
  chart.SetRows(Rows(Wiggle(records), stamped), "V", ValueFormat::Fixed2, '.');

  const std::vector<std::size_t>& rows = chart.LabelledRows();
  QVERIFY(!rows.empty());
  // More than one record must give at least two labels.
  if (records > 1) QVERIFY(rows.size() >= 2);
  const QFontMetricsF metrics(WindowFont());
  double lastRight = 0;
  // Labels are centred on LabelCentre and measured in WindowFont; each must begin at or right of
  // the previous one's right edge, and the first, starting from 0, must begin inside the view.
  for (const std::size_t row : rows) {
    const double half = metrics.horizontalAdvance(chart.Rows().Label(row)) / 2;
    const double centre = chart.LabelCentre(row);
    QVERIFY2(centre - half >= lastRight, qPrintable(QString("row %1").arg(row)));
    lastRight = centre + half;
  }
  QVERIFY(lastRight <= chart.width());
  // The outline draws at most about two points per pixel column of the plot area, and never more
  // points than records.
  QVERIFY(chart.DrawnPointCount() <= std::min<qsizetype>(records, 2 * chart.chart()->plotArea().width() + 2));
}

void RecordChartTest::tooltipFindsTheRecordUnderThePointer_data() {
  QTest::addColumn<int>("records");
  QTest::newRow("every-point-drawn") << 20;
  QTest::newRow("outlined") << 200000;
}

void RecordChartTest::tooltipFindsTheRecordUnderThePointer() {
  QFETCH(int, records);
  // Flat but for one spike, so the spike is the only record near its point.
  std::vector<double> values(std::size_t(records), 0.0);
  // With 20 records the spike is row 6; with 200000 it is row 66666, where the outline must keep
  // it as its column's highest.
  const std::size_t spike = std::size_t(records) / 3;
  values[spike] = 100.125;
  RecordChart chart;
  chart.resize(649, 241);
  chart.show();
  chart.SetRows(Rows(values, true), "\u00B0C", ValueFormat::Fixed2, ',');

  const QPointF at = ViewPosOf(chart, spike);
  // The pointer is 2 px right and 1 px below the point: RowAt has to accept a pointer near a
  // point, not only one exactly on it.
  QCOMPARE(chart.RowAt(at + QPointF(2, 1)), std::optional<std::size_t>(spike));
  // The first line is the 1-based row number, three spaces, and the stamp's time of day.
  QCOMPARE(chart.PointText(spike).section('\n', 0, 0), QString("#%1   14:22:07").arg(spike + 1));

  // Half way up the plot, next to nothing.
  const QPointF empty(ViewPosOf(chart, spike / 2).x(), (at.y() + ViewPosOf(chart, spike / 2).y()) / 2);
  QCOMPARE(chart.RowAt(empty), std::nullopt);
}

void RecordChartTest::tooltipWritesTheValueAsTheBoxesDo_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<bool>("counter");
  QTest::addColumn<QString>("unit");
  QTest::addColumn<char>("separator");
  QTest::addColumn<QString>("text");
  // A value is written with two decimals, the given separator, a space and the unit; -0.004 rounds
  // to 0.00 and keeps no minus sign; the integer format writes no decimals, and an empty unit
  // leaves no trailing space.
  QTest::newRow("temperature-two-decimals") << 0.34406666666666297 << false << "\u00B0C" << '.' << "#1\n0.34 \u00B0C";
  QTest::newRow("decimal-comma") << 7.7745098039215685 << false << "V" << ',' << "#1\n7,77 V";
  QTest::newRow("negative-rounds-away-from-nothing") << -0.004 << false << "\u00B0C" << '.' << "#1\n0.00 \u00B0C";
  QTest::newRow("counter-whole-without-unit") << 2147483647.0 << true << "" << ',' << "#1\n2147483647";
}

void RecordChartTest::tooltipWritesTheValueAsTheBoxesDo() {
  QFETCH(double, value);
  QFETCH(bool, counter);
  QFETCH(QString, unit);
  QFETCH(char, separator);
  QFETCH(QString, text);
  RecordChart chart;
  // One unstamped record, so the first line is only "#1".
  chart.SetRows(Rows({value}, false), unit,
                counter ? ValueFormat::Integer : ValueFormat::Fixed2, separator);
  QCOMPARE(chart.PointText(0), text);
}

void RecordChartTest::clickOnAPointNamesItsRow() {
  std::vector<double> values(40, 0.0);
  constexpr std::size_t kSpike = 17;
  values[kSpike] = 50;
  RecordChart chart;
  chart.resize(649, 241);
  chart.show();
  chart.SetRows(Rows(values, true), "V", ValueFormat::Fixed2, '.');
  QSignalSpy clicked(&chart, &RecordChart::RowClicked);

  // Beside the point, half way up to it from the flat line: nothing.
  const QPointF at = ViewPosOf(chart, kSpike);
  const QPointF flat = ViewPosOf(chart, kSpike - 1);
  // At the x of the flat row 16 and half way up to the spike, so the click is near no point.
  QTest::mouseClick(chart.viewport(), Qt::LeftButton, {}, QPoint(int(flat.x()), int((at.y() + flat.y()) / 2)));
  QCOMPARE(clicked.count(), 0);
  // Exactly on the point, but only a left click emits RowClicked.
  QTest::mouseClick(chart.viewport(), Qt::RightButton, {}, at.toPoint());
  QCOMPARE(clicked.count(), 0);

  QTest::mouseClick(chart.viewport(), Qt::LeftButton, {}, (at + QPointF(1, 2)).toPoint());
  QCOMPARE(clicked.count(), 1);
  // The first argument of the first emission, a 0-based row.
  QCOMPARE(clicked.front().front().value<std::size_t>(), kSpike);
}

void RecordChartTest::valueAxisFitsTheData_data() {
  QTest::addColumn<double>("low");
  QTest::addColumn<double>("high");
  QTest::addColumn<double>("min");  // NaN: only the general rules are checked
  QTest::addColumn<double>("max");
  const double any = std::nan("");
  QTest::newRow("high-voltage-0-to-396.5") << 0.0 << 396.5 << 0.0 << 400.0;
  QTest::newRow("counter-to-the-32-bit-limit") << 0.0 << 2147483647.0 << 0.0 << 2.5e9;
  QTest::newRow("temperature-either-side-of-0") << -48.57 << 43.14 << -50.0 << 50.0;
  QTest::newRow("tenths") << 0.12 << 0.87 << 0.1 << 0.9;
  QTest::newRow("one-counter-value") << 504.0 << 504.0 << 470.0 << 530.0;
  // A single zero needs limits on both sides, so that the value is not drawn on the axis's edge.
  QTest::newRow("only-zero") << 0.0 << 0.0 << -1.0 << 1.0;
  QTest::newRow("cold-pass") << -48.57 << -40.29 << any << any;
  QTest::newRow("narrow-high-voltage") << 7.77 << 9.33 << any << any;
  QTest::newRow("huge-counter-spread") << 3200.0 << 1.6777216e7 << any << any;
  QTest::newRow("negative-value-alone") << -3.61 << -3.61 << any << any;
}

void RecordChartTest::valueAxisFitsTheData() {
  QFETCH(double, low);
  QFETCH(double, high);
  QFETCH(double, min);
  QFETCH(double, max);
  constexpr int kMaxIntervals = 8;
  const AxisScale scale = NiceScale(low, high, kMaxIntervals);

  if (!std::isnan(min)) {
    QCOMPARE(scale.Min, min);
    QCOMPARE(scale.Max, max);
  }
  QVERIFY(scale.Min <= low && scale.Max >= high);
  if (high > low) {
    // Round limits just around the values: neither lies a whole step away.
    QVERIFY2(low - scale.Min < scale.Step && scale.Max - high < scale.Step,
             qPrintable(QString("%1..%2 step %3").arg(scale.Min).arg(scale.Max).arg(scale.Step)));
  } else {
    QVERIFY(scale.Min < low && scale.Max > high);  // a single value is not drawn on the edge
  }
  QVERIFY(scale.Intervals >= 2 && scale.Intervals <= kMaxIntervals);
  // QCOMPARE compares doubles fuzzily, so the rounding error of summing steps does not fail it.
  QCOMPARE(scale.Min + scale.Intervals * scale.Step, scale.Max);
  // The step divided by the power of ten at or below it: a step of 0.25 gives 0.25 / 10^-1 = 2.5,
  // one of the allowed 1, 2, 2.5 and 5.
  const double mantissa = scale.Step / std::pow(10.0, std::floor(std::log10(scale.Step)));
  QVERIFY2(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 2.5) < 1e-9 ||
               std::abs(mantissa - 5) < 1e-9,
           qPrintable(QString::number(scale.Step)));
  // A label shows every multiple of the step exactly, and no more digits.
  const double shifted = scale.Step * std::pow(10.0, scale.Decimals);
  QVERIFY(std::abs(shifted - std::round(shifted)) < 1e-6 * shifted);
  QVERIFY(scale.Decimals == 0 || std::abs(shifted / 10 - std::round(shifted / 10)) > 1e-6 * shifted);

  // The chart draws its axis so.
  RecordChart chart;
  chart.resize(649, 241);
  chart.show();
  // Given only the two limits as records, the chart must set the same range, one tick more than it
  // has intervals, and a printf label format with that many decimals.
  chart.SetRows(Rows({low, high}, false), "V", ValueFormat::Fixed2, '.');
  QCOMPARE(ValueAxis(chart)->min(), scale.Min);
  QCOMPARE(ValueAxis(chart)->max(), scale.Max);
  QCOMPARE(ValueAxis(chart)->tickCount(), scale.Intervals + 1);
  QCOMPARE(ValueAxis(chart)->labelFormat(), QString("%.%1f").arg(scale.Decimals));
}

void RecordChartTest::emptyChartShowsNoScaleAndAWholeTitle_data() {
  QTest::addColumn<bool>("filled");  // rows were set once before
  QTest::addColumn<QString>("unit");
  QTest::addColumn<QStringList>("texts");
  // With no unit, SetRows is never called, so the chart stays as it was built and shows no text at
  // all.
  QTest::newRow("before-any-rows") << false << "" << QStringList{};
  QTest::newRow("no-rows-degrees") << false << "\u00B0C" << QStringList{"\u00B0C"};
  QTest::newRow("no-rows-after-a-read-with-rows") << true << "\u00B0C" << QStringList{"\u00B0C"};
  QTest::newRow("no-rows-volts") << true << "V" << QStringList{"V"};
}

void RecordChartTest::emptyChartShowsNoScaleAndAWholeTitle() {
  QFETCH(bool, filled);
  QFETCH(QString, unit);
  QFETCH(QStringList, texts);
  RecordChart chart;
  chart.resize(649, 241);
  chart.show();
  // Rows set first and then emptied check that axis labels and record labels from earlier rows do
  // not stay behind.
  if (filled) chart.SetRows(Rows(Wiggle(20), true), unit, ValueFormat::Fixed2, '.');
  if (!unit.isEmpty()) chart.SetRows(std::make_shared<ChartRows>(), unit, ValueFormat::Fixed2, '.');
  QCoreApplication::processEvents();  // the chart lays its items out when it next paints

  // Only the unit title remains, and no axis labels.
  QCOMPARE(VisibleTexts(chart), texts);
  QVERIFY(chart.LabelledRows().empty());
  QCOMPARE(chart.DrawnPointCount(), qsizetype{0});
}

// Builds the application and runs every test slot in the order declared.
QTEST_MAIN(RecordChartTest)
#include "record_chart_test.moc"
