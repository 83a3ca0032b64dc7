// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven as a user would: opening logs, the selector from the mouse and
// the keyboard, the series, the option, closing, drops, a larger window, and what the
// window does with logs it cannot read.
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFocusFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QSvgRenderer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

#include "cp1252.h"
#include "direwolf.h"
#include "geometry.h"
#include "record_dialog.h"
#include "report.h"
#include "start.h"
#include "telemetry.h"
#include "test_files.h"
#include "window_fixture.h"

using namespace tarnevo5;
using namespace tarnevo5::test;

namespace {

QString MonitorLineOf(const QByteArray& payloadHex) {
  QString line = QStringLiteral("QR9SAT>QR9GND:  ");
  for (const char byte : QByteArray::fromHex(payloadHex))
    line += QStringLiteral("%1 ").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
  return line;
}

/// The close-time summary for a status byte, from the status field table.
QByteArray SummaryOf(int status) {
  QByteArray summary = "\r\n";
  for (int i = 0; i < int(kTarnevo5.StatusFields.size()); ++i) {
    const std::string_view caption = kTarnevo5.StatusFields[i].Caption;
    summary += QByteArray(caption.data(), qsizetype(caption.size())) + ": " +
               QByteArray(StatusFieldText(status, i).data()) + "\r\n";
  }
  return summary;
}

QString TlmOf(const QString& logPath) {
  return QFile::decodeName(QByteArray::fromStdString(TlmPathFor(QFile::encodeName(logPath).toStdString())));
}

QString Utf8(std::string_view text) { return QString::fromStdString(Cp1252ToUtf8(text)); }

/// Every box's text, by objectName.
QStringList BoxTexts(const Window& w) {
  QStringList texts;
  for (const QLineEdit* box : w.form.centralWidget()->findChildren<QLineEdit*>())
    texts << box->objectName() + "=" + box->text();
  return texts;
}

/// Where the chart draws record n's point, in the chart view's coordinates.
QPoint PointOfRecord(const gui::ChartView& chart, int n) { return chart.PointOf(std::size_t(n - 1))->toPoint(); }

/// Makes the window the active one, so that keys and shortcuts reach it.
bool Activate(QWidget& window) {
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

/// Room for text inside a line edit, as the style lays it out.
QSize TextRoom(const QLineEdit* edit) {
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->rect();
  option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  constexpr int kHorizontalMargin = 2;  // QLineEdit's own margin on each side of the text
  return contents.marginsRemoved(edit->textMargins()).size() - QSize(2 * kHorizontalMargin, 0);
}

}  // namespace

class Form1Test : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QLocale::setDefault(QLocale::c()); }

  void showsTheRecordOfAOneFrameLog_data();
  void showsTheRecordOfAOneFrameLog();
  void selectorShowsEachRecord();
  void optionButtonsChooseTheChartedSeries_data();
  void optionButtonsChooseTheChartedSeries();
  void seriesBeforeAnyReadDrawsAnEmptyChart();
  void selectorKeepsItsPositionAcrossReads_data();
  void selectorKeepsItsPositionAcrossReads();
  void cancelledDialogChangesNothing_data();
  void cancelledDialogChangesNothing();
  void openDialogStartsInTheLatestLogsFolder();
  void optionToggleSwitchesTheReport();
  void closeHandling_data();
  void closeHandling();
  void readWithoutTelemetryShowsZeroOfZero();
  void logThatCannotBeOpenedChangesNothing_data();
  void logThatCannotBeOpenedChangesNothing();
  void reportThatCannotBeWrittenWarnsOnce();
  void logInAReadOnlyFolderIsReadAndTheStatusLineSaysWhy();
  void recordingOpensAsItsFramesWould();
  void reportThatIsNotOursIsLeftAsItIs();
  void duringARead_data();
  void duringARead();
  void cancelDuringALongReadIsPrompt();
  void reportOptionDuringARead_data();
  void reportOptionDuringARead();
  void droppedFileOpens_data();
  void droppedFileOpens();
  void selectorFromTheKeyboard_data();
  void selectorFromTheKeyboard();
  void goToRecord_data();
  void goToRecord();
  void menusKeepTheirOrder();
  void everyMenuItemHasAMnemonicOfItsOwn();
  void altRThenTOpensFromTnc();
  void secondWindowOpensBesideTheFirst();
  void goToRecordTakesOnlyARecordThatExists();
  void clickOnAPointSelectsItsRecord();
  void longReadShowsItsProgressInThePathLine();
  void extraSpaceGoesToTheChartAndThePathLine_data();
  void extraSpaceGoesToTheChartAndThePathLine();
  void commandLine_data();
  void commandLine();
  void textsFitTheirBoxes_data();
  void textsFitTheirBoxes();
  void topStripKeepsItsOrder();
  void markerFollowsTheSelector();
  void chartCommandsZoomAndTheAxisIsRemembered();
  void timeAxisShowsTheGapBetweenPasses();
  void saveChartAsWritesAPicture_data();
  void saveChartAsWritesAPicture();
};

void Form1Test::showsTheRecordOfAOneFrameLog_data() {
  QTest::addColumn<QByteArray>("payload");
  QTest::addColumn<bool>("stamped");
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QStringList>("values");
  QTest::addColumn<QStringList>("statuses");

  QTest::newRow("example-payload") << QByteArray("D0147D0503003F") << true << "C" << QStringList{"-3.61", "7.77", "504"}
                                   << QStringList{"OPERATION", "OUTPUT",  "INACTIVE", "VALID",
                                                  "APD A",     "GAIN 50", "219 mV"};
  QTest::newRow("all-zero-without-stamp")
      << QByteArray("D0000000000000") << false << "C" << QStringList{"-48.57", "0.00", "0"}
      << QStringList{"OPERATION", "OUTPUT", "INACTIVE", "INVALID", "APD A", "GAIN 30", "219 mV"};
  QTest::newRow("status-ff-full-scale") << QByteArray("D0FFFFFF010102") << true << "C"
                                        << QStringList{"43.14", "396.50", "516"}
                                        << QStringList{"ACTIVATION", "NOT OUTPUT", "ACTIVE", "VALID",
                                                       "APD B",      "GAIN 50",    "2095 mV"};
  QTest::newRow("german-locale-decimal-comma")
      << QByteArray("D0147D0503003F") << true << "de_DE" << QStringList{"-3,61", "7,77", "504"}
      << QStringList{"OPERATION", "OUTPUT", "INACTIVE", "VALID", "APD A", "GAIN 50", "219 mV"};
}

void Form1Test::showsTheRecordOfAOneFrameLog() {
  QFETCH(QByteArray, payload);
  QFETCH(bool, stamped);
  QFETCH(QString, locale);
  QFETCH(QStringList, values);
  QFETCH(QStringList, statuses);
  QLocale::setDefault(QLocale(locale));

  Folder folder;
  const QString log = folder.Write("one.kss", TelemetryLog({PayloadOf(payload)}, stamped));
  Window w;
  w.Open(log);

  QCOMPARE(w.Text("Text2"), QString("#1 / 1"));
  QVERIFY(w.Find<QScrollBar>("HScroll1")->isEnabled());
  for (int i = 0; i < 3; ++i) QCOMPARE(w.Text(QString("Text1_%1").arg(i)), values[i]);
  for (int i = 0; i < 7; ++i) QCOMPARE(w.Text(QString("Text7_%1").arg(i)), statuses[i]);
  const QString stamp = stamped ? StampFor(kFirstStamp) : QString();
  QCOMPARE(w.Text("Text3_3"), stamp);
  QCOMPARE(w.Text("Text6"), MonitorLineOf(payload));
  QCOMPARE(w.Text("Text4"), log);

  QVERIFY(w.Find<QRadioButton>("Option1_0")->isChecked());
  QCOMPARE(w.Background("Text1_0"), kLightYellow);
  QCOMPARE(w.Background("Text1_1"), kWhite);
  QCOMPARE(w.Background("Text1_2"), kWhite);

  const auto* frame = w.Find<QGroupBox>("Frame1");
  QVERIFY(frame->isVisible());
  QCOMPARE(frame->title(), QString("APD Temperature [ \u00B0C ]"));
  const gui::ChartModel& rows = w.Chart()->Model();
  QCOMPARE(rows.RowCount(), std::size_t{1});
  QCOMPARE(rows.Value(0, 0), TemperatureFromRaw(quint8(QByteArray::fromHex(payload)[2])));
  QCOMPARE(rows.Label(0), stamped ? stamp.mid(16, 8) : QString("1"));
  QCOMPARE(w.Chart()->toolTip(), QString("graphical value"));
  QVERIFY(w.warnings.isEmpty());
}

