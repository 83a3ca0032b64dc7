// SPDX-License-Identifier: GPL-3.0-or-later
// The archive under faults, each a row run against the real program and a real database:
// a kill during an import and during live reception, two programs writing at once, a
// full disk. After each, the archive opens, its integrity check is ok, and it holds what
// it committed; the day log holds every frame.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <csignal>
#include <functional>

#include "archive.h"
#include "kiss_server.h"
#include "log_reader.h"
#include "loggen.h"
#include "run_program.h"
#include "stamp.h"
#include "test_files.h"

namespace tarnevo5::archive {
namespace {

namespace fs = std::filesystem;
using loggen::Bytes;

constexpr std::uint64_t kStart = 1765620000000;  // Sat 13 Dec 2025 10:00:00 UTC

/// A station: its data folder (and so its archive) in a folder of the test's own.
class Station {
 public:
  std::string Folder() const { return dir_ / "data"; }
  std::string ArchiveFile() const { return ArchivePath(Folder()); }
  std::string File(const std::string& name) const { return dir_ / name; }
  std::vector<std::string> Args(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--data-folder", Folder()});
    return args;
  }
  /// The telemetry records and frames the archive holds, and its integrity check.
  struct Contents {
    std::uint64_t records = 0, frames = 0;
    std::string integrity;
  };
  Contents Look() const {
    Contents c;
    MaybeFailure failure;
    auto archive = Archive::Open(ArchiveFile(), kTarnevo5, failure);
    EXPECT_TRUE(archive) << (failure ? failure->Message() : "");
    if (!archive) return c;
    std::uint64_t untimed = 0;
    EXPECT_FALSE(archive->Count(c.records, c.frames, untimed));
    c.integrity = archive->IntegrityCheck();
    return c;
  }

