// SPDX-License-Identifier: GPL-3.0-or-later
#include "share_run.h"

#include <cstdio>
#include <utility>

#include "stream_input.h"

namespace tarnevo5::cli {

// Checks the options in the order station, location, NORAD number, share-to addresses, and returns
// the first problem found. An option left empty is not checked, so no overrides at all give an
// empty OverrideProblem.
OverrideProblem CheckStationOverrides(const StationOverrides& overrides) {
  if (!overrides.Station.empty() && !ValidCallsign(overrides.Station))
    return {"--station", overrides.Station + " is not a callsign (DL1ABC, DL1ABC-7: upper-case letters and a digit)"};
  if (!overrides.Location.empty()) {
    std::string why;
    if (!ParseLocation(overrides.Location, why)) return {"--location", overrides.Location + ": " + why};
  }
  if (!overrides.Norad.empty() && !ParseNorad(overrides.Norad))
    return {"--norad", overrides.Norad + " is not a NORAD catalogue number (1 to 999999999)"};
  for (const std::string& url : overrides.ShareTo)
    if (!ValidServerUrl(url)) return {"--share-to", url + " is not an http:// or https:// address"};
  return {};
}

// Meant to run after CheckStationOverrides, since the parse reason is dropped here. Each non-empty
// override replaces its setting, and a --share-to list replaces the whole server list rather than
// adding to it.
void ApplyStationOverrides(const StationOverrides& overrides, StationSettings& station) {
  if (!overrides.Station.empty()) station.Callsign = overrides.Station;
  std::string why;
  if (!overrides.Location.empty()) station.Location = ParseLocation(overrides.Location, why);
  if (!overrides.Norad.empty()) station.Norad = ParseNorad(overrides.Norad);
  if (!overrides.ShareTo.empty()) station.Servers = overrides.ShareTo;
}

std::string ShareCountsLine(const share::ShareStatus& status) {
  std::string line = "shared " + std::to_string(status.Shared) + " \u00b7 queued " + std::to_string(status.Queued) +
                     " \u00b7 refused " + std::to_string(status.Refused);
  if (!status.Problem.empty()) line += " (" + status.Problem + ")";
  return line;
}

// Members are built in declaration order, so servers_ exists before the sender and the sharer take
// it; the sharer is handed a callback that wakes the sender.
ShareRun::ShareRun(archive::Archive& archive, std::string archivePath, const StationSettings& station,
                   std::string version)
    : servers_(station.ShareServers()),
      sender_(std::move(archivePath), station, servers_, std::move(version)),
      sharer_(archive, servers_, kTarnevo5, [this] { sender_.Wake(); }) {}

ShareRun::~ShareRun() { Stop(); }

MaybeFailure ShareRun::Start() { return sender_.Start(); }

bool ShareRun::Drain(sources::Loop& loop) {
  // The sharer is flushed before the wait, so the sender's drain also covers what the sharer still
  // held.
  sharer_.Flush();
  const bool terminal = StandardErrorIsTerminal();
  bool shown = false;
  const bool drained = sender_.Drain([&loop] { return loop.NoStopYet(); },
                                     [&](const share::ShareStatus& status) {
                                       if (!terminal) return;
                                       // Rewritten in place, to the end of the line.
                                       std::fprintf(stderr, "\rsharing: %s\033[K", ShareCountsLine(status).c_str());
                                       std::fflush(stderr);
                                       shown = true;
                                     });
  // Ends the rewritten line only if one was shown, so later output starts on a fresh line.
  if (shown) std::fputs("\n", stderr);
  return drained;
}

void ShareRun::Stop() { sender_.Stop(); }

}  // namespace tarnevo5::cli
