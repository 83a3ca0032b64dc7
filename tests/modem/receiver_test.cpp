// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver on audio made here from known bits: sample rates, where frames end,
// feeding in pieces, 16-bit input, and merging what several demodulators found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "afsk_receiver.h"
#include "modem_test_support.h"
#include "test_files.h"

namespace tarnevo5::modem {
namespace {

using testing::Bytes;

// Frames built from monitor lines: the first two have only destination and source, kOther also has
// one digipeater, so both address layouts get decoded.
const Bytes kTelemetry = testing::Ax25FromMonitor("QR9SAT>QR9GND:<0xd0><0x14><0x7d><0x05><0x03><0x00><0x3f>");
const Bytes kEscapes = testing::Ax25FromMonitor("QR9SAT>QR9GND:<0xd0><0xc0><0xdb><0xc0><0xdb><0x00><0x3f>");
const Bytes kOther = testing::Ax25FromMonitor("DL1ABC>APRS,WIDE2-1:hello");

// Audio plus what a correct receiver should report from it: the frames in the order sent, and the
// time of each closing flag's end counted in 1200 bit/s bits from the start of the audio.
struct Transmission {
  std::vector<float> Audio;
  std::vector<Bytes> Frames;         // in the order sent
  std::vector<double> EndSeconds;    // where each closing flag ends
};

// Each frame in its own transmission (preamble flags, frame, two flags) followed by a
// pause; back-to-back frames share one flag.
Transmission Transmit(const std::vector<std::vector<Bytes>>& bursts, int rate, float amplitude = 0.5F) {
  // Each burst is built in b and appended to bits only when complete, so bits.size() read at the
  // burst's start is the offset of its first bit.
  Transmission out;
  std::vector<std::uint8_t> bits;
  for (const auto& burst : bursts) {
    std::vector<std::uint8_t> b;
    testing::AppendFlags(b, 25);
    const std::size_t base = bits.size();
    for (const Bytes& frame : burst) {
      testing::AppendStuffedFrame(b, frame);
      testing::AppendFlags(b, 1);
      out.Frames.push_back(frame);
      // The end is base plus the burst's bits so far, through the one flag after the frame.
      // Example: a first burst starts at 0, so 25 flags (200 bits), a stuffed frame of N bits and
      // one flag give (208 + N) / 1200 s.
      out.EndSeconds.push_back(static_cast<double>(base + b.size()) / 1200.0);
    }
    // The last frame of a burst thus closes on three flags; frames inside a burst close on the
    // single flag that also opens the next one.
    testing::AppendFlags(b, 2);
    bits.insert(bits.end(), b.begin(), b.end());
    // 0.25 s of alternating tones between transmissions, like an open squelch on noise.
    for (int i = 0; i < 300; ++i) bits.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 1));
  }
  // NRZI starts on mark; AfskAudio spreads the bits over rate / 1200 samples each on average,
  // which is why EndSeconds * rate gives the expected end sample.
  out.Audio = testing::AfskAudio(testing::NrziLevels(bits), rate, amplitude);
  return out;
}

// The defaulted == compares frames and end samples together, so the chunking tests also require
// identical end positions.
struct Report {
  std::vector<Bytes> Frames;
  std::vector<std::uint64_t> Ends;
  bool operator==(const Report&) const = default;
};

// Lets gtest print each frame's length and end sample on a failed comparison instead of raw bytes.
void PrintTo(const Report& report, std::ostream* out) {
  for (std::size_t i = 0; i < report.Frames.size(); ++i)
    *out << "\n  " << report.Frames[i].size() << " bytes ending at " << report.Ends[i];
}

// Feeds audio in pieces of chunk samples, the last one shorter; chunk must be nonzero or the loop
// never advances. Passing audio.size() feeds it in one piece.
Report Receive(AfskReceiver& receiver, std::span<const float> audio, std::size_t chunk) {
  Report report;
  auto onFrame = [&](const HeardFrame& frame) {
    report.Frames.push_back(frame.Bytes);
    report.Ends.push_back(frame.EndSample);
  };
  for (std::size_t at = 0; at < audio.size(); at += chunk)
    receiver.Process(audio.subspan(at, std::min(chunk, audio.size() - at)), onFrame);
  // Flush after the last piece delivers anything the receiver still holds once the audio has
  // ended.
  receiver.Flush(onFrame);
  return report;
}

