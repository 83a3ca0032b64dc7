// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's start: its command line and the first showing of the main window.

#include <QStringList>

#include <optional>

namespace tarnevo5::gui {

class Form1;

/// Answers --help, --version and a wrong command line, which need no window (nor a
/// display): the exit status, or nothing when the window is to start.
std::optional<int> AnswerWithoutWindow(const QStringList& arguments);

/// Reads the command line "tarnevo5-tlm [LOG]", shows the window and, when a log is
/// named, opens it as soon as the event loop runs, as the Open command would after its
/// dialog. For --help, --version or a wrong command line it prints and returns the exit
/// status instead, and shows nothing.
std::optional<int> StartMainWindow(Form1& form, const QStringList& arguments);

}  // namespace tarnevo5::gui
