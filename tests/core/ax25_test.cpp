// SPDX-License-Identifier: GPL-3.0-or-later
#include "ax25.h"
#include "telemetry.h"

#include <gtest/gtest.h>

#include "loggen.h"

namespace tarnevo5 {
namespace {

// Checks the AX.25 helpers: a byte-wise right shift, the decoding of a seven-byte address field
// into a call with its SSID, and the monitor line that a telemetry record prints. The address
// cases build each field from characters shifted left by one. They check that decoding shifts each
// character back, trims spaces at both ends, reads the SSID from bits 1 to 4 of the seventh byte
// and ignores the other bits of that byte. One case decodes a field made by the log generator, and
// the monitor-line tests pin the exact spacing and hex case.
TEST(ShiftRightBits, DropsBitsAndShiftsInZeros) {
  EXPECT_EQ(ShiftRightBits(0xA2, 1), 0x51);
  EXPECT_EQ(ShiftRightBits(0xFF, 1), 0x7F);
  EXPECT_EQ(ShiftRightBits(0x81, 1), 0x40);
  EXPECT_EQ(ShiftRightBits(0xFF, 4), 0x0F);
  EXPECT_EQ(ShiftRightBits(0xFF, 8), 0x00);
  EXPECT_EQ(ShiftRightBits(0xFF, 0), 0xFF);
}

// One row of the parameterized address test: a name that also names the generated test, the seven
// raw bytes, and the text the decoder must return.
struct AddressCase {
  const char* name;
  std::array<std::uint8_t, 7> field;
  const char* expected;
};

class Address : public ::testing::TestWithParam<AddressCase> {};

TEST_P(Address, DecodesCallAndSsid) { EXPECT_EQ(DecodeAddress(GetParam().field), GetParam().expected); }

// Characters are shifted left by one on the air; the seventh byte is 0bCRRSSSSH.
constexpr std::uint8_t S(char c) { return static_cast<std::uint8_t>(c << 1); }

// Read as 0bCRRSSSSH, 0x61 gives SSID 0 and no suffix, 0x6E gives 0111 = 7, 0x1E gives 1111 = 15,
// 0x02 gives 1, and 0xE1 sets C and H yet still gives 0. The bit-zero case uses the first case's
// bytes with bit zero set. In the last case 0xFE shifts to 0x7F and is kept because it is not a
// space. Its literal is split because a hex escape would also take the following A as a digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Address,
    ::testing::Values(
        AddressCase{"SatelliteSsidZero", {S('Q'), S('R'), S('9'), S('S'), S('A'), S('T'), 0x61}, "QR9SAT"},
        AddressCase{"SsidSeven", {S('D'), S('L'), S('1'), S('A'), S('B'), S('C'), 0x6E}, "DL1ABC-7"},
        AddressCase{"SsidFifteen", {S('D'), S('L'), S('1'), S('A'), S('B'), S('C'), 0x1E}, "DL1ABC-15"},
        AddressCase{"TrailingSpacesTrimmed", {S('A'), S('P'), S('R'), S('S'), S(' '), S(' '), 0x60}, "APRS"},
        AddressCase{"LeadingSpacesTrimmed", {S(' '), S(' '), S('A'), S('B'), S(' '), S(' '), 0x60}, "AB"},
        AddressCase{"AllSpacesEmpty", {S(' '), S(' '), S(' '), S(' '), S(' '), S(' '), 0x00}, ""},
        AddressCase{"BitZeroOfCharactersIgnored", {0xA3, 0xA5, 0x73, 0xA7, 0x83, 0xA9, 0x01}, "QR9SAT"},
        AddressCase{"CommandAndExtensionBitsIgnored", {S('Q'), S('R'), S('9'), S('S'), S('A'), S('T'), 0xE1}, "QR9SAT"},
        AddressCase{"TopByteShiftsToDelete",
                    {0xFE, S('A'), S('B'), S('C'), S('D'), S('E'), 0x02},
                    "\x7F"
                    "ABCDE-1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The generator's field for a call with SSID 12 is copied into the seven-byte array that
// DecodeAddress takes, so both sides must agree on the layout.
TEST(Address, MatchesTheGeneratorsEncoding) {
  const auto field = loggen::EncodeAddress("OK2XYZ", 12, true);
  std::array<std::uint8_t, 7> bytes;
  std::copy(field.begin(), field.end(), bytes.begin());
  EXPECT_EQ(DecodeAddress(bytes), "OK2XYZ-12");
}

// The expected text pins the layout: source>destination, a colon and two spaces, then each byte as
// two upper-case hex digits followed by a space, including the last byte.
TEST(MonitorLine, ShowsAddressesAndUpperCaseBytes) {
  const std::array<std::uint8_t, 7> payload{0xD0, 0xA4, 0x5C, 0x81, 0x02, 0x00, 0x3F};
  const TelemetryRecord record = MakeRecord(payload);
  EXPECT_EQ(RecordView(kTarnevo5, record, kNoReceptionStamp).MonitorLine().view(),
            "QR9SAT>QR9GND:  D0 A4 5C 81 02 00 3F ");
}

// Six-character calls and kMaxPayloadSize bytes of 0xFF: the line must hold the 16-character
// prefix plus three characters per byte, with nothing cut.
TEST(MonitorLine, LongestCallsAndPayloadFitWhole) {
  TelemetryFormat format = kTarnevo5;
  format.SourceCall = "ABCDEF";
  format.DestinationCall = "GHIJKL";
  format.PayloadSize = kMaxPayloadSize;
  std::array<std::uint8_t, kMaxPayloadSize> payload;
  payload.fill(0xFF);
  const TelemetryRecord record = MakeRecord(payload);
  std::string expected = "ABCDEF>GHIJKL:  ";
  for (std::size_t i = 0; i < kMaxPayloadSize; ++i) expected += "FF ";
  EXPECT_EQ(RecordView(format, record, kNoReceptionStamp).MonitorLine().view(), expected);
}

}  // namespace
}  // namespace tarnevo5
