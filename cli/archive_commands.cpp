// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive_commands.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "archive.h"
#include "import.h"
#include "recording_time.h"
#include "stamp.h"

namespace tarnevo5::cli {
namespace {

// Every message goes to standard error with the program's prefix, so standard output is left to
// the printed records.
void Say(const std::string& line) { std::fprintf(stderr, "tarnevo5-decode: %s\n", line.c_str()); }

std::unique_ptr<archive::Archive> OpenArchive(const std::string& path) {
  std::error_code ec;
  // The parent folder is made first so that Open can place the archive in it; the error code keeps
  // a failure here from throwing.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  MaybeFailure failure;
  std::unique_ptr<archive::Archive> opened = archive::Archive::Open(path, kTarnevo5, failure);
  // A null archive comes with a failure to tell; callers turn the null into exit status 1.
  if (!opened) Say(failure->Message());
  return opened;
}

// For example: "x.kss: 10 frames archived: 7 new (3 telemetry), 3 there already".
std::string ImportLine(const std::string& file, const archive::ImportResult& result) {
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  const archive::AddCounts& a = result.Added;
  std::string line = file + ": " + n(a.Frames) + " frames archived: " + n(a.Added) + " new (" + n(a.Telemetry) +
                     " telemetry), " + n(a.AlreadyThere) + " there already";
  if (a.Untimed > 0) line += "; " + n(a.Untimed) + " without a reception time, kept under the log and on no time axis";
  return line;
}

}  // namespace

std::optional<std::int64_t> ParseTimeArgument(std::string_view text, std::int64_t nowMs) {
  // A relative time is digits followed by one unit letter: only the last character may be a
  // non-digit, and at least one digit must come first. An all-digit text falls through to the date
  // cases.
  if (text.size() >= 2 && text.find_first_not_of("0123456789") == text.size() - 1) {
    std::int64_t count = 0;
    // A count too large for int64 fails here and gives nothing.
    if (std::from_chars(text.data(), text.data() + text.size() - 1, count).ec != std::errc{}) return std::nullopt;
    std::int64_t unit = 0;
    switch (text.back()) {
      case 'm': unit = 60'000; break;
      case 'h': unit = 3'600'000; break;
      case 'd': unit = 86'400'000; break;
      case 'w': unit = 7 * 86'400'000LL; break;
      default: return std::nullopt;
    }
    // For example, "24h" gives nowMs minus 24 × 3,600,000 = 86,400,000 ms.
    return nowMs - count * unit;
  }
  // For example, "2026-12-13" is read as "2026-12-13T00:00:00Z".
  if (text.size() == 10) {  // a date alone: its midnight
    const auto midnight = ParseUtcTime(std::string(text) + "T00:00:00Z");
    if (!midnight) return std::nullopt;
    return static_cast<std::int64_t>(*midnight);
  }
  const auto time = ParseUtcTime(text);
  if (!time) return std::nullopt;
  return static_cast<std::int64_t>(*time);
}

int ImportFiles(const std::vector<std::string>& files, const std::string& archivePath) {
  const auto archive = OpenArchive(archivePath);
  if (!archive) return 1;
  int status = 0;
  for (const std::string& file : files) {
    const archive::ImportResult result = archive::Import(file, *archive);
    // A file that cannot be read fails the status, but the next file is still tried.
    if (result.Read.LogFailure) {
      Say(result.Read.LogFailure->Message());
      status = 1;
      continue;
    }
    Say(ImportLine(file, result));
    if (result.ArchiveFailure) {
      Say(result.ArchiveFailure->Message());
      status = 1;
      break;  // what was committed stays; the rest would fail as this did
    }
  }
  return status;
}

int RebuildFromDayLogs(const std::string& folder, const std::string& archivePath) {
  std::string movedTo;
  std::vector<std::pair<std::string, archive::ImportResult>> imported;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(archivePath).parent_path(), ec);
  // On success, movedTo names where the old archive went (it stays empty when there was none), and
  // imported holds one result for each day log.
  if (const MaybeFailure failure = archive::Rebuild(folder, archivePath, kTarnevo5, movedTo, imported)) {
    Say(failure->Message());
    return 1;
  }
  if (!movedTo.empty()) Say("the archive before was moved to " + movedTo);
  int status = 0;
  for (const auto& [log, result] : imported) {
    if (result.Read.LogFailure) {
      Say(result.Read.LogFailure->Message());
      status = 1;
      continue;
    }
    Say(ImportLine(log, result));
    if (result.ArchiveFailure) {
      Say(result.ArchiveFailure->Message());
      // Unlike a log that cannot be read, a failing archive ends the report at once.
      return 1;
    }
  }
  if (imported.empty()) Say(folder + ": no day logs (tarnevo5-YYYYMMDD.kss) in it; the archive is empty");
  return status;
}

int PrintFromArchive(const std::string& archivePath, std::int64_t fromMs, std::int64_t toMs, RecordPrinter& printer) {
  std::error_code ec;
  // A missing archive gets its own message, which names the ways one is made.
  if (!std::filesystem::exists(archivePath, ec)) {
    Say(archivePath + ": no archive yet (it is made by live reception, --archive or --rebuild-archive)");
    return 1;
  }
  const auto archive = OpenArchive(archivePath);
  if (!archive) return 1;
  // Records are printed as they come from the archive: a table of one at a time.
  RecordTable table(archive->Format());
  std::size_t number = 0;
  const MaybeFailure failure = archive->ForEachRecord(fromMs, toMs, [&](const archive::ArchivedRecord& record) {
    // The table is cleared for each record, so table[0] is always the current record.
    table.clear();
    const auto ms = static_cast<std::uint64_t>(record.ReceivedMs);
    table.Append({record.Payload.data(), archive->Format().PayloadSize},
                 {StampText(StampTimeText(ms)), static_cast<std::uint16_t>(ms % 1000)}, true);
    // Records are numbered from 1 in the order the archive yields them.
    printer.Print(record.Source, ++number, table[0]);
    // Returning false asks ForEachRecord to stop once the printer has failed.
    return !printer.Failed();
  });
  if (failure) {
    Say(failure->Message());
    return 1;
  }
  return 0;
}

}  // namespace tarnevo5::cli
