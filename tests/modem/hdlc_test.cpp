// SPDX-License-Identifier: GPL-3.0-or-later
// The bit layer without audio: CRC, stuffing, flags, aborts, frame sizes, NRZI and the
// single-level correction.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "crc16.h"
#include "hdlc.h"
#include "modem_test_support.h"

namespace tarnevo5::modem {
namespace {

using testing::AppendFlags;
using testing::AppendStuffedFrame;
using testing::Bytes;

// --- CRC -------------------------------------------------------------------------------

struct CrcCase {
  // Text is read as raw bytes, so escapes such as \xD0 go in as single bytes; Fcs is the CRC those
  // bytes must give.
  const char* Name;
  std::string Text;
  std::uint16_t Fcs;
};

class CrcTest : public ::testing::TestWithParam<CrcCase> {};

// Computes the CRC of the text, then appends it low byte first and checks that FcsGood accepts it.
TEST_P(CrcTest, MatchesKnownValue) {
  const Bytes bytes(GetParam().Text.begin(), GetParam().Text.end());
  EXPECT_EQ(Crc16Ccitt(bytes), GetParam().Fcs);
  // Sent low byte first, the FCS checks; high byte first it does not (unless both bytes agree).
  Bytes sent = bytes;
  sent.push_back(static_cast<std::uint8_t>(GetParam().Fcs & 0xFF));
  sent.push_back(static_cast<std::uint8_t>(GetParam().Fcs >> 8));
  // With empty text only the two FCS bytes remain, which FcsGood counts as too few, so the empty
  // case must be rejected.
  EXPECT_EQ(FcsGood(sent), !bytes.empty());
  std::swap(sent[sent.size() - 1], sent[sent.size() - 2]);
  EXPECT_FALSE(FcsGood(sent));
}

const CrcCase kCrcCases[] = {
    {"Empty", "", 0x0000},
    {"OneLetter", "A", 0xA3F5},
    {"CheckString", "123456789", 0x906E},
    {"KissEscapeBytes", "\xD0\xC0\xDB", 0xEB37},
};
INSTANTIATE_TEST_SUITE_P(Known, CrcTest, ::testing::ValuesIn(kCrcCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The frame is the check string followed by 0x906E low byte first, the same value as the
// CheckString case; each of its 88 bits is flipped, checked and flipped back, so exactly one bit
// is wrong at a time.
TEST(FcsGood, RejectsTooFewBytesAndAnyFlippedBit) {
  EXPECT_FALSE(FcsGood(Bytes{}));
  EXPECT_FALSE(FcsGood(Bytes{0x00, 0x00}));
  Bytes frame = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x6E, 0x90};
  ASSERT_TRUE(FcsGood(frame));
  for (std::size_t bit = 0; bit < frame.size() * 8; ++bit) {
    frame[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
    EXPECT_FALSE(FcsGood(frame)) << "bit " << bit;
    frame[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
  }
}

// --- Deframer --------------------------------------------------------------------------

Bytes Body(std::size_t size, std::uint8_t seed) {
  Bytes body(size);
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<std::uint8_t>(seed + 37 * i);
  return body;
}

// A frame of zeros with six ones starting at bit `at`: stuffing lands at every position
// of a byte as `at` goes through 0..7, and across a byte boundary for at >= 3.
Bytes SixOnesAt(int at) {
  // Ones are set least significant bit first from bit 24, in byte 3; at = 5 sets bits 29..34,
  // which makes byte 3 0xE0 and byte 4 0x07.
  Bytes body(17, 0x00);
  for (int bit = 24 + at; bit < 24 + at + 6; ++bit) body[bit / 8] |= static_cast<std::uint8_t>(1U << (bit % 8));
  return body;
}

// The stuffed bits of a frame with its FCS and no flags around them.
std::vector<std::uint8_t> Stuffed(const Bytes& frame) {
  std::vector<std::uint8_t> bits;
  AppendStuffedFrame(bits, frame);
  return bits;
}

void Append(std::vector<std::uint8_t>& bits, const std::vector<std::uint8_t>& more) {
  bits.insert(bits.end(), more.begin(), more.end());
}

struct DeframerCase {
  std::string Name;
  std::vector<std::uint8_t> Bits;  // HDLC bits as sent (after NRZI decoding)
  std::vector<Bytes> Frames;       // what must come out, in order
  // Index into the line levels of Bits, not into the bits; it is flipped in FeedLevels and turned
  // into two bit errors in BitsFedDirectlyGiveTheSameFrames.
  int WrongLevel = -1;  // a line level received inverted; -1 none
};

std::vector<DeframerCase> DeframerCases() {
  std::vector<DeframerCase> cases;
  const Bytes a = Body(24, 1), b = Body(30, 2);
  cases.push_back({"OneFrame", testing::HdlcBits({a}), {a}});
  cases.push_back({"BackToBackSharingOneFlag", testing::HdlcBits({a, b}), {a, b}});
  // Two identical frames must both come out; the deframer does not drop duplicates.
  cases.push_back({"SameFrameTwice", testing::HdlcBits({a, a}), {a, a}});
  for (int at = 0; at < 8; ++at) {
    const Bytes frame = SixOnesAt(at);
    cases.push_back({"StuffingAtBit" + std::to_string(at), testing::HdlcBits({frame}), {frame}});
  }
  // 0xFF forces a stuffed zero after every five ones, 0x7E looks like a flag and 0xFE holds seven
  // ones in a row, yet inside a stuffed frame none of them may end or abort it.
  const Bytes ones(20, 0xFF), flags(20, 0x7E), aborts(20, 0xFE);
  cases.push_back({"AllOnes", testing::HdlcBits({ones}), {ones}});
  cases.push_back({"FlagBytesInside", testing::HdlcBits({flags}), {flags}});
  cases.push_back({"SevenOnesBytesInside", testing::HdlcBits({aborts}), {aborts}});
  // Expected frames carry no FCS, so 15 body bytes is the shortest accepted; the size limit
  // includes the FCS, hence kMaxFrameBytes - 2 for the longest body.
  cases.push_back({"Shortest", testing::HdlcBits({Body(15, 3)}), {Body(15, 3)}});
  cases.push_back({"OneByteTooShort", testing::HdlcBits({Body(14, 3)}), {}});
  cases.push_back({"Longest", testing::HdlcBits({Body(kMaxFrameBytes - 2, 4)}), {Body(kMaxFrameBytes - 2, 4)}});
  cases.push_back({"OneByteTooLong", testing::HdlcBits({Body(kMaxFrameBytes - 1, 4)}), {}});
  // A frame far past the limit is dropped without costing the good frame after it.
  cases.push_back({"TooLongThenGood", testing::HdlcBits({Body(kMaxFrameBytes + 500, 4), a}), {a}});
  {
    std::vector<std::uint8_t> bits;
    AppendFlags(bits, 3);
    const auto first = Stuffed(a);
    // Half of frame a, then seven ones abort it; after two flags frame b must still decode.
    bits.insert(bits.end(), first.begin(), first.begin() + static_cast<std::ptrdiff_t>(first.size() / 2));
    bits.insert(bits.end(), 7, 1);
    AppendFlags(bits, 2);
    Append(bits, Stuffed(b));
    AppendFlags(bits, 1);
    cases.push_back({"AbortMidFrame", bits, {b}});
  }
  {
    std::vector<std::uint8_t> bits;
    AppendFlags(bits, 3);
    Append(bits, Stuffed(a));
    // Three extra bits leave a's contents one partial byte long, so it is rejected while b after
    // the next flag is not.
    bits.insert(bits.end(), {0, 1, 0});  // not a whole byte before the flag
    AppendFlags(bits, 1);
    Append(bits, Stuffed(b));
    AppendFlags(bits, 1);
    cases.push_back({"StrayBitsBeforeFlag", bits, {b}});
  }
  {
    // Flags sharing their zeros: 0111111011111101111110.
    std::vector<std::uint8_t> bits = {0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0};
    Append(bits, Stuffed(a));
    AppendFlags(bits, 1);
    cases.push_back({"FlagsSharingZeros", bits, {a}});
  }
  {
    // mt19937 with a fixed seed makes the 4000 noise bits the same on every run; the noise must
    // give no frame and must not stop the deframer from finding the flags that follow.
    std::mt19937 random(7);
    std::vector<std::uint8_t> bits;
    for (int i = 0; i < 4000; ++i) bits.push_back(static_cast<std::uint8_t>(random() & 1U));
    Append(bits, testing::HdlcBits({a}));
    cases.push_back({"NoiseBefore", bits, {a}});
  }
  // Line level 100 lies inside the frame's data (after 4 flags = 32 bits).
  cases.push_back({"WrongLevelRejected", testing::HdlcBits({a}), {}, 100});
  return cases;
}

// Feeds line levels through NRZI decoding, the wrong level (if any) inverted.
std::vector<Bytes> FeedLevels(const DeframerCase& c, bool startMark) {
  std::vector<std::uint8_t> levels = testing::NrziLevels(c.Bits, startMark);
  HdlcDeframer deframer;
  NrziDecoder nrzi;
  std::vector<Bytes> frames;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // Inverts only the level whose index equals WrongLevel; -1 matches no index.
    const bool level = (levels[i] != 0) != (static_cast<int>(i) == c.WrongLevel);
    // The frame's bytes are copied out when PushBit reports a finished frame.
    if (deframer.PushBit(nrzi.Push(level)) == HdlcEvent::Frame)
      frames.emplace_back(deframer.Frame().begin(), deframer.Frame().end());
  }
  return frames;
}

class DeframerTest : public ::testing::TestWithParam<DeframerCase> {};

TEST_P(DeframerTest, YieldsExactlyTheFramesSent) {
  const DeframerCase& c = GetParam();
  for (bool startMark : {true, false}) {
    SCOPED_TRACE(startMark ? "line starts on mark" : "line starts on space");
    EXPECT_EQ(FeedLevels(c, startMark), c.Frames);
  }
}

TEST_P(DeframerTest, BitsFedDirectlyGiveTheSameFrames) {
  const DeframerCase& c = GetParam();
  // A wrong line level is two wrong bits: the change into it and the change out of it.
  std::vector<std::uint8_t> bits = c.Bits;
  if (c.WrongLevel >= 0) {
    bits[static_cast<std::size_t>(c.WrongLevel)] ^= 1U;
    bits[static_cast<std::size_t>(c.WrongLevel) + 1] ^= 1U;
  }
  HdlcDeframer deframer;
  std::vector<Bytes> frames;
  for (const std::uint8_t bit : bits)
    if (deframer.PushBit(bit != 0) == HdlcEvent::Frame) frames.emplace_back(deframer.Frame().begin(), deframer.Frame().end());
  EXPECT_EQ(frames, c.Frames);
}

INSTANTIATE_TEST_SUITE_P(Streams, DeframerTest, ::testing::ValuesIn(DeframerCases()),
                         [](const auto& info) { return info.param.Name; });

// Twelve ones with no flag seen are idle line, not an abort.
TEST(Deframer, ReportsAbortOnlyInsideAFrame) {
  HdlcDeframer deframer;
  std::vector<std::uint8_t> bits(12, 1);  // idle ones: no frame in progress
  std::vector<HdlcEvent> events;
  for (std::uint8_t bit : bits) events.push_back(deframer.PushBit(bit != 0));
  EXPECT_EQ(std::count(events.begin(), events.end(), HdlcEvent::Abort), 0);
  bits.clear();
  AppendFlags(bits, 1);
  // After the flag, four data bits and then seven ones; the abort must come on the seventh one and
  // leave the deframer outside a frame.
  bits.insert(bits.end(), {0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1});
  events.clear();
  for (std::uint8_t bit : bits) events.push_back(deframer.PushBit(bit != 0));
  // The eighth bit completes the flag.
  EXPECT_EQ(events[7], HdlcEvent::Flag);
  EXPECT_EQ(std::count(events.begin(), events.end(), HdlcEvent::Abort), 1);
  EXPECT_EQ(events.back(), HdlcEvent::Abort);
  EXPECT_FALSE(deframer.InFrame());
}

TEST(Deframer, ReportsAFailedFrameWithItsBits) {
  const Bytes frame = testing::Ax25FromMonitor("QR9SAT>QR9GND:<0xd0><0x14><0x7d><0x05><0x03><0x00><0x3f>");
  std::vector<std::uint8_t> sent;
  AppendFlags(sent, 2);
  const std::size_t start = sent.size();
  AppendStuffedFrame(sent, frame);
  AppendFlags(sent, 1);
  // Every bit after the opening flag up to and including the closing flag, which is what RawBits
  // must hold for a failed frame.
  const std::vector<std::uint8_t> between(sent.begin() + static_cast<std::ptrdiff_t>(start), sent.end());
  // Bit 0 is used to mean no bit is flipped, giving the clean run; bit 60 falls in the frame's
  // second address.
  for (std::size_t wrong : {std::size_t{0}, std::size_t{60}}) {
    std::vector<std::uint8_t> bits = sent;
    if (wrong != 0) bits[start + wrong] ^= 1U;
    HdlcDeframer deframer;
    std::vector<HdlcEvent> events;
    for (std::uint8_t bit : bits) events.push_back(deframer.PushBit(bit != 0));
    EXPECT_EQ(events.back(), wrong == 0 ? HdlcEvent::Frame : HdlcEvent::BadFrame) << "bit " << wrong;
    if (wrong == 0) continue;
    std::vector<std::uint8_t> expected = between;
    expected[wrong] ^= 1U;
    EXPECT_EQ(std::vector<std::uint8_t>(deframer.RawBits().begin(), deframer.RawBits().end()), expected);
    // The first seven collected bytes, ahead of the flipped bit, must still match the frame as
    // sent.
    EXPECT_EQ(Bytes(deframer.Collected().begin(), deframer.Collected().begin() + 7),
              Bytes(frame.begin(), frame.begin() + 7));
  }
  // Too short for a frame: a flag, nothing more.
  HdlcDeframer deframer;
  std::vector<std::uint8_t> bits;
  AppendFlags(bits, 1);
  // 0x55 alternates ones and zeros, so nothing is stuffed and ten bytes sit between the flags, too
  // few for a frame: the closing flag reports Flag, not BadFrame.
  for (int i = 0; i < 10; ++i) testing::AppendByteBits(bits, 0x55);
  AppendFlags(bits, 1);
  HdlcEvent last = HdlcEvent::None;
  for (std::uint8_t bit : bits) last = deframer.PushBit(bit != 0);
  EXPECT_EQ(last, HdlcEvent::Flag);
}

TEST(Destuff, RemovesStuffedZerosAndRefusesSixOnes) {
  std::vector<std::uint8_t> bits;
  // Eighteen 0xFF bytes plus the FCS added while stuffing come back as 20 bytes whose FCS checks.
  AppendStuffedFrame(bits, Bytes(18, 0xFF));
  Bytes bytes;
  ASSERT_TRUE(Destuff(bits, bytes));
  ASSERT_EQ(bytes.size(), 20U);
  EXPECT_TRUE(FcsGood(bytes));
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 18), Bytes(18, 0xFF));
  // Six ones in a row is a flag, not data, and three bits are not a whole byte; Destuff refuses
  // both.
  EXPECT_FALSE(Destuff(std::vector<std::uint8_t>{0, 1, 1, 1, 1, 1, 1, 0}, bytes));
  EXPECT_FALSE(Destuff(std::vector<std::uint8_t>{0, 1, 0}, bytes));
}

}  // namespace
}  // namespace tarnevo5::modem
