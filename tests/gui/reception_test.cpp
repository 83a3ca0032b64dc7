// SPDX-License-Identifier: GPL-3.0-or-later
// Live reception in the window from a KISS TNC: a small TNC of the test's own on loopback
// for the window's behaviour, and Dire Wolf, a real software TNC, for a pass of 300
// frames; a serial TNC on a pseudo-terminal. Records appear as they arrive; nothing
// received is lost.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>

#include <sys/resource.h>

#include <csignal>

#include "decoder_report.h"
#include "direwolf.h"
#include "frame_list.h"
#include "frame_logger.h"
#include "input_hints.h"
#include "kiss_server.h"
#include "log_reader.h"
#include "receive_dialog.h"
#include "receiving_session.h"
#include "run_program.h"
#include "window_fixture.h"

using namespace tarnevo5;
using namespace tarnevo5::test;

namespace {

/// The telemetry frame whose counter is n (and raw temperature n's low byte).
loggen::Bytes Numbered(int n) {
  loggen::Bytes kiss;
  loggen::AppendKiss(kiss, loggen::TelemetryFrame({0xD0, 0x14, static_cast<std::uint8_t>(n), 0x05, 0x00,
                                                   static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}));
  return kiss;
}

/// The telemetry frame whose counter is n, sent on a KISS port.
loggen::Bytes NumberedOnPort(int n, int port) {
  loggen::Bytes kiss = Numbered(n);
  kiss[1] = static_cast<std::uint8_t>(port << 4);  // the command byte after the opening FEND
  return kiss;
}

/// Receiving from a TNC at this port on this machine, the day logs going to folder.
gui::ReceiveSource Tnc(int port, const QString& folder) {
  gui::ReceiveSource source;
  source.Type = gui::ReceiveSource::Kind::Tnc;
  source.Host = QStringLiteral("127.0.0.1");
  source.Port = static_cast<quint16>(port);
  source.Folder = folder;
  return source;
}

/// Receiving from a serial TNC on this device.
gui::ReceiveSource Serial(const QString& device, const QString& folder) {
  gui::ReceiveSource source;
  source.Type = gui::ReceiveSource::Kind::SerialTnc;
  source.SerialDevice = device;
  source.Baud = 115200;
  source.Folder = folder;
  return source;
}

/// The master side of a pseudo-terminal: a serial TNC whose line is the terminal.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = QString::fromLatin1(ptsname(master_));
  }
  ~Pty() { Close(); }
  const QString& Path() const { return path_; }
  bool Send(const loggen::Bytes& bytes) const {
    return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void Close() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  QString path_;
};

/// A host that takes no connection and says nothing: a listener whose queue is full.
class SilentHost {
 public:
  SilentHost() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    port_ = ntohs(address.sin_port);
  }
  ~SilentHost() {
    close(filler_);
    close(listener_);
  }
  int Port() const { return port_; }

 private:
  int listener_ = -1, filler_ = -1;
  int port_ = 0;
};

/// Today's log in a folder, as the receiver names it (UTC).
QString TodaysLog(const QString& folder) {
  return QString::fromStdString(
      DailyLogPath(folder.toStdString(), static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch())));
}

/// The monitor lines and stamps a log reads back to.
QStringList ReadBack(const QString& log) {
  TelemetryDecoder reader;
  (void)reader.ReadLogFile(QFile::encodeName(log).toStdString());
  QStringList lines;
  for (const RecordView r : reader.Records())
    lines << QString::fromStdString(r.Stamp().str() + " " + r.MonitorLine().str());
  return lines;
}

/// 13 December 2026, 14:00:00 UTC, and the midnight that ends that day.
constexpr qint64 kAfternoon = 1797170400000;
constexpr qint64 kMidnight = 1797206400000;

/// A clock the test sets, for the window's reception times.
struct TestClock {
  qint64 Ms = kAfternoon;
  void Use(gui::Form1& form) {
    form.SetClock([this] { return Ms; });
  }
};

/// The day log in folder of the day of ms, as the receiver names it.
QString DayLog(const QString& folder, qint64 ms) {
  return QString::fromStdString(DailyLogPath(folder.toStdString(), static_cast<std::uint64_t>(ms)));
}

/// Writes a day log with n records received earlier that day (counters 1001 onwards).
void WriteEarlierRecords(const QString& log, int n) {
  QDir().mkpath(QFileInfo(log).absolutePath());
  loggen::Bytes bytes;
  for (int k = 0; k < n; ++k) {
    loggen::AppendKiss(bytes, loggen::StampFrame(loggen::StampTextFor(kAfternoon / 1000 - 3600 + 20 * k)));
    const loggen::Bytes frame = Numbered(1001 + k);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  QVERIFY(loggen::WriteFile(QFile::encodeName(log).toStdString(), bytes));
}

/// Sends frames with counters from..to and waits until the window holds count records.
bool SendAndWait(testing::KissServer& tnc, const Window& w, int from, int to, std::size_t count) {
  for (int n = from; n <= to; ++n)
    if (!tnc.Send(Numbered(n))) return false;
  return QTest::qWaitFor([&] { return w.form.Records().size() == count; }, 10000);
}

/// Waits (letting the window's events run) until the window connects to the TNC.
bool Accepted(testing::KissServer& tnc) {
  for (int i = 0; i < 1000; ++i) {
    if (tnc.Accept(0)) return true;
    QTest::qWait(10);
  }
  return false;
}

/// Receive > From TNC… answered with the test's TNC, until the window is connected.
bool ReceiveFrom(Window& w, testing::KissServer& tnc, const QString& folder) {
  w.nextSource = Tnc(tnc.PortNumber(), folder);
  w.Action("MenuReceiveTnc")->trigger();
  return w.form.IsReceiving() && Accepted(tnc);
}

}  // namespace

class ReceptionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QLocale::setDefault(QLocale::c()); }
  void recordsAppearAsTheyArrive();
  void lostConnectionIsRetried();
  void closingWhileReceivingKeepsEveryFrame_data();
  void closingWhileReceivingKeepsEveryFrame();
  void choicesAreRemembered();
  void direWolfServesAPassOf300Frames();
  void refusedWhereItCannotSaveAlone();
  void stopShowsTheRecordItShowed_data();
  void stopShowsTheRecordItShowed();
  void stopLeavesTheReportAsTheCommandLineWritesIt();
  void passOverMidnightIsShownWhole();
  void stopKeepsTheChartedSeries();
  void inputThatIsNotKissIsNamed_data();
  void inputThatIsNotKissIsNamed();
  void framesOnAnotherKissPortAreCountedAndThatPortCanBeRead();
  void selectorIsOffUntilARecordArrives();
  void nothingIsMadeBeforeAFrameArrives();
  void retryCountsDown();
  void hostTypedWithItsPortIsTaken();
  void hostAndPortAreTakenApart_data();
  void hostAndPortAreTakenApart();
  void longHostNameLeavesTheCountsInSight();
  void openDuringReceptionSaysWhyNot();
  void noSoundInputIsSaid();
  void framesPaneListsWhatArrives();
  void closingTellsASummaryThatCannotBeWritten();
  void serialTncIsReceivedRawAndClaimed();
  void serialPortOfAnotherProgramEndsReception();
  void serialDialogTakesTheDeviceAndRateAndRemembersThem();
  void recordingSentAsKissIsRefused();
  void tncThatDoesNotAnswerIsGivenUpAfterFiveSeconds();
};

void ReceptionTest::recordsAppearAsTheyArrive() {
  Folder folder;
  testing::KissServer tnc;
  Window w;
  QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
  QTRY_COMPARE(w.form.Receiving().State(), QString("connected"));
  QVERIFY(w.Action("MenuFileOpen")->isEnabled());  // it says why it waits for Stop
  QVERIFY(!w.Action("MenuReceiveTnc")->isEnabled());
  QVERIFY(w.Action("MenuReceiveStop")->isEnabled());
  QCOMPARE(w.Text("Text4"), TodaysLog(folder.Path("logs")));

  auto* selector = w.Find<QScrollBar>("HScroll1");
  for (int n = 1; n <= 3; ++n) tnc.Send(Numbered(n));
  QTRY_COMPARE(w.form.Records().size(), std::size_t{3});
  // Standing on the newest record, the selector follows.
  QCOMPARE(w.Text("Text2"), QString("#3 / 3"));
  QCOMPARE(w.Text("Text1_2"), QString("3"));
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t{3});
  // No read chose a series before: the chart's is the one its button shows.
  QVERIFY(w.Find<QRadioButton>("Option1_0")->isChecked());
  QCOMPARE(w.Background("Text1_0"), kLightYellow);
  // Elsewhere it stays where the user put it.
  selector->setValue(1);
  for (int n = 4; n <= 5; ++n) tnc.Send(Numbered(n));
  QTRY_COMPARE(w.form.Records().size(), std::size_t{5});
  QCOMPARE(selector->value(), 1);
  QCOMPARE(w.Text("Text2"), QString("#1 / 5"));
  QCOMPARE(w.Text("Text1_2"), QString("1"));
  // Back on the newest, it follows again; the chart grows by each point.
  selector->setValue(5);
  tnc.Send(Numbered(6));
  QTRY_COMPARE(w.Text("Text2"), QString("#6 / 6"));
  QCOMPARE(w.Text("Text1_2"), QString("6"));
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t{6});
  QCOMPARE(w.Chart()->Model().Value(0, 5), TemperatureFromRaw(6));
  const QString status = w.Find<QLabel>("ReceiveStatus")->text();
  QCOMPARE(status,
           QString("TNC 127.0.0.1:%1: connected \u2014 6 frames heard, 6 telemetry records").arg(tnc.PortNumber()));
  QCOMPARE(w.Find<QLabel>("ReceiveStatus")->toolTip(), status);  // whole, where there is room

  const QStringList received = Shown(w.form);
  w.Trigger("MenuReceiveStop");
  QVERIFY(!w.form.IsReceiving());
  QVERIFY(w.Action("MenuFileOpen")->isEnabled());
  QVERIFY(!w.Find<QLabel>("ReceiveStatus")->isVisible());
  // What the window shows now is the day's log, read as Open would read it.
  QCOMPARE(w.Text("Text4"), TodaysLog(folder.Path("logs")));
  QCOMPARE(Shown(w.form), ReadBack(TodaysLog(folder.Path("logs"))));
  QCOMPARE(Shown(w.form), received);
  QVERIFY2(received[0].startsWith(QDateTime::currentDateTimeUtc().toString("ddd dd MMM yyyy")),
           qPrintable(received[0]));
  const QByteArray report = ReadBytes(TodaysLog(folder.Path("logs")).replace(".kss", ".tlm"));
  QCOMPARE(report.count("QR9SAT>QR9GND:"), 6);
  QVERIFY(w.warnings.isEmpty());
}