 private:
  testing::TempDir dir_;
};

/// A log of n telemetry frames, a stamp frame before every tenth.
std::string WriteLog(const Station& station, const std::string& name, int n, std::uint64_t startMs) {
  Bytes log;
  for (int i = 0; i < n; ++i) {
    if (i % 10 == 0)
      loggen::AppendKiss(log, loggen::StampFrame(StampFrameText(startMs + static_cast<std::uint64_t>(i) * 1000)));
    loggen::AppendKiss(
        log, loggen::TelemetryFrame({0xD0, 0x14, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                                     static_cast<std::uint8_t>(i), 0, 1}));
  }
  EXPECT_TRUE(loggen::WriteFile(station.File(name), log));
  return station.File(name);
}

std::uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

void KilledDuringImport() {
  Station station;
  constexpr int kRecords = 400'000;
  const std::string log = WriteLog(station, "big.kss", kRecords, kStart);
  testing::StartedProgram import(TARNEVO5_DECODE, station.Args({"--archive", log}));
  // Killed once a transaction has been committed and more are being written.
  ASSERT_TRUE(testing::WaitUntil(60, [&] { return FileSize(station.ArchiveFile() + "-wal") > 4'000'000; }))
      << import.Err();
  import.Signal(SIGKILL);
  import.Wait();
  const Station::Contents after = station.Look();
  EXPECT_EQ(after.integrity, "ok");
  EXPECT_GT(after.records, 0u);
  EXPECT_LT(after.records, static_cast<std::uint64_t>(kRecords));
  EXPECT_EQ(after.records % 65536, 0u) << "only whole transactions: " << after.records;
  // Imported again, the rest comes in and nothing is there twice.
  const auto again = testing::RunProgram(TARNEVO5_DECODE, station.Args({"--archive", log}));
  EXPECT_EQ(again.Status, 0) << again.Err;
  EXPECT_EQ(station.Look().records, static_cast<std::uint64_t>(kRecords));
}

void KilledDuringLiveReception() {
  Station station;
  testing::KissServer tnc;
  const std::string log = station.File("live.kss");
  testing::StartedProgram decoder(TARNEVO5_DECODE,
                                  station.Args({"--kiss-tcp", tnc.Port(), "--save", log, "-f", "none"}));
  ASSERT_TRUE(tnc.Accept()) << decoder.Err();
  // Frames arrive as a TNC hands them over, a few at a time, until the program is killed.
  int sent = 0;
  for (; sent < 3000; sent += 10) {
    Bytes piece;
    for (int i = sent; i < sent + 10; ++i)
      loggen::AppendKiss(piece, loggen::TelemetryFrame({0xD0, 1, 2, 3, static_cast<std::uint8_t>(i >> 8),
                                                        static_cast<std::uint8_t>(i), 9}));
    ASSERT_TRUE(tnc.Send(piece));
    if (sent == 1500) {
      ASSERT_TRUE(testing::WaitUntil(30, [&] { return FileSize(station.ArchiveFile() + "-wal") > 0; }));
    }
  }
  ASSERT_TRUE(testing::WaitUntil(30, [&] {
    TelemetryDecoder reader;
    return reader.ReadLogFile(log).Stats.TelemetryRecords == static_cast<std::uint64_t>(sent);
  })) << "the day log gets every frame first";
  decoder.Signal(SIGKILL);
  decoder.Wait();
  const Station::Contents after = station.Look();
  EXPECT_EQ(after.integrity, "ok");
  EXPECT_GT(after.records, 0u);
  EXPECT_LE(after.records, static_cast<std::uint64_t>(sent)) << "never more than the log holds";
  // The log is the truth: imported, it fills in whatever the archive had not committed.
  const auto fill = testing::RunProgram(TARNEVO5_DECODE, station.Args({"--archive", log}));
  EXPECT_EQ(fill.Status, 0) << fill.Err;
  EXPECT_EQ(station.Look().records, static_cast<std::uint64_t>(sent));
}

void TwoProgramsAtOnce() {
  Station station;
  constexpr int kRecords = 150'000;
  const std::string a = WriteLog(station, "a.kss", kRecords, kStart);
  const std::string b = WriteLog(station, "b.kss", kRecords, kStart + 86'400'000);
  testing::StartedProgram first(TARNEVO5_DECODE, station.Args({"--archive", a}));
  testing::StartedProgram second(TARNEVO5_DECODE, station.Args({"--archive", b}));
  EXPECT_EQ(first.Wait(), 0) << first.Err();
  EXPECT_EQ(second.Wait(), 0) << second.Err();
  const Station::Contents after = station.Look();
  EXPECT_EQ(after.integrity, "ok");
  EXPECT_EQ(after.records, 2u * kRecords);
}

void FullDisk() {
  Station station;
  constexpr int kRecords = 300'000;
  const std::string log = WriteLog(station, "big.kss", kRecords, kStart);
  // A file size limit stands for the full disk: writes past it fail as they would.
  const auto run = testing::RunProgram(
      "prlimit", {"--fsize=6000000", "--", TARNEVO5_DECODE, "--data-folder", station.Folder(), "--archive", log});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("tarnevo5-decode: " + station.ArchiveFile() + ": cannot use the archive: "), std::string::npos)
      << run.Err;
  const Station::Contents after = station.Look();
  EXPECT_EQ(after.integrity, "ok");
  EXPECT_LT(after.records, static_cast<std::uint64_t>(kRecords));
  EXPECT_EQ(after.records % 65536, 0u) << "what was committed stays, whole: " << after.records;
}

struct Fault {
  const char* name;
  std::function<void()> run;
};

class ArchiveFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(ArchiveFaults, LeaveAnArchiveThatOpensWithWhatItCommitted) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Table, ArchiveFaults,
                         ::testing::Values(Fault{"KilledDuringImport", KilledDuringImport},
                                           Fault{"KilledDuringLiveReception", KilledDuringLiveReception},
                                           Fault{"TwoProgramsAtOnce", TwoProgramsAtOnce}, Fault{"FullDisk", FullDisk}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnevo5::archive
