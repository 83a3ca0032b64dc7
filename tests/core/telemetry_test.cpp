// SPDX-License-Identifier: GPL-3.0-or-later
#include "telemetry.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace tarnevo5 {
namespace {

// Temperature maps raw 0 to 255 linearly onto -48.569 to 43.143 degrees, as raw / 255 * 91.712 -
// 48.569. High voltage maps it onto 0 to 396.5 V. 125 and 5 are the example frame's bytes 0x7D and
// 0x05.
TEST(Formulas, AnalogueChannelsAtTheirEnds) {
  EXPECT_DOUBLE_EQ(TemperatureFromRaw(0), -48.569);
  EXPECT_DOUBLE_EQ(TemperatureFromRaw(255), 91.712 - 48.569);
  EXPECT_DOUBLE_EQ(TemperatureFromRaw(125), 125.0 / 255.0 * 91.712 - 48.569);
  EXPECT_DOUBLE_EQ(HighVoltageFromRaw(0), 0.0);
  EXPECT_DOUBLE_EQ(HighVoltageFromRaw(255), 396.5);
  EXPECT_DOUBLE_EQ(HighVoltageFromRaw(5), 5.0 / 255.0 * 396.5);
}

// The exponent byte and the high and low bytes of the 16-bit mantissa, with the counter value
// expected from them.
struct CounterCase {
  const char* name;
  int e, hi, lo;
  std::int32_t expected;
};

class Counter : public ::testing::TestWithParam<CounterCase> {};

// The mantissa hi * 256 + lo is shifted left by the exponent: for the example frame, 0x003F = 63
// times 2^3 gives 504.
TEST_P(Counter, IsTwoToTheExponentTimesMantissa) {
  const CounterCase& c = GetParam();
  EXPECT_EQ(CounterFromRaw(c.e, c.hi, c.lo), c.expected);
}

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Results above the int32 range saturate at kMax. 0x8000 shifted by 16 is 2^31, one over the
// range. 65535 * 32768 = 2147450880 fits, and 2^30 is the largest power of two that does. A zero
// mantissa stays 0 at any exponent. A negative exponent shifts right: 0x0103 = 259 becomes 129. At
// -40 every bit is gone.
INSTANTIATE_TEST_SUITE_P(Cases, Counter,
                         ::testing::Values(CounterCase{"ExponentZeroIsMantissa", 0, 0x01, 0x02, 258},
                                           CounterCase{"ExponentOneDoubles", 1, 0x01, 0x02, 516},
                                           CounterCase{"ExampleFrame", 3, 0x00, 0x3F, 504},
                                           CounterCase{"LargestUnderSixteenFits", 15, 0xFF, 0xFF, 65535 * 32768},
                                           CounterCase{"OneOverTheRangeSaturates", 16, 0x80, 0x00, kMax},
                                           CounterCase{"HighestBelowRange", 30, 0x00, 0x01, 1 << 30},
                                           CounterCase{"ThirtyOneOverflows", 31, 0x00, 0x01, kMax},
                                           CounterCase{"HugeExponentSaturates", 255, 0xFF, 0xFF, kMax},
                                           CounterCase{"ZeroMantissaIsZeroForAnyExponent", 255, 0x00, 0x00, 0},
                                           CounterCase{"NegativeExponentTruncates", -1, 0x01, 0x03, 129},
                                           CounterCase{"VeryNegativeExponentIsZero", -40, 0xFF, 0xFF, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every exponent from 0 to 255, with mantissas at both ends and on either side of 0x8000, never
// gives a negative counter.
TEST(Counter, NeverNegativeForAnyInput) {
  for (int e = 0; e < 256; ++e)
    for (int m : {1, 0x7FFF, 0x8000, 0xFFFF}) EXPECT_GE(CounterFromRaw(e, m >> 8, m & 0xFF), 0) << e << " " << m;
}

// A status byte and the text of each of its seven fields, in table order.
struct StatusCase {
  const char* name;
  int status;
  std::array<const char*, 7> texts;
};

class StatusTexts : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTexts, EachFieldReadsItsBits) {
  const StatusCase& c = GetParam();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(StatusFieldText(c.status, i), c.texts[i]) << "field " << i;
}

// Bits 7 down to 2 each choose one of two texts for fields 0 to 5, for example bit 4 INVALID or
// VALID. The low two bits choose the threshold: 00 219, 01 633, 10 2080, 11 2095 mV. 0xA8
// (10101000) and 0x57 (01010111) show that no field reads a neighbour's bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusTexts,
    ::testing::Values(
        StatusCase{"AllZero", 0x00, {"OPERATION", "OUTPUT", "INACTIVE", "INVALID", "APD A", "GAIN 30", "219 mV"}},
        StatusCase{"AllOnes", 0xFF, {"ACTIVATION", "NOT OUTPUT", "ACTIVE", "VALID", "APD B", "GAIN 50", "2095 mV"}},
        StatusCase{"ThresholdTwo", 0x02, {"OPERATION", "OUTPUT", "INACTIVE", "INVALID", "APD A", "GAIN 30", "2080 mV"}},
        StatusCase{"ThresholdOne", 0x01, {"OPERATION", "OUTPUT", "INACTIVE", "INVALID", "APD A", "GAIN 30", "633 mV"}},
        StatusCase{"ValidGain50", 0x14, {"OPERATION", "OUTPUT", "INACTIVE", "VALID", "APD A", "GAIN 50", "219 mV"}},
        StatusCase{
            "HighBitsAlternate", 0xA8, {"ACTIVATION", "OUTPUT", "ACTIVE", "INVALID", "APD B", "GAIN 30", "219 mV"}},
        StatusCase{"OtherBitsAlternate",
                   0x57,
                   {"OPERATION", "NOT OUTPUT", "INACTIVE", "VALID", "APD A", "GAIN 50", "2095 mV"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An index outside 0 to 6 gives an empty text instead of reading past the table.
TEST(StatusTexts, FieldOutsideTheTableIsEmpty) {
  EXPECT_EQ(StatusFieldText(0xFF, -1), "");
  EXPECT_EQ(StatusFieldText(0xFF, 7), "");
}

TEST(Tables, CaptionsAndNamesArePaddedSoColonsLineUp) {
  // An empty text from CheckFormat means the format is accepted.
  EXPECT_EQ(CheckFormat(kTarnevo5), "");
  for (const auto& field : kTarnevo5.StatusFields) EXPECT_EQ(field.Caption.size(), 20u) << field.Caption;
  for (const auto& channel : kTarnevo5.Channels) EXPECT_EQ(channel.Name.size(), 16u) << channel.Name;
  EXPECT_EQ(kTarnevo5.Channels[0].Unit,
            "\xB0"
            "C");
  // The counter's unit is empty, which is why its report line ends "7 " with only the separating
  // space.
  EXPECT_EQ(kTarnevo5.Channels[2].Unit, "");
}

// Values come from the payload through the format's offsets: status at byte 1, temperature at 2,
// voltage at 3, and the counter in bytes 4 to 6.
TEST(RecordView, ComputesEveryValueFromThePayload) {
  const std::array<std::uint8_t, 7> payload{0xD0, 0x14, 0x7D, 0x05, 0x03, 0x00, 0x3F};
  const TelemetryRecord record = MakeRecord(payload);
  const RecordView view(kTarnevo5, record, kNoReceptionStamp);
  EXPECT_EQ(view.Status(), 0x14);
  EXPECT_DOUBLE_EQ(view.Value(0), TemperatureFromRaw(0x7D));
  EXPECT_DOUBLE_EQ(view.Value(1), HighVoltageFromRaw(0x05));
  EXPECT_DOUBLE_EQ(view.Value(2), 504.0);
  EXPECT_EQ(view.StatusText(3), "VALID");
  // The monitor line is the path, a colon, two spaces, then each payload byte in upper-case hex
  // followed by one space.
  EXPECT_EQ(view.MonitorLine().view(), "QR9SAT>QR9GND:  D0 14 7D 05 03 00 3F ");
  EXPECT_EQ(ChannelValueText(view, 0, ','), "-3,61");
  // Analogue channels get two decimals with the given separator; the counter is written as a whole
  // number.
  EXPECT_EQ(ChannelValueText(view, 2, '.'), "504");
}

struct BadFormatCase {
  const char* name;
  // Edits a copy of the format and of its channel and status tables; the edited tables are then
  // assigned back to the format before checking.
  std::function<void(TelemetryFormat&, std::vector<ChannelField>&, std::vector<StatusField>&)> change;
  const char* expected;
};

class BadFormat : public ::testing::TestWithParam<BadFormatCase> {};

TEST_P(BadFormat, IsRefusedWithItsReason) {
  TelemetryFormat format = kTarnevo5;
  std::vector<ChannelField> channels(kTarnevo5.Channels.begin(), kTarnevo5.Channels.end());
  std::vector<StatusField> fields(kTarnevo5.StatusFields.begin(), kTarnevo5.StatusFields.end());
  // Each case starts from the valid format and breaks one rule, and CheckFormat must return that
  // rule's message.
  GetParam().change(format, channels, fields);
  format.Channels = channels;
  format.StatusFields = fields;
  EXPECT_EQ(CheckFormat(format), GetParam().expected);
}

// Three texts for the two-bit threshold mask, which has four values.
constexpr std::string_view kThreeTexts[] = {"A", "B", "C"};

// The cases: a payload size of 17, above the 16 limit; the 3-byte counter moved to offset 5,
// ending at byte 8 of a 7-byte payload; a name shorter than 16 characters; a divisor of 0; mask
// 0x05, which has a gap at bit 1; three texts for four values; and status offset 7, just past the
// payload.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadFormat,
    ::testing::Values(BadFormatCase{"PayloadTooLong", [](auto& f, auto&, auto&) { f.PayloadSize = 17; },
                                    "the payload must hold 2 to 16 bytes"},
                      BadFormatCase{"ChannelPastTheEnd", [](auto&, auto& c, auto&) { c[2].Offset = 5; },
                                    "channel \"Counter         \": it lies outside the payload"},
                      BadFormatCase{"NameNotPadded", [](auto&, auto& c, auto&) { c[1].Name = "HV"; },
                                    "channel \"HV\": its name must be 16 characters"},
                      BadFormatCase{"ZeroDivisor", [](auto&, auto& c, auto&) { c[0].Convert.Divisor = 0; },
                                    "channel \"APD Temperature \": its divisor must not be 0"},
                      BadFormatCase{"MaskWithAGap", [](auto&, auto&, auto& s) { s[6].Mask = 0x05; },
                                    "status field \"Detector Threshold  \": its mask must be one run of bits"},
                      BadFormatCase{
                          "TextsDoNotMatchTheMask", [](auto&, auto&, auto& s) { s[6].Texts = kThreeTexts; },
                          "status field \"Detector Threshold  \": it needs one text for each value of its bits"},
                      BadFormatCase{"StatusByteOutside", [](auto& f, auto&, auto&) { f.StatusOffset = 7; },
                                    "the status byte lies outside the payload"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FormatCase {
  const char* name;
  double value;
  char separator;
  const char* expected;
};

class Fixed2 : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Fixed2, RoundsToTwoDecimals) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatFixed2(c.value, c.separator), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fixed2,
    ::testing::Values(FormatCase{"NegativeTemperature", -48.569, '.', "-48.57"},
                      FormatCase{"ExampleTemperature", 125.0 / 255.0 * 91.712 - 48.569, '.', "-3.61"},
                      FormatCase{"ExampleVoltage", 5.0 / 255.0 * 396.5, '.', "7.77"},
                      FormatCase{"Zero", 0.0, '.', "0.00"}, FormatCase{"LeadingZeroKept", 0.5, '.', "0.50"},
                      FormatCase{"WholeNumber", 396.5, '.', "396.50"},
                      FormatCase{"CommaSeparator", 43.143, ',', "43,14"},
                      FormatCase{"TinyNegativeIsNotMinusZero", -0.001, '.', "0.00"},
                      FormatCase{"ExactTieRoundsToEven", 0.125, '.', "0.12"},
                      FormatCase{"JustBelowATieInBinary", 2.675, '.', "2.67"},
                      FormatCase{"NegativeRoundsAwayFromZero", -1.006, ',', "-1,01"},
                      FormatCase{"Huge", 1e20, '.', "100000000000000000000.00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fixed2, AgreesWithCorrectlyRoundedConversion) {
  auto reference = [](double v) {
    char buffer[400];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2).ptr;
    std::string text(buffer, end);
    // std::to_chars in fixed format is correctly rounded; its "-0.00" is mapped to "0.00" because
    // FormatFixed2 never prints a minus zero.
    return text == "-0.00" ? std::string("0.00") : text;
  };
  // All 256 raw values of both analogue channels, the values the report can print.
  for (int raw = 0; raw < 256; ++raw) {
    EXPECT_EQ(FormatFixed2(TemperatureFromRaw(raw), '.'), reference(TemperatureFromRaw(raw))) << raw;
    EXPECT_EQ(FormatFixed2(HighVoltageFromRaw(raw), '.'), reference(HighVoltageFromRaw(raw))) << raw;
  }
  std::uint64_t state = 88172645463325252ull;
  for (int i = 0; i < 100000; ++i) {
    // xorshift64 steps. Each value is a whole thousandth between -1000 and 1000 plus an offset
    // below about 1.7e-5, so many values sit close to a rounding tie.
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    const double v = static_cast<double>(static_cast<std::int64_t>(state % 2000001) - 1000000) / 1000.0 +
                     static_cast<double>(state >> 40) * 1e-12;
    ASSERT_EQ(FormatFixed2(v, '.'), reference(v)) << v;
  }
}

// FormatShortest must give text that parses back to the same double; 396.5 gets no trailing zeros,
// and 0.0 is plain "0".
TEST(Shortest, ReadsBackToTheSameDouble) {
  for (int raw = 0; raw < 256; ++raw) {
    const double value = TemperatureFromRaw(raw);
    EXPECT_EQ(std::stod(FormatShortest(value)), value) << raw;
  }
  EXPECT_EQ(FormatShortest(396.5), "396.5");
  EXPECT_EQ(FormatShortest(0.0), "0");
}

struct HexCase {
  const char* name;
  const char* text;
  std::int32_t expected;
};

class HexField : public ::testing::TestWithParam<HexCase> {};

// Hex digits are read after an optional 0x, 0X, &H or &h, stopping at the first other character;
// no digits give 0.
TEST_P(HexField, ReadsLeadingHexDigits) {
  const HexCase& c = GetParam();
  EXPECT_EQ(ParseHexField(c.text), c.expected);
}

// Eight digits fill 32 bits, so FFFFFFFF comes out as -1, while the nine digits of 123456789 give
// 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexField,
    ::testing::Values(HexCase{"UpperDigits", "D0", 0xD0}, HexCase{"LowerDigits", "d0", 0xD0}, HexCase{"Empty", "", 0},
                      HexCase{"NoLeadingDigit", "G1", 0}, HexCase{"StopsAtFirstNonDigit", "1G", 1},
                      HexCase{"OneCharacter", "A", 10}, HexCase{"ZeroXPrefix", "0x1F", 0x1F},
                      HexCase{"UpperZeroXPrefix", "0X1f", 0x1F}, HexCase{"AmpersandHPrefix", "&H7d", 0x7D},
                      HexCase{"LowerAmpersandH", "&hFF", 0xFF}, HexCase{"PrefixWithoutDigits", "0X", 0},
                      HexCase{"AmpersandAlone", "&", 0}, HexCase{"EightDigitsWrap", "FFFFFFFF", -1},
                      HexCase{"OverThirtyTwoBitsIsZero", "123456789", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnevo5
