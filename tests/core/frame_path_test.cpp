// SPDX-License-Identifier: GPL-3.0-or-later
// Every source ends in the one frame entry: a log file, a TNC's KISS stream received live,
// and frames handed over one by one (as the demodulator does) give the same records.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame.h"
#include "log_reader.h"
#include "loggen.h"
#include "receiving_session.h"
#include "report.h"
#include "test_files.h"

namespace tarnevo5 {
namespace {

using loggen::Bytes;

// Feeds the same frames to TelemetryDecoder in three ways: from a log file, as a KISS byte stream
// through ReceivingSession in pieces of varying size, and frame by frame. It compares the records,
// their monitor lines and the read counts. A session saves each frame it receives after a stamp
// frame of its reception time, either to one fixed log or to a log per UTC day with its report
// beside it, and the saved log is read back to check this. Other tests cover frames too long for
// live input, day logs that cannot be made, and the classification of single frames from their
// bytes.
constexpr std::uint64_t kReceived = 1236694927000;  // Tue 10 Mar 2009 14:22:07 UTC

// Concatenates the parts in order.
Bytes Raw(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
// One frame with its FENDs and escapes, as loggen writes it.
Bytes Kiss(const Bytes& frame) {
  Bytes out;
  loggen::AppendKiss(out, frame);
  return out;
}
// A frame's bytes as sent, without its FENDs.
Bytes Body(const Bytes& frame) {
  // Drops the first and last bytes, the opening and closing FENDs.
  const Bytes kiss = Kiss(frame);
  return Bytes(kiss.begin() + 1, kiss.end() - 1);
}
// The payload holds 0xC0 and 0xDB, the KISS FEND and FESC, so every telemetry frame needs two
// escapes when sent.
Bytes Tel(std::uint8_t n) { return loggen::TelemetryFrame({0xD0, 0x14, n, 0xC0, 0x03, 0xDB, n}); }
// Pads Tel(n) with 0x55 bytes up to size.
Bytes Long(std::uint8_t n, std::size_t size) {
  Bytes frame = Tel(n);
  frame.resize(size, 0x55);
  return frame;
}

// Options that save to one fixed log, with the report only when asked for.
ReceivingOptions Saving(const std::string& log, bool report = false) {
  ReceivingOptions options;
  options.SaveLog = log;
  options.Report = report;
  return options;
}

struct StreamCase {
  const char* name;
  Bytes stream;
};

// SharedFend lets the second frame open with the first frame's closing FEND. Noise before the
// first FEND counts as bytes outside frames. In BadEscape, FESC is followed by 0x41, which makes
// that frame malformed. In LongTelemetryFrame the two escapes add two bytes, so the frame is
// exactly kMaxRawFrameBytes as sent. CutOffAtTheEnd never closes its last frame, and OnlyFends
// holds empty frames only.
const StreamCase kStreams[] = {
    {"Plain", Raw({Kiss(Tel(1)), Kiss(Tel(2))})},
    {"SharedFend", Raw({Kiss(Tel(1)), Body(Tel(2)), {0xC0}})},
    {"NoiseBeforeTheFirstFend", Raw({{'n', 'o', 'i', 's', 'e'}, Kiss(Tel(1))})},
    {"BadEscape", Raw({Kiss(Tel(1)), {0xC0, 0x00, 0xDB, 0x41, 0xC0}, Kiss(Tel(2))})},
    {"OtherStationsAndStamps",
     Raw({Kiss(loggen::Frame(0, "APRS", 0, "DL1ABC", 0, Bytes{'h', 'i', 0xC0})),
          Kiss(loggen::StampFrame("RCVD Tue 10 Mar 2009 14:22:07 UT")), Kiss(Tel(3))})},
    // Longer than the bytes the reader keeps of a frame, as long as live input keeps one.
    {"LongTelemetryFrame", Raw({Kiss(Long(4, kMaxRawFrameBytes - 2)), Kiss(Tel(5))})},
    {"CutOffAtTheEnd", Raw({Kiss(Tel(1)), {0xC0, 0x00, 0x01, 0x02}})},
    {"OnlyFends", Bytes(50, 0xC0)},
};

class LiveAndFile : public ::testing::TestWithParam<StreamCase> {};

/// Records without their stamps: a live session stamps every frame with its reception time.
std::vector<std::string> Lines(const TelemetryDecoder& decoder) {
  std::vector<std::string> lines;
  // The monitor line plus the text of channel value 2, for each record.
  for (const RecordView r : decoder.Records()) lines.push_back(r.MonitorLine().str() + ChannelValueText(r, 2, '.'));
  return lines;
}

// Compares the counts one by one, so that a failure names the count that differs.
void ExpectSameStats(const ReadStats& a, const ReadStats& b) {
  EXPECT_EQ(a.Frames, b.Frames);
  EXPECT_EQ(a.TelemetryRecords, b.TelemetryRecords);
  EXPECT_EQ(a.StampFrames, b.StampFrames);
  EXPECT_EQ(a.OtherFrames, b.OtherFrames);
  EXPECT_EQ(a.MalformedFrames, b.MalformedFrames);
  EXPECT_EQ(a.CutOffFrames, b.CutOffFrames);
  EXPECT_EQ(a.BytesOutsideFrames, b.BytesOutsideFrames);
}

TEST_P(LiveAndFile, GiveTheSameRecordsAndCounts) {
  const Bytes& stream = GetParam().stream;
  testing::TempDir dir;
  ASSERT_TRUE(loggen::WriteFile(dir / "file.kss", stream));
  TelemetryDecoder file;
  const ReadResult fromFile = file.ReadLogFile(dir / "file.kss");

  ReportSession report;
  TelemetryDecoder live;
  live.AddRecordSink(report);
  ReceivingSession session(live, report, Saving(dir / "saved.kss"));
  // A false result means the session started; with a fixed save log, Start opens it.
  ASSERT_FALSE(session.Start(kReceived));
  // As a TNC's packets arrive: in pieces of every size, cut anywhere.
  for (std::size_t at = 0, piece = 1; at < stream.size(); at += piece, piece = piece % 97 + 1)
    session.FeedKiss(std::span(stream).subspan(at, std::min(piece, stream.size() - at)), kReceived);
  // The pieces above run 1, 2, ..., 97 bytes and then start over at 1, so FENDs and escapes fall
  // at every place within a piece. Finish ends the read and returns its counts.
  const ReceivingResult fromLive = session.Finish();
  ASSERT_TRUE(fromLive.ok());

  EXPECT_EQ(Lines(live), Lines(file));
  ExpectSameStats(fromLive.Read.Stats, fromFile.Stats);
  // Every live record carries the reception time passed to FeedKiss.
  for (const RecordView r : live.Records()) EXPECT_EQ(r.Stamp().view(), "Tue 10 Mar 2009 14:22:07 UT");

  // Every frame was saved whole, after its stamp frame: the saved log reads back to the
  // records the session showed, stamps and all.
  TelemetryDecoder saved;
  const ReadResult fromSaved = saved.ReadLogFile(dir / "saved.kss");
  // The saved log must read back to as many records as were shown live, with the same lines and
  // stamps.
  ASSERT_EQ(saved.RecordCount(), live.RecordCount());
  for (std::size_t i = 0; i < saved.RecordCount(); ++i) {
    EXPECT_EQ(saved.Records()[i].MonitorLine().view(), live.Records()[i].MonitorLine().view());
    EXPECT_EQ(saved.Records()[i].Stamp().view(), live.Records()[i].Stamp().view());
  }
  // One stamp frame of ours before each frame received, malformed ones too.
  EXPECT_EQ(fromSaved.Stats.Frames, 2 * fromFile.Stats.Frames);
  // Stamp frames that came in the stream are saved as frames too. OtherStationsAndStamps has 3
  // frames, 1 of them a stamp, so its saved log holds 6 frames, 4 of them stamps.
  EXPECT_EQ(fromSaved.Stats.StampFrames, fromFile.Stats.Frames + fromFile.Stats.StampFrames);
  // Malformed frames are saved as they came, so they count the same on read-back.
  EXPECT_EQ(fromSaved.Stats.MalformedFrames, fromFile.Stats.MalformedFrames);
}

INSTANTIATE_TEST_SUITE_P(Streams, LiveAndFile, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReceivingSession, FrameLongerThanLiveInputKeepsIsSavedCutOffAsMalformed) {
  // A sink that keeps the reason and stream offset of each dropped frame and ignores stored
  // records.
  struct DropList : RecordSink {
    void Stored(const RecordTable& /*table*/, std::size_t /*index*/) override {}
    void Dropped(DroppedFrame why, std::uint64_t offset) override { dropped.emplace_back(why, offset); }
    std::vector<std::pair<DroppedFrame, std::uint64_t>> dropped;
  } host;
  const Bytes before = Kiss(Tel(1));
  // One byte too long as sent: the longest a live frame may be is kept, no more.
  const Bytes stream = Raw({before, Kiss(Long(4, kMaxRawFrameBytes - 1)), Kiss(Long(6, 1 << 20)), Kiss(Tel(5))});
  testing::TempDir dir;
  ReportSession report;
  TelemetryDecoder live;
  live.AddRecordSink(report);
  live.AddRecordSink(host);
  ReceivingSession session(live, report, Saving(dir / "saved.kss"));
  ASSERT_FALSE(session.Start(kReceived));
  // Fed in 4000-byte pieces, so each overlong frame spans many pieces.
  for (std::size_t at = 0; at < stream.size(); at += 4000)
    session.FeedKiss(std::span(stream).subspan(at, std::min<std::size_t>(4000, stream.size() - at)), kReceived);
  const ReceivingResult result = session.Finish();
  ASSERT_TRUE(result.ok());

  // Only Tel(1) and Tel(5) become records, and their lines show C0 and DB unescaped.
  EXPECT_EQ(Lines(live), (std::vector<std::string>{"QR9SAT>QR9GND:  D0 14 01 C0 03 DB 01 " + ChannelValueText(live.Records()[0], 2, '.'),
                                                  "QR9SAT>QR9GND:  D0 14 05 C0 03 DB 05 " + ChannelValueText(live.Records()[1], 2, '.')}));
  EXPECT_EQ(result.Read.Stats.Frames, 4u);
  EXPECT_EQ(result.Read.Stats.MalformedFrames, 2u);
  // Offsets point at a frame's opening FEND. The first overlong frame opens at before.size(). It
  // takes kMaxRawFrameBytes + 1 body bytes plus two FENDs, so the second opens at before.size() +
  // kMaxRawFrameBytes + 3.
  const std::uint64_t second = before.size() + kMaxRawFrameBytes + 3;
  EXPECT_EQ(host.dropped, (std::vector<std::pair<DroppedFrame, std::uint64_t>>{
                              {DroppedFrame::Overlong, before.size()}, {DroppedFrame::Overlong, second}}));
  // Saved cut off after its first kMaxRawFrameBytes, reading back as it was counted live.
  TelemetryDecoder saved;
  const ReadResult fromSaved = saved.ReadLogFile(dir / "saved.kss");
  // Each overlong frame is saved cut to its first kMaxRawFrameBytes and closed, so it reads back
  // as malformed rather than cut off, and the file stays under three times that size.
  EXPECT_EQ(saved.RecordCount(), 2u);
  EXPECT_EQ(fromSaved.Stats.MalformedFrames, 2u);
  EXPECT_EQ(fromSaved.Stats.CutOffFrames, 0u);
  EXPECT_LT(std::filesystem::file_size(dir / "saved.kss"), 3 * kMaxRawFrameBytes);
}

TEST(FrameEntry, TakesFramesFromEveryKindOfSource) {
  const std::vector<Bytes> frames = {Tel(1), loggen::Frame(0, "APRS", 0, "DL1ABC", 0, Bytes{'x'}), Long(2, 3000),
                                     Tel(3)};
  Bytes stream;
  for (const Bytes& frame : frames) loggen::AppendKiss(stream, frame);
  testing::TempDir dir;
  ASSERT_TRUE(loggen::WriteFile(dir / "a.kss", stream));

  // A log file.
  TelemetryDecoder file;
  (void)file.ReadLogFile(dir / "a.kss");
  // A TNC's KISS stream.
  ReportSession report;
  TelemetryDecoder kiss;
  kiss.AddRecordSink(report);
  // Default options: this session saves nothing.
  ReceivingSession kissSession(kiss, report, {});
  ASSERT_FALSE(kissSession.Start(kReceived));
  kissSession.FeedKiss(stream, kReceived);
  kissSession.Finish();
  // Frames one by one, as the demodulator hands them over.
  TelemetryDecoder direct;
  // FeedFrame is called between BeginRead and EndRead, which returns the counts.
  direct.BeginRead({});
  for (const Bytes& frame : frames) direct.FeedFrame(frame, kReceived);
  const ReadResult fromDirect = direct.EndRead();

  // Of the four frames, the APRS one counts as other, so three records come out, the padded frame
  // among them.
  ASSERT_EQ(file.RecordCount(), 3u);
  EXPECT_EQ(Lines(kiss), Lines(file));
  EXPECT_EQ(Lines(direct), Lines(file));
  EXPECT_EQ(fromDirect.Stats.Frames, 4u);
  EXPECT_EQ(fromDirect.Stats.OtherFrames, 1u);
  // With no stamp frame in the input, the reception time given with each frame becomes its stamp.
  EXPECT_EQ(direct.Records()[0].Stamp().view(), "Tue 10 Mar 2009 14:22:07 UT");
}

TEST(FrameEntry, ReceptionTimeStampsTheFramesThatFollow) {
  TelemetryDecoder decoder;
  decoder.BeginRead({});
  decoder.FeedFrame(Tel(1), kReceived);
  // A frame given without a time keeps the last reception time, until a stamp frame replaces it.
  decoder.FeedFrame(Tel(2));
  decoder.FeedFrame(loggen::StampFrame("RCVD Wed 11 Mar 2009 01:02:03 UT"));
  decoder.FeedFrame(Tel(3));
  decoder.EndRead();
  ASSERT_EQ(decoder.RecordCount(), 3u);
  EXPECT_EQ(decoder.Records()[1].Stamp().view(), "Tue 10 Mar 2009 14:22:07 UT");
  EXPECT_EQ(decoder.Records()[2].Stamp().view(), "Wed 11 Mar 2009 01:02:03 UT");
}

// The saved bytes must be exactly a stamp frame for the reception time followed by the frame, both
// KISS-framed.
TEST(ReceivingSession, DemodulatedFramesAreSavedAsATncSendsThem) {
  testing::TempDir dir;
  ReportSession report;
  TelemetryDecoder decoder;
  decoder.AddRecordSink(report);
  ReceivingSession session(decoder, report, Saving(dir / "heard.kss"));
  ASSERT_FALSE(session.Start(kReceived));
  session.FeedFrame(Tel(7), kReceived);
  ASSERT_TRUE(session.Finish().ok());
  Bytes expected;
  loggen::AppendKiss(expected, loggen::StampFrame("RCVD Tue 10 Mar 2009 14:22:07 UT"));
  loggen::AppendKiss(expected, Tel(7));
  const std::string saved = testing::ReadWholeFile(dir / "heard.kss");
  EXPECT_EQ(saved, std::string(expected.begin(), expected.end()));
}

// A directory in place of the log makes Start fail with the system's error text, before anything
// is read.
TEST(ReceivingSession, SaveLogThatCannotBeOpenedStopsItBeforeAnything) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "folder.kss");
  TelemetryDecoder decoder;
  ReportSession report;
  ReceivingSession session(decoder, report, Saving(dir / "folder.kss", true));
  const MaybeFailure failure = session.Start(kReceived);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Message(), dir / "folder.kss" + ": cannot write log: Is a directory");
}