// --- Sample rates ------------------------------------------------------------------------

struct RateCase {
  int Rate;
  bool Accepted;
};

class SampleRateTest : public ::testing::TestWithParam<RateCase> {};

// Rejected rates must throw invalid_argument whose message names the accepted range; accepted
// rates must return every frame in order, each end within one bit period of the closing flag.
TEST_P(SampleRateTest, AcceptedRatesDecodeAndPlaceFramesWithinOneBit) {
  const RateCase& c = GetParam();
  if (!c.Accepted) {
    try {
      AfskReceiver receiver(c.Rate);
      FAIL() << "accepted " << c.Rate << " Hz";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find("8000..192000 Hz"), std::string::npos) << error.what();
    }
    return;
  }
  AfskReceiver receiver(c.Rate);
  EXPECT_EQ(receiver.SampleRate(), c.Rate);
  // Three transmissions; the middle one sends two frames back to back, sharing a flag.
  const Transmission sent = Transmit({{kTelemetry}, {kEscapes, kOther}, {kTelemetry}}, c.Rate);
  const Report report = Receive(receiver, sent.Audio, sent.Audio.size());
  ASSERT_EQ(report.Frames, sent.Frames);
  for (std::size_t i = 0; i < sent.Frames.size(); ++i) {
    // One bit is rate / 1200 samples: about 6.7 samples at 8000 Hz, 40 at 48000 Hz.
    EXPECT_NEAR(static_cast<double>(report.Ends[i]), sent.EndSeconds[i] * c.Rate, c.Rate / 1200.0) << "frame " << i;
  }
}

// Each end of the accepted 8000..192000 Hz range is tested with the value just outside it, plus
// zero, a negative rate and a rate well above.
const RateCase kRateCases[] = {{-44100, false}, {0, false},     {7999, false},  {8000, true},   {11025, true},
                               {22050, true},   {44100, true},  {48000, true},  {96000, true},  {192000, true},
                               {192001, false}, {384000, false}};
INSTANTIATE_TEST_SUITE_P(Rates, SampleRateTest, ::testing::ValuesIn(kRateCases), [](const auto& info) {
  // gtest parameter names may only hold letters, digits and underscores, so a negative rate
  // becomes "Minus44100Hz" instead of "-44100Hz".
  return (info.param.Rate < 0 ? "Minus" + std::to_string(-info.param.Rate) : std::to_string(info.param.Rate)) + "Hz";
});

// --- Feeding in pieces -------------------------------------------------------------------

// Noisy audio with frames, shared by the chunking cases.
const Transmission& NoisyTransmission() {
  // Built once and shared; the fixed seed makes the noise, and therefore every report compared
  // against it, the same on each run.
  static const Transmission sent = [] {
    Transmission t = Transmit({{kTelemetry}, {kOther, kEscapes}, {kTelemetry}}, 44100, 0.3F);
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0F, 0.1F);
    for (float& x : t.Audio) x += noise(random);
    return t;
  }();
  return sent;
}

class ChunkTest : public ::testing::TestWithParam<std::size_t> {};

// For both repair settings, one-piece decoding must find every frame sent; feeding the same audio
// in pieces must then give the same report, end samples included.
TEST_P(ChunkTest, PiecesOfAnySizeGiveWhatTheWholeGives) {
  const Transmission& sent = NoisyTransmission();
  for (bool repair : {false, true}) {
    SCOPED_TRACE(repair ? "repair on" : "repair off");
    ReceiverOptions options;
    options.FixSingleBits = repair;
    AfskReceiver whole(44100, options);
    const Report expected = Receive(whole, sent.Audio, sent.Audio.size());
    ASSERT_EQ(expected.Frames, sent.Frames);
    AfskReceiver pieces(44100, options);
    EXPECT_EQ(Receive(pieces, sent.Audio, GetParam()), expected);
  }
}

