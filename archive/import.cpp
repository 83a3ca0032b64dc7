// SPDX-License-Identifier: GPL-3.0-or-later
#include "import.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <system_error>

#include "archive_sink.h"
#include "file_io.h"
#include "recording.h"

namespace tarnevo5::archive {

namespace fs = std::filesystem;

// The first bytes are compared with the magic numbers of the formats libsndfile reads. A file that
// matches none of them is read as a KISS log, so an unknown file ends up with the log reader
// rather than the audio reader.
bool IsRecording(const std::string& path) {
  const std::string first = FirstBytes(path, 12);
  const auto starts = [&](std::string_view magic) { return first.compare(0, magic.size(), magic) == 0; };
  return starts("RIFF") || starts("RF64") || starts("fLaC") || starts("OggS") || starts("FORM") || starts(".snd") ||
         starts("caff");
}

// The decoder hands each frame to the sink, and the sink adds frames to the archive in
// transactions that it commits as it goes. The result is built from the sink only after the last
// of them is committed.
ImportResult Import(const std::string& path, Archive& archive, const ReadControl& control) {
  ImportResult result;
  TelemetryDecoder decoder(archive.Format());
  // Records are not kept: the archive keeps them, and memory stays flat.
  decoder.KeepOnlyLatestRecord(true);
  ArchiveSink sink(archive);
  decoder.AddFrameFollower(sink);
  if (IsRecording(path)) {
    sources::RecordingOptions options;
    options.Control = control;
    std::error_code ec;
    // The source is named by its absolute, normalized path, so one recording reached from
    // different working folders has one name. If the path cannot be made absolute, it is used as
    // given.
    const fs::path whole = fs::absolute(path, ec).lexically_normal();
    decoder.SetOrigin({SourceKind::Recording, ec ? path : whole.string()});
    result.Read = sources::ReadRecording(path, decoder, options).Read;
  } else {
    result.Read = decoder.ReadLogFile(path, control);
  }
  // This must come before Counts and TakeFailure. It commits the frames still pending, so they are
  // counted, and a failing commit is reported here rather than lost in the sink's destructor.
  sink.Flush();
  result.Added = sink.Counts();
  result.ArchiveFailure = sink.TakeFailure();
  return result;
}

std::vector<std::string> DayLogs(const std::string& folder) {
  // regex_match needs the whole file name to match. A name with anything after ".kss" is left out.
  // Because names differ only in their eight digits, sorting them orders them by day.
  static const std::regex kDayLog("tarnevo5-[0-9]{8}\\.kss");
  std::vector<std::string> logs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec) && std::regex_match(entry.path().filename().string(), kDayLog))
      logs.push_back(entry.path().string());
  std::sort(logs.begin(), logs.end());
  return logs;
}

// Only a failure to move the old archive aside, or to open the new one, is returned. A failed
// import is reported in that log's own ImportResult, next to its name.
MaybeFailure Rebuild(const std::string& folder, const std::string& archivePath, const TelemetryFormat& format,
                     std::string& movedTo, std::vector<std::pair<std::string, ImportResult>>& imported) {
  movedTo.clear();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return Failure{folder, "cannot rebuild the archive: not a folder"};
  if (fs::exists(archivePath, ec)) {
    // Named by the time it was moved: never over another one moved before.
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    std::string target = archivePath + "." + stamp + ".old";
    // If the stamped name is taken, "-2", "-3" and so on are tried until one is free.
    for (int n = 2; fs::exists(target, ec); ++n) target = archivePath + "." + stamp + "-" + std::to_string(n) + ".old";
    // The WAL holds committed frames too: it goes along, before the database, so that
    // nothing opens the moved database without it.
    for (const char* part : {"-wal", "-shm"})
      if (fs::exists(archivePath + part, ec)) {
        fs::rename(archivePath + part, target + part, ec);
        if (ec) return Failure{archivePath + part, "cannot move the archive aside: " + ec.message()};
      }
    fs::rename(archivePath, target, ec);
    if (ec) return Failure{archivePath, "cannot move the archive aside: " + ec.message()};
    movedTo = target;
  }
  MaybeFailure failure;
  // The old file has been moved away, so this creates a new, empty archive.
  const std::unique_ptr<Archive> archive = Archive::Open(archivePath, format, failure);
  if (!archive) return failure;
  for (const std::string& log : DayLogs(folder)) imported.emplace_back(log, Import(log, *archive));
  return std::nullopt;
}

}  // namespace tarnevo5::archive
