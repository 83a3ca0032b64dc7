// SPDX-License-Identifier: GPL-3.0-or-later
// tarnevo5-decode sharing a log's frames with a real SiDS server on loopback: what the
// server received (each frame once, in order), what the user is told, settings refused
// before anything is sent, a killed run and an interrupted one finished by the next.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kiss_server.h"
#include "loggen.h"
#include "run_program.h"
#include "sids_server.h"
#include "test_files.h"
#include "version.h"

namespace tarnevo5 {
namespace {

using testing::ProgramRun;
using testing::SidsServer;
using testing::StartedProgram;

constexpr std::time_t kStart = 1765620000;  // Sat 13 Dec 2025 10:00:00 UTC

/// Telemetry frame n, whose counter is n.
loggen::Bytes Telemetry(int n) {
  return loggen::TelemetryFrame({0xD0, 0x14, 0x7D, 0x05, 0x03, static_cast<std::uint8_t>(n >> 8),
                                 static_cast<std::uint8_t>(n)});
}

/// The upper-case hex of a frame without its KISS command byte: what SiDS is sent.
std::string Hex(const loggen::Bytes& frame) {
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (std::size_t i = 1; i < frame.size(); ++i) {
    hex += digits[frame[i] >> 4];
    hex += digits[frame[i] & 15];
  }
  return hex;
}

class ShareCli : public ::testing::Test {
 protected:
  /// A log of `count` telemetry frames 20 s apart, each after its stamp, with another
  /// station's frame among them (never shared) and one telemetry frame without a stamp
  /// of its own before the first stamp (no reception time: not shared).
  std::string Log(int count) {
    loggen::Bytes log;
    loggen::AppendKiss(log, Telemetry(9999));
    for (int n = 0; n < count; ++n) {
      loggen::AppendKiss(log, loggen::StampFrame(loggen::StampTextFor(kStart + n * 20)));
      loggen::AppendKiss(log, Telemetry(n));
      if (n == 1) loggen::AppendKiss(log, loggen::Frame(0, "APRS", 0, "DL9XYZ", 0, {'h', 'i'}));
    }
    const std::string path = dir_ / "pass.kss";
    EXPECT_TRUE(loggen::WriteFile(path, log));
    return path;
  }
  std::vector<std::string> Env() const {
    return {"LC_ALL=C.UTF-8", "XDG_CONFIG_HOME=" + (dir_ / "config"),
            "XDG_DATA_HOME=" + (dir_ / "data")};
  }
  std::vector<std::string> Station(const std::string& url) const {
    return {"--share-to", url, "--station", "DL1ABC-7", "--location", "JN58td", "--norad", "99999"};
  }
  ProgramRun Decode(std::vector<std::string> args) const {
    return testing::RunProgram(TARNEVO5_DECODE, args, "/dev/null", Env());
  }
  std::unique_ptr<StartedProgram> Start(std::vector<std::string> args) const {
    return std::make_unique<StartedProgram>(TARNEVO5_DECODE, args, "/dev/null", Env());
  }
  /// A count from the archive's queue, by a connection of the test's own.
  long Queue(const std::string& where) const {
    sqlite3* db = nullptr;
    long count = -1;
    const std::string path = (dir_.path() / "data" / "tarnevo5-tlm" / "archive.sqlite").string();
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* statement = nullptr;
      const std::string sql = "SELECT count(*) FROM share_queue WHERE " + where;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
  }
  /// The counters of the frames the server received, in the order received.
  static std::vector<int> Counters(const SidsServer& server) {
    std::vector<int> counters;
    for (const httplib::Params& form : server.Forms()) {
      const std::string frame = form.find("frame")->second;
      counters.push_back(std::stoi(frame.substr(frame.size() - 4), nullptr, 16));
    }
    return counters;
  }
  testing::TempDir dir_;
};

TEST_F(ShareCli, ALogsFramesReachTheServerOnceInOrderWithTheirTimes) {
  SidsServer server([](int, const httplib::Request&, httplib::Response&) { return 201; });
  std::vector<std::string> args = Station(server.Url());
  for (const char* more : {"--share", "--summary", "-f", "none"}) args.emplace_back(more);
  args.push_back(Log(5));
  const ProgramRun run = Decode(args);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Counters(server), (std::vector<int>{0, 1, 2, 3, 4}));
  const httplib::Params first = server.Forms().at(0);
  const std::map<std::string, std::string> expected{{"noradID", "99999"},
                                                    {"source", "DL1ABC-7"},
                                                    {"timestamp", "2025-12-13T10:00:00.000Z"},
                                                    {"frame", Hex(Telemetry(0))},
                                                    {"locator", "longLat"},
                                                    {"longitude", "11.625E"},
                                                    {"latitude", "48.146N"},
                                                    {"version", TARNEVO5_VERSION}};
  for (const auto& [field, value] : expected) {
    ASSERT_EQ(first.count(field), 1u) << field;
    EXPECT_EQ(first.find(field)->second, value) << field;
  }
  EXPECT_EQ(server.Forms().at(4).find("timestamp")->second, "2025-12-13T10:01:20.000Z");
  EXPECT_NE(run.Err.find("shared 5 \u00b7 queued 0 \u00b7 refused 0"), std::string::npos) << run.Err;