void Form1Test::selectorShowsEachRecord() {
  Folder folder;
  const auto payloads = CountingPayloads(3);
  const QString log = folder.Write("three.kss", TelemetryLog(payloads, true));
  Window w;
  w.Open(log);
  auto* selector = w.Find<QScrollBar>("HScroll1");
  QCOMPARE(selector->minimum(), 1);
  QCOMPARE(selector->maximum(), 3);

  for (const int p : {3, 2, 1}) {
    selector->setValue(p);
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(payloads[p - 1].data()), 7).toHex();
    QCOMPARE(w.Text("Text2"), QString("#%1 / 3").arg(p));
    QCOMPARE(w.Text("Text1_2"), QString::number(p - 1));
    QCOMPARE(w.Text("Text6"), MonitorLineOf(hex));
    QCOMPARE(w.Text("Text3_3"), StampFor(kFirstStamp + (p - 1) * 20));
  }
}

void Form1Test::optionButtonsChooseTheChartedSeries_data() {
  QTest::addColumn<int>("series");
  QTest::addColumn<bool>("stamped");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("unit");
  QTest::newRow("temperature") << 0 << true << "APD Temperature [ \u00B0C ]"
                               << "\u00B0C";
  QTest::newRow("high-voltage") << 1 << true << "High Voltage [ V ]"
                                << "V";
  QTest::newRow("counter-without-a-unit-or-brackets") << 2 << true << "Counter"
                                                      << "";
  QTest::newRow("no-stamps-labels-are-record-numbers") << 1 << false << "High Voltage [ V ]"
                                                       << "V";
}

void Form1Test::optionButtonsChooseTheChartedSeries() {
  QFETCH(int, series);
  QFETCH(bool, stamped);
  QFETCH(QString, title);
  QFETCH(QString, unit);
  constexpr int kRecords = 5;
  const auto payloads = CountingPayloads(kRecords);
  Folder folder;
  Window w;
  w.Open(folder.Write("five.kss", TelemetryLog(payloads, stamped)));

  w.Find<QRadioButton>(QString("Option1_%1").arg(series))->click();

  for (int i = 0; i < 3; ++i) QCOMPARE(w.Background(QString("Text1_%1").arg(i)), i == series ? kLightYellow : kWhite);
  QCOMPARE(w.Find<QGroupBox>("Frame1")->title(), title);
  QCOMPARE(w.Chart()->ValueAxisTitle(), unit);
  const gui::ChartModel& rows = w.Chart()->Model();
  QCOMPARE(rows.RowCount(), std::size_t{kRecords});
  for (int i = 0; i < kRecords; ++i) {
    const loggen::Payload& p = payloads[std::size_t(i)];
    const double expected = series == 0   ? TemperatureFromRaw(p[2])
                            : series == 1 ? HighVoltageFromRaw(p[3])
                                          : CounterFromRaw(p[4], p[5], p[6]);
    QCOMPARE(rows.Value(0, std::size_t(i)), expected);
    QCOMPARE(rows.Label(std::size_t(i)), stamped ? StampFor(kFirstStamp + i * 20).mid(16, 8) : QString::number(i + 1));
  }
  QCOMPARE(w.Chart()->DrawnPointCount(), qsizetype{kRecords});
}

void Form1Test::seriesBeforeAnyReadDrawsAnEmptyChart() {
  Window w;
  QVERIFY(!w.Find<QScrollBar>("HScroll1")->isEnabled());
  w.Find<QRadioButton>("Option1_1")->click();
  QCOMPARE(w.Background("Text1_1"), kLightYellow);
  QCOMPARE(w.Background("Text1_0"), kWhite);
  QCOMPARE(w.Find<QGroupBox>("Frame1")->title(), QString("High Voltage [ V ]"));
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t{0});
  QCOMPARE(w.Chart()->DrawnPointCount(), qsizetype{0});
}

void Form1Test::selectorKeepsItsPositionAcrossReads_data() {
  QTest::addColumn<int>("firstRecords");
  QTest::addColumn<int>("position");
  QTest::addColumn<int>("secondRecords");
  QTest::addColumn<int>("shown");
  QTest::newRow("40-then-10-moves-to-the-last") << 57 << 40 << 10 << 10;
  QTest::newRow("5-then-10-stays") << 57 << 5 << 10 << 5;
  QTest::newRow("10-then-10-stays") << 20 << 10 << 10 << 10;
}

void Form1Test::selectorKeepsItsPositionAcrossReads() {
  QFETCH(int, firstRecords);
  QFETCH(int, position);
  QFETCH(int, secondRecords);
  QFETCH(int, shown);
  Folder folder;
  Window w;
  w.Open(folder.Write("first.kss", TelemetryLog(CountingPayloads(std::size_t(firstRecords)), false)));
  w.Find<QScrollBar>("HScroll1")->setValue(position);
  w.Find<QRadioButton>("Option1_2")->click();

  w.Open(folder.Write("second.kss", TelemetryLog(CountingPayloads(std::size_t(secondRecords)), false)));

  QCOMPARE(w.Find<QScrollBar>("HScroll1")->value(), shown);
  QCOMPARE(w.Find<QScrollBar>("HScroll1")->maximum(), secondRecords);
  QCOMPARE(w.Text("Text2"), QString("#%1 / %2").arg(shown).arg(secondRecords));
  QCOMPARE(w.Text("Text1_2"), QString::number(shown - 1));  // record n counts n - 1
  QVERIFY(w.Find<QRadioButton>("Option1_0")->isChecked());  // a read selects series 0 again
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t(secondRecords));
}

void Form1Test::cancelledDialogChangesNothing_data() {
  QTest::addColumn<bool>("manualEntry");
  QTest::newRow("while-browsing") << false;
  QTest::newRow("after-a-manual-entry") << true;
}

void Form1Test::cancelledDialogChangesNothing() {
  QFETCH(bool, manualEntry);
  Folder folder;
  Window w;
  w.Open(folder.Write("three.kss", TelemetryLog(CountingPayloads(3), true)));
  w.Find<QScrollBar>("HScroll1")->setValue(2);
  w.Find<QRadioButton>("Option1_1")->click();
  if (manualEntry) w.Find<QLineEdit>("Text5")->setText("D1");  // hides the chart
  const QStringList before = BoxTexts(w);
  const bool chartShown = w.Find<QGroupBox>("Frame1")->isVisible();
  QCOMPARE(chartShown, !manualEntry);

  w.Open(QString());

  QCOMPARE(w.dialogs, 2);
  QCOMPARE(w.dialogFilters, (QStringList{"Log Files (*.kss)", "Text Files (*.txt)", "Recordings (*.wav *.flac *.ogg)",
                                         "All Files (*)"}));
  QCOMPARE(BoxTexts(w), before);
  QCOMPARE(w.Find<QGroupBox>("Frame1")->isVisible(), chartShown);
  QCOMPARE(w.Find<QGroupBox>("Frame1")->title(), QString("High Voltage [ V ]"));
  QCOMPARE(w.Background("Text1_1"), kLightYellow);
  QCOMPARE(w.form.Records().size(), std::size_t{3});
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t{3});
  QCOMPARE(w.Chart()->Model().Value(0, 0), HighVoltageFromRaw(0));
}

