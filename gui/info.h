// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Info: the program's title, version line, picture, and who makes it. Not modal.

#include <QWidget>

namespace tarnevo5::gui {

/// "Version 0.3    (10 March 2009)": the version, four spaces, the release date in parentheses.
QString VersionLine();

class Info : public QWidget {
  Q_OBJECT

 public:
  /// A window of its own, owned by parent (the main window).
  explicit Info(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tarnevo5::gui
