// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's command line, run as a child process: --help, --help-all and
// --version answer without a display, and Qt's own options are Qt's to take.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <string>
#include <vector>

#include "run_program.h"
#include "window_fixture.h"

using namespace tarnevo5;
using namespace tarnevo5::test;

namespace {

std::vector<std::string> Strings(const QStringList& list) {
  std::vector<std::string> out;
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void answersWithoutADisplay_data();
  void answersWithoutADisplay();
  void qtOptionsAreTakenByQt_data();
  void qtOptionsAreTakenByQt();
  void unknownOptionIsRefused();

 private:
  // Where the children keep their settings: never the user's.
  QTemporaryDir config_;
  std::string ConfigHome() const { return "XDG_CONFIG_HOME=" + config_.path().toStdString(); }
  std::vector<std::string> NoDisplay() const {
    return {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", ConfigHome()};
  }
};

void ProgramTest::answersWithoutADisplay_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("status");
  QTest::addColumn<QStringList>("out");  // texts standard output holds
  QTest::addColumn<QString>("err");      // a text standard error holds, if any
  QTest::newRow("version") << QStringList{"--version"} << 0 << QStringList{"tarnevo5-tlm 0.", "GPL-3.0-or-later"} << "";
  QTest::newRow("short-version") << QStringList{"-v"} << 0 << QStringList{"tarnevo5-tlm 0."} << "";
  QTest::newRow("help-names-help-all") << QStringList{"--help"} << 0
                                       << QStringList{"Usage: tarnevo5-tlm [options] [log]", "--help-all", "-style"}
                                       << "";
  QTest::newRow("help-all-lists-qt-options")
      << QStringList{"--help-all"} << 0
      << QStringList{"Usage: tarnevo5-tlm [options] [log]", "--platform <platformName", "--reverse"} << "";
  QTest::newRow("help-beside-qt-options")
      << QStringList{"-style", "Fusion", "--help"} << 0 << QStringList{"Usage: tarnevo5-tlm"} << "";
  // Read as bundled letters, -reverse would hold -v.
  QTest::newRow("qt-word-options-are-no-letter-bundles")
      << QStringList{"-reverse", "--help"} << 0 << QStringList{"Usage: tarnevo5-tlm"} << "";
  QTest::newRow("two-logs-are-refused") << QStringList{"a.kss", "b.kss"} << 2 << QStringList{}
                                        << "give at most one log";
}

void ProgramTest::answersWithoutADisplay() {
  QFETCH(QStringList, arguments);
  QFETCH(int, status);
  QFETCH(QStringList, out);
  QFETCH(QString, err);

  const testing::ProgramRun run = testing::RunProgram(TARNEVO5_TLM, Strings(arguments), "/dev/null", NoDisplay());

  QVERIFY2(run.Status == status, run.Err.c_str());
  const QString output = QString::fromStdString(run.Out);
  for (const QString& text : out) QVERIFY2(output.contains(text), qPrintable(text + " not in:\n" + output));
  if (!err.isEmpty()) QVERIFY2(QString::fromStdString(run.Err).contains(err), run.Err.c_str());
  QVERIFY(QDir(config_.path()).isEmpty());
}

void ProgramTest::qtOptionsAreTakenByQt_data() {
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<bool>("display");  // the offscreen platform from the environment
  QTest::newRow("style-and-name") << QStringList{"-style", "Fusion"} << true;
  QTest::newRow("style-with-equals") << QStringList{"--style=Fusion"} << true;
  QTest::newRow("reverse") << QStringList{"-reverse"} << true;
  // Without a display the window starts only if -platform is Qt's.
  QTest::newRow("platform-without-a-display") << QStringList{"-platform", "offscreen"} << false;
}

void ProgramTest::qtOptionsAreTakenByQt() {
  QFETCH(QStringList, options);
  QFETCH(bool, display);
  Folder folder;
  constexpr int kRecords = 4;
  const QString log = folder.Write("pass.kss", TelemetryLog(CountingPayloads(kRecords), true));
  const QString report = folder.Path("pass.tlm");
  const std::vector<std::string> env =
      display ? std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", ConfigHome()} : NoDisplay();

  testing::StartedProgram program(TARNEVO5_TLM, Strings(options + QStringList{log}), "/dev/null", env);
  QVERIFY(program.Started());

  // The window has read the log it was given once its report holds every record.
  QTRY_VERIFY2_WITH_TIMEOUT(ReadBytes(report).count("QR9SAT>QR9GND:") == kRecords || program.WaitFor(0.01), "no report",
                            20000);
  QVERIFY2(!program.WaitFor(0.01), program.Err().c_str());  // still running: nothing refused
  QCOMPARE(ReadBytes(report).count("QR9SAT>QR9GND:"), kRecords);
  program.Signal(SIGTERM);
  QVERIFY(program.WaitFor(20));
}

void ProgramTest::unknownOptionIsRefused() {
  const testing::ProgramRun run =
      testing::RunProgram(TARNEVO5_TLM, {"--no-such-option"}, "/dev/null", {"QT_QPA_PLATFORM=offscreen", ConfigHome()});
  QCOMPARE(run.Status, 2);
  QVERIFY2(QString::fromStdString(run.Err).contains("Unknown option 'no-such-option'"), run.Err.c_str());
}

QTEST_MAIN(ProgramTest)
#include "program_test.moc"