void Form1Test::openDialogStartsInTheLatestLogsFolder() {
  // Settings of their own, so that earlier tests' logs do not count.
  const QString shared = UseTemporarySettings();
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  const auto restore = qScopeGuard([&] { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, shared); });

  // The real dialog of a newly started window: where does it open?
  const auto dialogFolder = [] {
    gui::Form1 form;
    form.show();
    QString folder;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        folder = dialog->directory().absolutePath();
        dialog->reject();
      }
    });
    poll.start(10);
    form.OpenCommand();  // returns once the dialog is answered
    return folder;
  };

  QCOMPARE(dialogFolder(), QDir::homePath());  // nothing remembered yet

  auto logs = std::make_unique<Folder>();
  const QString log = logs->Write("pass.kss", TelemetryLog(CountingPayloads(2), true));
  {
    Window w;
    w.Open(log);
    QCOMPARE(w.form.LogFolder(), QFileInfo(log).absolutePath());  // at once in this run
    w.form.close();
  }
  QCOMPARE(dialogFolder(), QFileInfo(log).absolutePath());  // and at the next start

  logs.reset();  // the folder is gone
  QCOMPARE(dialogFolder(), QDir::homePath());
}

void Form1Test::optionToggleSwitchesTheReport() {
  Folder folder;
  const QString log = folder.Write("pass.kss", TelemetryLog(CountingPayloads(2), true));
  Window w;
  QAction* option = w.Action("WriteTLMFile");
  QVERIFY(option->isChecked());

  option->trigger();
  QVERIFY(!option->isChecked());
  w.Open(log);
  QVERIFY(!QFile::exists(TlmOf(log)));

  option->trigger();
  QVERIFY(option->isChecked());
  w.Open(log);
  const QByteArray report = ReadBytes(TlmOf(log));
  QVERIFY(report.startsWith("TARNEVO-5 AFSK Telemetry Decoder"));
  QCOMPARE(report.count("QR9SAT>QR9GND:"), 2);
}

void Form1Test::closeHandling_data() {
  QTest::addColumn<bool>("withRecords");
  QTest::addColumn<bool>("optionAtRead");
  QTest::addColumn<bool>("optionAtClose");
  QTest::addColumn<bool>("exit");
  QTest::addColumn<bool>("laterLogWithoutReport");  // another log read with the option off before closing
  QTest::addColumn<bool>("summary");
  QTest::newRow("close-with-option-appends-the-summary") << true << true << true << false << false << true;
  QTest::newRow("close-without-option-appends-nothing") << true << true << false << false << false << false;
  QTest::newRow("exit-with-option-appends-nothing") << true << true << true << true << false << false;
  QTest::newRow("close-after-a-read-without-records-appends-nothing")
      << false << true << true << false << false << false;
  QTest::newRow("close-without-a-started-report-writes-nothing") << true << false << true << false << false << false;
  QTest::newRow("summary-of-a-later-log-without-report-goes-nowhere") << true << true << true << false << true << false;
}

void Form1Test::closeHandling() {
  QFETCH(bool, withRecords);
  QFETCH(bool, optionAtRead);
  QFETCH(bool, optionAtClose);
  QFETCH(bool, exit);
  QFETCH(bool, laterLogWithoutReport);
  QFETCH(bool, summary);
  Folder folder;
  // The last record's status (0x14) is what the summary shows, not the first's.
  const QString log = folder.Write(
      "pass.kss", withRecords ? TelemetryLog({PayloadOf("D0840000000000"), PayloadOf("D0147D0503003F")}, true)
                              : LogWithoutTelemetry());
  Window w;
  w.Action("WriteTLMFile")->setChecked(optionAtRead);
  w.Open(log);
  const QByteArray before = ReadBytes(TlmOf(log));
  QCOMPARE(QFile::exists(TlmOf(log)), optionAtRead);
  const QString other = folder.Write("other.kss", TelemetryLog({PayloadOf("D0FFFFFF010102")}, true));
  if (laterLogWithoutReport) {
    w.Action("WriteTLMFile")->setChecked(false);
    w.Open(other);
    QCOMPARE(w.Text("Text4"), other);
  }

  w.Action("WriteTLMFile")->setChecked(optionAtClose);
  if (exit)
    w.Action("MenuFileExit")->trigger();
  else
    w.form.close();

  QVERIFY(!w.form.isVisible());
  QCOMPARE(ReadBytes(TlmOf(log)), summary ? before + SummaryOf(0x14) : before);
  QCOMPARE(QFile::exists(TlmOf(log)), optionAtRead);
  QVERIFY(!QFile::exists(TlmOf(other)));
  QVERIFY(w.warnings.isEmpty());
}

void Form1Test::readWithoutTelemetryShowsZeroOfZero() {
  Folder folder;
  Window w;
  w.Open(folder.Write("pass.kss", TelemetryLog(CountingPayloads(3), true)));
  w.Find<QScrollBar>("HScroll1")->setValue(2);

  w.Open(folder.Write("quiet.kss", LogWithoutTelemetry()));

  auto* selector = w.Find<QScrollBar>("HScroll1");
  QCOMPARE(w.Text("Text2"), QString("#0 / 0"));
  QVERIFY(!selector->isEnabled());
  QCOMPARE(selector->value(), 0);
  for (const QString name : {"Text1_0", "Text1_1", "Text1_2", "Text3_3", "Text6"}) QCOMPARE(w.Text(name), QString());
  for (int i = 0; i < 7; ++i) QCOMPARE(w.Text(QString("Text7_%1").arg(i)), QString());
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t{0});
  QVERIFY(w.Find<QGroupBox>("Frame1")->isVisible());
  QVERIFY(w.warnings.isEmpty());

  // The next log with records brings the selector back.
  w.Open(folder.Write("again.kss", TelemetryLog(CountingPayloads(4), true)));
  QVERIFY(selector->isEnabled());
  QCOMPARE(w.Text("Text2"), QString("#4 / 4"));
}

void Form1Test::logThatCannotBeOpenedChangesNothing_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("folder");
  QTest::newRow("a-folder") << "folder.kss" << true;
  QTest::newRow("a-missing-file") << "missing.kss" << false;
}

void Form1Test::logThatCannotBeOpenedChangesNothing() {
  QFETCH(QString, name);
  QFETCH(bool, folder);
  Folder dir;
  const QString good = dir.Write("pass.kss", TelemetryLog(CountingPayloads(3), true));
  const QString bad = dir.Path(name);
  if (folder) QVERIFY(QDir().mkdir(bad));
  Window w;
  w.Open(good);
  w.Find<QRadioButton>("Option1_2")->click();
  const QStringList shown = {"Text1_0", "Text1_1", "Text1_2", "Text2",  "Text3_3",
                             "Text4",   "Text6",   "Text7_0", "Text7_6"};
  QStringList before;
  for (const QString& box : shown) before << w.Text(box);
  const QByteArray report = ReadBytes(TlmOf(good));

  w.Open(bad);

  QStringList after;
  for (const QString& box : shown) after << w.Text(box);
  QCOMPARE(after, before);
  QCOMPARE(w.Find<QGroupBox>("Frame1")->title(), QString("Counter"));
  QCOMPARE(w.form.Records().size(), std::size_t{3});
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t{3});
  QCOMPARE(ReadBytes(TlmOf(good)), report);
  QCOMPARE(w.warnings.size(), 1);
  QVERIFY2(w.warnings[0].contains(bad) && w.warnings[0].contains("cannot read log"), qPrintable(w.warnings[0]));
  QVERIFY(w.Action("MenuFileOpen")->isEnabled());
}

