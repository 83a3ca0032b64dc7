// SPDX-License-Identifier: GPL-3.0-or-later
// Framing, escaping and filtering of frames, through the reader on small logs.
#include <gtest/gtest.h>

#include "log_reader.h"
#include "loggen.h"
#include "test_files.h"

namespace tarnevo5 {
namespace {

using loggen::Bytes;

// kA and kB are two different telemetry payloads; cases tell their records apart only by the
// monitor lines kLineA and kLineB, which show the same seven bytes in hex.
const loggen::Payload kA{0xD0, 0x14, 0x7D, 0x05, 0x03, 0x00, 0x3F};
const loggen::Payload kB{0xD0, 0xFF, 0x00, 0xFF, 0x01, 0x01, 0x02};
// Bytes that must be escaped on the air, and the bare TFEND/TFESC that must not be touched.
const loggen::Payload kEscaped{0xD0, 0xC0, 0xDB, 0xDC, 0xDD, 0xC0, 0xDB};

// Joins the pieces in the order given, so a case can lay out frames, bare FENDs, noise and partial
// bodies exactly as they should sit in the log.
Bytes Raw(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
Bytes Fend() { return {0xC0}; }
// The result begins and ends with one FEND each; Body depends on that when it cuts one byte off
// each end.
Bytes Kiss(const Bytes& frame) {
  Bytes out;
  loggen::AppendKiss(out, frame);
  return out;
}
// A frame's escaped bytes without the surrounding FENDs.
Bytes Body(const Bytes& frame) {
  Bytes out = Kiss(frame);
  return Bytes(out.begin() + 1, out.end() - 1);
}
Bytes Tel(const loggen::Payload& p) { return loggen::TelemetryFrame(p); }
// Keeps the first n bytes of the frame. A larger n would pad with zero bytes, so callers pass an n
// below the frame's length, such as 20 or 14 for a telemetry frame.
Bytes Prefix(Bytes frame, std::size_t n) {
  frame.resize(n);
  return frame;
}

// The expected result of reading one log. Each case gives stats as a brace list of seven counts,
// and the test compares every one of them.
struct FramingCase {
  const char* name;
  Bytes log;
  std::vector<std::string> monitorLines;  // of the records, in order
  ReadStats stats;
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

// Each case gets a fresh decoder and its own temporary file, so no state from another case can
// reach it. The last check requires every frame to fall into exactly one of four classes. A change
// that counts a frame twice or not at all therefore fails, even if the per-case numbers were
// edited to match.
TEST_P(Framing, YieldsExactlyTheseRecords) {
  const FramingCase& c = GetParam();
  testing::TempDir dir;
  const std::string path = dir / "log.kss";
  ASSERT_TRUE(loggen::WriteFile(path, c.log));
  TelemetryDecoder decoder;
  const ReadResult result = decoder.ReadLogFile(path);
  // Stops the case here, because records and counters mean nothing when the log could not be read.
  ASSERT_FALSE(result.LogFailure);
  std::vector<std::string> lines;
  for (const auto& record : decoder.Records()) lines.push_back(record.MonitorLine().str());
  EXPECT_EQ(lines, c.monitorLines);
  const ReadStats& s = result.Stats;
  EXPECT_EQ(s.Frames, c.stats.Frames);
  EXPECT_EQ(s.TelemetryRecords, c.stats.TelemetryRecords);
  EXPECT_EQ(s.StampFrames, c.stats.StampFrames);
  EXPECT_EQ(s.OtherFrames, c.stats.OtherFrames);
  EXPECT_EQ(s.MalformedFrames, c.stats.MalformedFrames);
  EXPECT_EQ(s.CutOffFrames, c.stats.CutOffFrames);
  EXPECT_EQ(s.BytesOutsideFrames, c.stats.BytesOutsideFrames);
  EXPECT_EQ(s.Frames, s.TelemetryRecords + s.StampFrames + s.OtherFrames + s.MalformedFrames);
}

// The expected monitor-line form: source, then destination, then two spaces, then each payload
// byte as two upper-case hex digits followed by a space. The trailing space is part of the line.
const std::string kLineA = "QR9SAT>QR9GND:  D0 14 7D 05 03 00 3F ";
const std::string kLineB = "QR9SAT>QR9GND:  D0 FF 00 FF 01 01 02 ";

using testing::WithByte;

// The lambda at the end makes each case's name the test name, so names must be unique identifiers.
// In BadEscapeDropsTheWholeFrame, 0xDB followed by 0x41 is no valid escape, so kA's frame counts
// as malformed and only kB yields a record, with Frames 2 = 1 telemetry + 1 malformed. In
// BytesBeforeFirstFendAreSkipped, the five bytes of "noise" give BytesOutsideFrames 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(
        FramingCase{"OwnFendsReadBoth", Raw({Kiss(Tel(kA)), Kiss(Tel(kB))}), {kLineA, kLineB}, {2, 2, 0, 0, 0, 0, 0}},
        FramingCase{"SharedFendReadsBothFrames", Raw({Fend(), Body(Tel(kA)), Fend(), Body(Tel(kB)), Fend()}),
                    {kLineA, kLineB}, {2, 2, 0, 0, 0, 0, 0}},
        FramingCase{"BackToBackFendsAreSkipped", Raw({Fend(), Fend(), Fend(), Body(Tel(kA)), Fend(), Fend(), Fend()}),
                    {kLineA}, {1, 1, 0, 0, 0, 0, 0}},
        FramingCase{"BytesBeforeFirstFendAreSkipped", Raw({{'n', 'o', 'i', 's', 'e'}, Kiss(Tel(kA))}), {kLineA},
                    {1, 1, 0, 0, 0, 0, 5}},
        FramingCase{"EscapesAreUndoneAndBareTfendTfescKept", Kiss(Tel(kEscaped)),
                    {"QR9SAT>QR9GND:  D0 C0 DB DC DD C0 DB "}, {1, 1, 0, 0, 0, 0, 0}},
        FramingCase{"BadEscapeDropsTheWholeFrame",
                    Raw({Fend(), Body(Tel(kA)), {0xDB, 0x41}, Fend(), Body(Tel(kB)), Fend()}), {kLineB},
                    {2, 1, 0, 0, 1, 0, 0}},
        FramingCase{"BadEscapeBeyondTheKeptBytesStillDrops",
                    Raw({Fend(), Body(Tel(kA)), Bytes(600, 0x55), {0xDB, 0xC1}, Fend()}), {}, {1, 0, 0, 0, 1, 0, 0}},
        FramingCase{"EscapeBeforeFendDropsFrameAndFendOpensNext",
                    Raw({Fend(), Body(Tel(kA)), {0xDB}, Fend(), Body(Tel(kB)), Fend()}), {kLineB},
                    {2, 1, 0, 0, 1, 0, 0}},
        FramingCase{"EscapeStateDoesNotCrossFend",
                    Raw({Fend(), {0xDB}, Fend(), Body(Tel(kA)), Fend()}), {kLineA},
                    {2, 1, 0, 0, 1, 0, 0}},
        FramingCase{"LongTrailingDataIsFine", Kiss(WithByte(Tel(kA), 100000, 0x00)), {kLineA}, {1, 1, 0, 0, 0, 0, 0}},
        FramingCase{"ShortFrameReadsNoStaleBytes",
                    Raw({Kiss(Tel(kA)), Kiss(Prefix(Tel(kB), 20))}), {kLineA},
                    {2, 1, 0, 1, 0, 0, 0}},
        FramingCase{"TooShortForAddressesIsOther", Kiss(Prefix(Tel(kA), 14)), {},
                    {1, 0, 0, 1, 0, 0, 0}},
        FramingCase{"CutOffFrameIsDroppedAndReplacesNothing",
                    Raw({Kiss(Tel(kA)), Fend(), Tel(kB)}), {kLineA},
                    {1, 1, 0, 0, 0, 1, 0}},
        FramingCase{"FileEndingInFescIsCutOff", Raw({Kiss(Tel(kA)), Fend(), {0xDB}}), {kLineA}, {1, 1, 0, 0, 0, 1, 0}},
        FramingCase{"SourceWithSsidIsIgnored", Kiss(loggen::Frame(0, "QR9GND", 0, "QR9SAT", 1, Bytes(kA.begin(), kA.end()))),
                    {}, {1, 0, 0, 1, 0, 0, 0}},
        FramingCase{"OtherDestinationIsIgnored",
                    Kiss(loggen::Frame(0, "QR9GND", 2, "QR9SAT", 0, Bytes(kA.begin(), kA.end()))), {},
                    {1, 0, 0, 1, 0, 0, 0}},
        FramingCase{"OtherCommandByteIsIgnored", Kiss(WithByte(Tel(kA), 0, 0x01)), {}, {1, 0, 0, 1, 0, 0, 0}},
        FramingCase{"InformationNotStartingWithD0IsIgnored", Kiss(WithByte(Tel(kA), 17, 0xD1)), {},
                    {1, 0, 0, 1, 0, 0, 0}},
        FramingCase{"OtherStationIsIgnored", Kiss(loggen::Frame(0, "APRS", 0, "DL1ABC", 0, Bytes(kA.begin(), kA.end()))),
                    {}, {1, 0, 0, 1, 0, 0, 0}},
        FramingCase{"OnlyFends", Bytes(1000, 0xC0), {}, {0, 0, 0, 0, 0, 0, 0}},
        FramingCase{"Empty", {}, {}, {0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The log from DenseLog(5000, 7) is expected to carry 5000 telemetry frames and 500 stamp frames.
// Any cap on stored records would show as a RecordCount below 5000.
TEST(Framing, EveryTelemetryFrameIsKeptWithoutLimit) {
  testing::TempDir dir;
  const std::string path = dir / "big.kss";
  ASSERT_TRUE(loggen::WriteFile(path, loggen::DenseLog(5000, 7)));
  TelemetryDecoder decoder;
  EXPECT_EQ(decoder.ReadLogFile(path).Stats.StampFrames, 500u);
  EXPECT_EQ(decoder.RecordCount(), 5000u);
}

}  // namespace
}  // namespace tarnevo5
