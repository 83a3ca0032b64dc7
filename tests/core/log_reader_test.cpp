// SPDX-License-Identifier: GPL-3.0-or-later
// The reader as its callers see it: stamps, the host, streams, repeated reads.
#include "log_reader.h"

#include <gtest/gtest.h>

#include <atomic>

#include "loggen.h"
#include "report_session.h"
#include "test_files.h"

namespace tarnevo5 {
namespace {

using loggen::Bytes;

// The same payload as in the framing tests; RecordHoldsDecodedPayload checks its decoded fields.
const loggen::Payload kA{0xD0, 0x14, 0x7D, 0x05, 0x03, 0x00, 0x3F};

// Gives each frame its own pair of FENDs and joins them in order, so the frames share no
// delimiter.
Bytes Log(std::initializer_list<Bytes> frames) {
  Bytes out;
  for (const Bytes& frame : frames) loggen::AppendKiss(out, frame);
  return out;
}
Bytes Tel() { return loggen::TelemetryFrame(kA); }
Bytes Stamp(std::string_view text) { return loggen::StampFrame(text); }

// One temporary directory and one decoder serve every ReadStamps call in a test, so repeated calls
// show what does or does not carry over between reads. Each call overwrites log.kss. The helper
// uses EXPECT rather than ASSERT because gtest allows ASSERT only in functions returning void.
class Reader : public ::testing::Test {
 protected:
  std::vector<std::string> ReadStamps(const Bytes& log) {
    const std::string path = dir_ / "log.kss";
    EXPECT_TRUE(loggen::WriteFile(path, log));
    EXPECT_FALSE(decoder_.ReadLogFile(path).LogFailure);
    std::vector<std::string> stamps;
    for (const auto& record : decoder_.Records()) stamps.push_back(record.Stamp().str());
    return stamps;
  }
  testing::TempDir dir_;
  TelemetryDecoder decoder_;
};

// Tests expect the stamp taken from this text to be kText.substr(5), that is "Tue 10 Mar 2009
// 14:22:07 UT", with the first five characters dropped.
const std::string kText = "RCVD Tue 10 Mar 2009 14:22:07 UT";

// The first record comes before any stamp frame and so gets an empty stamp. From the second stamp
// frame, "ABCDE" is dropped just as "RCVD " is from the first.
TEST_F(Reader, StampIsCharactersSixToThirtyTwoAndShared) {
  EXPECT_EQ(ReadStamps(Log({Tel(), Stamp(kText), Tel(), Tel(), Stamp("ABCDEWed 11 Mar 2009 01:02:03 UT"), Tel()})),
            (std::vector<std::string>{"", "Tue 10 Mar 2009 14:22:07 UT", "Tue 10 Mar 2009 14:22:07 UT",
                                      "Wed 11 Mar 2009 01:02:03 UT"}));
}

// The stamp from the first read must not reach the second read's record, because the second read
// starts with an empty stamp.
TEST_F(Reader, StampDoesNotCarryIntoTheNextRead) {
  ReadStamps(Log({Stamp(kText), Tel()}));
  EXPECT_EQ(ReadStamps(Log({Tel()})), std::vector<std::string>{""});
}

// odd is 39 bytes: nine with spaces, a control byte and 0xFF, then 30 x's. The expected stamp is
// bytes 5 through 31, which is 27 bytes. So only the first 32 bytes of the text count, and none of
// the odd bytes is trimmed or changed.
TEST_F(Reader, StampTextIsTakenUnshiftedUntrimmedAndLimitedToThirtyTwoBytes) {
  const std::string odd = std::string("12345  \x01\xFF", 9) + std::string(30, 'x');
  const auto stamps = ReadStamps(Log({Stamp(odd), Tel()}));
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_EQ(stamps[0], odd.substr(5, 27));
}

// "RCVD Tue" gives "Tue". The empty text and "RCVD" leave nothing after the fifth character and
// give empty stamps. Because they still replace the earlier stamp rather than being skipped, the
// third record shows "" and not "Tue".
TEST_F(Reader, ShortStampFramesGiveShortOrEmptyStamps) {
  EXPECT_EQ(ReadStamps(Log({Stamp("RCVD Tue"), Tel(), Stamp(""), Tel(), Stamp("RCVD"), Tel()})),
            (std::vector<std::string>{"Tue", "", ""}));
}

// A frame from another source between the stamp and the telemetry leaves the current stamp in
// place.
TEST_F(Reader, StampFromAnotherStationIsIgnored) {
  EXPECT_EQ(ReadStamps(Log({Stamp(kText), loggen::Frame(9, "QR9GND", 0, "DL1ABC", 0, Bytes(40, 'z')), Tel()})),
            std::vector<std::string>{"Tue 10 Mar 2009 14:22:07 UT"});
}

// The stamp is taken because the source is QR9SAT, even though the frame is addressed to CQ.
TEST_F(Reader, StampFrameToAnyDestinationCounts) {
  Bytes text(kText.begin(), kText.end());
  EXPECT_EQ(ReadStamps(Log({loggen::Frame(9, "CQ", 0, "QR9SAT", 0, text), Tel()})),
            std::vector<std::string>{"Tue 10 Mar 2009 14:22:07 UT"});
}

// The expected values come from kA's bytes through the same conversion functions the reader is
// expected to use, so this checks where the fields are read from rather than the formulas.
TEST_F(Reader, RecordHoldsDecodedPayload) {
  ReadStamps(Log({Tel()}));
  ASSERT_EQ(decoder_.RecordCount(), 1u);
  const RecordView r = decoder_.Records()[0];
  EXPECT_EQ(r.Status(), 0x14);
  EXPECT_DOUBLE_EQ(r.Value(0), TemperatureFromRaw(0x7D));
  EXPECT_DOUBLE_EQ(r.Value(1), HighVoltageFromRaw(0x05));
  EXPECT_EQ(r.Value(2), 504);
  EXPECT_EQ(r.MonitorLine().view(), "QR9SAT>QR9GND:  D0 14 7D 05 03 00 3F ");
}

// A read without Append replaces the whole table, and a read with no telemetry leaves it empty.
TEST_F(Reader, TableHoldsExactlyTheLatestRead) {
  ReadStamps(Log({Tel(), Tel(), Tel()}));
  ReadStamps(Log({Tel()}));
  EXPECT_EQ(decoder_.RecordCount(), 1u);
  ReadStamps(Log({loggen::Frame(0, "APRS", 0, "DL1ABC", 0, Bytes(10, 'a'))}));
  EXPECT_EQ(decoder_.RecordCount(), 0u);
}

// Two day logs shown as one: the second read's records follow the first's, its stamps are
// its own, and each log's report holds its own records only, as a read of it alone writes.
TEST(Append, ReadFollowsTheRecordsBeforeAndWritesItsOwnReport) {
  // Both files must exist before either session starts. The second pair of session and decoder is
  // built after the inner block has ended, so "alone" holds b.tlm exactly as a read of b by itself
  // writes it.
  testing::TempDir dir;
  ASSERT_TRUE(loggen::WriteFile(dir / "a.kss", Log({Stamp(kText), Tel(), Tel()})));
  ASSERT_TRUE(loggen::WriteFile(dir / "b.kss", Log({Tel()})));
  std::string alone;
  {
    ReportSession report;
    TelemetryDecoder decoder;
    decoder.AddRecordSink(report);
    ASSERT_TRUE(decoder.ReadLogFile(dir / "b.kss").ok());
    alone = testing::ReadWholeFile(dir / "b.tlm");
  }
  ReportSession report;
  TelemetryDecoder decoder;
  decoder.AddRecordSink(report);
  ASSERT_TRUE(decoder.ReadLogFile(dir / "a.kss").ok());
  const std::string first = testing::ReadWholeFile(dir / "a.tlm");
  // Append keeps a's two stamped records and puts b's single record after them. That record's
  // stamp is empty, because a's stamp does not cross into the next read.
  const ReadResult second = decoder.ReadLogFile(dir / "b.kss", {}, TableUse::Append);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.Stats.TelemetryRecords, 1u);
  std::vector<std::string> stamps;
  for (const RecordView r : decoder.Records()) stamps.push_back(r.Stamp().str());
  EXPECT_EQ(stamps, (std::vector<std::string>{"Tue 10 Mar 2009 14:22:07 UT", "Tue 10 Mar 2009 14:22:07 UT", ""}));
  // b.tlm matches the standalone report, and a.tlm was not rewritten by the second read.
  EXPECT_EQ(testing::ReadWholeFile(dir / "b.tlm"), alone);
  EXPECT_EQ(testing::ReadWholeFile(dir / "a.tlm"), first);
  // A log that cannot be read changes nothing, appended to or not.
  EXPECT_TRUE(decoder.ReadLogFile(dir / "missing.kss", {}, TableUse::Append).LogFailure);
  // Still a's two records plus b's one: the failed read left the table as it was.
  EXPECT_EQ(decoder.RecordCount(), 3u);
}

// Records what the decoder tells its record sinks.
struct RecordingSink : RecordSink {
  void ReadBegins(const std::string& logPath) override { calls.push_back("begins " + logPath); }
  void Stored(const RecordTable& /*table*/, std::size_t index) override { stored.push_back(index); }
  void Dropped(DroppedFrame why, std::uint64_t offset) override { dropped.emplace_back(why, offset); }
  void ReadEnds(const ReadStats& stats) override { calls.push_back("ends " + std::to_string(stats.Frames)); }
  std::vector<std::string> calls;
  std::vector<std::size_t> stored;
  std::vector<std::pair<DroppedFrame, std::uint64_t>> dropped;
};

// ORs the port into the upper four bits of the first byte, so the frame's own upper bits must be
// zero, as they are on port 0. Ports 0 to 15 fit.
Bytes OnPort(Bytes frame, std::uint8_t port) {
  frame[0] = static_cast<std::uint8_t>(port << 4 | frame[0]);
  return frame;
}

// The seven frames are: stamp and telemetry on port 0, then a stamp and three telemetry frames on
// port 1, and one telemetry frame on port 15. The expected unread counts match only the telemetry
// frames on the other ports: reading port 0 gives 3 + 1 = 4, and reading port 1 gives 1 + 1 = 2.
// The stamp frame on the port not being read is in neither count. Frames stays 7 whichever port is
// read.
TEST_F(Reader, KissPortsOtherThanTheOneReadAreCountedApart) {
  const std::string path = dir_ / "two-radios.kss";
  const Bytes stampOnOne = OnPort(Stamp("RCVD Wed 11 Mar 2009 08:00:00 UT"), 1);
  ASSERT_TRUE(loggen::WriteFile(path, Log({Stamp(kText), Tel(), stampOnOne, OnPort(Tel(), 1), OnPort(Tel(), 1),
                                           OnPort(Tel(), 15), OnPort(Tel(), 1)})));
  struct Case {
    int port;
    std::vector<std::string> stamps;
    std::uint64_t unreadTotal;
    std::uint64_t onPort0, onPort1, onPort15;
  };
  const std::string first = kText.substr(5), second = "Wed 11 Mar 2009 08:00:00 UT";
  for (const Case& c : {Case{0, {first}, 4, 0, 3, 1}, Case{1, {second, second, second}, 2, 1, 0, 1}}) {
    ASSERT_TRUE(decoder_.SetKissPort(c.port));
    const ReadResult result = decoder_.ReadLogFile(path);
    std::vector<std::string> stamps;
    for (const auto& record : decoder_.Records()) stamps.push_back(record.Stamp().str());
    EXPECT_EQ(stamps, c.stamps) << "port " << c.port;
    EXPECT_EQ(result.Stats.UnreadPortFramesTotal(), c.unreadTotal);
    EXPECT_EQ(result.Stats.UnreadPortFrames[0], c.onPort0);
    EXPECT_EQ(result.Stats.UnreadPortFrames[1], c.onPort1);
    EXPECT_EQ(result.Stats.UnreadPortFrames[15], c.onPort15);
    EXPECT_EQ(result.Stats.Frames, 7u);
  }
  // Port 16 is refused, and the decoder keeps the port set last, which is 1.
  EXPECT_FALSE(decoder_.SetKissPort(16));
  EXPECT_EQ(decoder_.KissPort(), 1);
}

// The four frames are telemetry, stamp, a foreign frame and telemetry. "ends 4" counts all of
// them, while only the two telemetry frames are stored, at indices 0 and 1. The last progress
// report must show the whole file read.
TEST(Sinks, ToldOfTheReadItsRecordsAndItsEndWithProgressToTheLastByte) {
  testing::TempDir dir;
  const Bytes log = Log({Tel(), Stamp(kText), loggen::Frame(0, "APRS", 0, "DL1ABC", 0, Bytes(5, 'a')), Tel()});
  ASSERT_TRUE(loggen::WriteFile(dir / "a.kss", log));
  RecordingSink sink;
  TelemetryDecoder decoder;
  decoder.AddRecordSink(sink);
  ReadProgress last;
  ReadControl control;
  control.Progress = [&](const ReadProgress& progress) { last = progress; };
  ASSERT_TRUE(decoder.ReadLogFile(dir / "a.kss", control).ok());
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"begins " + dir / "a.kss", "ends 4"}));
  EXPECT_EQ(sink.stored, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(last.BytesTotal, log.size());
  EXPECT_EQ(last.BytesRead, log.size());
  EXPECT_EQ(last.Records, 2u);
}