void Form1Test::reportThatCannotBeWrittenWarnsOnce() {
  Folder folder;
  const QString log = folder.Write("pass.kss", TelemetryLog(CountingPayloads(2), true));
  QVERIFY(QDir().mkdir(TlmOf(log)));  // a folder where the report should go
  Window w;
  w.Open(log);
  QCOMPARE(w.warnings.size(), 1);
  QVERIFY2(w.warnings[0].contains(TlmOf(log)), qPrintable(w.warnings[0]));
  QCOMPARE(w.Text("Text2"), QString("#1 / 2"));
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t{2});
}

void Form1Test::recordingOpensAsItsFramesWould() {
  if (!testing::OnPath("gen_packets")) QSKIP("gen_packets is not installed (Debian package direwolf)");
  Folder folder;
  // gqrx names a recording by its start, in UTC.
  const QString wav = folder.Path("gqrx_20261213_101500_145825000.wav");
  const auto failure =
      testing::GenPackets({"QR9SAT>QR9GND:<0xd0><0x14><0x7d><0x05><0x03><0x00><0x3f>", "DL1ABC>APRS:hello",
                           "QR9SAT>QR9GND:<0xd0><0x84><0x76><0xc0><0x03><0xdb><0x90>"},
                          QFile::encodeName(wav).toStdString());
  QVERIFY2(!failure, failure ? failure->c_str() : "");
  Window w;
  w.Open(wav);

  QCOMPARE(w.dialogFilters, (QStringList{"Log Files (*.kss)", "Text Files (*.txt)", "Recordings (*.wav *.flac *.ogg)",
                                         "All Files (*)"}));
  QCOMPARE(w.Text("Text2"), QString("#1 / 2"));
  QCOMPARE(w.Text("Text6"), MonitorLineOf("D0147D0503003F"));
  QVERIFY2(w.Text("Text3_3").startsWith("Sun 13 Dec 2026 10:15:0"), qPrintable(w.Text("Text3_3")));
  QCOMPARE(w.Text("Text1_2"), QString("504"));
  QCOMPARE(w.Text("Text4"), wav);
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t{2});
  QCOMPARE(w.form.statusBar()->currentMessage(),
           QString("3 frames heard, 2 of them telemetry; times from the file name"));
  // The report is the recording's, as a log's is the log's.
  const QByteArray report = ReadBytes(folder.Path("gqrx_20261213_101500_145825000.tlm"));
  QCOMPARE(report.count("QR9SAT>QR9GND:"), 2);
  QVERIFY(w.warnings.isEmpty());
}

void Form1Test::logInAReadOnlyFolderIsReadAndTheStatusLineSaysWhy() {
  Folder folder;
  const QString log = folder.Write("pass.kss", TelemetryLog(CountingPayloads(3), true));
  testing::ReadOnlyFolder readOnly(QFile::encodeName(folder.Path(QString())).toStdString());
  if (!readOnly.Made()) QSKIP("no way to make a read-only folder here");
  Window w;
  w.Open(log);

  QCOMPARE(w.Text("Text2"), QString("#1 / 3"));
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t{3});
  QVERIFY(!QFile::exists(TlmOf(log)));
  QVERIFY2(w.warnings.isEmpty(), qPrintable(w.warnings.join('\n')));
  const QString status = w.form.statusBar()->currentMessage();
  QVERIFY2(status.startsWith(TlmOf(log) + ": cannot write report: "), qPrintable(status));

  // No report was written, so closing has no summary to append and nothing to complain of.
  w.form.close();
  QVERIFY(w.warnings.isEmpty());
  QVERIFY(!QFile::exists(TlmOf(log)));
}

void Form1Test::reportThatIsNotOursIsLeftAsItIs() {
  Folder folder;
  const QString log = folder.Write("pass.kss", TelemetryLog(CountingPayloads(2), true));
  const QByteArray notes = "Pass notes: AOS 14:20, LOS 14:31\n";
  folder.Write("pass.tlm", loggen::Bytes(notes.begin(), notes.end()));
  Window w;
  w.Open(log);
  QCOMPARE(w.Text("Text2"), QString("#1 / 2"));
  QCOMPARE(w.warnings.size(), 1);
  QVERIFY2(w.warnings[0].startsWith(TlmOf(log) + ": not a report of this program"), qPrintable(w.warnings[0]));
  w.form.close();
  QCOMPARE(ReadBytes(TlmOf(log)), notes);
  QCOMPARE(w.warnings.size(), 1);
}

void Form1Test::duringARead_data() {
  QTest::addColumn<bool>("exit");
  QTest::newRow("closing-stops-the-read-then-appends-the-summary") << false;
  QTest::newRow("exit-stops-the-read-and-appends-nothing") << true;
}

void Form1Test::duringARead() {
  QFETCH(bool, exit);
  constexpr std::size_t kFrames = 3000;
  Folder folder;
  const QString log = folder.Write("long.kss", TelemetryLog(CountingPayloads(kFrames), false));
  // The read is held after its first piece while the window is used.
  std::atomic<int> pieces{0};
  QSemaphore goOn;
  Window w;
  w.form.SetReadPieceHook([&](const ReadProgress&) {
    ++pieces;
    goOn.acquire();
  });
  QSignalSpy finished(&w.form, &gui::Form1::ReadFinished);
  w.nextPath = log;
  w.Action("MenuFileOpen")->trigger();
  QTRY_VERIFY(pieces == 1 && w.Text("Text4") == log);

  const bool reading = w.form.IsReading();
  const bool openEnabled = w.Action("MenuFileOpen")->isEnabled();
  const QString path = w.Text("Text4");
  w.Action("MenuFileOpen")->trigger();  // disabled: asks nothing
  const int dialogs = w.dialogs;
  if (exit)
    w.Action("MenuFileExit")->trigger();
  else
    w.form.close();
  goOn.release(int(kFrames));
  Window::WaitForRead(finished);

  QVERIFY(reading);
  QVERIFY(!openEnabled);
  QCOMPARE(path, log);
  QCOMPARE(dialogs, 1);
  QVERIFY(!w.form.isVisible());
  const std::size_t stored = w.form.Records().size();
  QVERIFY(stored > 0 && stored < kFrames);
  const QByteArray report = ReadBytes(TlmOf(log));
  QCOMPARE(report.count("QR9SAT>QR9GND:"), qsizetype(stored));
  const int lastStatus = w.form.Records().back().Status();
  QCOMPARE(report.endsWith(SummaryOf(lastStatus)), !exit);
}

void Form1Test::cancelDuringALongReadIsPrompt() {
  // A long log (about 80 pieces): the window answers while it is read, and Exit stops the
  // read at the next piece, whatever remains.
  constexpr std::size_t kFrames = 200000;
  Folder folder;
  const QString log = folder.Write("long.kss", TelemetryLog(CountingPayloads(kFrames), false));
  std::atomic<int> pieces{0};
  std::atomic<bool> exited{false};
  std::atomic<int> piecesAfterExit{0};
  QSemaphore goOn;
  Window w;
  w.form.SetReadPieceHook([&](const ReadProgress&) {
    if (exited) ++piecesAfterExit;
    ++pieces;
    goOn.acquire();
  });
  QSignalSpy finished(&w.form, &gui::Form1::ReadFinished);
  w.nextPath = log;
  w.Action("MenuFileOpen")->trigger();
  goOn.release(2);
  QTRY_COMPARE(pieces.load(), 3);  // held after its third piece
  // Meanwhile the window answers: a timer fires, the selector and menus respond.
  bool answered = false;
  QTimer::singleShot(0, &w.form, [&] { answered = true; });
  QTRY_VERIFY(answered);
  QVERIFY(w.form.IsReading());
  QVERIFY(!w.Action("MenuFileOpen")->isEnabled());

  exited = true;
  w.Action("MenuFileExit")->trigger();
  goOn.release(int(kFrames));
  Window::WaitForRead(finished);
  QVERIFY(!w.form.isVisible());
  QCOMPARE(piecesAfterExit.load(), 0);  // it ends the piece it was in, and reads no other
  QVERIFY(w.form.Records().size() < kFrames / 10);
}

