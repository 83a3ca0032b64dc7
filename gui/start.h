// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's start: its command line and the first showing of the main window.

#include <QStringList>

#include <optional>

namespace tarnevo5::gui {

class Form1;

/// Answers, before any application object exists, what needs no window (nor a display):
/// --help, --version, --help-all (which ends the program itself), and a wrong command
/// line that holds no option unknown here. The exit status, or nothing when the
/// application is to start: an unknown option may be one of Qt's own.
std::optional<int> AnswerWithoutWindow(const QStringList& arguments);

/// Reads the command line "tarnevo5-tlm [LOG]" as QApplication leaves it (without Qt's
/// own options), shows the window and, when a log is named, opens it as soon as the
/// event loop runs, as the Open command would after its dialog. For --help, --version
/// or a wrong command line it prints and returns the exit status instead, and shows nothing.
std::optional<int> StartMainWindow(Form1& form, const QStringList& arguments);

}  // namespace tarnevo5::gui
