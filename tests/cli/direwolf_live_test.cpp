// SPDX-License-Identifier: GPL-3.0-or-later
// End to end with a real software TNC: Dire Wolf decodes AFSK audio of the satellite's
// frames (made by its gen_packets) and serves them as KISS over TCP on loopback; the
// live input decodes them and saves a log that the reader then reads back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>

#include "direwolf.h"
#include "log_reader.h"
#include "run_program.h"
#include "test_files.h"

namespace tarnevo5 {
namespace {

using testing::WaitUntil;

// Two telemetry frames (the second with bytes that KISS must escape) and another station's.
const std::vector<std::string> kPackets = {
    "QR9SAT>QR9GND:<0xd0><0x14><0x7d><0x05><0x03><0x00><0x3f>",
    "QR9SAT>QR9GND:<0xd0><0x84><0x76><0xc0><0x03><0xdb><0x90>",
    "DL1ABC>APRS:hello",
};

/// Frames the live input received and saved so far: every frame of the log but the
/// stamp frames it writes before each of them.
std::uint64_t SavedFrames(const std::string& log) {
  TelemetryDecoder reader;
  const ReadStats stats = reader.ReadLogFile(log).Stats;
  return stats.Frames - stats.StampFrames;
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(DireWolf, FramesServedLiveAreDecodedSavedAndReadBack) {
  if (!testing::DireWolfTnc::Available())
    GTEST_SKIP() << "direwolf and gen_packets are not installed (Debian package direwolf)";
  testing::TempDir dir;
  const std::string wav = dir / "packets.wav";
  if (const auto failure = testing::GenPackets(kPackets, wav)) FAIL() << *failure;
  testing::DireWolfTnc tnc;
  if (const auto failure = tnc.Start()) FAIL() << *failure;

  const std::string saved = dir / "live.kss";
  const std::string tncName = "127.0.0.1:" + std::to_string(tnc.Port());
  testing::StartedProgram decoder(TARNEVO5_DECODE, {"--kiss-tcp", tncName, "--save", saved, "-f", "json"}, "/dev/null",
                                  {"LC_ALL=C.UTF-8"});
  ASSERT_TRUE(WaitUntil(20, [&] { return decoder.Err().find("connected to " + tncName) != std::string::npos; }))
      << decoder.Err() << tnc.Output();

  ASSERT_TRUE(tnc.Play(wav)) << tnc.Output();
  ASSERT_TRUE(tnc.PlaySilence(1)) << tnc.Output();
  // The decoder saves what it receives as it arrives: once all three frames are in the
  // log (and both records printed) there is nothing more on its way.
  ASSERT_TRUE(WaitUntil(30, [&] { return SavedFrames(saved) == kPackets.size() && Lines(decoder.Out()) == 2; }))
      << "saved " << SavedFrames(saved) << " frames\n"
      << decoder.Out() << decoder.Err() << tnc.Output();
  decoder.Signal(SIGINT);
  ASSERT_TRUE(decoder.WaitFor(10)) << "the decoder did not end on SIGINT";
  EXPECT_EQ(decoder.Status(), 0) << decoder.Err();

  std::vector<nlohmann::json> records;
  std::istringstream out(decoder.Out());
  for (std::string line; std::getline(out, line);) records.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["monitor_line"], "QR9SAT>QR9GND:  D0 14 7D 05 03 00 3F ");
  EXPECT_EQ(records[1]["monitor_line"], "QR9SAT>QR9GND:  D0 84 76 C0 03 DB 90 ");

  // The saved log reads back to the same records, stamped with their reception time.
  TelemetryDecoder reader;
  const ReadResult back = reader.ReadLogFile(saved);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.Stats.Frames, 6u);
  EXPECT_EQ(back.Stats.TelemetryRecords, 2u);
  EXPECT_EQ(back.Stats.StampFrames, 3u);
  EXPECT_EQ(back.Stats.OtherFrames, 1u);
  EXPECT_EQ(back.Stats.MalformedFrames, 0u);
  ASSERT_EQ(reader.RecordCount(), 2u);
  const std::regex stamp(R"([A-Z][a-z]{2} \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d UT)");
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(reader.Records()[i].MonitorLine().view(), records[i]["monitor_line"].get<std::string>());
    EXPECT_EQ(reader.Records()[i].Stamp().view(), records[i]["stamp"].get<std::string>());
    EXPECT_TRUE(std::regex_match(reader.Records()[i].Stamp().str(), stamp)) << reader.Records()[i].Stamp().str();
  }
  EXPECT_EQ(reader.Records()[1].Status(), 0x84);
}

}  // namespace
}  // namespace tarnevo5
