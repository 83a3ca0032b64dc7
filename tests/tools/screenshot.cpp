// SPDX-License-Identifier: GPL-3.0-or-later
// tarnevo5-screenshot LOG FOLDER [--receiving-only SUFFIX]: opens a log in the main window
// and saves pictures of the windows for the documentation into FOLDER: main-window.png and
// info-window.png in the style's light palette, main-window-dark.png and
// info-window-dark.png in a dark desktop theme's, main-window-maximised.png, and
// main-window-receiving.png and main-window-receiving-dark.png: the log's frames received
// live from a TNC on this machine, one every 20 s of the window's clock. With
// --receiving-only, only the light picture of reception, named main-window-receiving-SUFFIX.png
// (a run at another scale). A tool for the documentation, not part of the programs: it
// plays the TNC, as the tests do.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "fonts.h"
#include "form1.h"
#include "info.h"
#include "kiss_server.h"

namespace {

// Like the dark palettes of desktop themes (qt6ct's "darker", KDE's Breeze Dark).
QPalette DarkPalette() {
  QPalette dark;
  const QColor window(53, 53, 53), base(35, 35, 35), text(240, 240, 240);
  const std::pair<QPalette::ColorRole, QColor> roles[] = {
      {QPalette::Window, window},           {QPalette::WindowText, text},
      {QPalette::Base, base},               {QPalette::AlternateBase, window},
      {QPalette::Text, text},               {QPalette::Button, window},
      {QPalette::ButtonText, text},         {QPalette::ToolTipBase, base},
      {QPalette::ToolTipText, text},        {QPalette::BrightText, QColor(255, 80, 80)},
      {QPalette::Light, QColor(80, 80, 80)}, {QPalette::Midlight, QColor(66, 66, 66)},
      {QPalette::Mid, QColor(40, 40, 40)},  {QPalette::Dark, QColor(25, 25, 25)},
      {QPalette::Shadow, QColor(0, 0, 0)},  {QPalette::Highlight, QColor(42, 130, 218)},
      {QPalette::HighlightedText, QColor(0, 0, 0)}, {QPalette::PlaceholderText, QColor(160, 160, 160)}};
  for (const auto& [role, colour] : roles) dark.setColor(role, colour);
  for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
    dark.setColor(QPalette::Disabled, role, QColor(127, 127, 127));
  return dark;
}

/// Opens a log and waits (at most 60 s) until the window shows it.
bool OpenAndWait(tarnevo5::gui::Form1& form, const QString& log) {
  QEventLoop wait;
  QObject::connect(&form, &tarnevo5::gui::Form1::ReadFinished, &wait, &QEventLoop::quit);
  QTimer::singleShot(60000, &wait, &QEventLoop::quit);
  form.OpenLog(log);
  if (form.IsReading()) wait.exec();
  return !form.IsReading();
}

bool Save(QWidget* window, const QDir& folder, const char* name) {
  QApplication::processEvents();
  const QString path = folder.filePath(QString::fromLatin1(name));
  if (window->grab().save(path)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

/// The frames of a KISS log, each with its FENDs, in order.
std::vector<QByteArray> KissFrames(const QByteArray& log) {
  std::vector<QByteArray> frames;
  qsizetype start = -1;
  for (qsizetype i = 0; i < log.size(); ++i) {
    if (static_cast<unsigned char>(log[i]) != 0xC0) continue;
    if (start >= 0 && i > start + 1) frames.push_back(log.mid(start, i - start + 1));
    start = i;
  }
  return frames;
}

/// Receives the log's frames from a TNC on this machine, one every 20 s of the window's
/// clock, so that the chart is labelled as during a pass; false when they did not come.
bool ReceiveThePass(tarnevo5::gui::Form1& form, const QString& logPath, const QString& days,
                    tarnevo5::testing::KissServer& tnc, qint64& clock) {
  QFile log(logPath);
  if (!log.open(QIODevice::ReadOnly)) return false;
  const std::vector<QByteArray> frames = KissFrames(log.readAll());
  tarnevo5::gui::ReceiveSource source;
  source.Port = static_cast<quint16>(tnc.PortNumber());
  source.Folder = days;
  form.StartReceiving(source);
  QElapsedTimer wait;
  wait.start();
  bool accepted = false;
  while ((!accepted || form.Receiving().State() != QStringLiteral("connected")) && wait.elapsed() < 10000) {
    accepted = accepted || tnc.Accept(0);
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  if (!accepted) return false;
  for (const QByteArray& frame : frames) {
    const std::uint64_t before = form.Receiving().Stats().Frames;
    tnc.Send(std::vector<std::uint8_t>(frame.begin(), frame.end()));
    wait.restart();
    while (form.Receiving().Stats().Frames == before && wait.elapsed() < 5000)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (form.Receiving().Stats().Frames == before) return false;
    clock += 20'000;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool receivingOnly = argc == 5 && QString::fromLocal8Bit(argv[3]) == QStringLiteral("--receiving-only");
  if (argc != 3 && !receivingOnly) {
    std::fprintf(stderr, "usage: tarnevo5-screenshot LOG FOLDER [--receiving-only SUFFIX]\n");
    return 2;
  }
  // The window remembers the folder of its latest log; not in the user's settings.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setFont(tarnevo5::gui::WindowFont());
  const QPalette light = QApplication::style()->standardPalette();
  QApplication::setPalette(light);
  const QDir folder(QString::fromLocal8Bit(argv[2]));

  tarnevo5::gui::Form1 form;
  form.SetWarningDialog([](QWidget*, const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
  form.show();
  if (!receivingOnly) {
    if (!OpenAndWait(form, QString::fromLocal8Bit(argv[1]))) return 1;
    form.ShowInfo();
    QWidget* info = form.InfoWindow();
    if (!Save(&form, folder, "main-window.png") || !Save(info, folder, "info-window.png")) return 1;

    QApplication::setPalette(DarkPalette());
    if (!Save(&form, folder, "main-window-dark.png") || !Save(info, folder, "info-window-dark.png")) return 1;
    QApplication::setPalette(light);
    info->close();

    const QSize normal = form.size();
    form.showMaximized();
    QElapsedTimer clock;
    clock.start();
    while (form.size() == normal && clock.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!Save(&form, folder, "main-window-maximised.png")) return 1;
    form.showNormal();
  }

  // Receiving during a pass that began a few minutes ago.
  qint64 clock = QDateTime::currentMSecsSinceEpoch() / 60'000 * 60'000 - 20 * 60'000;
  form.SetClock([&clock] { return clock; });
  tarnevo5::testing::KissServer tnc;
  const QTemporaryDir days;
  if (!ReceiveThePass(form, QString::fromLocal8Bit(argv[1]), days.path(), tnc, clock)) {
    std::fprintf(stderr, "the pass was not received\n");
    return 1;
  }
  if (receivingOnly) {
    const QByteArray name = "main-window-receiving-" + QByteArray(argv[4]) + ".png";
    if (!Save(&form, folder, name.constData())) return 1;
  } else {
    if (!Save(&form, folder, "main-window-receiving.png")) return 1;
    QApplication::setPalette(DarkPalette());
    if (!Save(&form, folder, "main-window-receiving-dark.png")) return 1;
    QApplication::setPalette(light);
  }
  {
    QEventLoop wait;
    QObject::connect(&form, &tarnevo5::gui::Form1::ReadFinished, &wait, &QEventLoop::quit);
    QTimer::singleShot(60000, &wait, &QEventLoop::quit);
    form.StopReceiving();
    if (form.IsReading()) wait.exec();
  }

  // Leave the report as the program would, without a closing summary.
  form.ExitCommand();
  return 0;
}
