// SPDX-License-Identifier: GPL-3.0-or-later
// History over a real archive: two passes of 30 records, 100 minutes apart, imported from
// logs into an SQLite archive in a temporary folder. The ranges, several series on their
// axes, a gap left a gap, zoom and pan asking the archive again, a click on a record, the
// data shown exported and the chart saved; Import into Archive from the main window, and a
// record received live reaching History.
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTest>

#include <cmath>

#include "archive.h"
#include "archive_feed.h"
#include "chart_view.h"
#include "history_window.h"
#include "import.h"
#include "kiss_server.h"
#include "station_settings.h"
#include "window_fixture.h"

using namespace tarnevo5;
using namespace tarnevo5::test;

namespace {

/// 13 December 2026, 14:00:00 UTC: the first pass begins; the second 100 minutes later.
constexpr qint64 kPassA = 1797170400;
constexpr qint64 kPassB = kPassA + 6000;
constexpr int kPerPass = 30;
constexpr qint64 kSpacing = 20;  // seconds between records of a pass
/// An hour after the second pass: "now" for the ranges that end now.
constexpr qint64 kNowMs = (kPassB + kPerPass * kSpacing + 3600) * 1000;

qint64 TimeOf(qint64 pass, int k) { return (pass + k * kSpacing) * 1000; }

/// Record k of a pass: raw temperature base + k, the APD status bit on for odd k.
loggen::Payload PayloadOf(int base, int k) {
  return {0xD0,
          static_cast<std::uint8_t>(k % 2 ? 0x94 : 0x14),
          static_cast<std::uint8_t>(base + k),
          0x05,
          0x00,
          0x00,
          static_cast<std::uint8_t>(k)};
}

/// A pass as a log: each telemetry frame after its stamp frame.
loggen::Bytes PassLog(qint64 start, int base) {
  loggen::Bytes log;
  for (int k = 0; k < kPerPass; ++k) {
    loggen::AppendKiss(log, loggen::StampFrame(loggen::StampTextFor(std::time_t(start + k * kSpacing))));
    loggen::AppendKiss(log, loggen::TelemetryFrame(PayloadOf(base, k)));
  }
  return log;
}

/// The telemetry frame of record k of the second pass, as a TNC sends it.
loggen::Bytes Kiss(const loggen::Payload& payload) {
  loggen::Bytes kiss;
  loggen::AppendKiss(kiss, loggen::TelemetryFrame(payload));
  return kiss;
}

std::unique_ptr<archive::Archive> OpenArchive(const QString& path) {
  MaybeFailure failure;
  auto opened = archive::Archive::Open(QFile::encodeName(path).toStdString(), kTarnevo5, failure);
  if (!opened) qFatal("%s", failure->Message().c_str());
  return opened;
}

/// A folder with both passes' logs and an archive they were imported into.
struct Station {
  Station() {
    logA = folder.Write("pass-a.kss", PassLog(kPassA, 0));
    logB = folder.Write("pass-b.kss", PassLog(kPassB, 100));
    archivePath = folder.Path("archive.sqlite");
    auto archive = OpenArchive(archivePath);
    for (const QString& log : {logA, logB})
      if (!archive::Import(QFile::encodeName(log).toStdString(), *archive).ok()) qFatal("import failed");
  }
  Folder folder;
  QString logA, logB, archivePath;
};

/// Records the rows of a History chart stand for.
std::uint64_t RecordsShown(const gui::HistoryWindow& history) {
  std::uint64_t records = 0;
  if (history.Rows() == nullptr) return 0;
  for (std::size_t r = 0; r < history.Rows()->Count(); r += 2) records += history.Rows()->SpanOf(r).Records;
  return records;
}

/// The x of a time in the chart's plot now.
double XOfTime(const gui::ChartView& chart, qint64 ms) {
  const auto [from, to] = chart.VisibleRange();
  const QRectF plot = chart.Layout().Plot;
  return plot.left() + (double(ms) - from) / (to - from) * plot.width();
}

/// A History window on the station's archive, shown, its clock at kNowMs and its dialogs answered.
struct History {
  explicit History(const QString& path) : window(path) {
    window.SetClock([] { return kNowMs; });
    window.SetWarningDialog([this](QWidget*, const QString& text) { warnings << text; });
    window.SetSaveDialog([this](QWidget*, const QString&, const QStringList&) { return nextPath; });
    window.SetRecordShower([this](QWidget*, const gui::HistoryRecord& record) { shown.push_back(record); });
    window.resize(900, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.Reload();  // at its size, with its clock
  }
  gui::HistoryWindow window;
  QStringList warnings;
  QString nextPath;
  std::vector<gui::HistoryRecord> shown;
};

const archive::Series kTemperature{archive::Series::Kind::Channel, 0};
const archive::Series kApdStatus{archive::Series::Kind::StatusField, 0};

}  // namespace

class HistoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { UseTemporarySettings(); }
  void rangesShowTheirPartOfTime_data();
  void rangesShowTheirPartOfTime();
  void seriesOnTheirOwnAxesAndStatusFieldsAsSteps();
  void aGapBetweenPassesIsNotBridged();
  void zoomAndPanAskTheArchiveForThePartShown();
  void aClickOpensThatRecordAndItsFrame();
  void exportWritesTheRecordsShown();
  void saveChartMakesAPicture_data();
  void saveChartMakesAPicture();
  void importIntoArchiveFromTheMenu();
  void liveRecordReachesHistory_data();
  void liveRecordReachesHistory();
};

