// SPDX-License-Identifier: GPL-3.0-or-later
// tarnevo5-tlm: the decoder's window.
#include <QApplication>

#include <csignal>

#include "fonts.h"
#include "form1.h"
#include "start.h"
#include "version.h"

int main(int argc, char** argv) {
  // --help and --version answer before any window exists, so they work without a display.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (const auto status = tarnevo5::gui::AnswerWithoutWindow(arguments)) return *status;

  // Takes Qt's own options (-style, -platform, --style=...) out of argv before the
  // command line is read.
  QApplication app(argc, argv);
  // A log or report grown past the file size limit is a failed write, told as one.
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  QApplication::setApplicationName(QStringLiteral("tarnevo5-tlm"));
  QApplication::setApplicationVersion(QStringLiteral(TARNEVO5_VERSION));
  // Ties the window to its launcher: the Wayland app id, and on X11 the desktop file
  // beside WM_CLASS (which is the application name, StartupWMClass in the desktop file).
  QGuiApplication::setDesktopFileName(QStringLiteral("invalid.tarnevo5.TelemetryDecoder"));
  // Dialogs and message boxes get the windows' font too.
  QApplication::setFont(tarnevo5::gui::WindowFont());

  tarnevo5::gui::Form1 form;
  if (const auto status = tarnevo5::gui::StartMainWindow(form, QApplication::arguments())) return *status;
  return QApplication::exec();
}