// Sizes from one sample up, one each side of 4096, and 441 samples, which is 10 ms at 44100 Hz.
INSTANTIATE_TEST_SUITE_P(Sizes, ChunkTest, ::testing::Values(1, 3, 441, 4095, 4096, 4097, 100000),
                         [](const auto& info) { return "Of" + std::to_string(info.param); });

TEST(Receiver, SixteenBitSamplesGiveWhatFloatsGive) {
  const Transmission& sent = NoisyTransmission();
  std::vector<std::int16_t> pcm(sent.Audio.size());
  std::vector<float> rounded(sent.Audio.size());
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    // Scales to 16 bits, rounds and clamps to the int16 range; rounded is the same quantized
    // signal turned back into floats.
    pcm[i] = static_cast<std::int16_t>(std::clamp(std::lround(sent.Audio[i] * 32768.0F), -32768L, 32767L));
    rounded[i] = static_cast<float>(pcm[i]) / 32768.0F;
  }
  AfskReceiver floats(44100), shorts(44100);
  const Report expected = Receive(floats, rounded, rounded.size());
  // The float receiver on the quantized floats sets the expectation; the int16 path must then give
  // an identical report, fed in 1000-sample pieces.
  ASSERT_EQ(expected.Frames, sent.Frames);
  Report report;
  auto onFrame = [&](const HeardFrame& frame) {
    report.Frames.push_back(frame.Bytes);
    report.Ends.push_back(frame.EndSample);
  };
  for (std::size_t at = 0; at < pcm.size(); at += 1000)
    shorts.Process(std::span<const std::int16_t>(pcm).subspan(at, std::min<std::size_t>(1000, pcm.size() - at)), onFrame);
  shorts.Flush(onFrame);
  EXPECT_EQ(report, expected);
}

// --- Merging -----------------------------------------------------------------------------

TEST(Receiver, FrameFoundBySeveralDemodulatorsIsReportedOnce) {
  // Clean audio, so several demodulators should each find both frames.
  const Transmission sent = Transmit({{kTelemetry}, {kOther}}, 22050);
  AfskReceiver receiver(22050);
  const Report report = Receive(receiver, sent.Audio, sent.Audio.size());
  EXPECT_EQ(report.Frames, sent.Frames);
  std::uint64_t found = 0;
  // The counts summed over all demodulators must exceed twice the frames reported, while each
  // frame is still reported only once.
  for (std::size_t i = 0; i < receiver.DemodulatorCount(); ++i) found += receiver.FramesFoundBy(i);
  EXPECT_GT(found, 2 * report.Frames.size()) << "clean audio should be found by several demodulators";
}

TEST(Receiver, FrameRepeatedBackToBackIsReportedTwice) {
  // A beacon sending the same frame twice, sharing one flag: the closest repeats can be.
  const Transmission sent = Transmit({{kTelemetry, kTelemetry, kTelemetry}, {kTelemetry}}, 48000);
  AfskReceiver receiver(48000);
  const Report report = Receive(receiver, sent.Audio, 2048);
  EXPECT_EQ(report.Frames, sent.Frames);
  // Repeats are reported in the order their ends occur.
  EXPECT_TRUE(std::is_sorted(report.Ends.begin(), report.Ends.end()));
}

// --- Address check -----------------------------------------------------------------------

struct AddressCase {
  const char* Name;
  Bytes Frame;
  bool PassesCheck;
};

using tarnevo5::testing::WithByte;

class AddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTest, CheckedFramesNeedAx25Addresses) {
  const AddressCase& c = GetParam();
  // 20 leading flags and 2 trailing ones, then one second of silence (22050 samples) so the frame
  // is complete well before the audio stops.
  std::vector<float> audio = testing::AfskAudio(testing::NrziLevels(testing::HdlcBits({c.Frame}, 20, 2)), 22050);
  audio.resize(audio.size() + 22050, 0.0F);
  for (bool check : {true, false}) {
    ReceiverOptions options;
    options.CheckAddresses = check;
    AfskReceiver receiver(22050, options);
    const Report report = Receive(receiver, audio, audio.size());
    // Without the check every case gives its frame; with it, only cases marked PassesCheck do.
    EXPECT_EQ(report.Frames.size(), !check || c.PassesCheck ? 1U : 0U) << (check ? "checked" : "unchecked");
  }
}

