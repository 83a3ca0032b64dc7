// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Info: the program's title, version line, picture, and who makes it. Not modal; a
// dialog of the main window, so it stays above it, and Esc closes it.

#include <QDialog>

namespace tarnevo5::gui {

/// "Version 0.3    (10 March 2009)": the version, four spaces, the release date in parentheses.
QString VersionLine();

class Info : public QDialog {
  Q_OBJECT

 public:
  /// A window of its own, owned by parent (the main window), which it stays above.
  explicit Info(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tarnevo5::gui
