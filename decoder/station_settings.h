// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's settings, one file for both programs: where the day logs and the archive
// are kept, whether live reception is archived, and what sharing frames with the
// community network needs (the station's callsign and place, the satellite's NORAD
// number, the servers). The window edits them, the command line reads them (its options
// override them for one run).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "maidenhead.h"

namespace tarnevo5 {

/// SatNOGS DB's telemetry endpoint, where frames are shared unless other servers are set.
inline constexpr std::string_view kSatnogsTelemetryUrl = "https://db.satnogs.org/api/telemetry/";

struct StationSettings {
  std::string DataFolder;  ///< the day logs and archive.sqlite; empty: DefaultDataFolder()
  bool Archive = true;     ///< live reception goes into the archive too
  std::string Callsign;    ///< the station's, as it is known on the air ("DL1ABC", "DL1ABC-7")
  std::optional<GeoPoint> Location;
  std::optional<long> Norad;         ///< the satellite's NORAD catalogue number; none by default
  std::vector<std::string> Servers;  ///< where frames are shared; empty: SatNOGS DB's
  bool Sharing = false;              ///< share what live reception hears

  /// The data folder to use: DataFolder, or the default.
  std::string Folder() const;
  /// The servers to share to: Servers, or SatNOGS DB's.
  std::vector<std::string> ShareServers() const;
};

/// Why frames cannot be shared with these settings ("sharing needs …"); empty when they can.
std::string SharingBlocker(const StationSettings& settings);

/// A callsign as the convention sends it: 3 to 6 letters and digits with a digit among
/// them, then an optional SSID -0..-15 (upper case only).
bool ValidCallsign(std::string_view call);
/// A place as people write it: "48.137,11.568" (latitude, longitude in degrees) or a
/// Maidenhead locator; why not, in `why`, when it is neither.
std::optional<GeoPoint> ParseLocation(std::string_view text, std::string& why);
/// A NORAD catalogue number: 1 to 999999999.
std::optional<long> ParseNorad(std::string_view text);
/// Whether a server is a URL frames may be sent to: https://, or http:// as the user wrote it.
bool ValidServerUrl(std::string_view url);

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