// Opening fails before ReadBegins, so sinks hear about a read only once its log is open. The
// message is the path, then ": cannot read log: ", then the system's error text.
TEST(Sinks, ALogThatCannotBeOpenedTellsThemNothing) {
  testing::TempDir dir;
  RecordingSink sink;
  TelemetryDecoder decoder;
  decoder.AddRecordSink(sink);
  const ReadResult result = decoder.ReadLogFile(dir / "missing.kss");
  ASSERT_TRUE(result.LogFailure);
  EXPECT_EQ(result.LogFailure->Message(), dir / "missing.kss" + ": cannot read log: No such file or directory");
  EXPECT_TRUE(sink.calls.empty());
}

// Cancellation is requested from the progress callback once half the bytes have been read. The
// read is expected to stop partway, with some records but not all. Frames left open by stopping
// are not counted as cut off.
TEST(Sinks, CancellingFromAnotherThreadEndsTheReadAtAPiece) {
  testing::TempDir dir;
  const Bytes log = loggen::DenseLog(20000, 4);  // several pieces of the reader
  ASSERT_TRUE(loggen::WriteFile(dir / "a.kss", log));
  std::atomic<bool> cancel{false};
  ReadControl control;
  control.Cancelled = [&] { return cancel.load(); };
  control.Progress = [&](const ReadProgress& progress) {
    if (progress.BytesRead >= log.size() / 2) cancel = true;
  };
  TelemetryDecoder decoder;
  const ReadResult result = decoder.ReadLogFile(dir / "a.kss", control);
  EXPECT_TRUE(result.Stopped);
  EXPECT_GT(decoder.RecordCount(), 0u);
  EXPECT_LT(decoder.RecordCount(), 20000u);
  EXPECT_EQ(result.Stats.CutOffFrames, 0u) << "a frame the read stopped in is not cut off by the log";
}

