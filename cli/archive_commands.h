// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line's work with the station's archive: logs and recordings imported into
// it, an archive made anew from day logs, records of a time range printed from it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output.h"

namespace tarnevo5::cli {

/// A time the user wrote for --since or --until: ISO 8601 in UTC ("2026-12-13T10:56:02Z",
/// or a date alone, its midnight), or a time back from now: N followed by m, h, d or w
/// ("24h", "7d"). Milliseconds since 1970; nothing for anything else.
std::optional<std::int64_t> ParseTimeArgument(std::string_view text, std::int64_t nowMs);

/// --archive: each file (a KISS log or a recording) into the archive of the data folder,
/// a line about each on standard error. The exit status: 0, or 1 when one could not be read
/// or the archive could not be written.
int ImportFiles(const std::vector<std::string>& files, const std::string& archivePath);

/// --rebuild-archive: a new archive from the day logs of folder; the old one moved aside.
int RebuildFromDayLogs(const std::string& folder, const std::string& archivePath);

/// --from-archive: the records received in [fromMs, toMs) printed as a read of a log prints them.
int PrintFromArchive(const std::string& archivePath, std::int64_t fromMs, std::int64_t toMs, RecordPrinter& printer);

}  // namespace tarnevo5::cli