// Another program saving into the day's log, or a day's log that is not KISS: nothing is
// received into it, and the window says why.
void ReceptionTest::refusedWhereItCannotSaveAlone() {
  Folder folder;
  QDir().mkpath(folder.Path("logs"));
  const std::string log = QFile::encodeName(TodaysLog(folder.Path("logs"))).toStdString();
  testing::KissServer tnc;
  Window w;
  {
    FrameLogger other;
    QVERIFY(!other.Open(log));
    w.nextSource = Tnc(tnc.PortNumber(), folder.Path("logs"));
    w.Action("MenuReceiveTnc")->trigger();
    QVERIFY(!w.form.IsReceiving());
    QCOMPARE(w.warnings, QStringList{QString::fromStdString(log) + ": another program is saving frames to this log"});
  }
  const QByteArray notKiss = "RIFF and the rest of a recording";
  {
    QFile file(QString::fromStdString(log));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(notKiss);
  }
  w.Action("MenuReceiveTnc")->trigger();
  QVERIFY(!w.form.IsReceiving());
  QCOMPARE(w.warnings.size(), 2);
  QVERIFY2(w.warnings[1].startsWith(QString::fromStdString(log) + ": not a KISS log"), qPrintable(w.warnings[1]));
  QCOMPARE(ReadBytes(QString::fromStdString(log)), notKiss);
  QVERIFY(w.Action("MenuFileOpen")->isEnabled());
}

void ReceptionTest::lostConnectionIsRetried() {
  Folder folder;
  testing::KissServer tnc;
  Window w;
  QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
  tnc.Send(Numbered(1));
  QTRY_COMPARE(w.form.Records().size(), std::size_t{1});
  tnc.DropClient();
  QTRY_COMPARE(w.form.Receiving().State(), QString("closed by the TNC; retrying in 1 s"));
  QVERIFY(w.Find<QLabel>("ReceiveStatus")->text().contains("retrying in 1 s"));
  // It comes back by itself, and what it receives then joins what came before.
  QVERIFY(Accepted(tnc));
  QTRY_COMPARE(w.form.Receiving().State(), QString("connected"));
  tnc.Send(Numbered(2));
  QTRY_COMPARE(w.form.Records().size(), std::size_t{2});
  w.Stop();
  QCOMPARE(ReadBack(TodaysLog(folder.Path("logs"))).size(), qsizetype{2});
}

void ReceptionTest::closingWhileReceivingKeepsEveryFrame_data() {
  QTest::addColumn<bool>("exit");
  QTest::newRow("closing-appends-the-summary") << false;
  QTest::newRow("exit-appends-none") << true;
}

void ReceptionTest::closingWhileReceivingKeepsEveryFrame() {
  QFETCH(bool, exit);
  Folder folder;
  testing::KissServer tnc;
  const QString log = TodaysLog(folder.Path("logs"));
  {
    Window w;
    QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
    tnc.Send(Numbered(1));
    tnc.Send(Numbered(2));
    QTRY_COMPARE(w.form.Records().size(), std::size_t{2});
    if (exit)
      w.Action("MenuFileExit")->trigger();
    else
      w.form.close();
    QVERIFY(!w.form.isVisible());
    QVERIFY(!w.form.IsReceiving());
  }
  QCOMPARE(ReadBack(log).size(), qsizetype{2});
  const QByteArray report = ReadBytes(QString(log).replace(".kss", ".tlm"));
  QCOMPARE(report.count("QR9SAT>QR9GND:"), 2);
  QCOMPARE(report.count("APD Status          : "), exit ? 0 : 1);
}

void ReceptionTest::choicesAreRemembered() {
  Folder folder;
  testing::KissServer tnc;
  {
    Window w;
    QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
    w.Stop();
    w.Find<QRadioButton>("Option1_2")->click();
    w.form.close();
  }
  Window again;
  QVERIFY(again.Find<QRadioButton>("Option1_2")->isChecked());
  QCOMPARE(again.Find<QGroupBox>("Frame1")->title(), QString("Counter"));
  again.Action("MenuReceiveTnc")->trigger();  // answered with nothing: cancelled
  QVERIFY(again.receiveProposed.has_value());
  QCOMPARE(again.receiveProposed->Host, QString("127.0.0.1"));
  QCOMPARE(int(again.receiveProposed->Port), tnc.PortNumber());
  QCOMPARE(again.receiveProposed->Folder, folder.Path("logs"));
  QVERIFY(!again.form.IsReceiving());
}

void ReceptionTest::direWolfServesAPassOf300Frames() {
  if (!testing::DireWolfTnc::Available()) QSKIP("direwolf and gen_packets are not installed (Debian package direwolf)");
  constexpr int kFrames = 300;
  Folder folder;
  const std::string wav = QFile::encodeName(folder.Path("pass.wav")).toStdString();
  if (const auto failure = testing::GenPackets(PassPackets(kFrames), wav)) QFAIL(failure->c_str());
  testing::DireWolfTnc tnc;
  if (const auto failure = tnc.Start()) QFAIL(failure->c_str());

  Window w;
  w.nextSource = Tnc(tnc.Port(), folder.Path("logs"));
  w.Action("MenuReceiveTnc")->trigger();
  QTRY_COMPARE_WITH_TIMEOUT(w.form.Receiving().State(), QString("connected"), 20000);
  QVERIFY(tnc.Play(wav));
  QVERIFY(tnc.PlaySilence(1));
  QTRY_COMPARE_WITH_TIMEOUT(w.form.Records().size(), std::size_t{kFrames}, 60000);
  QVERIFY(ShowsThePass(w.form, kFrames));
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t{kFrames});
  QCOMPARE(w.Text("Text2"), QString("#%1 / %1").arg(kFrames));

  const QStringList received = Shown(w.form);
  const QString log = w.form.Receiving().SaveLog();
  w.Stop();
  // The day's log reopens to the same records with the same stamps, and its report is
  // the command line's.
  QCOMPARE(Shown(w.form), received);
  QCOMPARE(ReadBack(log), received);
  QCOMPARE(WindowReport(log), DecoderReport(log));
}

void ReceptionTest::stopShowsTheRecordItShowed_data() {
  QTest::addColumn<int>("standing");  // the record the user moved to; 0: following the newest
  QTest::addColumn<QString>("shownAfter");
  QTest::addColumn<QString>("counterAfter");
  QTest::newRow("following-the-newest") << 0 << "#22 / 22"
                                        << "5";
  QTest::newRow("standing-on-an-earlier-one") << 2 << "#19 / 22"
                                              << "2";
}