TEST(ReceivingSession, ADayLogForEachUtcDayAppendedWithItsOwnReport) {
  testing::TempDir dir;
  constexpr std::uint64_t kMidnight = 1765670400000;  // Sun 14 Dec 2025 00:00:00 UTC
  // The 13th's log holds a record from earlier in the day: it is appended to, never emptied.
  loggen::Bytes earlier;
  // A record saved with no stamp frame before it, so it reads back with an empty stamp.
  loggen::AppendKiss(earlier, Tel(1));
  ASSERT_TRUE(loggen::WriteFile(dir / "tarnevo5-20251213.kss", earlier));

  ReportSession report;
  TelemetryDecoder decoder;
  decoder.AddRecordSink(report);
  ReceivingOptions options;
  options.SaveFolder = dir.path().string();
  options.Report = true;
  ReceivingSession session(decoder, report, options);
  // Ten seconds before midnight, the session saves to the 13th's log.
  ASSERT_FALSE(session.Start(kMidnight - 10'000));
  EXPECT_EQ(session.SaveLog(), DailyLogPath(dir.path().string(), kMidnight - 1));
  session.FeedFrame(Tel(2), kMidnight - 5'000);
  // Each frame goes to the log of its own UTC day. After Flush, SaveLog names the 14th's log,
  // which holds this frame at 00:00:05.
  session.FeedKiss(Kiss(Tel(3)), kMidnight + 5'000);
  ASSERT_FALSE(session.Flush());
  EXPECT_EQ(session.SaveLog(), dir / "tarnevo5-20251214.kss");
  session.FeedFrame(Tel(4), kMidnight + 6'000);
  ASSERT_TRUE(session.Finish().ok());

  const auto lines = [](const std::string& log) {
    TelemetryDecoder reader;
    (void)reader.ReadLogFile(log);
    std::vector<std::string> stamped;
    for (const RecordView r : reader.Records()) stamped.push_back(r.Stamp().str() + " " + ChannelValueText(r, 2, '.'));
    return stamped;
  };
  // The value expected for channel 2 of Tel(n), built from its payload bytes 0xDB and n: for n = 1
  // it is 8 * (219 * 256 + 1) = 448520.
  const auto counter = [](std::uint8_t n) { return std::to_string(8 * (0xDB * 256 + n)); };
  // The earlier record comes first with an empty stamp, so its line begins with the space.
  EXPECT_EQ(lines(dir / "tarnevo5-20251213.kss"),
            (std::vector<std::string>{" " + counter(1), "Sat 13 Dec 2025 23:59:55 UT " + counter(2)}));
  EXPECT_EQ(lines(dir / "tarnevo5-20251214.kss"),
            (std::vector<std::string>{"Sun 14 Dec 2025 00:00:05 UT " + counter(3),
                                      "Sun 14 Dec 2025 00:00:06 UT " + counter(4)}));
  // Each day's report covers its whole log and ends with the summary of its last record.
  std::string summary(kReportLineEnd);
  // The expected summary is built from the last record of either day, which is the same payload,
  // Tel(4).
  const TelemetryRecord last = MakeRecord(PayloadOf(Tel(4)));
  AppendStatusLinesText(summary, RecordView(kTarnevo5, last, kNoReceptionStamp));
  for (const char* day : {"tarnevo5-20251213", "tarnevo5-20251214"}) {
    const std::string text = testing::ReadWholeFile(dir / (std::string(day) + ".tlm"));
    EXPECT_EQ(text.rfind("TARNEVO-5 AFSK Telemetry Decoder\r\n", 0), 0u) << day;
    // Each monitor line holds one '>', so two '>' mean two records in that day's report.
    EXPECT_EQ(std::count(text.begin(), text.end(), '>'), 2) << day << ": two records";
    EXPECT_TRUE(text.ends_with(summary)) << day << ":\n" << text;
    EXPECT_EQ(text.find("APD Status"), text.rfind("APD Status")) << day << ": one summary";
  }
}

// A TNC's radio on KISS port 1: the frames the saved log held before are read into its
// report on that port too, so that the report covers the whole log as a read of it does.
TEST(ReceivingSession, EarlierFramesAreReportedFromTheKissPortRead) {
  testing::TempDir dir;
  Bytes onPort1 = Tel(1);
  // The high nibble of the KISS command byte is the port, so 0x10 is port 1.
  onPort1[0] = 0x10;
  ASSERT_TRUE(loggen::WriteFile(dir / "saved.kss", Kiss(onPort1)));
  ReportSession report;
  TelemetryDecoder decoder;
  decoder.AddRecordSink(report);
  ASSERT_TRUE(decoder.SetKissPort(1));
  ReceivingSession session(decoder, report, Saving(dir / "saved.kss", true));
  ASSERT_FALSE(session.Start(kReceived));
  Bytes later = Tel(2);
  later[0] = 0x10;
  session.FeedKiss(Kiss(later), kReceived);
  ASSERT_TRUE(session.Finish(false).ok());
  const std::string live = testing::ReadWholeFile(dir / "saved.tlm");

  ReportSession again;
  TelemetryDecoder reader;
  reader.AddRecordSink(again);
  ASSERT_TRUE(reader.SetKissPort(1));
  ASSERT_TRUE(reader.ReadLogFile(dir / "saved.kss").ok());
  EXPECT_EQ(reader.RecordCount(), 2u);
  // The report written live must match the one made by reading the whole saved log on port 1.
  EXPECT_EQ(live, testing::ReadWholeFile(dir / "saved.tlm"));
}

// A day's log is made by its first frame: a session that heard nothing (a TNC that
// never connected, input that is not KISS) leaves no empty log and no empty report.
TEST(ReceivingSession, DayLogIsMadeByItsFirstFrame) {
  testing::TempDir dir;
  ReportSession report;
  TelemetryDecoder decoder;
  decoder.AddRecordSink(report);
  ReceivingOptions options;
  options.SaveFolder = dir.path().string();
  options.Report = true;
  // The day log that the reception time selects in the save folder.
  const std::string log = DailyLogPath(options.SaveFolder, kReceived);
  {
    ReceivingSession session(decoder, report, options);
    ASSERT_FALSE(session.Start(kReceived));
    EXPECT_EQ(session.SaveLog(), log);
    const std::string text = "HTTP/1.1 400 Bad Request\r\n\r\n";
    // Text with no FEND holds no frame, so nothing may be saved.
    session.FeedKiss({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, kReceived);
    EXPECT_FALSE(session.Flush());
    EXPECT_TRUE(session.Finish().ok());
  }
  // Neither the log nor its report may exist after a session that received no frame.
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_FALSE(std::filesystem::exists(TlmPathFor(log)));

  // A second session on the same decoder and report; this time the first frame makes the log.
  ReceivingSession session(decoder, report, options);
  ASSERT_FALSE(session.Start(kReceived));
  session.FeedKiss(Kiss(Tel(1)), kReceived);
  EXPECT_FALSE(session.Flush());
  ASSERT_TRUE(session.Finish().ok());
  EXPECT_EQ(decoder.RecordCount(), 1u);
  EXPECT_TRUE(std::filesystem::exists(log));
  EXPECT_NE(testing::ReadWholeFile(TlmPathFor(log)).find("QR9SAT>QR9GND"), std::string::npos);
}

// A day's log that cannot be made when its first frame comes (the folder went away): the
// frame is neither saved nor decoded, and the session says that saving failed.
TEST(ReceivingSession, DayLogThatCannotBeMadeStopsSavingAndDecoding) {
  testing::TempDir dir;
  ReportSession report;
  // The report is turned off here, so only the saving and decoding are checked.
  report.SetEnabled(false);
  TelemetryDecoder decoder;
  decoder.AddRecordSink(report);
  ReceivingOptions options;
  options.SaveFolder = dir / "gone";
  std::filesystem::create_directory(options.SaveFolder);
  ReceivingSession session(decoder, report, options);
  ASSERT_FALSE(session.Start(kReceived));
  // The folder is removed after Start succeeds, so the failure comes with the first frame.
  std::filesystem::remove(options.SaveFolder);
  session.FeedFrame(Tel(1), kReceived);
  session.FeedKiss(Kiss(Tel(2)), kReceived);
  // The failure is already known before Flush, which then returns it with the log path and the
  // system's error text.
  EXPECT_TRUE(session.SaveFailed());
  const MaybeFailure failure = session.Flush();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Message(), DailyLogPath(options.SaveFolder, kReceived) + ": cannot write log: No such file or directory");
  // Frames that could not be saved are not decoded or counted either.
  EXPECT_EQ(decoder.RecordCount(), 0u);
  EXPECT_EQ(session.Stats().Frames, 0u);
  EXPECT_FALSE(session.Finish().ok());
}

struct ClassCase {
  const char* name;
  Bytes frame;
  FrameKind kind;
};

using testing::WithByte;

// Drops the last byte of the frame.
Bytes Shorter(Bytes frame) {
  frame.pop_back();
  return frame;
}

class Classify : public ::testing::TestWithParam<ClassCase> {};

TEST_P(Classify, FromTheBytesAlone) { EXPECT_EQ(ClassifyFrame(GetParam().frame), GetParam().kind); }

// A frame from QR9SAT is a stamp whatever its destination. Nine bytes make a time stamp and eight
// do not. The control byte may carry the poll bit (0x13), but 0x3F is not accepted and neither is
// pid 0xCF. Byte 0x61 marks the destination as the last address. Byte 0x60 clears the source's
// last-address bit, so a digipeater would have to follow. Both make the frame Other, as do a
// payload one byte short, 14 bytes, or an empty frame.
INSTANTIATE_TEST_SUITE_P(
    Frames, Classify,
    ::testing::Values(ClassCase{"Telemetry", Tel(1), FrameKind::Telemetry},
                      ClassCase{"StampToAnyDestination", loggen::Frame(9, "CQ", 0, "QR9SAT", 0, Bytes(32, 'x')),
                                FrameKind::Stamp},
                      ClassCase{"TimeStamp", Bytes{9, 0, 0, 1, 2, 3, 4, 5, 6}, FrameKind::TimeStamp},
                      ClassCase{"TimeStampOneByteShort", Bytes{9, 0, 0, 1, 2, 3, 4, 5}, FrameKind::Other},
                      ClassCase{"OtherStation", loggen::Frame(0, "APRS", 0, "DL1ABC", 0, Bytes{0xD0}), FrameKind::Other},
                      ClassCase{"SourceWithSsid", loggen::Frame(0, "QR9GND", 0, "QR9SAT", 1, Bytes(7, 0xD0)),
                                FrameKind::Other},
                      ClassCase{"NotD0", WithByte(Tel(1), kInfoOffset, 0xD1), FrameKind::Other},
                      // Pieces of frames run together must have every byte AX.25 fixes in its place.
                      ClassCase{"UiWithPollBit", WithByte(Tel(1), kControlOffset, 0x13), FrameKind::Telemetry},
                      ClassCase{"NotUi", WithByte(Tel(1), kControlOffset, 0x3F), FrameKind::Other},
                      ClassCase{"LayerThree", WithByte(Tel(1), kPidOffset, 0xCF), FrameKind::Other},
                      ClassCase{"DestinationMarkedLast", WithByte(Tel(1), kSourceOffset - 1, 0x61), FrameKind::Other},
                      ClassCase{"DigipeaterAfterSource", WithByte(Tel(1), kControlOffset - 1, 0x60), FrameKind::Other},
                      ClassCase{"PayloadCutShort", Shorter(Tel(1)), FrameKind::Other},
                      ClassCase{"TooShortForAddresses", Bytes(14, 0x00), FrameKind::Other},
                      ClassCase{"Empty", Bytes{}, FrameKind::Other}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnevo5
