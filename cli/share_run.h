// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line's sharing: the station settings as given for one run, the sharer that
// queues the satellite's frames in the archive, and the sender that posts them, waited for
// at the end of a read with a progress line on a terminal.

#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "sharer.h"
#include "source.h"
#include "station_settings.h"

namespace tarnevo5::cli {

/// --station, --location, --norad and --share-to as given; empty: as the settings say.
struct StationOverrides {
  std::string Station;
  std::string Location;
  std::string Norad;
  std::vector<std::string> ShareTo;

  bool Any() const { return !Station.empty() || !Location.empty() || !Norad.empty() || !ShareTo.empty(); }
};

/// What is wrong with an override, and the option it came with; empty when nothing is.
struct OverrideProblem {
  std::string Option;
  std::string Why;
};
OverrideProblem CheckStationOverrides(const StationOverrides& overrides);

/// The settings for this run: the file's, with the overrides (checked) in their place.
void ApplyStationOverrides(const StationOverrides& overrides, StationSettings& station);

/// "shared 57 · queued 3 · refused 0", and why when the latest post failed.
std::string ShareCountsLine(const share::ShareStatus& status);

class ShareRun {
 public:
  /// Shares into archive's queue (the archive at archivePath must outlive the run).
  ShareRun(archive::Archive& archive, std::string archivePath, const StationSettings& station, std::string version);
  ShareRun(const ShareRun&) = delete;
  ShareRun& operator=(const ShareRun&) = delete;
  ~ShareRun();

  /// Starts posting what is queued, now and as it comes.
  [[nodiscard]] MaybeFailure Start();
  /// The sink that queues: after the logger and the archive in the pipeline.
  share::Sharer& Sink() { return sharer_; }
  /// Waits until nothing waits to be sent (sent or refused), or until a stop signal; a
  /// progress line on standard error when it is a terminal. Whether nothing waits.
  bool Drain(sources::Loop& loop);
  /// Stops posting; what was not sent stays queued for the next run.
  void Stop();
  share::ShareStatus Status() const { return sender_.Status(); }

 private:
  std::vector<std::string> servers_;
  share::Sender sender_;
  share::Sharer sharer_;  // after the sender: its last commit on the way out wakes it
};

}  // namespace tarnevo5::cli