// Each drop is reported at the offset of the FEND that opened the frame. If Log({Tel()}) is N
// bytes long, the bad escape 0xDB 0x41 drops the frame at N. Its closing FEND, at N + 4, opens the
// frame holding 0x00 0x01, which the end of the file cuts off.
TEST(Sinks, DroppedFramesAreNamedWithTheirOffsets) {
  testing::TempDir dir;
  Bytes log = Log({Tel()});  // offsets 0..
  const std::uint64_t bad = log.size();
  log.insert(log.end(), {0xC0, 0x00, 0xDB, 0x41, 0xC0});  // malformed, opened at `bad`
  const std::uint64_t cut = log.size() - 1;               // its closing FEND opens the cut-off frame
  log.insert(log.end(), {0x00, 0x01});
  ASSERT_TRUE(loggen::WriteFile(dir / "a.kss", log));
  RecordingSink sink;
  TelemetryDecoder decoder;
  decoder.AddRecordSink(sink);
  (void)decoder.ReadLogFile(dir / "a.kss");
  EXPECT_EQ(sink.dropped, (std::vector<std::pair<DroppedFrame, std::uint64_t>>{{DroppedFrame::Malformed, bad},
                                                                               {DroppedFrame::CutOff, cut}}));
}

// Two stamp frames with identical text still make two stamp entries. Each record shares the entry
// of the stamp it followed.
TEST(Stamps, RecordsReceivedUnderOneStampShareIt) {
  testing::TempDir dir;
  ASSERT_TRUE(loggen::WriteFile(dir / "a.kss", Log({Stamp(kText), Tel(), Tel(), Tel(), Stamp(kText), Tel()})));
  TelemetryDecoder decoder;
  ASSERT_TRUE(decoder.ReadLogFile(dir / "a.kss").ok());
  EXPECT_EQ(decoder.RecordCount(), 4u);
  EXPECT_EQ(decoder.Records().StampCount(), 2u);
  for (const RecordView r : decoder.Records()) EXPECT_EQ(r.Stamp().view(), kText.substr(5));
}