void Form1Test::reportOptionDuringARead_data() {
  QTest::addColumn<bool>("onAtStart");
  QTest::addColumn<int>("reported");  // records in the report: -1 those of the first piece; 0 none
  QTest::newRow("turned-off-stops-the-blocks") << true << -1;
  QTest::newRow("turned-on-writes-no-report-for-a-read-begun-without") << false << 0;
}

void Form1Test::reportOptionDuringARead() {
  QFETCH(bool, onAtStart);
  QFETCH(int, reported);
  constexpr std::size_t kFrames = 8000;
  Folder folder;
  const QString log = folder.Write("long.kss", TelemetryLog(CountingPayloads(kFrames), false));
  std::atomic<std::uint64_t> atFirstPiece{0};
  QSemaphore goOn;
  Window w;
  w.form.SetReadPieceHook([&](const ReadProgress& progress) {
    if (atFirstPiece == 0) atFirstPiece = progress.Records;
    goOn.acquire();
  });
  w.Action("WriteTLMFile")->setChecked(onAtStart);
  QSignalSpy finished(&w.form, &gui::Form1::ReadFinished);
  w.nextPath = log;
  w.Action("MenuFileOpen")->trigger();
  QTRY_VERIFY(atFirstPiece > 0);
  w.Action("WriteTLMFile")->setChecked(!onAtStart);  // while the read waits after its first piece
  goOn.release(int(kFrames));
  Window::WaitForRead(finished);

  QCOMPARE(w.form.Records().size(), kFrames);                  // the read went on to its end
  QCOMPARE(w.Text("Text2"), QString("#1 / %1").arg(kFrames));  // a first log shows its first record
  QVERIFY(w.warnings.isEmpty());
  if (reported == 0) {
    QVERIFY(!QFile::exists(TlmOf(log)));
  } else {
    QCOMPARE(ReadBytes(TlmOf(log)).count("QR9SAT>QR9GND:"), qsizetype(atFirstPiece.load()));
  }
}

void Form1Test::droppedFileOpens_data() {
  QTest::addColumn<QString>("target");  // the control the log is dropped on
  QTest::addColumn<int>("files");
  QTest::addColumn<bool>("opens");
  QTest::newRow("on-the-chart") << "MSChart1" << 1 << true;
  QTest::newRow("on-the-chart-frame") << "Frame1" << 1 << true;
  QTest::newRow("on-the-status-frame") << "Frame3" << 1 << true;
  QTest::newRow("on-the-path-line") << "Text4" << 1 << true;
  QTest::newRow("on-a-value-box") << "Text1_1" << 1 << true;
  QTest::newRow("on-the-monitor-line") << "Text6" << 1 << true;
  QTest::newRow("on-the-payload-box") << "Text5" << 1 << true;
  QTest::newRow("on-the-selector") << "HScroll1" << 1 << true;
  QTest::newRow("two-files-are-refused") << "MSChart1" << 2 << false;
}

void Form1Test::droppedFileOpens() {
  QFETCH(QString, target);
  QFETCH(int, files);
  QFETCH(bool, opens);
  Folder folder;
  const QString log = folder.Write("pass.kss", TelemetryLog(CountingPayloads(3), true));
  QList<QUrl> urls;
  for (int i = 0; i < files; ++i) urls << QUrl::fromLocalFile(log);
  QMimeData mime;
  mime.setUrls(urls);
  Window w;
  const QWidget* control = w.Find<QWidget>(target);
  const QPoint at = control->mapTo(&w.form, control->rect().center());
  const QWidget* hit = w.form.childAt(at);
  QVERIFY2(hit == control || control->isAncestorOf(hit), qPrintable(hit->objectName()));

  QCOMPARE(DragAndDrop(&w.form, at, mime), opens);

  if (opens) {
    QTRY_COMPARE(w.Text("Text2"), QString("#1 / 3"));
    QCOMPARE(w.Text("Text4"), log);
  } else {
    QCoreApplication::processEvents();
    QCOMPARE(w.Text("Text2"), QString());
    QCOMPARE(w.form.Records().size(), std::size_t{0});
  }
  QCOMPARE(w.dialogs, 0);
}

void Form1Test::selectorFromTheKeyboard_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("position");  // from 20 of 57
  QTest::newRow("right-steps-forward") << int(Qt::Key_Right) << 21;
  QTest::newRow("left-steps-back") << int(Qt::Key_Left) << 19;
  QTest::newRow("page-down-jumps-ahead") << int(Qt::Key_PageDown) << 30;
  QTest::newRow("page-up-jumps-back") << int(Qt::Key_PageUp) << 10;
  QTest::newRow("end-goes-to-the-last") << int(Qt::Key_End) << 57;
  QTest::newRow("home-goes-to-the-first") << int(Qt::Key_Home) << 1;
  QTest::newRow("down-steps-forward") << int(Qt::Key_Down) << 21;
  QTest::newRow("up-steps-back") << int(Qt::Key_Up) << 19;
}

void Form1Test::selectorFromTheKeyboard() {
  QFETCH(int, key);
  QFETCH(int, position);
  Folder folder;
  Window w;
  w.Open(folder.Write("pass.kss", TelemetryLog(CountingPayloads(57), true)));
  auto* selector = w.Find<QScrollBar>("HScroll1");
  selector->setValue(20);
  QVERIFY(Activate(w.form));

  // Tab reaches it from the payload box, which has the focus at start.
  QCOMPARE(QApplication::focusWidget(), w.Find<QWidget>("Text5"));
  const int focusable = int(w.form.findChildren<QWidget*>().size());
  for (int i = 0; i < focusable && QApplication::focusWidget() != selector; ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), selector);
  auto* ring = w.form.findChild<QFocusFrame*>();
  QVERIFY(ring != nullptr && ring->isVisible() && ring->geometry().contains(selector->geometry()));

  QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

  QCOMPARE(selector->value(), position);
  QCOMPARE(w.Text("Text2"), QString("#%1 / 57").arg(position));
  QCOMPARE(w.Text("Text1_2"), QString::number(position - 1));
  QCOMPARE(w.Text("Text3_3"), StampFor(kFirstStamp + (position - 1) * 20));

  // A click gives it the focus too.
  w.Find<QWidget>("Text5")->setFocus();
  QVERIFY(!ring->isVisible());
  QTest::mouseClick(selector, Qt::LeftButton, {}, QPoint(selector->width() / 2, selector->height() / 2));
  QCOMPARE(QApplication::focusWidget(), selector);
  QVERIFY(ring->isVisible());
}

void Form1Test::goToRecord_data() {
  QTest::addColumn<bool>("manualEntry");  // a payload typed before
  QTest::addColumn<bool>("byShortcut");   // Ctrl+G, else the menu item
  QTest::addColumn<int>("answer");        // 0: cancelled
  QTest::addColumn<int>("position");
  QTest::newRow("a-record-far-along") << false << false << 537 << 537;
  QTest::newRow("by-ctrl-g") << false << true << 999 << 999;
  QTest::newRow("cancelled-stays") << false << false << 0 << 1;
  QTest::newRow("after-a-manual-entry-brings-back-the-record-and-chart") << true << false << 1 << 1;
}

