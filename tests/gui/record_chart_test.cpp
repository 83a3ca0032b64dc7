// SPDX-License-Identifier: GPL-3.0-or-later
// The chart's outline of many points, its record labels and its tooltip lookup.
#include <QApplication>
#include <QChart>
#include <QFontMetricsF>
#include <QTest>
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

std::vector<double> Wiggle(int n) {
  std::vector<double> values;
  loggen::Random random(7);
  for (int i = 0; i < n; ++i) values.push_back(std::sin(i * 0.37) * 100 + random.Byte() / 16.0);
  return values;
}

/// n records with temperatures from values (0 where values run out) and, when stamped,
/// a stamp whose characters 17..24 are a time of day.
std::vector<TelemetryRecord> Records(const std::vector<double>& values, bool stamped) {
  std::vector<TelemetryRecord> records(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    records[i].Temperature = values[i];
    if (stamped) records[i].Stamp = "Tue 10 Mar 2009 14:22:07 UT";
  }
  return records;
}

/// Where the point of a row lies in the view.
QPointF ViewPosOf(const RecordChart& chart, std::size_t row) {
  QXYSeries* series = static_cast<QXYSeries*>(chart.chart()->series().front());
  const QPointF inChart = chart.chart()->mapToPosition(QPointF(double(row + 1), chart.Rows().Value(row)), series);
  return chart.mapFromScene(chart.chart()->mapToScene(inChart));
}

}  // namespace

class RecordChartTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void outlineKeepsEveryExtreme_data();
  void outlineKeepsEveryExtreme();
  void labelsNeverOverlap_data();
  void labelsNeverOverlap();
  void tooltipFindsTheRecordUnderThePointer_data();
  void tooltipFindsTheRecordUnderThePointer();
};

void RecordChartTest::outlineKeepsEveryExtreme_data() {
  QTest::addColumn<int>("points");
  QTest::addColumn<int>("columns");
  QTest::newRow("few-points-all-kept") << 7 << 100;
  QTest::newRow("two-per-column-all-kept") << 200 << 100;
  QTest::newRow("uneven-split") << 1001 << 7;
  QTest::newRow("many-points") << 100000 << 640;
}

void RecordChartTest::outlineKeepsEveryExtreme() {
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
    const auto row = static_cast<std::size_t>(outline[k].x()) - 1;
    QCOMPARE(outline[k].y(), values[row]);  // a real record, not an average
    if (k > 0) QVERIFY(outline[k].x() > outline[k - 1].x());
  }
  // Each column's lowest and highest value is drawn.
  for (int c = 0; c < columns; ++c) {
    const std::size_t begin = std::size_t(c) * values.size() / std::size_t(columns);
    const std::size_t end = std::size_t(c + 1) * values.size() / std::size_t(columns);
    const auto [low, high] = std::minmax_element(values.begin() + long(begin), values.begin() + long(end));
    for (const double extreme : {*low, *high}) {
      const bool drawn = std::any_of(outline.begin(), outline.end(), [&](const QPointF& p) {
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
  chart.resize(649, 241);
  chart.show();
  chart.SetRows(std::make_shared<ChartRows>(Records(Wiggle(records), stamped), 0), "V", '.');

  const std::vector<std::size_t>& rows = chart.LabelledRows();
  QVERIFY(!rows.empty());
  if (records > 1) QVERIFY(rows.size() >= 2);
  const QFontMetricsF metrics(WindowFont());
  double lastRight = 0;
  for (const std::size_t row : rows) {
    const double half = metrics.horizontalAdvance(chart.Rows().Label(row)) / 2;
    const double centre = chart.LabelCentre(row);
    QVERIFY2(centre - half >= lastRight, qPrintable(QString("row %1").arg(row)));
    lastRight = centre + half;
  }
  QVERIFY(lastRight <= chart.width());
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
  const std::size_t spike = std::size_t(records) / 3;
  values[spike] = 100.125;
  RecordChart chart;
  chart.resize(649, 241);
  chart.show();
  chart.SetRows(std::make_shared<ChartRows>(Records(values, true), 0), "\u00B0C", ',');

  const QPointF at = ViewPosOf(chart, spike);
  QCOMPARE(chart.RowAt(at + QPointF(2, 1)), std::optional<std::size_t>(spike));
  QCOMPARE(chart.PointText(spike), QString("#%1   14:22:07\n100,125 \u00B0C").arg(spike + 1));

  // Half way up the plot, next to nothing.
  const QPointF empty(ViewPosOf(chart, spike / 2).x(), (at.y() + ViewPosOf(chart, spike / 2).y()) / 2);
  QCOMPARE(chart.RowAt(empty), std::nullopt);
}

QTEST_MAIN(RecordChartTest)
#include "record_chart_test.moc"