// The day's log held 17 records from earlier that day: after Stop the window shows the
// whole log, on the record it showed during reception.
void ReceptionTest::stopShowsTheRecordItShowed() {
  QFETCH(int, standing);
  QFETCH(QString, shownAfter);
  QFETCH(QString, counterAfter);
  Folder folder;
  const QString log = DayLog(folder.Path("logs"), kAfternoon);
  WriteEarlierRecords(log, 17);
  testing::KissServer tnc;
  Window w;
  TestClock clock;
  clock.Use(w.form);
  QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
  QVERIFY(SendAndWait(tnc, w, 1, 5, 5));
  QTRY_COMPARE(w.Text("Text2"), QString("#5 / 5"));
  if (standing > 0) w.Find<QScrollBar>("HScroll1")->setValue(standing);
  w.Trigger("MenuReceiveStop");
  QCOMPARE(w.form.Records().size(), std::size_t{22});
  QCOMPARE(w.Text("Text2"), shownAfter);
  QCOMPARE(w.Text("Text1_2"), counterAfter);
  QCOMPARE(w.Text("Text4"), log);
  QVERIFY(w.warnings.isEmpty());
}

// After Stop the report ends with its summary, as the command line writes it of the same
// log; closing the window then adds nothing.
void ReceptionTest::stopLeavesTheReportAsTheCommandLineWritesIt() {
  Folder folder;
  const QString log = DayLog(folder.Path("logs"), kAfternoon);
  WriteEarlierRecords(log, 3);
  testing::KissServer tnc;
  {
    Window w;
    TestClock clock;
    clock.Use(w.form);
    QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
    QVERIFY(SendAndWait(tnc, w, 1, 4, 4));
    w.Trigger("MenuReceiveStop");
    const QByteArray expected = DecoderReport(log);
    QVERIFY(expected.contains("APD Status          : "));
    QCOMPARE(WindowReport(log), expected);
    w.form.close();
    QCOMPARE(WindowReport(log), expected);
  }
}

// A pass that crosses midnight UTC: the path line names the log being written, and after
// Stop the window shows both days' logs as one, each log with its own report.
void ReceptionTest::passOverMidnightIsShownWhole() {
  Folder folder;
  const QString first = DayLog(folder.Path("logs"), kMidnight - 1);
  const QString second = DayLog(folder.Path("logs"), kMidnight);
  WriteEarlierRecords(first, 3);
  testing::KissServer tnc;
  Window w;
  TestClock clock;
  clock.Ms = kMidnight - 10'000;
  clock.Use(w.form);
  QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
  QCOMPARE(w.Text("Text4"), first);
  QVERIFY(SendAndWait(tnc, w, 1, 9, 9));
  clock.Ms = kMidnight + 5'000;
  QVERIFY(SendAndWait(tnc, w, 10, 31, 31));
  QCOMPARE(w.Text("Text4"), second);
  QCOMPARE(w.Text("Text2"), QString("#31 / 31"));

  w.Trigger("MenuReceiveStop");
  QCOMPARE(Shown(w.form), ReadBack(first) + ReadBack(second));
  QCOMPARE(w.form.Records().size(), std::size_t{3 + 31});
  QCOMPARE(w.Text("Text2"), QString("#34 / 34"));
  QCOMPARE(w.Text("Text1_2"), QString("31"));
  QCOMPARE(w.Text("Text4"), first + " + " + QFileInfo(second).fileName());
  QCOMPARE(WindowReport(first), DecoderReport(first));
  QCOMPARE(WindowReport(second), DecoderReport(second));
  QVERIFY(w.warnings.isEmpty());
}

void ReceptionTest::stopKeepsTheChartedSeries() {
  Folder folder;
  testing::KissServer tnc;
  Window w;
  TestClock clock;
  clock.Use(w.form);
  QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
  w.Find<QRadioButton>("Option1_2")->click();
  QVERIFY(SendAndWait(tnc, w, 1, 3, 3));
  w.Trigger("MenuReceiveStop");
  QVERIFY(w.Find<QRadioButton>("Option1_2")->isChecked());
  QVERIFY(w.Find<QGroupBox>("Frame1")->title().startsWith("Counter"));
  QCOMPARE(w.Chart()->Model().RowCount(), std::size_t{3});
  QCOMPARE(w.Chart()->Model().Value(0, 2), 3.0);
}

void ReceptionTest::inputThatIsNotKissIsNamed_data() {
  QTest::addColumn<QByteArray>("sent");
  QTest::addColumn<bool>("drop");  // the TNC closes the connection afterwards
  QTest::addColumn<QString>("looksLike");
  QByteArray text;
  while (text.size() < 600) text += "AFSK1200: fm QR9SAT-0 to QR9GND-0 UI  pid=F0\n";
  QTest::newRow("the-text-of-another-decoder") << text << false << "the text of another decoder (multimon-ng)";
  QTest::newRow("an-http-answer-then-closed")
      << QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n") << true << "";
}

// A port that speaks another protocol is named in the command line's words, once, while
// reception goes on.
void ReceptionTest::inputThatIsNotKissIsNamed() {
  QFETCH(QByteArray, sent);
  QFETCH(bool, drop);
  QFETCH(QString, looksLike);
  Folder folder;
  testing::KissServer tnc;
  Window w;
  QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
  QVERIFY(tnc.Send(loggen::Bytes(sent.begin(), sent.end())));
  if (drop) tnc.DropClient();
  const QString name = QString("127.0.0.1:%1").arg(tnc.PortNumber());
  QTRY_COMPARE(w.warnings,
               QStringList{QString::fromStdString(NoKissLine(name.toStdString(), looksLike.toStdString()))});
  QVERIFY(w.form.IsReceiving());
  QVERIFY(tnc.Send(loggen::Bytes(sent.begin(), sent.end())) || drop);
  QTest::qWait(100);
  QCOMPARE(w.warnings.size(), 1);
}

