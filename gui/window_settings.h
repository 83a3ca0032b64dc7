// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Settings in one place. The window's own state between runs (where the Open dialog
// starts, the charted series and axis, the source last received from) is kept with
// QSettings; what both programs share (the station's data folder, where the day logs
// go) is the station's settings file, which the command line reads too.

#include <QString>

#include <optional>

#include "chart_view.h"
#include "failure.h"
#include "reception.h"

namespace tarnevo5::gui {

class WindowSettings {
 public:
  /// The folder the window's settings file lies in.
  QString Folder() const;

  /// The folder of the latest log read, in this run or an earlier one; empty when none.
  QString LogFolder() const;
  void SetLogFolder(const QString& folder);

  /// The charted series as it was left, when it was.
  std::optional<int> Series() const;
  void SetSeries(int series);

  ChartAxis Axis() const;
  void SetAxis(ChartAxis axis);

  /// What to propose for receiving of this kind: the choices of the last time, and the
  /// station's data folder.
  ReceiveSource ProposedSource(ReceiveSource::Kind kind) const;
  /// Remembers the choices of a reception that started; its folder becomes the station's
  /// data folder (the command line's too). The failure when the station's settings
  /// cannot be written.
  [[nodiscard]] MaybeFailure RememberSource(const ReceiveSource& source);

  /// The station's data folder: the day logs and the archive.
  QString DataFolder() const;
  /// The station's archive, in its data folder.
  QString ArchivePath() const;
  /// Whether live reception goes into the archive too (the station's setting, which the
  /// command line reads as well; on unless turned off).
  bool ArchiveLive() const;
  [[nodiscard]] MaybeFailure SetArchiveLive(bool on);
};

}  // namespace tarnevo5::gui
