// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's settings, one file for both programs: where the day logs and the archive
// are kept, whether live reception is archived. The window edits them, the command line
// reads them (its options override them for one run).

#include <string>

#include "failure.h"

namespace tarnevo5 {

struct StationSettings {
  std::string DataFolder;  ///< the day logs and archive.sqlite; empty: DefaultDataFolder()
  bool Archive = true;     ///< live reception goes into the archive too

  /// The data folder to use: DataFolder, or the default.
  std::string Folder() const;
};

/// The settings file: $XDG_CONFIG_HOME/tarnevo5/station.conf (~/.config when unset).
std::string StationSettingsPath();
/// The data folder when none is set: $XDG_DATA_HOME/tarnevo5-tlm (~/.local/share when unset).
std::string DefaultDataFolder();

/// Reads settings from path into settings (keys the file lacks keep their values). A
/// missing file is no failure; a line that cannot be read is, naming the file and the line.
[[nodiscard]] MaybeFailure LoadStationSettings(const std::string& path, StationSettings& settings);
/// Writes the settings to path (its folder made when missing), replacing it whole: written
/// to a file beside it first, then renamed over it, so that a crash leaves one or the other.
[[nodiscard]] MaybeFailure SaveStationSettings(const std::string& path, const StationSettings& settings);

}  // namespace tarnevo5