// A TNC that sends on KISS port 1: the status line counts those frames as not read, and
// the TNC's port chosen in the dialog reads them, also after Stop.
void ReceptionTest::framesOnAnotherKissPortAreCountedAndThatPortCanBeRead() {
  Folder folder;
  testing::KissServer tnc;
  Window w;
  TestClock clock;
  clock.Use(w.form);
  QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
  for (int n = 1; n <= 3; ++n) QVERIFY(tnc.Send(NumberedOnPort(n, 1)));
  auto* status = w.Find<QLabel>("ReceiveStatus");
  QTRY_VERIFY2(status->text().endsWith("3 frames heard, 0 telemetry records, 3 on KISS port 1, not read"),
               qPrintable(status->text()));
  w.Trigger("MenuReceiveStop");
  QCOMPARE(w.form.Records().size(), std::size_t{0});
  QVERIFY2(w.form.statusBar()->currentMessage().contains("3 data frames on KISS port 1, which is not read"),
           qPrintable(w.form.statusBar()->currentMessage()));

  w.nextSource = Tnc(tnc.PortNumber(), folder.Path("logs"));
  w.nextSource->KissPort = 1;
  w.Action("MenuReceiveTnc")->trigger();
  QVERIFY(Accepted(tnc));
  for (int n = 4; n <= 5; ++n) QVERIFY(tnc.Send(NumberedOnPort(n, 1)));
  QTRY_COMPARE(w.form.Records().size(), std::size_t{2});
  QCOMPARE(w.Text("Text1_2"), QString("5"));
  w.Trigger("MenuReceiveStop");
  QCOMPARE(w.form.Records().size(), std::size_t{5});  // the whole day's log, read on port 1
  QCOMPARE(w.Text("Text2"), QString("#5 / 5"));
  // Opened later, the log is read as tarnevo5-decode reads it: on port 0, naming the others.
  w.Open(DayLog(folder.Path("logs"), kAfternoon));
  QCOMPARE(w.form.Records().size(), std::size_t{0});
  QVERIFY2(w.form.statusBar()->currentMessage().contains("5 data frames on KISS port 1, which is not read"),
           qPrintable(w.form.statusBar()->currentMessage()));
  QVERIFY(w.warnings.isEmpty());
}

// While nothing is received the selector stands at #0 / 0 and cannot be moved, whatever
// was shown before.
void ReceptionTest::selectorIsOffUntilARecordArrives() {
  Folder folder;
  testing::KissServer tnc;
  Window w;
  w.Open(folder.Write("five.kss", TelemetryLog(CountingPayloads(5), true)));
  auto* selector = w.Find<QScrollBar>("HScroll1");
  QVERIFY(selector->isEnabled());
  QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
  QCOMPARE(w.Text("Text2"), QString("#0 / 0"));
  QVERIFY(!selector->isEnabled());
  QVERIFY(!w.Action("MenuGoToRecord")->isEnabled());
  QVERIFY(tnc.Send(Numbered(1)));
  QTRY_COMPARE(w.Text("Text2"), QString("#1 / 1"));
  QVERIFY(selector->isEnabled());
  QVERIFY(w.Action("MenuGoToRecord")->isEnabled());
}

// A TNC that never answers: no empty log or report is made, and Stop shows nothing.
void ReceptionTest::nothingIsMadeBeforeAFrameArrives() {
  Folder folder;
  int port = 0;
  {
    testing::KissServer gone;
    port = gone.PortNumber();
  }
  Window w;
  TestClock clock;
  clock.Use(w.form);
  w.nextSource = Tnc(port, folder.Path("logs"));
  w.Action("MenuReceiveTnc")->trigger();
  QTRY_VERIFY(w.form.Receiving().State().contains("retrying in"));
  QCOMPARE(w.Text("Text4"), DayLog(folder.Path("logs"), kAfternoon));
  QCOMPARE(QDir(folder.Path("logs")).entryList(QDir::Files), QStringList{});
  w.Trigger("MenuReceiveStop");
  QCOMPARE(QDir(folder.Path("logs")).entryList(QDir::Files), QStringList{});
  QCOMPARE(w.Text("Text2"), QString("#0 / 0"));
  QCOMPARE(w.Text("Text4"), QString());
  QVERIFY(w.warnings.isEmpty());
}

// Waiting to try a lost TNC again, the state counts the seconds down.
void ReceptionTest::retryCountsDown() {
  Folder folder;
  Window w;
  {
    testing::KissServer tnc;
    QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
    QTRY_COMPARE(w.form.Receiving().State(), QString("connected"));
  }  // the TNC goes away for good: the next tries are refused, the delay grows to 2 s
  QTRY_COMPARE_WITH_TIMEOUT(w.form.Receiving().State(), QString("Connection refused; retrying in 2 s"), 5000);
  QTRY_COMPARE_WITH_TIMEOUT(w.form.Receiving().State(), QString("Connection refused; retrying in 1 s"), 1500);
  QVERIFY(w.Find<QLabel>("ReceiveStatus")->text().contains("retrying in 1 s"));
}

