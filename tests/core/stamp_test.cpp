// SPDX-License-Identifier: GPL-3.0-or-later
// Stamp times: the text of a millisecond count, and both kinds of stamp frame in a log.
#include "stamp.h"

#include <gtest/gtest.h>

#include <ctime>

#include "clock_watch.h"
#include "kiss_writer.h"
#include "log_reader.h"
#include "loggen.h"
#include "test_files.h"

namespace tarnevo5 {
namespace {

// A count of milliseconds since 1970 and the stamp text it must give.
struct TimeCase {
  const char* name;
  std::uint64_t milliseconds;
  const char* text;
};

class TimeText : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeText, IsTheUtcTime) { EXPECT_EQ(StampTimeText(GetParam().milliseconds), GetParam().text); }

// Milliseconds are dropped, never rounded, so a count ending in 999 stays on its second. 2000 and
// 2400 are leap years although they are centuries. 400 years are 146097 days, 12622780800000 ms,
// which is 1 Jan 2370 00:00; adding 47655000 ms gives 13:14:15. LeapDayOfA400thYear takes the
// count of 1 Mar 2400 13:14:15 and subtracts one day, 86400000 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeText,
    ::testing::Values(TimeCase{"Epoch", 0, "Thu 01 Jan 1970 00:00:00 UT"},
                      TimeCase{"LeapDay", 1709210096789, "Thu 29 Feb 2024 12:34:56 UT"},
                      TimeCase{"CenturyLeapDay", 951782400000, "Tue 29 Feb 2000 00:00:00 UT"},
                      TimeCase{"LastMillisecondOfADay", 1236729599999, "Tue 10 Mar 2009 23:59:59 UT"},
                      TimeCase{"LastMillisecondOfACentury", 946684799999, "Fri 31 Dec 1999 23:59:59 UT"},
                      // The calendar is counted in 400-year cycles from 1970: both sides of the first seam.
                      TimeCase{"LastDayOfTheFirstCycle", 12622742055000, "Wed 31 Dec 2369 13:14:15 UT"},
                      TimeCase{"FirstDayOfTheSecondCycle", 12622828455000, "Thu 01 Jan 2370 13:14:15 UT"},
                      TimeCase{"LeapDayOfA400thYear", 13574697255000 - 86400000, "Tue 29 Feb 2400 13:14:15 UT"},
                      TimeCase{"LastDayOfYear9999", 253402262055000, "Fri 31 Dec 9999 13:14:15 UT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeText, LargestCountGivesATextWithoutCrashing) {
  const std::string text = StampTimeText(UINT64_MAX);
  EXPECT_GT(text.size(), 27u);  // a nine-digit year
  EXPECT_EQ(text.substr(text.size() - 3), " UT");
}

TEST(TimeText, AgreesWithTheCLibraryOverFourCenturies) {
  loggen::Random random(11);
  for (int i = 0; i < 2000; ++i) {
    // Counts below 12 000 000 000 seconds, to about 2350, all within one cycle and the seam at
    // 2370.
    const std::time_t seconds = static_cast<std::time_t>(random.Next() % 12'000'000'000ull);  // to about 2350
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char expected[40];
    std::strftime(expected, sizeof expected, "%a %d %b %Y %H:%M:%S UT", &utc);
    // Adding 999 ms shows the fraction never carries into the seconds. strftime's %a and %b give
    // English names under the C locale, which a program uses until it calls setlocale.
    ASSERT_EQ(StampTimeText(static_cast<std::uint64_t>(seconds) * 1000 + 999), expected) << seconds;
  }
}

TEST(StampFrame, LoggerFrameIsReadBackAsItsTime) {
  EXPECT_EQ(StampFrameText(0).size(), 32u);
  std::string log;
  // 1236694927000 ms is the Tue 10 Mar 2009 14:22:07 that the telemetry record after it must
  // carry.
  AppendKissFrame(log, MakeStampFrame(1236694927000));
  const auto telemetry = loggen::TelemetryFrame({0xD0, 0, 0, 0, 0, 0, 0});
  AppendKissFrame(log, telemetry);
  testing::TempDir dir;
  testing::WriteWholeFile(dir / "a.kss", log);
  TelemetryDecoder decoder;
  (void)decoder.ReadLogFile(dir / "a.kss");
  ASSERT_EQ(decoder.RecordCount(), 1u);
  EXPECT_EQ(decoder.Records()[0].Stamp().view(), "Tue 10 Mar 2009 14:22:07 UT");
}

// A binary stamp frame: command byte 9, then the count's bytes from the most significant down.
// Fewer than 8 bytes cut off the low end; with 7, the last byte is dropped.
std::vector<std::uint8_t> TimeFrame(std::uint64_t milliseconds, std::size_t bytes = 8) {
  std::vector<std::uint8_t> frame{9};
  for (std::size_t i = 0; i < bytes; ++i) frame.push_back(static_cast<std::uint8_t>(milliseconds >> (56 - 8 * i)));
  return frame;
}

// The 7-byte frame is not a stamp and counts as another frame, as does the data frame with command
// 0. That leaves 2 stamp frames, 2 other frames and 3 records.
TEST(StampFrame, EightByteTimeStampsAreReadAndOtherShapesIgnored) {
  std::string log;
  const auto telemetry = loggen::TelemetryFrame({0xD0, 0, 0, 0, 0, 0, 0});
  AppendKissFrame(log, TimeFrame(1709210096789));
  AppendKissFrame(log, telemetry);
  AppendKissFrame(log, TimeFrame(1709210096789, 7));    // too short: ignored
  // The top two bytes are C0 and DB, the KISS FEND and FESC values, which must be escaped on
  // writing and restored on reading for the count to come back whole.
  AppendKissFrame(log, TimeFrame(0xC0DB000000000000));  // escaped bytes inside the count: read, a far future
  AppendKissFrame(log, telemetry);
  auto nineBytesOfData = TimeFrame(0);
  nineBytesOfData[0] = 0;  // command 0: not a stamp
  AppendKissFrame(log, nineBytesOfData);
  AppendKissFrame(log, telemetry);
  testing::TempDir dir;
  testing::WriteWholeFile(dir / "a.kss", log);
  TelemetryDecoder decoder;
  const ReadResult result = decoder.ReadLogFile(dir / "a.kss");
  EXPECT_EQ(result.Stats.StampFrames, 2u);
  EXPECT_EQ(result.Stats.OtherFrames, 2u);
  ASSERT_EQ(decoder.RecordCount(), 3u);
  EXPECT_EQ(decoder.Records()[0].Stamp().view(), "Thu 29 Feb 2024 12:34:56 UT");
  // The stored milliseconds, 789, are what turn the stamp into an ISO time with a fraction.
  EXPECT_EQ(StampIsoTime(decoder.Records()[0].Stamp().view(), decoder.Records()[0].StampMilliseconds()),
            "2024-02-29T12:34:56.789Z");
  // That far year has more than four digits, and the record's stamp keeps only the first 27
  // characters of the text.
  EXPECT_EQ(decoder.Records()[1].Stamp().view(), StampTimeText(0xC0DB000000000000).substr(0, 27));
  // A record with no stamp frame before it takes the last stamp read.
  EXPECT_EQ(decoder.Records()[2].Stamp().view(), decoder.Records()[1].Stamp().view());
}

// StampIsoTime reads the stamp text back. It gives a result only when the weekday is that of the
// date, the date and the time exist, the names are the English three-letter ones, and the text
// ends in exactly " UT".
TEST(IsoTime, OnlyATrueReceptionTimeBecomesOne) {
  struct Case {
    const char* stamp;
    std::uint16_t milliseconds;
    const char* iso;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Tue 10 Mar 2009 14:22:07 UT", kNoMilliseconds, "2009-03-10T14:22:07Z"},
           {"Tue 10 Mar 2009 14:22:07 UT", 5, "2009-03-10T14:22:07.005Z"},
           {"Thu 29 Feb 2024 23:59:59 UT", 999, "2024-02-29T23:59:59.999Z"},
           {"Tue 10 Mar 2009 14:22:07 UT", 1000, "2009-03-10T14:22:07Z"},
           {"Wed 10 Mar 2009 14:22:07 UT", kNoMilliseconds, ""},  // the weekday of another date
           {"Fri 29 Feb 2023 12:00:00 UT", kNoMilliseconds, ""},  // no such day
           {"Tue 10 Mar 2009 24:00:00 UT", kNoMilliseconds, ""},
           {"Tue 10 Mrz 2009 14:22:07 UT", kNoMilliseconds, ""},
           {"Tue 10 Mar 2009 14:22:07 UTC", kNoMilliseconds, ""},
           {"pass 3, as the station wrote it", kNoMilliseconds, ""},
           {"", kNoMilliseconds, ""},
       })
    EXPECT_EQ(StampIsoTime(c.stamp, c.milliseconds), c.iso) << c.stamp << " " << c.milliseconds;
}

// All 256 byte values go into the info field, so FEND and FESC bytes occur and must be escaped.
TEST(KissWriter, EscapesEveryByteValueSoTheReaderGetsItBack) {
  std::vector<std::uint8_t> info(256);
  for (int b = 0; b < 256; ++b) info[b] = static_cast<std::uint8_t>(b);
  const auto frame = loggen::Frame(9, "QR9GND", 0, "QR9SAT", 0, info);
  std::string kiss;
  AppendKissFrame(kiss, frame);
  // After escaping, the only 0xC0 bytes left are the frame's opening and closing FEND.
  EXPECT_EQ(std::count(kiss.begin(), kiss.end(), '\xC0'), 2);
  KissDeframer deframer;
  deframer.CaptureRaw(true);
  std::vector<std::uint8_t> back;
  std::string raw;
  deframer.Feed({reinterpret_cast<const std::uint8_t*>(kiss.data()), kiss.size()}, [&](const KissFrame& f) {
    EXPECT_FALSE(f.Malformed);
    back.assign(f.Bytes.begin(), f.Bytes.end());
    raw.assign(f.Raw.begin(), f.Raw.end());
    return true;
  });
  EXPECT_EQ(back, frame);
  EXPECT_EQ(raw, kiss.substr(1, kiss.size() - 2)) << "the raw frame is what was sent between its FENDs";
}

// Two looks at the wall clock and the steady clock. The step back is how far the wall clock fell
// behind the steady clock between them: 1900 - 1000 = 900 ms is not told, while 1000 - (-1000) =
// 2000 ms is.
struct ClockCase {
  const char* name;
  std::int64_t wallStep, steadyStep;  // ms from the first look to the second
  std::int64_t steppedBack;
};

class ClockSteps : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockSteps, OnlyAStepBackBeyondASecondIsTold) {
  const ClockCase& c = GetParam();
  const std::uint64_t wall = 1'765'627'200'000;
  // An arbitrary point on the steady clock; only the difference between the two looks matters.
  const std::chrono::steady_clock::time_point steady{std::chrono::hours(5)};
  ClockWatch watch;
  EXPECT_EQ(watch.SteppedBack(wall, steady), 0) << "nothing to compare at the first look";
  EXPECT_EQ(watch.SteppedBack(static_cast<std::uint64_t>(static_cast<std::int64_t>(wall) + c.wallStep),
                              steady + std::chrono::milliseconds(c.steadyStep)),
            c.steppedBack);
}

INSTANTIATE_TEST_SUITE_P(Steps, ClockSteps,
                         ::testing::Values(ClockCase{"Running", 2000, 2000, 0},
                                           ClockCase{"SteppedForward", 3'600'000, 2000, 0},
                                           ClockCase{"SlewedBackWithinASecond", 1000, 1900, 0},
                                           ClockCase{"SteppedBackTwoSeconds", -1000, 1000, 2000},
                                           ClockCase{"SteppedBackAnHour", -3'600'000, 0, 3'600'000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnevo5
