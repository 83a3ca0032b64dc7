// SPDX-License-Identifier: GPL-3.0-or-later
// The Frames pane: every frame of a log as a monitor line with its time and source, the
// filter to telemetry or to one call, and memory bounded however many frames come.
#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include "frame_list.h"
#include "frames_pane.h"
#include "window_fixture.h"

using namespace tarnevo5;
using namespace tarnevo5::test;

namespace {

/// Telemetry, another station's APRS frames (one with SSID 7), a binary frame, and one
/// addressed to the ground station; a stamp first.
loggen::Bytes MixedLog() {
  loggen::Bytes log;
  loggen::AppendKiss(log, loggen::StampFrame(loggen::StampTextFor(kFirstStamp)));
  loggen::AppendKiss(log, loggen::TelemetryFrame(PayloadOf("D0147D0503003F")));
  loggen::AppendKiss(log, loggen::Frame(0, "APRS", 0, "DL1ABC", 7, {'h', 'i', '\r'}));
  loggen::AppendKiss(log, loggen::TelemetryFrame(PayloadOf("D0847678030190")));
  loggen::AppendKiss(log, loggen::Frame(0, "CQ", 0, "OK2XYZ", 0, {0x01, 0x02}));
  loggen::AppendKiss(log, loggen::Frame(0, "QR9GND", 0, "DL1ABC", 0, {'x'}));
  return log;
}

const QStringList kMixedLines = {"QR9SAT>QR9GND: D0 14 7D 05 03 00 3F", "DL1ABC-7>APRS: hi",
                                 "QR9SAT>QR9GND: D0 84 76 78 03 01 90", "OK2XYZ>CQ: 01 02", "DL1ABC>QR9GND: x"};

/// The frame column of the rows a view shows.
QStringList ListedLines(const QTableView& list) {
  QStringList lines;
  for (int row = 0; row < list.model()->rowCount(); ++row)
    lines << list.model()->index(row, gui::FrameListModel::FrameColumn).data().toString();
  return lines;
}

/// A frame as a source hands it over, telemetry carrying n in its counter.
struct Numbered {
  loggen::Bytes Bytes;
  explicit Numbered(int n)
      : Bytes(loggen::TelemetryFrame(
            {0xD0, 0x14, 0x7D, 0x05, 0x00, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)})) {}
  ReceivedFrame Frame(const FrameOrigin& origin, std::uint64_t ms) const {
    return {.Bytes = Bytes, .Length = Bytes.size(), .Raw = {}, .ReceivedMs = ms, .Origin = &origin};
  }
};

}  // namespace

class FrameListTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void paneListsEveryFrameOfTheLog_data();
  void paneListsEveryFrameOfTheLog();
  void storeKeepsTheLatestFramesOnly();
  void liveFramesKeepTheModelWhole();
};

void FrameListTest::paneListsEveryFrameOfTheLog_data() {
  QTest::addColumn<bool>("telemetryOnly");
  QTest::addColumn<QString>("call");
  QTest::addColumn<QList<int>>("lines");  // of kMixedLines
  QTest::newRow("every-frame-but-the-stamps") << false << "" << QList<int>{0, 1, 2, 3, 4};
  QTest::newRow("telemetry-only") << true << "" << QList<int>{0, 2};
  QTest::newRow("a-call-with-every-ssid") << false << "DL1ABC" << QList<int>{1, 4};
  QTest::newRow("a-call-with-its-ssid-in-any-case") << false << "dl1abc-7" << QList<int>{1};
  QTest::newRow("a-destination") << false << "CQ" << QList<int>{3};
  QTest::newRow("the-ground-station") << false << "QR9GND" << QList<int>{0, 2, 4};
  QTest::newRow("telemetry-of-a-call") << true << "QR9SAT" << QList<int>{0, 2};
  QTest::newRow("telemetry-of-another-call") << true << "DL1ABC" << QList<int>{};
  QTest::newRow("a-call-not-heard") << false << "G4XYZ" << QList<int>{};
}

