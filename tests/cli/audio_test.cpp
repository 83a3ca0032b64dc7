// SPDX-License-Identifier: GPL-3.0-or-later
// tarnevo5-decode on recordings of the radio: the records are those the same frames give
// through the KISS path, stamped with the recording's start plus their position.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>

#include "direwolf.h"
#include "log_reader.h"
#include "loggen.h"
#include "run_program.h"
#include "stamp.h"
#include "test_files.h"

namespace tarnevo5 {
namespace {

using testing::ProgramRun;
using testing::RunProgram;

// Two telemetry frames (with bytes KISS escapes, and flags and stuffing in the payload)
// and another station's, as gen_packets sends them and as a KISS log holds them.
const std::vector<std::string> kPackets = {
    "QR9SAT>QR9GND:<0xd0><0x14><0x7d><0x05><0x03><0x00><0x3f>",
    "DL1ABC>APRS:hello",
    "QR9SAT>QR9GND:<0xd0><0xc0><0xdb><0x7e><0x7e><0xff><0xfe>",
};
// The first and last packets of kPackets as bytes, for the KISS log that must decode the same.
const loggen::Payload kFirst{0xD0, 0x14, 0x7D, 0x05, 0x03, 0x00, 0x3F};
const loggen::Payload kSecond{0xD0, 0xC0, 0xDB, 0x7E, 0x7E, 0xFF, 0xFE};

// LC_ALL=C.UTF-8 keeps the program's output independent of the locale of the machine running the
// tests. Standard input is /dev/null unless a file is given.
ProgramRun Decode(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null") {
  return RunProgram(TARNEVO5_DECODE, args, stdinPath, {"LC_ALL=C.UTF-8"});
}

// With -f json the program prints one object per line, and each line here is parsed as one record.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

class Audio : public ::testing::Test {
 protected:
  // Both tools are needed to make the recordings, so without them every test of the fixture is
  // skipped rather than failed.
  void SetUp() override {
    if (!testing::OnPath("gen_packets") || !testing::OnPath("sox"))
      GTEST_SKIP() << "gen_packets and sox are not installed (Debian packages direwolf and sox)";
  }
  /// The packets as a 44 100 Hz recording of this name in the test's folder.
  std::string Recording(const std::string& name) {
    // A failure to generate is recorded but the path is still returned. The decode of a missing
    // file then fails in its own way too.
    const std::string path = dir_ / name;
    if (const auto failure = testing::GenPackets(kPackets, path)) ADD_FAILURE() << *failure;
    return path;
  }
  void Sox(const std::vector<std::string>& args) {
    // A sox failure ends the test at once, and its error text is shown.
    const ProgramRun run = RunProgram("sox", args);
    ASSERT_EQ(run.Status, 0) << run.Err;
  }
  testing::TempDir dir_;
};

TEST_F(Audio, RecordingGivesTheRecordsOfTheSameFramesInALog) {
  // The name carries a start of 13 Dec 2026 10:15:00 UTC in the form gqrx gives its recordings.
  const std::string wav = Recording("gqrx_20261213_101500_145825000.wav");
  loggen::Bytes log;
  // The same three frames with no stamp frames, so the log's records differ from the recording's
  // only in their stamps.
  loggen::AppendKiss(log, loggen::TelemetryFrame(kFirst));
  loggen::AppendKiss(log, loggen::Frame(0, "APRS", 0, "DL1ABC", 0, {'h', 'e', 'l', 'l', 'o'}));
  loggen::AppendKiss(log, loggen::TelemetryFrame(kSecond));
  ASSERT_TRUE(loggen::WriteFile(dir_ / "same.kss", log));

  const ProgramRun heard = Decode({"--audio", wav, "-f", "json"});
  const ProgramRun read = Decode({dir_ / "same.kss", "-f", "json"});
  ASSERT_EQ(heard.Status, 0) << heard.Err;
  const auto fromAudio = JsonLines(heard.Out);
  const auto fromLog = JsonLines(read.Out);
  // The other station's frame gives no record, leaving two from each source.
  ASSERT_EQ(fromAudio.size(), 2u) << heard.Out;
  ASSERT_EQ(fromLog.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Every decoded field but the stamp must agree between the two paths.
    for (const char* key : {"status", "temperature", "high_voltage", "counter", "monitor_line", "detector_threshold"})
      EXPECT_EQ(fromAudio[i][key], fromLog[i][key]) << key;
    // gqrx names its recordings by their start in UTC; the frames are within its first seconds.
    EXPECT_EQ(fromAudio[i]["stamp"].get<std::string>().substr(0, 23), "Sun 13 Dec 2026 10:15:0") << fromAudio[i];
  }
}

TEST_F(Audio, StartComesFromTheOptionTheNameOrTheFileTime) {
  // Day and time in the name, 23:59:58 on 31-12-2025, give the start when no option does.
  const std::string named = Recording("audio_145825000Hz_23-59-58_31-12-2025.wav");
  const std::string plain = Recording("pass.wav");
  // The file was written when the recording ended: it began its length (about 1.3 s) before.
  const auto ended = std::chrono::sys_seconds{std::chrono::seconds{1'765'000'000}};
  // This recording's name holds no time, so its modification time, set here to 1 765 000 000 s, is
  // taken as its end.
  std::filesystem::last_write_time(plain, std::chrono::file_clock::from_sys(ended));

  const auto firstStamp = [](const ProgramRun& run) {
    const auto lines = JsonLines(run.Out);
    return lines.empty() ? std::string("no record: " + run.Err) : lines[0]["stamp"].get<std::string>();
  };
  // The first frame is less than a second in, so its stamp is the start itself.
  EXPECT_EQ(firstStamp(Decode({"--audio", named, "-f", "json"})), "Wed 31 Dec 2025 23:59:58 UT");
  // --start-time wins over the time in the name.
  EXPECT_EQ(firstStamp(Decode({"--audio", named, "-f", "json", "--start-time", "2009-03-10T14:22:07Z"})),
            "Tue 10 Mar 2009 14:22:07 UT");
  const std::string fromFileTime = firstStamp(Decode({"--audio", plain, "-f", "json"}));
  const std::uint64_t endMs = 1'765'000'000'000;
  // The start is about 1.3 s before the end, at about 1 764 999 998.7 s. With the frames in its
  // first seconds, the first stamp is the whole second either 2000 ms or 1000 ms before the end.
  EXPECT_TRUE(fromFileTime == StampTimeText(endMs - 2000) || fromFileTime == StampTimeText(endMs - 1000))
      << fromFileTime;
}

TEST_F(Audio, SecondChannelOfAStereoRecording) {
  const std::string mono = Recording("mono.wav");
  // Three seconds of mono silence at the recording's rate, to merge with the packets.
  Sox({"-n", "-r", "44100", "-c", "1", dir_ / "silence.wav", "trim", "0", "3"});
  const std::string stereo = dir_ / "stereo.wav";
  // -M merges the inputs as channels in the order given: silence as channel 1, the packets as
  // channel 2.
  Sox({"-M", dir_ / "silence.wav", mono, stereo});
  EXPECT_EQ(JsonLines(Decode({"--audio", stereo, "-f", "json", "--channel", "2"}).Out).size(), 2u);
  EXPECT_EQ(JsonLines(Decode({"--audio", stereo, "-f", "json"}).Out).size(), 0u) << "the first channel is silent";
}

TEST_F(Audio, RawSamplesFromStandardInputAreStampedOnArrival) {
  const std::string wav = Recording("pass.wav");
  const std::string raw = dir_ / "pass.raw";
  // Headerless 16-bit signed mono samples at 22 050 Hz, so the rate must come from --rate.
  Sox({wav, "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", raw});
  const auto before = std::chrono::system_clock::now();
  const ProgramRun run = Decode({"--audio", "-", "--rate", "22050", "-f", "json", "--summary"}, raw);
  const auto after = std::chrono::system_clock::now();
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto records = JsonLines(run.Out);
  ASSERT_EQ(records.size(), 2u);
  const auto ms = [](auto t) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
  };
  std::set<std::string> seconds;
  // The set holds every whole-second stamp from before the run, floored to its second, up to after
  // it. Each record's stamp must be one of them, since raw samples are stamped when they arrive.
  for (std::uint64_t t = ms(before) / 1000 * 1000; t <= ms(after); t += 1000) seconds.insert(StampTimeText(t));
  for (const auto& record : records) EXPECT_TRUE(seconds.count(record["stamp"].get<std::string>())) << record["stamp"];
  // --summary writes its counts to standard error, with "-" for standard input: three frames
  // heard, two of them telemetry.
  EXPECT_NE(run.Err.find("-: 3 frames heard: 2 telemetry, 0 stamp, 1 other\n"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("-: frames each demodulator found: flat/slicer-1 3, "), std::string::npos) << run.Err;
}

TEST_F(Audio, InterleavedRawSamplesGiveTheChannelAsked) {
  const std::string mono = Recording("mono.wav");
  Sox({"-n", "-r", "44100", "-c", "1", dir_ / "silence.wav", "trim", "0", "3"});
  const std::string raw = dir_ / "stereo.raw";
  // Merging and converting in one step gives raw samples with the two channels interleaved.
  Sox({"-M", dir_ / "silence.wav", mono, "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", raw});
  const auto records = [&](const char* channel) {
    const ProgramRun run =
        Decode({"--audio", "-", "--rate", "22050", "--channels", "2", "--channel", channel, "-f", "json"}, raw);
    EXPECT_EQ(run.Status, 0) << run.Err;
    return JsonLines(run.Out).size();
  };
  EXPECT_EQ(records("2"), 2u);
  EXPECT_EQ(records("1"), 0u) << "the first channel is silent";
}

TEST_F(Audio, ReportIsNamedAfterTheRecordingAndSavedFramesReadBack) {
  const std::string wav = Recording("gqrx_20261213_101500_145825000.wav");
  const std::string saved = dir_ / "heard.kss";
  // -r writes a report beside the recording, and --save writes every frame heard as a KISS log.
  const ProgramRun run = Decode({"--audio", wav, "-f", "json", "-r", "--save", saved});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto records = JsonLines(run.Out);
  // The report takes the recording's name with .tlm in place of .wav.
  const std::string report = testing::ReadWholeFile(dir_ / "gqrx_20261213_101500_145825000.tlm");
  EXPECT_EQ(report.rfind("TARNEVO-5 AFSK Telemetry Decoder\r\n", 0), 0u);
  EXPECT_NE(report.find("  QR9SAT>QR9GND:  D0 C0 DB 7E 7E FF FE \r\n"), std::string::npos);
  // The status summary after the blocks is that of the last record, which is why it shows the
  // second packet's status.
  EXPECT_NE(report.find("\r\n\r\nAPD Status          : ACTIVATION\r\n"), std::string::npos)
      << "the last record's summary";

  // Every frame heard is saved as a TNC sends it, after its stamp frame.
  TelemetryDecoder back;
  const ReadResult result = back.ReadLogFile(saved);
  // Three frames were heard, each saved after a stamp frame of its own, giving six frames, one of
  // them another station's.
  EXPECT_EQ(result.Stats.Frames, 6u);
  EXPECT_EQ(result.Stats.OtherFrames, 1u);
  // Read back, the saved log gives the same stamps and monitor lines as the JSON printed when the
  // recording was decoded.
  ASSERT_EQ(back.RecordCount(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(back.Records()[i].Stamp().view(), records[i]["stamp"].get<std::string>());
    EXPECT_EQ(back.Records()[i].MonitorLine().view(), records[i]["monitor_line"].get<std::string>());
  }
}

// Rows with status 2 misuse the options, and rows with status 1 give an input that cannot be used.
struct BadAudioCase {
  const char* name;
  // MISSING, likewise, stands for a recording that does not exist.
  std::vector<std::string> args;  // FILE stands for a recording, TEXT for a text file
  int status;
  // A part of standard error that must appear, with the same words standing for the same paths.
  const char* message;
};

// Taking the Audio fixture means these rows are skipped, too, when gen_packets or sox is missing.
class BadAudio : public Audio, public ::testing::WithParamInterface<BadAudioCase> {};

TEST_P(BadAudio, IsRefusedWithTheReason) {
  const BadAudioCase& c = GetParam();
  // Made for every row, even rows that never name it, so that FILE always has a real recording
  // behind it.
  const std::string wav = Recording("pass.wav");
  testing::WriteWholeFile(dir_ / "notes.txt", "not a recording\n");
  std::vector<std::string> args;
  std::string expected = c.message;
  for (std::string arg : c.args) {
    if (arg == "FILE") arg = wav;
    if (arg == "TEXT") arg = dir_ / "notes.txt";
    if (arg == "MISSING") arg = dir_ / "missing.wav";
    args.push_back(arg);
  }
  // Only the first occurrence of each word in the message is replaced; each message names a path
  // once at most.
  for (const auto& [word, path] :
       {std::pair{"FILE", wav}, std::pair{"TEXT", dir_ / "notes.txt"}, std::pair{"MISSING", dir_ / "missing.wav"}})
    if (const auto at = expected.find(word); at != std::string::npos)
      expected.replace(at, std::string(word).size(), path);
  const ProgramRun run = Decode(args);
  EXPECT_EQ(run.Status, c.status) << run.Err;
  // Only a part of standard error is pinned, so system texts such as the reason a file cannot be
  // read may follow it.
  EXPECT_NE(run.Err.find(expected), std::string::npos) << run.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadAudio,
    ::testing::Values(
        BadAudioCase{"Missing", {"--audio", "MISSING"}, 1, "MISSING: cannot read recording: "},
        BadAudioCase{"NotARecording", {"--audio", "TEXT"}, 1, "TEXT: cannot read recording: "},
        BadAudioCase{"NoSuchChannel", {"--audio", "FILE", "--channel", "2"}, 1, "FILE: has no channel 2 (it has 1)"},
        BadAudioCase{"StandardInputWithoutRate", {"--audio", "-"}, 2, "--rate: is needed to read samples"},
        BadAudioCase{"RateOutOfRange", {"--audio", "-", "--rate", "4000"}, 2, "--rate: 4000 is not 8000 to 192000"},
        BadAudioCase{
            "RateWithoutStandardInput", {"--audio", "FILE", "--rate", "8000"}, 2, "--rate: is only for --audio -"},
        BadAudioCase{"BadStartTime", {"--audio", "FILE", "--start-time", "noon"}, 2, "--start-time: noon is not"},
        BadAudioCase{"ChannelWithoutAudio", {"FILE", "--channel", "2"}, 2, "are for --audio"},
        BadAudioCase{"ChannelOfRawSamplesWithoutChannels",
                     {"--audio", "-", "--rate", "8000", "--channel", "2"},
                     2,
                     "--channel: 2 is more than the raw samples have (--channels says how many they interleave)"},
        BadAudioCase{
            "ChannelsOfARecording", {"--audio", "FILE", "--channels", "2"}, 2, "--channels: is only for --audio -"},
        BadAudioCase{"ChannelsOutOfRange",
                     {"--audio", "-", "--rate", "8000", "--channels", "17"},
                     2,
                     "--channels: 17 is not 1 to 16"},
        BadAudioCase{"AudioAndLive", {"--audio", "FILE", "--kiss-tcp", "8001"}, 2, "cannot be combined with --audio"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnevo5