// Bytes fed without a log file give records, but the report session opens no .tlm file, so its
// path stays empty.
TEST(Stream, BytesReadWithoutALogStartNoReport) {
  const Bytes log = Log({Tel(), Tel()});
  ReportSession report;
  TelemetryDecoder decoder;
  decoder.AddRecordSink(report);
  decoder.BeginRead();
  decoder.FeedBytes(log);
  EXPECT_TRUE(decoder.EndRead().ok());
  EXPECT_EQ(decoder.RecordCount(), 2u);
  EXPECT_EQ(report.TlmPath(), "");
}

// Feeding one byte per call must give the same monitor lines and stamps as feeding the whole log
// at once. This requires the reader to keep partly read frames, pending escapes and the current
// stamp across FeedBytes calls.
TEST(Incremental, BytesSplitAnywhereGiveTheSameRecords) {
  const Bytes log = loggen::DenseLog(30, 3);
  TelemetryDecoder whole;
  whole.BeginRead({});
  whole.FeedBytes(log);
  whole.EndRead();
  TelemetryDecoder split;
  split.BeginRead({});
  for (std::size_t i = 0; i < log.size(); ++i) split.FeedBytes({&log[i], 1});
  split.EndRead();
  ASSERT_EQ(split.RecordCount(), whole.RecordCount());
  for (std::size_t i = 0; i < whole.RecordCount(); ++i) {
    EXPECT_EQ(split.Records()[i].MonitorLine().view(), whole.Records()[i].MonitorLine().view());
    EXPECT_EQ(split.Records()[i].Stamp().view(), whole.Records()[i].Stamp().view());
  }
}

}  // namespace
}  // namespace tarnevo5
