// SPDX-License-Identifier: GPL-3.0-or-later
// The archive measured with a real SQLite database on disk:
//   import   the dense 1M-frame log into a new archive: records/s, bytes a record, peak memory
//   history  an archive of 10 000 000 records (ten years of a busy station, made once and
//            kept in the bench folder): the outlines History draws for "everything", 30 days,
//            one day and one pass, each as a zoom or pan step, in milliseconds
// usage: tarnevo5-bench-archive import|history [RUNS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive.h"
#include "archive_sink.h"
#include "bench_logs.h"
#include "import.h"
#include "loggen.h"

namespace {

using namespace tarnevo5;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Times the archive on a real SQLite file for the mode named on the command line, each phase
// repeated RUNS times and reported as the median. Import deletes the archive and its side files,
// imports the dense 1M-frame log into a fresh archive each run, then reports records a second,
// bytes on disk a record and peak memory. History builds its ten-million-record archive only when
// the file is missing, so later runs reuse it. It then times four Outline calls for each zoom or
// pan range. Peak memory is read from the process's own VmHWM line, in KiB.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The VmHWM line holds the peak resident size in kB; strtol skips the blanks after the colon.
// Without /proc or that line the result is -1, which prints as a negative megabyte figure.
long PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Size on disk is the database plus its write-ahead log; a part that is absent or unreadable adds
// nothing.
std::uint64_t ArchiveBytes(const std::string& path) {
  std::uint64_t bytes = 0;
  for (const char* part : {"", "-wal"}) {
    std::error_code ec;
    const auto size = fs::file_size(path + part, ec);
    if (!ec) bytes += size;
  }
  return bytes;
}

// Any failure to open ends the benchmark with exit status 1, so callers always get an archive.
std::unique_ptr<archive::Archive> OpenArchive(const std::string& path) {
  MaybeFailure failure;
  auto opened = archive::Archive::Open(path, kTarnevo5, failure);
  if (!opened) {
    std::fprintf(stderr, "%s\n", failure->Message().c_str());
    std::exit(1);
  }
  return opened;
}

int Import(int runs) {
  const std::string log = bench::EnsureLog(bench::FindLog("dense-1M"));
  if (log.empty()) return 1;
  const std::string path = bench::BenchLogFolder() + "/import-bench.sqlite";
  std::vector<double> times;
  std::uint64_t records = 0, bytes = 0;
  for (int run = 0; run < runs; ++run) {
    // Removing the database and both side files makes every run import into an empty archive; a
    // file that is not there is no error.
    for (const char* part : {"", "-wal", "-shm"}) fs::remove(path + part);
    const auto start = Clock::now();
    {
      auto archive = OpenArchive(path);
      const archive::ImportResult result = archive::Import(log, *archive);
      if (!result.ok()) {
        std::fprintf(stderr, "import failed\n");
        return 1;
      }
      // The count of the last run is kept, which is the same every run because the log and the
      // empty archive are the same.
      records = result.Added.Telemetry;
    }  // closed: the WAL is checkpointed into the database
    times.push_back(Ms(Clock::now() - start));
    bytes = ArchiveBytes(path);
  }
  std::sort(times.begin(), times.end());
  // For an even number of runs this takes the upper middle value: with 4 runs it is index 2, the
  // third fastest.
  const double median = times[times.size() / 2];
  std::printf(
      "import dense-1M: %llu records in %.0f ms (median of %d): %.0f records/s; %.1f bytes a record on disk; "
      "peak memory %.1f MB\n",
      static_cast<unsigned long long>(records), median, runs, static_cast<double>(records) / median * 1000.0,
      static_cast<double>(bytes) / static_cast<double>(records), PeakRssKiB() / 1024.0);
  return 0;
}

/// Ten years of a busy station: passes of 30 records 20 s apart, about every 100 minutes
/// through day and night, values drifting with the seasons.
void MakeHistory(const std::string& path, std::uint64_t records) {
  auto archive = OpenArchive(path);
  archive::ArchiveSink sink(*archive);
  const FrameOrigin origin{SourceKind::Tnc, "127.0.0.1:8001"};
  constexpr std::uint64_t kStart = 1450000000000;  // December 2015
  loggen::Random random(42);
  std::uint64_t made = 0;
  for (std::uint64_t pass = 0; made < records; ++pass) {
    // Passes start 6 000 000 ms (100 minutes) apart, each shifted by a random number of whole
    // seconds.
    const std::uint64_t passStart = kStart + pass * 6'000'000 + random.Byte() * 1000;
    // A pass of 30 records 20 s apart spans 580 s, so ten million records fill 333 334 passes, the
    // last one partial.
    for (int i = 0; i < 30 && made < records; ++i, ++made) {
      // The sine gives a seasonal value between 60 and 180; one full cycle takes about 12 566
      // passes, some 870 days.
      const auto season = static_cast<std::uint8_t>(120 + 60 * std::sin(static_cast<double>(pass) / 2000.0));
      const loggen::Bytes frame = loggen::TelemetryFrame(
          {0xD0, static_cast<std::uint8_t>(random.Byte() & 0xF7), static_cast<std::uint8_t>(season + random.Byte() % 8),
           static_cast<std::uint8_t>(200 + random.Byte() % 16), 3, static_cast<std::uint8_t>(made >> 8),
           static_cast<std::uint8_t>(made)});
      const ReceivedFrame received{.Bytes = frame,
                                   .Length = frame.size(),
                                   .ReceivedMs = passStart + static_cast<std::uint64_t>(i) * 20'000,
                                   .Origin = &origin};
      sink.Take({&received, 1});
    }
  }
  sink.Flush();
  if (auto failure = sink.TakeFailure()) {
    std::fprintf(stderr, "%s\n", failure->Message().c_str());
    std::exit(1);
  }
}

int History(int runs) {
  constexpr std::uint64_t kRecords = 10'000'000;
  const std::string path = bench::BenchLogFolder() + "/history-10M.sqlite";
  // The archive is built only when its file is missing, so it is made once and every later run
  // skips this cost.
  if (!fs::exists(path)) {
    std::fprintf(stderr, "making %s (ten million records, once)...\n", path.c_str());
    const auto start = Clock::now();
    MakeHistory(path, kRecords);
    std::fprintf(stderr, "made in %.1f s: %.1f bytes a record\n", Ms(Clock::now() - start) / 1000.0,
                 static_cast<double>(ArchiveBytes(path)) / kRecords);
  }
  const auto open = Clock::now();
  auto archive = OpenArchive(path);
  std::optional<std::pair<std::int64_t, std::int64_t>> extent;
  // A truthy return from Extent, or an archive with no records, ends with status 1.
  if (archive->Extent(extent) || !extent) return 1;
  std::printf("open and extent: %.1f ms\n", Ms(Clock::now() - open));
  constexpr int kColumns = 1600;  // a wide window's chart
  // The range ends one past the newest timestamp, so the newest record lies inside every step, all
  // of which end there.
  const std::int64_t end = extent->second + 1;
  struct Step {
    const char* name;
    std::int64_t from, to;
  };
  const std::int64_t day = 86'400'000;
  const std::vector<Step> steps = {
      {"everything", extent->first, end},
      {"30 days", end - 30 * day, end},
      {"30 days, panned a tenth", end - 33 * day, end - 3 * day},
      {"7 days", end - 7 * day, end},
      {"one day", end - day, end},
      {"one pass", end - 12 * 60'000, end},
  };
  for (const Step& step : steps) {
    std::vector<double> times;
    std::size_t spans = 0;
    for (int run = 0; run < runs; ++run) {
      const auto start = Clock::now();
      // The three values on their axes and a status field, as History draws them.
      for (const archive::Series series :
           {archive::Series{archive::Series::Kind::Channel, 0}, archive::Series{archive::Series::Kind::Channel, 1},
            archive::Series{archive::Series::Kind::Channel, 2},
            archive::Series{archive::Series::Kind::StatusField, 3}}) {
        std::vector<archive::Span> out;
        // A truthy return from Outline stops the benchmark with status 1.
        if (archive->Outline(series, step.from, step.to, kColumns, out)) return 1;
        spans += out.size();
      }
      times.push_back(Ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    std::printf("%-26s %7.1f ms (median of %d; four series, %zu spans a run)\n", step.name, times[times.size() / 2],
                runs, spans / static_cast<std::size_t>(runs));
  }
  std::printf("peak memory %.1f MB\n", PeakRssKiB() / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  // Runs default to 5 and never go below 1; a non-numeric argument reads as 0 and becomes 1.
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (what == "import") return Import(runs);
  if (what == "history") return History(runs);
  std::fprintf(stderr, "usage: tarnevo5-bench-archive import|history [RUNS]\n");
  return 2;
}