void Form1Test::goToRecord() {
  QFETCH(bool, manualEntry);
  QFETCH(bool, byShortcut);
  QFETCH(int, answer);
  QFETCH(int, position);
  constexpr int kRecords = 1000;
  Folder folder;
  Window w;
  QAction* command = w.Action("MenuGoToRecord");
  QVERIFY(!command->isEnabled());  // nothing to go to before a read
  w.Open(folder.Write("long.kss", TelemetryLog(CountingPayloads(kRecords), true)));
  QVERIFY(command->isEnabled());
  if (manualEntry) QTest::keyClicks(w.Find("Text5"), "D0FF");
  if (answer > 0) w.nextRecord = answer;

  if (byShortcut) {
    QVERIFY(Activate(w.form));
    QTest::keyClick(&w.form, Qt::Key_G, Qt::ControlModifier);
  } else {
    command->trigger();
  }

  QCOMPARE(w.recordAsked, (std::optional<std::pair<int, int>>({1, kRecords})));
  QCOMPARE(w.Find<QScrollBar>("HScroll1")->value(), position);
  QCOMPARE(w.Text("Text2"), QString("#%1 / %2").arg(position).arg(kRecords));
  QCOMPARE(w.Text("Text1_2"), QString::number(position - 1));
  QCOMPARE(w.Text("Text3_3"), StampFor(kFirstStamp + (position - 1) * 20));
  QVERIFY(w.Find<QGroupBox>("Frame1")->isVisible());
}

void Form1Test::menusKeepTheirOrder() {
  Window w;
  QStringList menus;
  for (const QAction* menu : w.form.menuBar()->actions())
    menus << (menu->menu() != nullptr ? menu->menu()->objectName() : menu->objectName());
  // View and Go where document viewers keep them; Receive after Settings; the original menus in their order.
  QCOMPARE(menus, (QStringList{"MnuFile", "MnuView", "MnuGo", "MnuSettings", "MnuReceive", "MnuInfo"}));
  QCOMPARE(w.Find<QMenu>("MnuGo")->actions(), QList<QAction*>{w.Action("MenuGoToRecord")});
  QStringList receive;
  for (const QAction* action : w.Find<QMenu>("MnuReceive")->actions())
    if (!action->isSeparator()) receive << action->text().remove('&');
  QCOMPARE(receive,
           (QStringList{"From TNC\u2026", "From Sound Card\u2026", "From Serial TNC\u2026", "Sharing", "Stop"}));
  QVERIFY(!w.Action("MenuReceiveStop")->isEnabled());
}

// Alt and a letter reach every menu and every item in it: each has a letter of its own.
void Form1Test::everyMenuItemHasAMnemonicOfItsOwn() {
  Window w;
  const auto mnemonic = [](const QAction* action) { return QKeySequence::mnemonic(action->text()); };
  QList<QKeySequence> titles;
  for (const QAction* title : w.form.menuBar()->actions()) {
    QVERIFY2(!mnemonic(title).isEmpty(), qPrintable(title->text()));
    QVERIFY2(!titles.contains(mnemonic(title)), qPrintable(title->text()));
    titles << mnemonic(title);
    if (title->menu() == nullptr) continue;
    QList<QKeySequence> items;
    for (const QAction* item : title->menu()->actions()) {
      if (item->isSeparator()) continue;
      const QString where = title->text() + " > " + item->text();
      QVERIFY2(!mnemonic(item).isEmpty(), qPrintable(where));
      QVERIFY2(!items.contains(mnemonic(item)), qPrintable(where));
      items << mnemonic(item);
    }
  }
  QCOMPARE(titles.size(), 6);
}

// The keys as a person presses them: Alt+R opens Receive, T chooses From TNC… at once.
void Form1Test::altRThenTOpensFromTnc() {
  Window w;
  QVERIFY(Activate(w.form));
  QTest::keyClick(&w.form, Qt::Key_R, Qt::AltModifier);
  QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
  QCOMPARE(QApplication::activePopupWidget()->objectName(), QString("MnuReceive"));
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_T);
  QTRY_VERIFY(w.receiveProposed.has_value());
  QCOMPARE(w.receiveProposed->Type, gui::ReceiveSource::Kind::Tnc);
  QVERIFY(QApplication::activePopupWidget() == nullptr);
}

// A second window of the program does not hide the first: it opens a step down and right.
void Form1Test::secondWindowOpensBesideTheFirst() {
  Window first;
  QTRY_VERIFY(first.form.isVisible());
  Window second;
  QTRY_VERIFY(second.form.isVisible());
  const int step = second.form.style()->pixelMetric(QStyle::PM_TitleBarHeight);
  QVERIFY(step > 0);
  QCOMPARE(second.form.pos() - first.form.pos(), QPoint(step, step));
  // Once the first has closed, its place is free again.
  first.form.close();
  Window third;
  QTRY_VERIFY(third.form.isVisible());
  QCOMPARE(third.form.pos(), first.form.pos());
}

// The real Go to Record dialog: a number past the last record is refused with a word,
// not cut to its first digit.
void Form1Test::goToRecordTakesOnlyARecordThatExists() {
  Folder folder;
  Window w;
  w.form.SetRecordDialog(gui::AskRecordNumber);
  w.Open(folder.Write("long.kss", TelemetryLog(CountingPayloads(57), true)));
  QString said;
  bool okWhenPast = true;
  DialogAnswer answer("GoToRecordDialog", [&](QDialog& dialog) {
    auto* number = dialog.findChild<QLineEdit*>("RecordNumber");
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    number->selectAll();
    QTest::keyClicks(number, "999");
    QCOMPARE(number->text(), QString("999"));
    okWhenPast = ok->isEnabled();
    said = dialog.findChild<QLabel*>("RecordRange")->text();
    number->selectAll();
    QTest::keyClicks(number, "42");
    QVERIFY(ok->isEnabled());
    ok->click();
  });
  w.Action("MenuGoToRecord")->trigger();
  QVERIFY(answer.Answered());
  QVERIFY(!okWhenPast);
  QCOMPARE(said, QString("There is no record 999: the log has 57."));
  QCOMPARE(w.Text("Text2"), QString("#42 / 57"));
}

void Form1Test::clickOnAPointSelectsItsRecord() {
  Folder folder;
  Window w;
  w.Open(folder.Write("five.kss", TelemetryLog(CountingPayloads(5), true)));
  QCOMPARE(w.Text("Text2"), QString("#1 / 5"));

  QTest::mouseClick(w.Chart(), Qt::LeftButton, {}, PointOfRecord(*w.Chart(), 4));

  QCOMPARE(w.Text("Text2"), QString("#4 / 5"));
  QCOMPARE(w.Find<QScrollBar>("HScroll1")->value(), 4);
  QCOMPARE(w.Text("Text1_2"), QString("3"));
  QCOMPARE(w.Text("Text3_3"), StampFor(kFirstStamp + 3 * 20));
}

void Form1Test::longReadShowsItsProgressInThePathLine() {
  // Progress is told after each piece the reader takes (64 KiB): a log of several.
  constexpr int kFrames = 16000;
  Folder folder;
  const QString log = folder.Write("long.kss", TelemetryLog(CountingPayloads(kFrames), false));
  Window w;
  w.form.SetProgressDelay(std::chrono::milliseconds(0));
  // Each piece takes a while, as a slow disk would, so that however fast the machine the
  // read lasts several turns of the event loop.
  w.form.SetReadPieceHook([](const ReadProgress&) { QThread::msleep(20); });
  // What the path line shows from the read's start to its end. Each look takes a while,
  // as a busy desktop would.
  QStringList shown;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    shown << w.Text("Text4");
    QThread::msleep(20);
  });
  QObject::connect(&w.form, &gui::Form1::ReadOpened, &watch, [&] { watch.start(0); });
  QObject::connect(&w.form, &gui::Form1::ReadFinished, &watch, [&] { watch.stop(); });
  w.Open(log);

  QVERIFY(!shown.isEmpty());
  const QRegularExpression progress("^Reading\u2026 (\\d+) %, (\\d+) records?$");
  int lastPercent = 0, lastCount = 0;
  for (const QString& text : shown) {
    const QRegularExpressionMatch match = progress.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    const int percent = match.captured(1).toInt(), count = match.captured(2).toInt();
    QVERIFY2(percent >= lastPercent && percent <= 100 && count >= lastCount && count <= kFrames, qPrintable(text));
    lastPercent = percent;
    lastCount = count;
  }
  QVERIFY(shown.size() >= 2 && lastCount > 0);
  QCOMPARE(w.Text("Text4"), log);  // the path once the read is done
  QVERIFY(!w.Find<QProgressBar>("ReadProgress")->isVisible());
}

