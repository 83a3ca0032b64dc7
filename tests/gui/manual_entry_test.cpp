// SPDX-License-Identifier: GPL-3.0-or-later
// A payload typed or pasted into Text5 decodes as it is typed, on the displays the log
// records use, and touches nothing of the read.
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLocale>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>

#include "report.h"
#include "window_fixture.h"

using namespace tarnevo5;
using namespace tarnevo5::test;

namespace {

// The ten display boxes in the order the expected lists are written: the three value boxes, then
// the seven status boxes.
const QStringList kShown = {"Text1_0", "Text1_1", "Text1_2", "Text7_0", "Text7_1",
                            "Text7_2", "Text7_3", "Text7_4", "Text7_5", "Text7_6"};

// Reads every box in kShown order, so each test can compare all ten texts in one QCOMPARE and a
// failure prints the whole list.
QStringList ShownTexts(const Window& w) {
  QStringList texts;
  for (const QString& name : kShown) texts << w.Text(name);
  return texts;
}

}  // namespace

class ManualEntryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before each test function, so numbers formatted through the default QLocale use a dot
  // whatever the machine's locale, matching expected texts such as "-48.57".
  void init() { QLocale::setDefault(QLocale::c()); }

  void typedEntryShows_data();
  void typedEntryShows();
  void upperCasingKeepsTheCursor();
  void pastedPayloadArrivesWhole_data();
  void pastedPayloadArrivesWhole();
  void entryMatchesTheLogRoad_data();
  void entryMatchesTheLogRoad();
  void selectorBringsBackTheRecordAndItsChart();
};

// Each row gives the keys typed, what Text5 must hold afterwards (upper-cased, spaces, colons and
// 0x dropped, at most 14 characters) and the ten texts the boxes must then show.
void ManualEntryTest::typedEntryShows_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("entry");
  QTest::addColumn<QStringList>("shown");  // Text1_0..2, then Text7_0..6

  // The log's record, kept when the entry does not start with D0.
  const QStringList record = {"43.14",  "396.50", "516",   "ACTIVATION", "NOT OUTPUT",
                              "ACTIVE", "VALID",  "APD B", "GAIN 50",    "2095 mV"};
  // The status boxes for an entry whose status field is absent or zero.
  const QStringList zeroStatus = {"OPERATION", "OUTPUT", "INACTIVE", "INVALID", "APD A", "GAIN 30", "219 mV"};
  // These differ from zeroStatus only in the fourth and sixth boxes, VALID and GAIN 50.
  const QStringList status14 = {"OPERATION", "OUTPUT", "INACTIVE", "VALID", "APD A", "GAIN 50", "219 mV"};

  QTest::newRow("lower-d0-turns-upper-and-decodes-all-zero") << "d0"
                                                             << "D0" << QStringList{"-48.57", "0.00", "0"} + zeroStatus;
  QTest::newRow("D014-is-valid-gain-50") << "D014"
                                         << "D014" << QStringList{"-48.57", "0.00", "0"} + status14;
  // An entry whose first field is not D0 decodes nothing, so the boxes keep the log record's
  // texts.
  QTest::newRow("first-field-not-D0-keeps-the-boxes") << "d114"
                                                      << "D114" << record;
  // These two rows pin down a field holding a non-hex character: G1 gives the same temperature as
  // an empty field, while 1G gives the next one up.
  QTest::newRow("field-G1-reads-0") << "D014G1"
                                    << "D014G1" << QStringList{"-48.57", "0.00", "0"} + status14;
  QTest::newRow("field-1G-reads-1") << "D0141G"
                                    << "D0141G" << QStringList{"-48.21", "0.00", "0"} + status14;
  QTest::newRow("full-payload") << "d0147d0503003f"
                                << "D0147D0503003F" << QStringList{"-3.61", "7.77", "504"} + status14;
  // The two characters past the 14th are refused, so the entry and the display match the
  // full-payload row.
  QTest::newRow("more-than-14-characters-are-refused")
      << "D0147D0503003F99"
      << "D0147D0503003F" << QStringList{"-3.61", "7.77", "504"} + status14;
  // The temperature and voltage fields are complete, but the counter shows 0 because its fields
  // are missing.
  QTest::newRow("missing-counter-fields-count-0") << "D0147D05030"
                                                  << "D0147D05030" << QStringList{"-3.61", "7.77", "0"} + status14;
  QTest::newRow("typed-spaces-are-left-out") << "d0 14 7d 05 03 00 3f"
                                             << "D0147D0503003F" << QStringList{"-3.61", "7.77", "504"} + status14;
  QTest::newRow("typed-colons-are-left-out") << "D0:14:7D:05:03:00:3F"
                                             << "D0147D0503003F" << QStringList{"-3.61", "7.77", "504"} + status14;
  QTest::newRow("typed-0x-is-left-out") << "0xD014"
                                        << "D014" << QStringList{"-48.57", "0.00", "0"} + status14;
}

