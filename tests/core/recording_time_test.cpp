// SPDX-License-Identifier: GPL-3.0-or-later
// When a recording began: the names SDR programs give recordings, and times typed by hand.
#include "recording_time.h"

#include <gtest/gtest.h>

#include "stamp.h"

namespace tarnevo5 {
namespace {

// One recording path and the stamp text its start must print as; an empty start means
// RecordingStartFromName must give no value for that path.
struct NameCase {
  const char* name;
  const char* file;
  const char* start;  // its stamp text, or "" for none
};

class RecordingName : public ::testing::TestWithParam<NameCase> {};

TEST_P(RecordingName, GivesTheStart) {
  const auto start = RecordingStartFromName(GetParam().file);
  // A missing start becomes an empty string, so one comparison checks accepted and refused names
  // alike without dereferencing an empty result.
  EXPECT_EQ(start ? StampTimeText(*start) : std::string(), GetParam().start);
}

// Two name shapes are read. The first is gqrx_, then the date as YYYYMMDD and the time as HHMMSS,
// with or without a frequency after them. The second is audio_ or baseband_, then a frequency in
// Hz, the time as HH-MM-SS and the date as DD-MM-YYYY. Only the file's own name counts, not its
// folders. Month 13, hour 24 and 29 February 2025 give no start.
INSTANTIATE_TEST_SUITE_P(
    Names, RecordingName,
    ::testing::Values(NameCase{"Gqrx", "/rec/gqrx_20261213_101500_145825000.wav", "Sun 13 Dec 2026 10:15:00 UT"},
                      NameCase{"GqrxWithoutFrequency", "gqrx_20090310_142207.wav", "Tue 10 Mar 2009 14:22:07 UT"},
                      NameCase{"SdrPlusPlusAudio", "audio_145825000Hz_10-15-00_13-12-2026.wav",
                               "Sun 13 Dec 2026 10:15:00 UT"},
                      NameCase{"SdrPlusPlusBaseband", "/x/baseband_437500000Hz_23-59-59_31-12-2025.wav",
                               "Wed 31 Dec 2025 23:59:59 UT"},
                      NameCase{"FolderNamesDoNotCount", "/gqrx_20261213_101500/pass.wav", ""},
                      NameCase{"ImpossibleDate", "gqrx_20261332_101500_145825000.wav", ""},
                      NameCase{"ImpossibleTime", "audio_1Hz_24-00-00_13-12-2026.wav", ""},
                      NameCase{"FebruaryThe29thOfAnOrdinaryYear", "gqrx_20250229_000000.wav", ""},
                      NameCase{"AnyOtherName", "pass-2026-12-13.wav", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Typed text, the stamp text it must print as, and the milliseconds expected beyond the whole
// second.
struct TimeCase {
  const char* name;
  const char* text;
  const char* stamp;  // "" when refused
  std::uint64_t milliseconds;
};

class UtcTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UtcTime, IsReadOrRefused) {
  const auto ms = ParseUtcTime(GetParam().text);
  EXPECT_EQ(ms ? StampTimeText(*ms) : std::string(), GetParam().stamp);
  if (ms) {
    // The stamp text shows whole seconds only, so the fraction is checked as the count modulo
    // 1000: ".25" gives 250, and ".123456" keeps its first three digits, 123.
    EXPECT_EQ(*ms % 1000, GetParam().milliseconds);
  }
}

// Accepted: a T or a space between date and time, and an optional Z. Refused: times without
// seconds, any zone offset, month 13, anything before 1970, and words.
INSTANTIATE_TEST_SUITE_P(
    Texts, UtcTime,
    ::testing::Values(TimeCase{"Iso", "2026-12-13T10:15:00Z", "Sun 13 Dec 2026 10:15:00 UT", 0},
                      TimeCase{"SpaceAndNoZone", "2026-12-13 10:15:00", "Sun 13 Dec 2026 10:15:00 UT", 0},
                      TimeCase{"Fraction", "2009-03-10T14:22:07.25Z", "Tue 10 Mar 2009 14:22:07 UT", 250},
                      TimeCase{"LongFraction", "2009-03-10T14:22:07.123456", "Tue 10 Mar 2009 14:22:07 UT", 123},
                      TimeCase{"NoSeconds", "2026-12-13T10:15", "", 0},
                      TimeCase{"OtherZone", "2026-12-13T10:15:00+01:00", "", 0},
                      TimeCase{"BadMonth", "2026-13-13T10:15:00Z", "", 0},
                      TimeCase{"Before1970", "1969-12-31T23:59:59Z", "", 0}, TimeCase{"Words", "yesterday", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnevo5