void Form1Test::extraSpaceGoesToTheChartAndThePathLine_data() {
  QTest::addColumn<QSize>("extra");  // (-1, -1): maximised
  QTest::newRow("default-size-keeps-every-place") << QSize(0, 0);
  QTest::newRow("wider") << QSize(300, 0);
  QTest::newRow("taller") << QSize(0, 200);
  QTest::newRow("both") << QSize(421, 163);
  QTest::newRow("maximised") << QSize(-1, -1);
}

void Form1Test::extraSpaceGoesToTheChartAndThePathLine() {
  QFETCH(QSize, extra);
  Folder folder;
  Window w;
  w.Open(folder.Write("pass.kss", TelemetryLog(CountingPayloads(57), true)));
  const QSize normal(680, 441);
  QCOMPARE(w.form.centralWidget()->size(), normal);
  QCoreApplication::processEvents();  // the chart lays itself out at the next turn
  const int plotWidth = qRound(w.Chart()->Layout().Plot.width());
  QVERIFY(w.form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  if (extra == QSize(-1, -1)) {
    w.form.showMaximized();
    QTRY_VERIFY(w.form.centralWidget()->width() > normal.width());
    extra = w.form.centralWidget()->size() - normal;
  } else {
    w.form.resize(w.form.size() + extra);
    QTRY_COMPARE(w.form.centralWidget()->size(), normal + extra);
  }

  const QStringList wider = {"Frame1", "MSChart1", "Text4", "ReadProgress", "Line1", "Line2"};
  const QStringList taller = {"Frame1", "MSChart1"};
  const QStringList lower = {"Label4", "Text5", "Text4", "ReadProgress"};
  for (const gui::ControlPlace& place : gui::kForm1Places) {
    const QString name = QString::fromUtf8(place.Name.data(), qsizetype(place.Name.size()));
    QRect expected = place.Pixels();
    if (wider.contains(name)) expected.setWidth(expected.width() + extra.width());
    if (taller.contains(name)) expected.setHeight(expected.height() + extra.height());
    if (lower.contains(name)) expected.translate(0, extra.height());
    QCOMPARE(w.Find<QWidget>(name)->geometry(), expected);
  }
  // The chart draws into its new room.
  QTRY_COMPARE(qRound(w.Chart()->Layout().Plot.width()), plotWidth + extra.width());
}

void Form1Test::commandLine_data() {
  QTest::addColumn<int>("logs");
  QTest::addColumn<int>("exitStatus");  // -1: the window runs
  QTest::addColumn<QString>("position");
  QTest::newRow("no-argument-starts-empty") << 0 << -1 << "";
  QTest::newRow("a-log-argument-opens-it") << 1 << -1 << "#1 / 3";
  QTest::newRow("two-logs-are-refused") << 2 << 2 << "";
}

void Form1Test::commandLine() {
  QFETCH(int, logs);
  QFETCH(int, exitStatus);
  QFETCH(QString, position);
  Folder folder;
  const QString log = folder.Write("pass.kss", TelemetryLog(CountingPayloads(3), true));
  QStringList arguments{"tarnevo5-tlm"};
  for (int i = 0; i < logs; ++i) arguments << log;
  Window w;
  w.form.hide();

  const std::optional<int> status = gui::StartMainWindow(w.form, arguments);

  QCOMPARE(status.value_or(-1), exitStatus);
  QCOMPARE(w.form.isVisible(), !status.has_value());
  if (position.isEmpty()) {
    QCoreApplication::processEvents();
    QCOMPARE(w.Text("Text2"), QString());
    QVERIFY(!w.Find<QScrollBar>("HScroll1")->isEnabled());
  } else {
    QTRY_COMPARE(w.Text("Text2"), position);
    QCOMPARE(w.Text("Text4"), log);
  }
  QCOMPARE(w.dialogs, 0);
}

void Form1Test::textsFitTheirBoxes_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  QTest::newRow("selector-at-a-million") << "Text2"
                                         << "#1000000 / 1000000";
  QTest::newRow("monitor-line") << "Text6"
                                << "QR9SAT>QR9GND:  D0 FF FF FF FF FF FF ";
  QTest::newRow("stamp") << "Text3_3"
                         << "Wed 28 May 2008 00:00:00 UT";
  QTest::newRow("largest-counter") << "Text1_2"
                                   << "2147483647";
  QTest::newRow("lowest-temperature") << "Text1_0"
                                      << "-48.57";
  QTest::newRow("highest-voltage") << "Text1_1"
                                   << "396.50";
  QTest::newRow("manual-entry") << "Text5"
                                << "D0FFFFFFFFFFFF";
  const auto fields = kTarnevo5.StatusFields;
  for (int i = 0; i < int(fields.size()); ++i) {
    for (const std::string_view text : fields[i].Texts) {
      if (text.empty()) continue;
      QTest::addRow("status-%d-%s", i, std::string(text).c_str()) << QString("Text7_%1").arg(i) << Utf8(text);
    }
    QTest::addRow("caption-%d", i) << QString("Label3_%1").arg(i) << Utf8(fields[i].Caption).trimmed();
  }
  const auto channels = kTarnevo5.Channels;
  for (int i = 0; i < int(channels.size()); ++i) {
    QTest::addRow("channel-%d", i) << QString("Label1_%1").arg(i) << Utf8(channels[i].Name).trimmed();
    if (!channels[i].Unit.empty()) QTest::addRow("unit-%d", i) << QString("Label2_%1").arg(i) << Utf8(channels[i].Unit);
  }
  QTest::newRow("payload-caption") << "Label4"
                                   << "Payload 7 bytes";
}

void Form1Test::textsFitTheirBoxes() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  Window w;
  QWidget* box = w.Find<QWidget>(name);
  if (auto* edit = qobject_cast<QLineEdit*>(box)) {
    const QFontMetrics metrics(edit->font());
    const QSize room = TextRoom(edit);
    QVERIFY2(
        metrics.horizontalAdvance(text) <= room.width(),
        qPrintable(QString("%1 px of text, %2 px of room").arg(metrics.horizontalAdvance(text)).arg(room.width())));
    QVERIFY(metrics.height() <= room.height());
  } else {
    const auto* label = qobject_cast<QLabel*>(box);
    QVERIFY(label);
    const QFontMetrics metrics(label->font());
    QVERIFY2(metrics.horizontalAdvance(text) <= label->width(),
             qPrintable(QString("%1 px of text, %2 px wide").arg(metrics.horizontalAdvance(text)).arg(label->width())));
    QVERIFY(metrics.height() <= label->height() + 2);
  }
}

void Form1Test::topStripKeepsItsOrder() {
  Window w;
  QCOMPARE(w.form.centralWidget()->size(), QSize(680, 441));
  const QStringList strip = {"Text3_3", "Text6", "HScroll1", "Text2"};
  int right = 0;
  for (const QString& name : strip) {
    const QRect r = w.Find<QWidget>(name)->geometry();
    QCOMPARE(r.top(), 8);
    QVERIFY2(r.left() > right, qPrintable(name));
    right = r.right();
  }
  // The strip ends where the frames below it end.
  QCOMPARE(right, w.Find<QWidget>("Frame3")->geometry().right());
  for (const gui::ControlPlace& place : gui::kForm1Places) {
    if (place.Type == gui::Kind::Line) continue;  // the lines run past the window's edge
    const QWidget* control = w.Find<QWidget>(QString::fromUtf8(place.Name.data(), qsizetype(place.Name.size())));
    QVERIFY2(control->parentWidget()->rect().contains(control->geometry()), place.Name.data());
  }
}