void HistoryTest::rangesShowTheirPartOfTime_data() {
  QTest::addColumn<int>("range");
  QTest::addColumn<qint64>("chosenFrom");  // for Chosen
  QTest::addColumn<qint64>("chosenTo");
  QTest::addColumn<int>("records");
  QTest::addColumn<qint64>("from");  // the range's times; 0: not checked
  QTest::addColumn<qint64>("to");
  const qint64 a0 = TimeOf(kPassA, 0), b0 = TimeOf(kPassB, 0), b29 = TimeOf(kPassB, kPerPass - 1);
  QTest::newRow("last-pass") << int(gui::HistoryRange::LastPass) << 0LL << 0LL << kPerPass << b0 << b29;
  QTest::newRow("24-hours") << int(gui::HistoryRange::Day) << 0LL << 0LL << 2 * kPerPass << kNowMs - 86'400'000
                            << kNowMs;
  QTest::newRow("7-days") << int(gui::HistoryRange::Week) << 0LL << 0LL << 2 * kPerPass << 0LL << 0LL;
  QTest::newRow("everything") << int(gui::HistoryRange::Everything) << 0LL << 0LL << 2 * kPerPass << a0 << b29;
  QTest::newRow("chosen-first-pass") << int(gui::HistoryRange::Chosen) << a0 - 60'000 << b0 - 60'000 << kPerPass
                                     << a0 - 60'000 << b0 - 60'000;
  QTest::newRow("chosen-before-both") << int(gui::HistoryRange::Chosen) << a0 - 7'200'000 << a0 - 3'600'000 << 0 << 0LL
                                      << 0LL;
}

void HistoryTest::rangesShowTheirPartOfTime() {
  QFETCH(int, range);
  QFETCH(qint64, chosenFrom);
  QFETCH(qint64, chosenTo);
  QFETCH(int, records);
  QFETCH(qint64, from);
  QFETCH(qint64, to);
  Station station;
  History h(station.archivePath);
  QCOMPARE(h.window.Range(), gui::HistoryRange::LastPass);  // where it opens
  h.window.SetRange(gui::HistoryRange(range), std::pair{chosenFrom, chosenTo});
  QCOMPARE(RecordsShown(h.window), std::uint64_t(records));
  if (from != 0) QCOMPARE(h.window.RangeTimes(), (std::optional<std::pair<qint64, qint64>>(std::pair{from, to})));
  QVERIFY(h.warnings.isEmpty());
}