// The dialog itself: a host typed as host:port, as TNCs are often named, is taken apart.
void ReceptionTest::hostTypedWithItsPortIsTaken() {
  Folder folder;
  testing::KissServer tnc;
  Window w;
  w.form.SetReceiveDialog(gui::AskReceiveSource);
  DialogAnswer answer("ReceiveDialog", [&](QDialog& dialog) {
    auto* host = dialog.findChild<QLineEdit*>("Host");
    host->setText(QString("127.0.0.1:%1").arg(tnc.PortNumber()));
    dialog.findChild<QLineEdit*>("Folder")->setText(folder.Path("logs"));
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(buttons->button(QDialogButtonBox::Ok)->isEnabled());
    buttons->button(QDialogButtonBox::Ok)->click();
  });
  w.Action("MenuReceiveTnc")->trigger();
  QVERIFY(answer.Answered());
  QVERIFY(w.form.IsReceiving());
  QCOMPARE(w.form.Receiving().Source().Host, QString("127.0.0.1"));
  QCOMPARE(int(w.form.Receiving().Source().Port), tnc.PortNumber());
  QVERIFY(Accepted(tnc));
  QTRY_COMPARE(w.form.Receiving().State(), QString("connected"));
}

void ReceptionTest::hostAndPortAreTakenApart_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("host");
  QTest::addColumn<int>("port");  // 0: none typed
  QTest::addColumn<bool>("valid");
  QTest::newRow("a-name") << " tnc.local "
                          << "tnc.local" << 0 << true;
  QTest::newRow("a-name-and-port") << "127.0.0.1:28007"
                                   << "127.0.0.1" << 28007 << true;
  QTest::newRow("ipv6-alone") << "::1"
                              << "::1" << 0 << true;
  QTest::newRow("ipv6-in-brackets-and-port") << "[::1]:8001"
                                             << "::1" << 8001 << true;
  QTest::newRow("ipv6-in-brackets") << "[fe80::1]"
                                    << "fe80::1" << 0 << true;
  QTest::newRow("port-not-a-number") << "tnc:kiss"
                                     << "tnc" << 0 << false;
  QTest::newRow("port-out-of-range") << "tnc:70000"
                                     << "tnc" << 0 << false;
  QTest::newRow("port-zero") << "tnc:0"
                             << "tnc" << 0 << false;
  QTest::newRow("no-host") << ":8001"
                           << "" << 8001 << false;
  QTest::newRow("nothing") << "  "
                           << "" << 0 << false;
  QTest::newRow("bracket-not-closed") << "[::1:8001"
                                      << "[::1:8001" << 0 << false;
}

void ReceptionTest::hostAndPortAreTakenApart() {
  QFETCH(QString, typed);
  QFETCH(QString, host);
  QFETCH(int, port);
  QFETCH(bool, valid);
  const gui::HostAndPort split = gui::SplitHostAndPort(typed);
  QCOMPARE(split.Host, host);
  QCOMPARE(split.Port.value_or(0), port);
  QCOMPARE(split.Valid, valid);
}

// A long host name and a long state: the counts stay whole in the status line, and the
// window keeps its size.
void ReceptionTest::longHostNameLeavesTheCountsInSight() {
  Folder folder;
  testing::KissServer tnc(testing::KissServer::Family::V6);
  Window w;
  const int width = w.form.width();
  w.nextSource = Tnc(tnc.PortNumber(), folder.Path("logs"));
  w.nextSource->Host = "0000:0000:0000:0000:0000:0000:0000:0001";  // ::1, written long
  w.Action("MenuReceiveTnc")->trigger();
  QVERIFY(Accepted(tnc));
  for (int n = 1; n <= 3; ++n) QVERIFY(tnc.Send(NumberedOnPort(n, 1)));
  const QString counts = " \u2014 3 frames heard, 0 telemetry records, 3 on KISS port 1, not read";
  auto* status = w.Find<QLabel>("ReceiveStatus");
  QTRY_VERIFY2(status->text().endsWith(counts), qPrintable(status->text()));
  QVERIFY2(status->fontMetrics().horizontalAdvance(status->text()) <= status->contentsRect().width(),
           qPrintable(status->text()));
  QVERIFY(status->geometry().right() < w.form.statusBar()->width());
  // Nothing is lost to the eye: the whole line is the tip.
  QCOMPARE(status->toolTip(), "TNC [0000:0000:0000:0000:0000:0000:0000:0001]:" + QString::number(tnc.PortNumber()) +
                                  ": connected" + counts);
  QCOMPARE(w.form.width(), width);
}

// The window shows one log at a time: Open during reception says why it waits for Stop.
void ReceptionTest::openDuringReceptionSaysWhyNot() {
  Folder folder;
  testing::KissServer tnc;
  Window w;
  QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
  QVERIFY(w.Action("MenuFileOpen")->isEnabled());
  w.Open(folder.Write("five.kss", TelemetryLog(CountingPayloads(5), true)));
  QCOMPARE(w.dialogs, 0);
  QCOMPARE(w.warnings, QStringList{"A log cannot be opened while receiving: the window shows the records as they "
                                   "arrive. Receive \u2192 Stop ends reception and shows the day's log; then open "
                                   "another."});
  QVERIFY(w.form.IsReceiving());
}

// This test program has no sound server: the dialog says that no input was found.
void ReceptionTest::noSoundInputIsSaid() {
  Window w;
  w.form.SetReceiveDialog(gui::AskReceiveSource);
  QString said;
  bool receiveEnabled = true;
  DialogAnswer answer("ReceiveDialog", [&](QDialog& dialog) {
    if (const auto* label = dialog.findChild<QLabel*>("NoInput")) said = label->text();
    receiveEnabled = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
  });
  w.Action("MenuReceiveSoundCard")->trigger();
  QVERIFY(answer.Answered());
  QVERIFY2(said.startsWith("No sound input was found"), qPrintable(said));
  QVERIFY(!receiveEnabled);
  QVERIFY(!w.form.IsReceiving());
}