// A one-record log is opened and its third value is selected before typing. The report and the
// chart are snapshotted this way, so the test can check that typing changes only the boxes,
// Text3_3 and Text6.
void ManualEntryTest::typedEntryShows() {
  QFETCH(QString, typed);
  QFETCH(QString, entry);
  QFETCH(QStringList, shown);
  Folder folder;
  const QString log = folder.Write("one.kss", TelemetryLog({PayloadOf("D0FFFFFF010102")}, true));
  Window w;
  w.Open(log);
  // Selecting the third value series gives the highlight on Text1_2 and the chart value 516 that
  // the checks below expect to survive typing.
  w.Find<QRadioButton>("Option1_2")->click();
  // The report written when the log was opened; it is read back at the end to prove that typing
  // did not rewrite it.
  const QByteArray report = ReadBytes(folder.Path("one.tlm"));
  QVERIFY(!report.isEmpty());

  QTest::keyClicks(w.Find("Text5"), typed);

  QCOMPARE(w.Text("Text5"), entry);
  QCOMPARE(ShownTexts(w), shown);
  QCOMPARE(w.Text("Text3_3"), QString("MAN"));
  QCOMPARE(w.Text("Text6"), QString());
  QVERIFY(!w.Find<QGroupBox>("Frame1")->isVisible());
  // The highlight, the series, the selector, the path, the records and the report stay.
  QVERIFY(w.Find<QRadioButton>("Option1_2")->isChecked());
  QCOMPARE(w.Background("Text1_2"), kLightYellow);
  QCOMPARE(w.Background("Text1_0"), kWhite);
  QCOMPARE(w.Text("Text2"), QString("#1 / 1"));
  QCOMPARE(w.Text("Text4"), log);
  QCOMPARE(w.form.Records().size(), std::size_t{1});
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t{1});
  QCOMPARE(w.Chart()->Model().Value(0, 0), 516.0);
  QCOMPARE(ReadBytes(folder.Path("one.tlm")), report);
}

// Typing "ab" at position 2 must give D0AB147D with the cursor at 4. If upper-casing rewrote the
// text by moving the cursor to the end, the cursor would land at 8.
void ManualEntryTest::upperCasingKeepsTheCursor() {
  Window w;
  QLineEdit* entry = w.Find("Text5");
  QTest::keyClicks(entry, "d0147d");
  QCOMPARE(entry->cursorPosition(), 6);
  entry->setCursorPosition(2);
  QTest::keyClicks(entry, "ab");
  QCOMPARE(entry->text(), QString("D0AB147D"));
  QCOMPARE(entry->cursorPosition(), 4);
}

// When before is non-empty, selectAll makes the paste replace it rather than append to it.
void ManualEntryTest::pastedPayloadArrivesWhole_data() {
  QTest::addColumn<QString>("pasted");
  QTest::addColumn<QString>("before");  // already in the box
  QTest::newRow("as-the-monitor-line-and-report-write-it") << "D0 14 7D 05 03 00 3F"
                                                           << "";
  QTest::newRow("with-colons") << "d0:14:7d:05:03:00:3f"
                               << "";
  QTest::newRow("with-0x") << "0xD0147D0503003F"
                           << "";
  QTest::newRow("with-0x-and-spaces") << "0xD0 14 7D 05 03 00 3F"
                                      << "";
  QTest::newRow("with-a-space-around") << " D0 14 7D 05 03 00 3F "
                                       << "";
  QTest::newRow("over-a-selected-entry") << "D0 14 7D 05 03 00 3F"
                                         << "D0FFFFFFFFFFFF";
}