void FrameListTest::paneListsEveryFrameOfTheLog() {
  QFETCH(bool, telemetryOnly);
  QFETCH(QString, call);
  QFETCH(QList<int>, lines);
  Folder folder;
  const QString log = folder.Write("mixed.kss", MixedLog());
  Window w;
  auto* pane = w.Find<gui::FramesPane>("FramesPane");
  QVERIFY(!pane->isVisible());
  const QSize client = w.form.centralWidget()->size();
  w.Action("MenuViewFrames")->trigger();
  QVERIFY(pane->isVisible());
  // The pane takes room of its own: the controls keep theirs.
  QTRY_COMPARE(w.form.centralWidget()->size(), client);
  w.Open(log);

  auto* list = w.Find<QTableView>("FrameList");
  QCOMPARE(ListedLines(*list), kMixedLines);
  for (int row = 0; row < list->model()->rowCount(); ++row) {
    QCOMPARE(list->model()->index(row, gui::FrameListModel::TimeColumn).data().toString(),
             QString("2009-03-10 14:22:07"));
    QCOMPARE(list->model()->index(row, gui::FrameListModel::SourceColumn).data().toString(), QString("mixed.kss"));
  }
  QCOMPARE(w.Find<QLabel>("FramesCount")->text(), QString("5 frames"));

  w.Find<QCheckBox>("FramesTelemetryOnly")->setChecked(telemetryOnly);
  QTest::keyClicks(w.Find<QLineEdit>("FramesCall"), call);

  QStringList expected;
  for (const int line : lines) expected << kMixedLines[line];
  QCOMPARE(ListedLines(*list), expected);
  QCOMPARE(w.Find<QLabel>("FramesCount")->text(),
           expected.size() == 5 ? QString("5 frames") : QString("5 frames, %1 shown").arg(expected.size()));
  // Every frame again once the filter is cleared.
  w.Find<QCheckBox>("FramesTelemetryOnly")->setChecked(false);
  w.Find<QLineEdit>("FramesCall")->clear();
  QCOMPARE(ListedLines(*list), kMixedLines);

  // Hidden again, the window gives the room back.
  const QSize withPane = w.form.size();
  w.Action("MenuViewFrames")->trigger();
  QVERIFY(!pane->isVisible());
  QTRY_VERIFY(w.form.height() < withPane.height());
  QTRY_COMPARE(w.form.centralWidget()->size(), client);
}

void FrameListTest::storeKeepsTheLatestFramesOnly() {
  // However many frames come, the store keeps the latest cap of them, a piece at a time.
  constexpr int kFrames = 3 * gui::FrameStore::kPiece + 100;
  gui::FrameStore store(gui::FrameStore::kPiece * 2);
  const FrameOrigin origin{SourceKind::Tnc, "127.0.0.1:8001"};
  for (int n = 0; n < kFrames; ++n) store.Add(Numbered(n).Frame(origin, std::uint64_t(n) * 1000));
  QCOMPARE(store.Seen(), std::uint64_t(kFrames));
  QVERIFY(store.Count() <= store.Cap() && store.Count() > store.Cap() - gui::FrameStore::kPiece);
  for (const std::size_t i : {std::size_t{0}, store.Count() / 2, store.Count() - 1}) {
    const int n = kFrames - int(store.Count()) + int(i);
    const gui::FrameStore::Entry entry = store.At(i);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(entry.Bytes.data()), qsizetype(entry.Bytes.size())),
             QByteArray(reinterpret_cast<const char*>(Numbered(n).Bytes.data()), qsizetype(Numbered(n).Bytes.size())));
    QCOMPARE(entry.TimeMs, std::optional<qint64>(qint64(n) * 1000));
    QCOMPARE(entry.Origin->Name, origin.Name);
  }
}

void FrameListTest::liveFramesKeepTheModelWhole() {
  // Frames received one by one, past the cap: every row inserted and removed is told so
  // that views and the filter stay right (the model tester checks each step).
  gui::FramesPane pane;
  gui::FrameListModel& model = pane.Frames();
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  // Small pieces, so that the tester's checks of every row after each step stay quick.
  constexpr std::size_t kPiece = 16;
  model.Reset(gui::FrameStore(4 * kPiece, kPiece), kTarnevo5, 0);
  const FrameOrigin origin{SourceKind::Tnc, "127.0.0.1:8001"};
  constexpr int kFrames = 10 * int(kPiece) + 3;
  for (int n = 0; n < kFrames; ++n) {
    const Numbered bytes(n);
    const ReceivedFrame frame = bytes.Frame(origin, 1000);
    model.Take({&frame, 1});
  }
  QCOMPARE(model.rowCount(), int(model.Store().Count()));
  QVERIFY(std::size_t(model.rowCount()) <= 4 * kPiece && std::size_t(model.rowCount()) > 3 * kPiece);
  QCOMPARE(model.index(model.rowCount() - 1, gui::FrameListModel::FrameColumn).data().toString(),
           QString::asprintf("QR9SAT>QR9GND: D0 14 7D 05 00 %02X %02X", (kFrames - 1) >> 8, (kFrames - 1) & 0xFF));
  QCOMPARE(model.index(0, gui::FrameListModel::SourceColumn).data().toString(), QString("TNC 127.0.0.1:8001"));
  QCOMPARE(pane.findChild<QLabel*>("FramesCount")->text(),
           QString("the latest %L1 of %L2 frames are kept").arg(model.rowCount()).arg(kFrames));
}

QTEST_MAIN(FrameListTest)
#include "frame_list_test.moc"