  // Shared once: the same log again, and a run with nothing left, send nothing more.
  EXPECT_EQ(Decode(args).Status, 0);
  const ProgramRun alone = Decode({"--share", "--share-to", server.Url(), "--station", "DL1ABC-7", "--location",
                                   "JN58td", "--norad", "99999"});
  EXPECT_EQ(alone.Status, 0) << alone.Err;
  EXPECT_EQ(server.Forms().size(), 5u);
}

TEST_F(ShareCli, AFrameTheServerRefusesIsToldAndNotSentAgain) {
  SidsServer server([](int request, const httplib::Request&, httplib::Response& response) {
    if (request != 2) return 201;
    response.set_content("frame not wanted", "text/plain");
    return 400;
  });
  std::vector<std::string> args = Station(server.Url());
  for (const char* more : {"--share", "-f", "none"}) args.emplace_back(more);
  args.push_back(Log(3));
  const ProgramRun run = Decode(args);
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("1 frame refused by the server: " + server.Url() +
                         " refused a frame (HTTP 400): frame not wanted"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(Counters(server), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Queue("state = 2"), 1);
  EXPECT_EQ(Decode({"--share", "--share-to", server.Url(), "--station", "DL1ABC-7", "--location", "JN58td",
                    "--norad", "99999"})
                .Status,
            0);
  EXPECT_EQ(server.Forms().size(), 3u);
}

// Settings that cannot share end the run before anything is read or sent, saying why.
TEST_F(ShareCli, SettingsThatCannotShareAreRefusedAndNothingIsSent) {
  SidsServer server([](int, const httplib::Request&, httplib::Response&) { return 201; });
  const std::string log = Log(2);
  struct Row {
    std::vector<std::string> Args;
    int Status;
    std::string Said;
  };
  const std::vector<Row> rows{
      {{"--share-to", server.Url(), "--station", "DL1ABC", "--location", "JN58td"},
       1,
       "cannot share: sharing needs the satellite's NORAD catalogue number, which has no default (set it in " +
           (dir_.path() / "config" / "tarnevo5" / "station.conf").string()},
      {{"--share-to", server.Url(), "--location", "JN58td", "--norad", "99999"},
       1,
       "cannot share: sharing needs the station's callsign"},
      {{"--share-to", server.Url(), "--station", "DL1ABC", "--norad", "99999"},
       1,
       "cannot share: sharing needs the station's location"},
      {{"--share-to", server.Url(), "--station", "DL1ABC", "--norad", "99999", "--location", "XX99zz"},
       2,
       "--location: XX99zz: "},
      {{"--share-to", server.Url(), "--station", "DL1ABC", "--location", "91,11", "--norad", "99999"},
       2,
       "--location: 91,11: "},
      {{"--share-to", server.Url(), "--station", "dl1abc", "--location", "JN58td", "--norad", "99999"},
       2,
       "--station: dl1abc is not a callsign"},
      {{"--share-to", server.Url(), "--station", "DL1ABC", "--location", "JN58td", "--norad", "12ab"},
       2,
       "--norad: 12ab is not a NORAD catalogue number"},
      {{"--share-to", "ftp://127.0.0.1/", "--station", "DL1ABC", "--location", "JN58td", "--norad", "99999"},
       2,
       "--share-to: ftp://127.0.0.1/ is not an http:// or https:// address"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = row.Args;
    args.insert(args.end(), {"--share", "-f", "none", log});
    const ProgramRun run = Decode(args);
    EXPECT_EQ(run.Status, row.Status) << row.Said << "\n" << run.Err;
    EXPECT_NE(run.Err.find(row.Said), std::string::npos) << run.Err;
  }
  EXPECT_TRUE(server.Forms().empty());
}

// Killed with frames queued, the next run sends the rest: none lost, none twice but the one
// in flight, in the order received.
TEST_F(ShareCli, AKilledRunLeavesItsQueueToTheNext) {
  constexpr int kFrames = 1000;
  SidsServer server([](int, const httplib::Request&, httplib::Response&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return 201;
  });
  std::vector<std::string> args = Station(server.Url());
  for (const char* more : {"--share", "-f", "none"}) args.emplace_back(more);
  args.push_back(Log(kFrames));
  const auto first = Start(args);
  ASSERT_TRUE(testing::WaitUntil(60, [&] { return server.Forms().size() >= 100; }));
  first->Signal(SIGKILL);
  first->Wait();
  const std::size_t beforeKill = server.Forms().size();
  EXPECT_LT(beforeKill, std::size_t{kFrames});

  std::vector<std::string> again = Station(server.Url());
  again.emplace_back("--share");
  const auto second = Start(again);
  ASSERT_TRUE(second->WaitFor(120));
  EXPECT_EQ(second->Status(), 0) << second->Err();
  const std::vector<int> counters = Counters(server);
  std::vector<int> once;
  for (const int n : counters)
    if (once.empty() || once.back() != n) once.push_back(n);
  EXPECT_LE(counters.size() - once.size(), 1u);  // at most the frame in flight, twice
  ASSERT_EQ(once.size(), std::size_t{kFrames});
  for (int n = 0; n < kFrames; ++n) ASSERT_EQ(once[static_cast<std::size_t>(n)], n);
  EXPECT_EQ(Queue("state = 0"), 0);
}

// An interrupt while the server cannot take frames leaves them queued, and says so; the
// next run sends them once the server is back.
TEST_F(ShareCli, AnInterruptLeavesTheRestQueuedForTheNextRun) {
  std::atomic<bool> up = false;
  SidsServer server([&up](int, const httplib::Request&, httplib::Response&) { return up ? 201 : 503; });
  std::vector<std::string> args = Station(server.Url());
  for (const char* more : {"--share", "-f", "none"}) args.emplace_back(more);
  args.push_back(Log(4));
  const auto first = Start(args);
  ASSERT_TRUE(testing::WaitUntil(30, [&] { return Queue("attempts > 0") >= 1; }));
  first->Signal(SIGINT);
  ASSERT_TRUE(first->WaitFor(10));
  EXPECT_EQ(first->Status(), 0) << first->Err();
  EXPECT_NE(first->Err().find("4 frames left queued for the next run"), std::string::npos) << first->Err();

  up = true;
  std::vector<std::string> again = Station(server.Url());
  for (const char* more : {"--share", "--summary"}) again.emplace_back(more);
  const auto second = Start(again);
  ASSERT_TRUE(second->WaitFor(60));
  EXPECT_EQ(second->Status(), 0) << second->Err();
  EXPECT_NE(second->Err().find("shared 4 \u00b7 queued 0 \u00b7 refused 0"), std::string::npos) << second->Err();
  std::vector<int> accepted = Counters(server);
  accepted.erase(accepted.begin(), accepted.end() - 4);
  EXPECT_EQ(accepted, (std::vector<int>{0, 1, 2, 3}));
}

// Live reception shares as it receives when the station settings turn sharing on: each
// frame after it was saved, with the time it arrived.
TEST_F(ShareCli, LiveReceptionSharesWhenTheSettingsSaySo) {
  SidsServer server([](int, const httplib::Request&, httplib::Response&) { return 201; });
  testing::WriteWholeFile(dir_ / "station.conf", "sharing = on\ncallsign = DL1ABC\nlocation = 48.137,11.568\n"
                                                 "norad = 99999\nserver = " + server.Url() + "\n");
  std::filesystem::create_directories(dir_.path() / "config" / "tarnevo5");
  std::filesystem::rename(dir_ / "station.conf", dir_.path() / "config" / "tarnevo5" / "station.conf");
  testing::KissServer tnc;
  const std::string log = dir_ / "live.kss";
  const auto receiving =
      Start({"--kiss-tcp", "127.0.0.1:" + std::to_string(tnc.PortNumber()), "--save", log, "-f", "none"});
  ASSERT_TRUE(tnc.Accept());
  const auto before = std::chrono::system_clock::now();
  for (int n = 0; n < 3; ++n) {
    loggen::Bytes bytes;
    loggen::AppendKiss(bytes, Telemetry(n));
    ASSERT_TRUE(tnc.Send(bytes));
  }
  ASSERT_TRUE(testing::WaitUntil(30, [&] { return server.Forms().size() >= 3; }));
  receiving->Signal(SIGINT);
  ASSERT_TRUE(receiving->WaitFor(10));
  EXPECT_EQ(receiving->Status(), 0) << receiving->Err();
  EXPECT_EQ(Counters(server), (std::vector<int>{0, 1, 2}));
  const httplib::Params form = server.Forms().at(0);
  EXPECT_EQ(form.find("latitude")->second, "48.137N");
  EXPECT_EQ(form.find("longitude")->second, "11.568E");
  // The time it arrived, by the test's clock.
  std::tm stamp{};
  const std::string timestamp = form.find("timestamp")->second;
  ASSERT_NE(strptime(timestamp.c_str(), "%Y-%m-%dT%H:%M:%S", &stamp), nullptr) << timestamp;
  const std::time_t arrived = timegm(&stamp);
  EXPECT_GE(arrived, std::chrono::system_clock::to_time_t(before) - 1) << timestamp;
  EXPECT_LE(arrived, std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())) << timestamp;
  EXPECT_GT(std::filesystem::file_size(log), 0u);
}

}  // namespace
}  // namespace tarnevo5
