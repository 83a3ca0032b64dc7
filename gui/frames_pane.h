// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// View > Frames: every frame of the log read or of the reception, as a monitor line with
// its time and source, filtered to telemetry or to one call; so that a user sees what the
// radio heard, not only a count.

#include <QDockWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace tarnevo5::gui {

class FrameFilter;
class FrameListModel;

class FramesPane : public QDockWidget {
  Q_OBJECT

 public:
  explicit FramesPane(QWidget* parent = nullptr);
  FrameListModel& Frames() { return *frames_; }
  const FrameFilter& Filter() const { return *filter_; }

 private:
  void ShowCounts();

  FrameListModel* frames_;
  FrameFilter* filter_;
  QTableView* list_;
  QLabel* counts_;
  QCheckBox* telemetryOnly_;
  QLineEdit* call_;
};

}  // namespace tarnevo5::gui