void ReceptionTest::framesPaneListsWhatArrives() {
  Folder folder;
  testing::KissServer tnc;
  Window w;
  w.Action("MenuViewFrames")->trigger();
  QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
  auto* list = w.Find<QTableView>("FrameList");
  QCOMPARE(list->model()->rowCount(), 0);
  tnc.Send(Numbered(1));
  loggen::Bytes other;
  loggen::AppendKiss(other, loggen::Frame(0, "APRS", 0, "DL1ABC", 7, {'h', 'i'}));
  tnc.Send(other);
  tnc.Send(NumberedOnPort(2, 1));  // on a port not read: heard, and listed with its port
  QTRY_COMPARE(list->model()->rowCount(), 3);
  const auto cell = [&](int row, int column) { return list->model()->index(row, column).data().toString(); };
  QCOMPARE(cell(0, gui::FrameListModel::FrameColumn), QString("QR9SAT>QR9GND: D0 14 01 05 00 00 01"));
  QCOMPARE(cell(1, gui::FrameListModel::FrameColumn), QString("DL1ABC-7>APRS: hi"));
  QCOMPARE(cell(0, gui::FrameListModel::SourceColumn), QString("TNC 127.0.0.1:%1").arg(tnc.PortNumber()));
  QCOMPARE(cell(2, gui::FrameListModel::SourceColumn), QString("TNC 127.0.0.1:%1, KISS port 1").arg(tnc.PortNumber()));
  const QString today = QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd");
  QVERIFY2(cell(0, gui::FrameListModel::TimeColumn).startsWith(today), qPrintable(cell(0, 0)));
  w.Find<QCheckBox>("FramesTelemetryOnly")->setChecked(true);
  QCOMPARE(list->model()->rowCount(), 1);  // the telemetry of the port read
  w.Find<QCheckBox>("FramesTelemetryOnly")->setChecked(false);
  // Stop: the frames of the day's log, as Open lists them.
  w.Trigger("MenuReceiveStop");
  QCOMPARE(list->model()->rowCount(), 3);
  QCOMPARE(cell(1, gui::FrameListModel::FrameColumn), QString("DL1ABC-7>APRS: hi"));
  QCOMPARE(cell(0, gui::FrameListModel::SourceColumn), QFileInfo(TodaysLog(folder.Path("logs"))).fileName());
}

void ReceptionTest::closingTellsASummaryThatCannotBeWritten() {
  // Closing while receiving ends the report with its summary; when that cannot be written
  // (here the file may grow no further), the window says so, as Stop would.
  Folder folder;
  testing::KissServer tnc;
  const QString report = QString(TodaysLog(folder.Path("logs"))).replace(".kss", ".tlm");
  Window w;
  QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
  tnc.Send(Numbered(1));
  tnc.Send(Numbered(2));
  QTRY_COMPARE(w.form.Records().size(), std::size_t{2});
  QTRY_VERIFY(ReadBytes(report).count("QR9SAT>QR9GND:") == 2);
  const auto size = rlim_t(QFileInfo(report).size());
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = size + 8;  // the summary is longer
  QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
  w.form.close();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);

  QVERIFY(!w.form.isVisible());
  QCOMPARE(w.warnings.size(), 1);
  QVERIFY2(w.warnings[0].startsWith(report + ": "), qPrintable(w.warnings[0]));
  // Every frame is in the day's log all the same.
  QCOMPARE(ReadBack(TodaysLog(folder.Path("logs"))).size(), qsizetype{2});
}

// A serial TNC on a pseudo-terminal, through the command line's own serial source: the
// line is read raw (bytes 03, 0D and 1A among the frames arrive as sent), claimed for the
// window alone, and tried again when it goes away.
void ReceptionTest::serialTncIsReceivedRawAndClaimed() {
  Folder folder;
  Pty tnc;
  QVERIFY(!tnc.Path().isEmpty());
  Window w;
  w.nextSource = Serial(tnc.Path(), folder.Path("logs"));
  w.Action("MenuReceiveSerial")->trigger();
  QVERIFY(w.form.IsReceiving());
  QTRY_COMPARE(w.form.Receiving().State(), QString("opened"));
  QVERIFY(!w.Action("MenuReceiveSerial")->isEnabled());
  for (const int n : {3, 13, 26}) QVERIFY(tnc.Send(Numbered(n)));
  QTRY_COMPARE(w.form.Records().size(), std::size_t{3});
  QCOMPARE(w.Text("Text1_2"), QString("26"));
  QCOMPARE(w.Find<QLabel>("ReceiveStatus")->text(),
           QString("Serial TNC %1: opened \u2014 3 frames heard, 3 telemetry records").arg(tnc.Path()));
  // A second reader would take some of the line's bytes: the command line is refused.
  const testing::ProgramRun second =
      testing::RunProgram(TARNEVO5_DECODE, {"--kiss-serial", tnc.Path().toStdString(), "-f", "none"});
  QCOMPARE(second.Status, 1);
  QCOMPARE(QString::fromStdString(second.Err),
           QString("tarnevo5-decode: cannot use %1: another program is reading this port\n").arg(tnc.Path()));
  // The TNC goes away: the window waits for it, keeping what came.
  tnc.Close();
  QTRY_VERIFY2(w.form.Receiving().State().endsWith("; retrying in 1 s"), qPrintable(w.form.Receiving().State()));
  QVERIFY(w.form.IsReceiving());
  const QString log = w.form.Receiving().SaveLog();
  w.Trigger("MenuReceiveStop");
  QCOMPARE(ReadBack(log).size(), qsizetype{3});
  QCOMPARE(w.form.Records().size(), std::size_t{3});
  QVERIFY(w.warnings.isEmpty());
}