// The clipboard is checked first, so a platform that refused the text fails here rather than at
// the decode. Cursor 14 is the end of the 14-character payload.
void ManualEntryTest::pastedPayloadArrivesWhole() {
  QFETCH(QString, pasted);
  QFETCH(QString, before);
  Window w;
  QLineEdit* entry = w.Find("Text5");
  entry->setText(before);
  entry->selectAll();
  QGuiApplication::clipboard()->setText(pasted);
  QCOMPARE(QGuiApplication::clipboard()->text(), pasted);

  QTest::keySequence(entry, QKeySequence::Paste);

  QCOMPARE(entry->text(), QString("D0147D0503003F"));
  QCOMPARE(entry->cursorPosition(), 14);
  QCOMPARE(ShownTexts(w), (QStringList{"-3.61", "7.77", "504", "OPERATION", "OUTPUT", "INACTIVE", "VALID", "APD A",
                                       "GAIN 50", "219 mV"}));
  QCOMPARE(w.Text("Text3_3"), QString("MAN"));
}

// Each payload is decoded twice, once through a log and once by typing, and the two results must
// be the same.
void ManualEntryTest::entryMatchesTheLogRoad_data() {
  QTest::addColumn<QByteArray>("payload");
  QTest::newRow("example") << QByteArray("D0147D0503003F");
  QTest::newRow("all-bits-set") << QByteArray("D0FFFFFF0FFFFF");
  QTest::newRow("counter-over-32-bits") << QByteArray("D08A7E1B10ABCD");
  QTest::newRow("mixed") << QByteArray("D0298001000102");
}

void ManualEntryTest::entryMatchesTheLogRoad() {
  QFETCH(QByteArray, payload);
  Folder folder;
  Window w;
  w.Open(folder.Write("one.kss", TelemetryLog({PayloadOf(payload)}, false)));
  const QStringList fromLog = ShownTexts(w);
  QVERIFY(!fromLog.contains(QString()));

  // A log without telemetry empties the value boxes, so the entry must fill them again.
  w.Open(folder.Write("quiet.kss", LogWithoutTelemetry()));
  // The "." filter keeps only non-empty texts, so an empty result means all ten boxes were
  // cleared.
  QVERIFY(ShownTexts(w).filter(QRegularExpression(".")).isEmpty());
  // Typed in lower case so the entry's upper-casing is exercised on the way to the decode.
  QTest::keyClicks(w.Find("Text5"), QString::fromLatin1(payload).toLower());

  QCOMPARE(ShownTexts(w), fromLog);
}

// Moving the selector after a manual entry must bring back the chosen record's stamp, frame and
// Frame1 panel, and the chart's three rows. The typed entry must stay where it was.
void ManualEntryTest::selectorBringsBackTheRecordAndItsChart() {
  Folder folder;
  const auto payloads = CountingPayloads(3);
  const QString log = folder.Write("three.kss", TelemetryLog(payloads, true));
  Window w;
  w.Open(log);
  QTest::keyClicks(w.Find("Text5"), "D0FF");
  QVERIFY(!w.Find<QGroupBox>("Frame1")->isVisible());

  // Value 2 selects the third of the three records.
  w.Find<QScrollBar>("HScroll1")->setValue(2);

  QCOMPARE(w.Text("Text3_3"), StampFor(kFirstStamp + 20));
  QCOMPARE(w.Text("Text6"), QString("QR9SAT>QR9GND:  D0 01 01 02 00 00 01 "));
  QCOMPARE(w.Text("Text1_2"), QString("1"));
  QVERIFY(w.Find<QGroupBox>("Frame1")->isVisible());
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t{3});
  QCOMPARE(w.Text("Text5"), QString("D0FF"));  // what was typed stays for another look
}

QTEST_MAIN(ManualEntryTest)
#include "manual_entry_test.moc"