void HistoryTest::seriesOnTheirOwnAxesAndStatusFieldsAsSteps() {
  Station station;
  History h(station.archivePath);
  h.window.SetRange(gui::HistoryRange::Everything);
  // The three values are shown at first, each on an axis of its own.
  QCOMPARE(h.window.Series().size(), std::size_t{3});
  h.window.findChild<QCheckBox*>("HistoryStatus0")->setChecked(true);
  const gui::ChartModel& model = h.window.Model();
  QCOMPARE(model.SeriesCount(), std::size_t{4});
  const gui::ChartLayout& layout = h.window.Chart()->Layout();
  QVERIFY(!layout.ValueLabels.empty());
  QCOMPARE(layout.RightAxes.size(), std::size_t{2});  // high voltage and counter; the status field has none
  QCOMPARE(layout.Title, QString::fromUtf8("\u00B0C"));
  QCOMPARE(layout.RightAxes[0].Title, QString("V"));
  // The values are the archive's: the highest temperature is the second pass's last.
  double highest = -1e9;
  for (std::size_t r = 0; r < model.RowCount(); ++r) highest = std::max(highest, model.Value(0, r));
  QCOMPARE(highest, TemperatureFromRaw(100 + kPerPass - 1));
  // The status field as steps: each step is level or upright, and named by its texts.
  const gui::ChartSeries& status = model.Series(3);
  QVERIFY(status.Steps);
  QCOMPARE(status.Texts, (QStringList{"OPERATION", "ACTIVATION"}));
  h.window.Chart()->ShowRange(double(TimeOf(kPassB, 0) - 30'000), double(TimeOf(kPassB, kPerPass - 1) + 30'000));
  QTRY_VERIFY(RecordsShown(h.window) == std::uint64_t(kPerPass));
  bool upright = false;
  for (const QPolygonF& piece : h.window.Chart()->Layout().Lines[3])
    for (qsizetype i = 1; i < piece.size(); ++i) {
      QVERIFY(piece[i].x() == piece[i - 1].x() || piece[i].y() == piece[i - 1].y());
      upright = upright || piece[i].x() == piece[i - 1].x();
    }
  QVERIFY(upright);  // the status changes within the pass
  // Unchecked, a series goes.
  h.window.findChild<QCheckBox*>("HistoryChannel2")->setChecked(false);
  QCOMPARE(h.window.Model().SeriesCount(), std::size_t{3});
  QCOMPARE(h.window.Chart()->Layout().RightAxes.size(), std::size_t{1});
}

void HistoryTest::aGapBetweenPassesIsNotBridged() {
  Station station;
  History h(station.archivePath);
  h.window.SetRange(gui::HistoryRange::Everything);
  h.window.SetSeries({kTemperature});
  const gui::ChartView& chart = *h.window.Chart();
  const double gap = XOfTime(chart, (TimeOf(kPassA, kPerPass - 1) + TimeOf(kPassB, 0)) / 2);
  const std::vector<QPolygonF>& pieces = chart.Layout().Lines[0];
  QVERIFY(pieces.size() >= 2);
  for (const QPolygonF& piece : pieces) {
    const bool before = piece.front().x() < gap;
    for (const QPointF& p : piece) QCOMPARE(p.x() < gap, before);  // no line across the gap
  }
  // The passes are shaded as groups, one band each, apart.
  QCOMPARE(chart.Layout().Bands.size(), std::size_t{2});
  QVERIFY(chart.Layout().Bands[0].right() < gap && chart.Layout().Bands[1].left() > gap);
}