// With the Ax25FromMonitor layout, bytes 0 to 5 hold the destination's characters, byte 6 its SSID
// byte and bytes 7 to 12 the source's characters; 0xE1 on byte 6 sets the end bit on the
// destination. The 80 shifted 'A' bytes never set bit 0, so that address field never ends.
const AddressCase kAddressCases[] = {
    {"TwoAddresses", kTelemetry, true},
    {"ThreeAddresses", kOther, true},
    {"LowerCaseLetter", WithByte(kTelemetry, 0, 'q' << 1), false},
    {"PunctuationInSource", WithByte(kTelemetry, 8, '*' << 1), false},
    {"LowBitSetInCallsign", WithByte(kTelemetry, 2, ('9' << 1) | 1), false},
    {"EndMarkOnDestination", WithByte(kTelemetry, 6, 0xE1), false},
    {"NoEndMark", Bytes(80, 'A' << 1), false},
};
INSTANTIATE_TEST_SUITE_P(Frames, AddressTest, ::testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Each demodulator must have a nonempty name different from all the others.
TEST(Receiver, NamesDemodulatorsDistinctly) {
  AfskReceiver receiver(44100);
  ASSERT_GE(receiver.DemodulatorCount(), 2U);
  std::set<std::string> names;
  for (std::size_t i = 0; i < receiver.DemodulatorCount(); ++i) {
    EXPECT_FALSE(receiver.DemodulatorName(i).empty());
    names.emplace(receiver.DemodulatorName(i));
  }
  EXPECT_EQ(names.size(), receiver.DemodulatorCount());
  // An index one past the last gives an empty name and a zero count instead of throwing.
  EXPECT_TRUE(receiver.DemodulatorName(receiver.DemodulatorCount()).empty());
  EXPECT_EQ(receiver.FramesFoundBy(receiver.DemodulatorCount()), 0U);
}

TEST(Receiver, RejectsABadTable) {
  // An empty table and each of the following designs must be rejected at construction; only the
  // last design is accepted.
  EXPECT_THROW(AfskReceiver(44100, std::vector<DemodulatorDesign>{}), std::invalid_argument);
  DemodulatorDesign noSlicer{"none", 0, 0, 1.0F, 0.0F, {}};
  EXPECT_THROW(AfskReceiver(44100, {noSlicer}), std::invalid_argument);
  DemodulatorDesign longWindow{"long", 0, 0, 9.0F, 0.0F, {0.0F}};
  EXPECT_THROW(AfskReceiver(44100, {longWindow}), std::invalid_argument);
  DemodulatorDesign negativeBlank{"blank", 0, 0, 1.0F, 0.0F, {0.0F}, -1.0F};
  EXPECT_THROW(AfskReceiver(44100, {negativeBlank}), std::invalid_argument);
  DemodulatorDesign negativeEmphasis{"emphasis", 0, 0, 1.0F, 0.0F, {0.0F}, 1.6F, -530.0F};
  EXPECT_THROW(AfskReceiver(44100, {negativeEmphasis}), std::invalid_argument);
  DemodulatorDesign good{"good", 800, 2600, 1.0F, 0.0F, {0.0F}, 1.6F, 530.0F};
  EXPECT_NO_THROW(AfskReceiver(44100, {good}));
}

TEST(Receiver, SilenceAndNoiseGiveNoFrame) {
  // 20 s at 44100 Hz: the first half silence, the second half Gaussian noise with a fixed seed; no
  // frame may come out, with or without repair, in 0.1 s pieces.
  std::vector<float> audio(44100 * 20, 0.0F);
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0F, 0.3F);
  for (std::size_t i = audio.size() / 2; i < audio.size(); ++i) audio[i] = noise(random);
  for (bool fix : {false, true}) {
    AfskReceiver receiver(44100, ReceiverOptions{fix});
    EXPECT_TRUE(Receive(receiver, audio, 4410).Frames.empty());
  }
}

}  // namespace
}  // namespace tarnevo5::modem
