// SPDX-License-Identifier: GPL-3.0-or-later
// tarnevo5-screenshot LOG FOLDER: opens a log in the main window and saves pictures of
// the windows for the documentation into FOLDER: main-window.png and info-window.png in
// the style's light palette, main-window-dark.png and info-window-dark.png in a dark
// desktop theme's, main-window-maximised.png, and main-window-receiving.png: the log's
// frames received live from a TNC on this machine.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>

#include <cstdio>

#include "fonts.h"
#include "form1.h"
#include "info.h"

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

bool Save(QWidget* window, const QDir& folder, const char* name) {
  QApplication::processEvents();
  const QString path = folder.filePath(QString::fromLatin1(name));
  if (window->grab().save(path)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: tarnevo5-screenshot LOG FOLDER\n");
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
  form.OpenLog(QString::fromLocal8Bit(argv[1]));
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

  // Receiving: a TNC on this machine sends the log's frames, as it would during a pass.
  QTcpServer tnc;
  if (!tnc.listen(QHostAddress::LocalHost)) return 1;
  QFile log(QString::fromLocal8Bit(argv[1]));
  if (!log.open(QIODevice::ReadOnly)) return 1;
  const QByteArray frames = log.readAll();
  QObject::connect(&tnc, &QTcpServer::newConnection, [&tnc, &frames] { tnc.nextPendingConnection()->write(frames); });
  QTemporaryDir days;
  tarnevo5::gui::ReceiveSource source;
  source.Port = tnc.serverPort();
  source.Folder = days.path();
  form.SetWarningDialog([](QWidget*, const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
  form.StartReceiving(source);
  clock.restart();
  while (form.Receiving().Stats().TelemetryRecords < 57 && clock.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  if (!Save(&form, folder, "main-window-receiving.png")) return 1;
  form.StopReceiving();

  // Leave the report as the program would, without a closing summary.
  form.ExitCommand();
  return 0;
}
