// SPDX-License-Identifier: GPL-3.0-or-later
// tarnevo5-screenshot LOG MAIN_PNG INFO_PNG: opens a log in the main window and saves
// pictures of the main window and the Info window (for the documentation).
#include <QApplication>
#include <QPixmap>

#include <cstdio>

#include "fonts.h"
#include "form1.h"
#include "info.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: tarnevo5-screenshot LOG MAIN_PNG INFO_PNG\n");
    return 2;
  }
  QApplication::setFont(tarnevo5::gui::WindowFont());
  tarnevo5::gui::Form1 form;
  form.SetWarningDialog([](QWidget*, const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
  form.show();
  form.OpenLog(QString::fromLocal8Bit(argv[1]));
  QApplication::processEvents();
  if (!form.grab().save(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  form.ShowInfo();
  QApplication::processEvents();
  if (!form.InfoWindow()->grab().save(QString::fromLocal8Bit(argv[3]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  // Leave the report as the program would, without a closing summary.
  form.ExitCommand();
  return 0;
}
