// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Logs and recordings received before, put into the archive; and an archive made anew
// from the day logs of a folder.

#include <string>
#include <vector>

#include "archive.h"
#include "log_reader.h"

namespace tarnevo5::archive {

struct ImportResult {
  ReadResult Read;   ///< LogFailure: the file could not be read; ReportFailure unused
  AddCounts Added;
  MaybeFailure ArchiveFailure;
  bool ok() const { return !Read.LogFailure && !ArchiveFailure; }
};

/// Whether a file is a recording of the radio (by the first bytes of the formats
/// libsndfile reads), rather than a KISS log.
bool IsRecording(const std::string& path);

/// Reads a KISS log or a recording into the archive, its frames stamped as a read of it
/// stamps them; frames already there are skipped. Memory stays the same however long it is.
ImportResult Import(const std::string& path, Archive& archive, const ReadControl& control = {});

/// The day logs of a folder (tarnevo5-YYYYMMDD.kss), oldest first.
std::vector<std::string> DayLogs(const std::string& folder);

/// Makes a new archive at archivePath from the day logs in folder. An archive already
/// there is not deleted: it is moved aside (with its WAL), its new name in movedTo.
[[nodiscard]] MaybeFailure Rebuild(const std::string& folder, const std::string& archivePath, const TelemetryFormat& format,
                     std::string& movedTo, std::vector<std::pair<std::string, ImportResult>>& imported);

}  // namespace tarnevo5::archive