void Form1Test::markerFollowsTheSelector() {
  Folder folder;
  Window w;
  w.Open(folder.Write("pass.kss", TelemetryLog(CountingPayloads(57), true)));
  gui::ChartView* chart = w.Chart();
  // A first read shows its first record, and the marker stands on it.
  QCOMPARE(chart->Marker(), std::optional<std::size_t>(0));
  QCOMPARE(chart->Layout().Marker->x(), chart->PointOf(0)->x());
  auto* selector = w.Find<QScrollBar>("HScroll1");
  for (const int position : {20, 1, 33}) {
    selector->setValue(position);
    QCOMPARE(chart->Marker(), std::optional<std::size_t>(position - 1));
    QCOMPARE(chart->Layout().Marker->x(), chart->PointOf(std::size_t(position - 1))->x());
    QCOMPARE(chart->Layout().Marker->y(), chart->PointOf(std::size_t(position - 1))->y());
  }
  // A click on a point moves the selector, and the marker with it.
  QTest::mouseClick(chart, Qt::LeftButton, {}, chart->PointOf(9)->toPoint());
  QCOMPARE(selector->value(), 10);
  QCOMPARE(chart->Marker(), std::optional<std::size_t>(9));
  // Zoomed in elsewhere, the record stepped to comes into view.
  chart->ShowRange(40, 50);
  selector->setValue(5);
  QVERIFY(chart->VisibleRange().first <= 5 && chart->VisibleRange().second >= 5);
  QVERIFY(chart->Layout().Marker.has_value());
}

void Form1Test::chartCommandsZoomAndTheAxisIsRemembered() {
  Folder folder;
  const QString log = folder.Write("pass.kss", TelemetryLog(CountingPayloads(57), true));
  {
    Window w;
    w.Open(log);
    gui::ChartView* chart = w.Chart();
    QVERIFY(w.Action("MenuChartByRecord")->isChecked());  // the record axis, as users know it
    QVERIFY(Activate(w.form));
    QTest::keyClick(&w.form, Qt::Key_Plus, Qt::ControlModifier);
    QVERIFY(chart->IsZoomed());
    QCOMPARE(chart->VisibleRange().second - chart->VisibleRange().first, 57 * 0.8);
    const auto zoomed = chart->VisibleRange();
    // Another series of the same records keeps the part shown.
    w.Find<QRadioButton>("Option1_1")->click();
    QCOMPARE(chart->VisibleRange(), zoomed);
    QTest::keyClick(&w.form, Qt::Key_Minus, Qt::ControlModifier);
    QVERIFY(!chart->IsZoomed());
    chart->ShowRange(10, 20);
    w.Action("MenuWholeChart")->trigger();
    QVERIFY(!chart->IsZoomed());
    // Another read is shown whole.
    chart->ShowRange(10, 20);
    w.Open(log);
    QVERIFY(!chart->IsZoomed());
    w.Action("MenuChartByTime")->trigger();
    QCOMPARE(chart->Axis(), gui::ChartAxis::Time);
    QVERIFY(!w.Action("MenuChartByRecord")->isChecked());
    w.form.close();
  }
  Window again;
  QVERIFY(again.Action("MenuChartByTime")->isChecked());
  QCOMPARE(again.Chart()->Axis(), gui::ChartAxis::Time);
  again.Action("MenuChartByRecord")->trigger();  // as other tests expect it
  QCOMPARE(again.Chart()->Axis(), gui::ChartAxis::Records);
}

void Form1Test::timeAxisShowsTheGapBetweenPasses() {
  // Two passes of ten records, twenty seconds apart within a pass, ninety minutes apart.
  loggen::Bytes log;
  const auto payloads = CountingPayloads(20);
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    const std::time_t t = kFirstStamp + std::time_t(i % 10) * 20 + (i >= 10 ? 90 * 60 : 0);
    loggen::AppendKiss(log, loggen::StampFrame(loggen::StampTextFor(t)));
    loggen::AppendKiss(log, loggen::TelemetryFrame(payloads[i]));
  }
  Folder folder;
  Window w;
  w.Open(folder.Write("passes.kss", log));
  gui::ChartView* chart = w.Chart();
  QCOMPARE(chart->Layout().Lines.front().size(), std::size_t{1});
  const double recordStep = chart->PointOf(10)->x() - chart->PointOf(9)->x();
  QCOMPARE(chart->PointOf(1)->x() - chart->PointOf(0)->x(), recordStep);  // one record, one step
  w.Action("MenuChartByTime")->trigger();
  QCOMPARE(chart->Layout().Lines.front().size(), std::size_t{2});
  // Ninety minutes lie 270 times as far apart as twenty seconds.
  const double within = chart->PointOf(1)->x() - chart->PointOf(0)->x();
  const double between = chart->PointOf(10)->x() - chart->PointOf(9)->x();
  QVERIFY2(qAbs(between / within - (90 * 60 - 180) / 20.0) < 1e-6, qPrintable(QString::number(between / within)));
  // The labels under the plot are times of day now.
  for (const gui::AxisLabel& label : chart->Layout().XLabels)
    QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d(:\\d\\d)?$").match(label.Text).hasMatch(), qPrintable(label.Text));
  w.Action("MenuChartByRecord")->trigger();
}

void Form1Test::saveChartAsWritesAPicture_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("saved");
  QTest::newRow("png") << "chart.png" << true;
  QTest::newRow("svg") << "chart.svg" << true;
  QTest::newRow("a-folder-that-is-not-there") << "missing/chart.png" << false;
}

void Form1Test::saveChartAsWritesAPicture() {
  QFETCH(QString, name);
  QFETCH(bool, saved);
  Folder folder;
  Window w;
  QVERIFY(!w.Action("MenuSaveChart")->isEnabled());  // nothing charted yet
  w.Open(folder.Write("pass.kss", TelemetryLog(CountingPayloads(57), true)));
  QVERIFY(w.Action("MenuSaveChart")->isEnabled());
  w.Find<QRadioButton>("Option1_1")->click();
  const QString path = folder.Path(name);
  w.nextSavePath = path;
  w.Action("MenuSaveChart")->trigger();
  // Proposed beside the log, named after it and the channel.
  QCOMPARE(w.saveProposed, folder.Path("pass-high_voltage.png"));
  if (!saved) {
    QCOMPARE(w.warnings.size(), 1);
    QVERIFY2(w.warnings[0].startsWith(path + ": cannot save the chart: "), qPrintable(w.warnings[0]));
    QVERIFY(!QFile::exists(path));
    return;
  }
  QVERIFY(w.warnings.isEmpty());
  const QSize size = w.Chart()->size();
  if (name.endsWith(".png")) {
    const QImage image(path);
    QCOMPARE(image.size(), size * 2);
    // The chart as shown: the plot's white ground and the line's blue are in it.
    bool line = false, ground = false;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        line = line || c == QColor(0, 0, 192);
        ground = ground || c == QColor(255, 255, 255);
      }
    QVERIFY(line && ground);
  } else {
    QSvgRenderer svg(path);
    QVERIFY(svg.isValid());
    QCOMPARE(svg.viewBox().size(), size);  // drawn in the chart's own pixels
    const QByteArray text = ReadBytes(path);
    QVERIFY(text.contains(">V<") || text.contains(">V </"));  // the unit, as text
    QVERIFY(text.contains("#0000c0"));                        // the line
  }
  QVERIFY(w.form.statusBar()->currentMessage().contains(QDir::toNativeSeparators(path)));
}

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