// A serial port another program reads: reception ends at once, saying so, and leaves no log.
void ReceptionTest::serialPortOfAnotherProgramEndsReception() {
  Folder folder;
  Pty tnc;
  const int other = open(QFile::encodeName(tnc.Path()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  QVERIFY(other >= 0);
  QCOMPARE(flock(other, LOCK_EX | LOCK_NB), 0);  // the other program's claim
  Window w;
  w.nextSource = Serial(tnc.Path(), folder.Path("logs"));
  w.Action("MenuReceiveSerial")->trigger();
  QTRY_VERIFY(!w.form.IsReceiving());
  QCOMPARE(w.form.statusBar()->currentMessage(),
           QString("Reception stopped: cannot use %1: another program is reading this port").arg(tnc.Path()));
  QCOMPARE(QDir(folder.Path("logs")).entryList(QDir::Files), QStringList{});
  close(other);
}

// The dialog of a serial TNC: the device typed or chosen, a rate of a serial TNC, the KISS
// port; all remembered for the next time.
void ReceptionTest::serialDialogTakesTheDeviceAndRateAndRemembersThem() {
  Folder folder;
  Pty tnc;
  {
    Window w;
    // An earlier test's serial reception chose a rate.
    QSettings(QStringLiteral("tarnevo5"), QStringLiteral("tarnevo5-tlm")).remove(QStringLiteral("Receive/Baud"));
    w.form.SetReceiveDialog(gui::AskReceiveSource);
    QStringList rates;
    DialogAnswer answer("ReceiveDialog", [&](QDialog& dialog) {
      auto* buttons = dialog.findChild<QDialogButtonBox*>();
      auto* device = dialog.findChild<QComboBox*>("SerialDevice");
      auto* baud = dialog.findChild<QComboBox*>("Baud");
      QVERIFY(device != nullptr && baud != nullptr && dialog.findChild<QSpinBox*>("KissPort") != nullptr);
      for (int i = 0; i < baud->count(); ++i) rates << baud->itemText(i);
      QCOMPARE(baud->currentText(), QString("9600"));  // unless chosen before
      device->setCurrentText(QString());
      QVERIFY(!buttons->button(QDialogButtonBox::Ok)->isEnabled());  // no device, no reception
      device->setCurrentText(tnc.Path());
      baud->setCurrentIndex(baud->findText("115200"));
      dialog.findChild<QSpinBox*>("KissPort")->setValue(1);
      dialog.findChild<QLineEdit*>("Folder")->setText(folder.Path("logs"));
      QVERIFY(buttons->button(QDialogButtonBox::Ok)->isEnabled());
      buttons->button(QDialogButtonBox::Ok)->click();
    });
    w.Action("MenuReceiveSerial")->trigger();
    QVERIFY(answer.Answered());
    QCOMPARE(rates, QStringList({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400"}));
    QVERIFY(w.form.IsReceiving());
    QCOMPARE(w.form.Receiving().Source().SerialDevice, tnc.Path());
    QCOMPARE(w.form.Receiving().Source().Baud, 115200);
    QCOMPARE(w.form.Receiving().Source().KissPort, 1);
    QTRY_COMPARE(w.form.Receiving().State(), QString("opened"));
    QVERIFY(tnc.Send(NumberedOnPort(7, 1)));
    QTRY_COMPARE(w.form.Records().size(), std::size_t{1});
    w.form.StopReceiving();
  }
  Window again;
  again.Action("MenuReceiveSerial")->trigger();  // answered with nothing: cancelled
  QVERIFY(again.receiveProposed.has_value());
  QCOMPARE(again.receiveProposed->Type, gui::ReceiveSource::Kind::SerialTnc);
  QCOMPARE(again.receiveProposed->SerialDevice, tnc.Path());
  QCOMPARE(again.receiveProposed->Baud, 115200);
}

// A TNC's port that sends a recording: refused before a byte of it is saved, as the
// command line refuses it.
void ReceptionTest::recordingSentAsKissIsRefused() {
  Folder folder;
  testing::KissServer tnc;
  Window w;
  QVERIFY(ReceiveFrom(w, tnc, folder.Path("logs")));
  const std::string header("RIFF\x24\0\x10\0WAVEfmt \x10\0\0\0", 20);
  loggen::Bytes wave(header.begin(), header.end());
  for (int i = 0; i < 4096; ++i) wave.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? 0xC0 : i));
  QVERIFY(tnc.Send(wave));
  QTRY_VERIFY(!w.form.IsReceiving());
  QCOMPARE(w.form.statusBar()->currentMessage(),
           QString("Reception stopped: 127.0.0.1:%1: a WAV recording, not KISS: nothing is read from it (decode it "
                   "with --audio)")
               .arg(tnc.PortNumber()));
  QCOMPARE(QDir(folder.Path("logs")).entryList(QDir::Files), QStringList{});
}

// A TNC host that does not answer a connect: said after a second, given up after five and
// tried again, as on the command line.
void ReceptionTest::tncThatDoesNotAnswerIsGivenUpAfterFiveSeconds() {
  Folder folder;
  SilentHost host;
  Window w;
  w.nextSource = Tnc(host.Port(), folder.Path("logs"));
  w.Action("MenuReceiveTnc")->trigger();
  QCOMPARE(w.form.Receiving().State(), QString("connecting"));
  QTRY_COMPARE_WITH_TIMEOUT(w.form.Receiving().State(), QString("connecting, no answer yet"), 3000);
  QTRY_COMPARE_WITH_TIMEOUT(w.form.Receiving().State(), QString("no answer in 5 s; retrying in 1 s"), 7000);
  w.form.StopReceiving();
  QVERIFY(!w.form.IsReceiving());
}

int main(int argc, char** argv) {
  // No sound server for this program, whatever the machine runs.
  qputenv("PULSE_SERVER", "unix:/nonexistent/tarnevo5-test");
  QApplication app(argc, argv);
  ReceptionTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "reception_test.moc"