void HistoryTest::zoomAndPanAskTheArchiveForThePartShown() {
  Station station;
  History h(station.archivePath);
  h.window.SetRange(gui::HistoryRange::Everything);
  gui::ChartView* chart = h.window.Chart();
  QSignalSpy queried(&h.window, &gui::HistoryWindow::Queried);
  // A rubber band round the first pass.
  const double x1 = XOfTime(*chart, TimeOf(kPassA, 0) - 20'000),
               x2 = XOfTime(*chart, TimeOf(kPassA, kPerPass - 1) + 20'000);
  const int y = int(chart->Layout().Plot.center().y());
  QTest::mousePress(chart, Qt::RightButton, {}, QPoint(int(x1), y));
  QTest::mouseMove(chart, QPoint(int(x2), y));
  QTest::mouseRelease(chart, Qt::RightButton, {}, QPoint(int(x2), y));
  QVERIFY(queried.wait(5000));
  QCOMPARE(RecordsShown(h.window), std::uint64_t(kPerPass));
  // Finer now: a stretch per record.
  QCOMPARE(h.window.Rows()->Count(), std::size_t(2 * kPerPass));
  // Panned right by the arrow key until the second pass comes in sight, then Home: everything.
  chart->setFocus();
  for (int i = 0; i < 200 && RecordsShown(h.window) != std::uint64_t(kPerPass) * 2 &&
                  chart->VisibleRange().first < double(TimeOf(kPassB, 0));
       ++i) {
    QTest::keyClick(chart, Qt::Key_Right);
    QTest::qWait(0);
  }
  QTRY_VERIFY(chart->VisibleRange().second > double(TimeOf(kPassB, 0)));
  QTRY_VERIFY(RecordsShown(h.window) < std::uint64_t(2 * kPerPass));
  QTest::keyClick(chart, Qt::Key_Home);
  QTRY_COMPARE(RecordsShown(h.window), std::uint64_t(2 * kPerPass));
  QVERIFY(!chart->IsZoomed());
  // The wheel and Ctrl+Plus zoom in around their point and the middle.
  QWheelEvent wheel(QPointF(x1, y), chart->mapToGlobal(QPointF(x1, y)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(chart, &wheel);
  QVERIFY(chart->IsZoomed());
  chart->ResetView();
  h.window.findChild<QAction*>("HistoryZoomIn")->trigger();
  QVERIFY(chart->IsZoomed());
  QTest::mouseDClick(chart, Qt::LeftButton, {}, QPoint(int(x1), y));
  QVERIFY(!chart->IsZoomed());
}

void HistoryTest::aClickOpensThatRecordAndItsFrame() {
  Station station;
  History h(station.archivePath);
  h.window.SetSeries({kTemperature});  // the last pass: a stretch per record
  const gui::HistoryRows* rows = h.window.Rows();
  QVERIFY(rows != nullptr);
  constexpr int k = 7;
  std::optional<std::size_t> row;
  for (std::size_t r = 0; r < rows->Count() && !row; ++r)
    if (rows->SpanOf(r).FromMs <= TimeOf(kPassB, k) && TimeOf(kPassB, k) < rows->SpanOf(r).ToMs) row = r;
  QVERIFY(row.has_value());
  const std::optional<QPointF> point = h.window.Chart()->PointOf(*row);
  QVERIFY(point.has_value());
  // The tooltip gives its time and value.
  const QString tip = h.window.Chart()->PointText(*row);
  QVERIFY2(tip.startsWith(gui::UtcText(TimeOf(kPassB, k)).left(16)), qPrintable(tip));
  QVERIFY2(tip.contains(QString::fromStdString(FormatFixed2(TemperatureFromRaw(100 + k), '.'))), qPrintable(tip));

  QTest::mouseClick(h.window.Chart(), Qt::LeftButton, {}, point->toPoint());
  QCOMPARE(h.shown.size(), std::size_t{1});
  const gui::HistoryRecord& record = h.shown.front();
  QCOMPARE(record.ReceivedMs, TimeOf(kPassB, k));
  QVERIFY2(record.Source.endsWith("pass-b.kss"), qPrintable(record.Source));
  QVERIFY2(record.Values.contains(QString::fromUtf8("APD Temperature: %1 \u00B0C")
                                      .arg(QString::fromStdString(FormatFixed2(TemperatureFromRaw(100 + k), '.')))),
           qPrintable(record.Values.join('|')));
  QVERIFY(record.Values.contains("APD Status: ACTIVATION"));  // k is odd
  QCOMPARE(record.Frame, QString("QR9SAT>QR9GND: D0 94 6B 05 00 00 07"));
  QVERIFY(record.FrameHex.endsWith("D0 94 6B 05 00 00 07"));
}

void HistoryTest::exportWritesTheRecordsShown() {
  Station station;
  History h(station.archivePath);
  h.window.SetSeries({kTemperature, kApdStatus});
  h.nextPath = station.folder.Path("shown.csv");
  h.window.findChild<QAction*>("HistoryExport")->trigger();
  QVERIFY(h.warnings.isEmpty());
  QList<QByteArray> lines = ReadBytes(h.nextPath).split('\n');
  QCOMPARE(lines.takeLast(), QByteArray());  // ends with a line end
  QCOMPARE(lines.size(), 1 + kPerPass);
  QCOMPARE(lines[0], QByteArray("time_utc,temperature,apd_status"));
  QCOMPARE(lines[1],
           QByteArray("2026-12-13T15:40:00.000Z,") + FormatFixed2(TemperatureFromRaw(100), '.').c_str() + ",OPERATION");
  QCOMPARE(lines[2].split(',').last(), QByteArray("ACTIVATION"));
  // Zoomed in on the first ten records, only they are exported.
  h.window.Chart()->ShowRange(double(TimeOf(kPassB, 0) - 5000), double(TimeOf(kPassB, 9) + 5000));
  QTRY_COMPARE(RecordsShown(h.window), std::uint64_t{10});
  h.window.findChild<QAction*>("HistoryExport")->trigger();
  lines = ReadBytes(h.nextPath).split('\n');
  QCOMPARE(lines.size(), 1 + 10 + 1);
  QVERIFY(lines[10].startsWith("2026-12-13T15:43:00.000Z,"));
}

void HistoryTest::saveChartMakesAPicture_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("png") << "history.png";
  QTest::newRow("svg") << "history.svg";
}

void HistoryTest::saveChartMakesAPicture() {
  QFETCH(QString, name);
  Station station;
  History h(station.archivePath);
  h.window.SetRange(gui::HistoryRange::Everything);
  h.nextPath = station.folder.Path(name);
  h.window.findChild<QAction*>("HistorySaveChart")->trigger();
  QVERIFY(h.warnings.isEmpty());
  const QSize size = h.window.Chart()->size();
  if (name.endsWith(".png")) {
    QCOMPARE(QImage(h.nextPath).size(), size * 2);
  } else {
    QSvgRenderer svg(h.nextPath);
    QVERIFY(svg.isValid());
    QCOMPARE(svg.viewBox().size(), size);
    QVERIFY(ReadBytes(h.nextPath).contains("#0000c0"));  // the first series' line
  }
}

void HistoryTest::importIntoArchiveFromTheMenu() {
  Station station;  // its logs; the station's own archive is made by the import
  Folder data;
  StationSettings settings;
  settings.DataFolder = QFile::encodeName(data.Path("station")).toStdString();
  QVERIFY(!SaveStationSettings(StationSettingsPath(), settings));
  const QString notALog = station.folder.Path("missing.kss");
  Window w;
  QStringList offered;
  w.form.SetImportDialog([&](QWidget*, const QStringList& filters) {
    offered = filters;
    return QStringList{station.logA, station.logB, notALog};
  });
  QSignalSpy finished(&w.form, &gui::Form1::ImportFinished);
  w.Action("MenuImportArchive")->trigger();
  QVERIFY(w.form.IsImporting());  // on its own thread: the window answers meanwhile
  QVERIFY(!w.Action("MenuImportArchive")->isEnabled());
  QVERIFY(finished.wait(30000));
  QVERIFY(offered.join(' ').contains("*.wav"));  // logs and recordings
  const auto outcome = finished.front().front().value<gui::ImportOutcome>();
  QCOMPARE(outcome.Lines.size(), 2);
  QVERIFY2(outcome.Lines[0].startsWith("pass-a.kss: 30 frames archived: 30 new (30 telemetry)"),
           qPrintable(outcome.Lines[0]));
  QCOMPARE(outcome.Failures.size(), 1);
  QCOMPARE(w.warnings.size(), 1);
  QVERIFY2(w.warnings[0].contains(notALog), qPrintable(w.warnings[0]));
  const QString archivePath = data.Path("station/archive.sqlite");
  std::uint64_t records = 0, frames = 0, untimed = 0;
  QVERIFY(!OpenArchive(archivePath)->Count(records, frames, untimed));
  QCOMPARE(records, std::uint64_t{2 * kPerPass});
  // The same logs again add nothing.
  w.form.SetImportDialog([&](QWidget*, const QStringList&) { return QStringList{station.logA}; });
  w.Action("MenuImportArchive")->trigger();
  QVERIFY(finished.wait(30000));
  QVERIFY(finished.back().front().value<gui::ImportOutcome>().Lines[0].contains(": 30 frames archived: 0 new"));
  // View > History shows them.
  w.Action("MenuViewHistory")->trigger();
  gui::HistoryWindow* history = w.form.History();
  QVERIFY(history != nullptr && history->isVisible());
  QCOMPARE(history->ArchivePath(), archivePath);
  history->SetRange(gui::HistoryRange::Everything);
  QCOMPARE(RecordsShown(*history), std::uint64_t{2 * kPerPass});
}

void HistoryTest::liveRecordReachesHistory_data() {
  QTest::addColumn<bool>("archived");
  QTest::newRow("archive-on") << true;
  QTest::newRow("archive-off") << false;
}

void HistoryTest::liveRecordReachesHistory() {
  QFETCH(bool, archived);
  Folder data;
  const QString folder = data.Path("station");
  StationSettings settings;
  settings.DataFolder = QFile::encodeName(folder).toStdString();
  QVERIFY(!SaveStationSettings(StationSettingsPath(), settings));
  testing::KissServer tnc;
  Window w;
  qint64 now = TimeOf(kPassB, 0);
  w.form.SetClock([&] { return now; });
  QCOMPARE(w.Action("MenuArchiveLive")->isChecked(), true);  // on unless turned off
  w.Action("MenuArchiveLive")->setChecked(archived);
  w.Action("MenuViewHistory")->trigger();
  gui::HistoryWindow* history = w.form.History();
  QVERIFY(history != nullptr);
  QCOMPARE(history->Range(), gui::HistoryRange::LastPass);
  gui::ReceiveSource source;
  source.Port = static_cast<quint16>(tnc.PortNumber());
  source.Folder = folder;
  w.nextSource = source;
  w.Action("MenuReceiveTnc")->trigger();
  QVERIFY(w.form.IsReceiving());
  QVERIFY(QTest::qWaitFor([&] { return tnc.Accept(0); }, 10000));
  for (int k = 0; k < 3; ++k) {
    now = TimeOf(kPassB, k);
    QVERIFY(tnc.Send(Kiss(PayloadOf(100, k))));
    QTRY_COMPARE(w.form.Records().size(), std::size_t(k + 1));
    if (archived) {
      // History, on the last pass, follows it record by record.
      QTRY_COMPARE(RecordsShown(*history), std::uint64_t(k + 1));
      QCOMPARE(history->RangeTimes()->second, TimeOf(kPassB, k));
    }
  }
  w.Stop();
  const QString archivePath = folder + "/archive.sqlite";
  QCOMPARE(QFileInfo::exists(archivePath), archived);
  QCOMPARE(RecordsShown(*history), std::uint64_t(archived ? 3 : 0));
  if (archived) {
    std::uint64_t records = 0, frames = 0, untimed = 0;
    QVERIFY(!OpenArchive(archivePath)->Count(records, frames, untimed));
    QCOMPARE(records, std::uint64_t{3});
  }
  // The setting is the station's: the command line reads it too.
  StationSettings read;
  QVERIFY(!LoadStationSettings(StationSettingsPath(), read));
  QCOMPARE(read.Archive, archived);
  w.Action("MenuArchiveLive")->setChecked(true);
}

QTEST_MAIN(HistoryTest)
#include "history_test.moc"
