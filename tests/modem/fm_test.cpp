// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver behind a simulated FM receiver (fm_channel.h): a click in an otherwise
// clean frame, with every combination of emphasis; the open squelch's noise, which must
// never give a frame; traffic near the threshold, repaired; and the simulated channel's
// own clicks, which the other tests rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "afsk_receiver.h"
#include "fm_channel.h"
#include "modem_test_support.h"

namespace tarnevo5::modem {
namespace {

using testing::Bytes;
namespace fm = tarnevo5::modem::testing;

const Bytes kTelemetry = testing::Ax25FromMonitor("QR9SAT>QR9GND:<0xd0><0xc0><0xdb><0x7e><0x05><0x03><0x3f>");
const Bytes kBeacon = testing::Ax25FromMonitor("DL1ABC-7>APRS,WIDE2-1:!4903.50N/07201.75W-Test 001234 and some text");

// The receivers of the benchmark's FM set: every rate and every combination of emphasis.
struct Radio {
  const char* Name;
  int Rate;
  bool PreEmphasis;
  bool Deemphasis;
  bool Agc;
};
const Radio kFlat{"Flat", 48000, false, false, false};
const Radio kDeemphasis{"Deemphasis", 44100, false, true, true};
const Radio kBoth{"PreAndDeemphasis", 22050, true, true, false};
const Radio kPreemphasis{"Preemphasis", 11025, true, false, true};

fm::FmReceiverSettings Settings(const Radio& radio, double cnrDb, std::uint64_t seed) {
  fm::FmReceiverSettings s;
  s.AudioRate = radio.Rate;
  s.CnrDb = cnrDb;
  s.Deemphasis = radio.Deemphasis;
  s.Agc = radio.Agc;
  s.Seed = seed;
  return s;
}

// One burst: 20 flags, the frame, two flags; where the frame's bits start among its levels.
fm::Burst OneFrame(const Bytes& frame, const Radio& radio, std::size_t* frameStart = nullptr) {
  std::vector<std::uint8_t> bits;
  testing::AppendFlags(bits, 20);
  if (frameStart != nullptr) *frameStart = bits.size();
  testing::AppendStuffedFrame(bits, frame);
  testing::AppendFlags(bits, 2);
  fm::Burst burst;
  burst.StartSeconds = 0.3;
  burst.Levels = testing::NrziLevels(bits);
  burst.ClockPpm = 250.0;
  burst.PreEmphasis = radio.PreEmphasis;
  burst.Path.OffsetHz = -220.0;
  return burst;
}

std::vector<Bytes> Receive(const std::vector<std::int16_t>& audio, int rate, bool repair) {
  ReceiverOptions options;
  options.FixSingleBits = repair;
  AfskReceiver receiver(rate, options);
  std::vector<Bytes> frames;
  auto onFrame = [&](const HeardFrame& frame) { frames.push_back(frame.Bytes); };
  receiver.Process(std::span<const std::int16_t>(audio), onFrame);
  receiver.Flush(onFrame);
  return frames;
}

// --- One click in a clean frame ------------------------------------------------------------

struct ClickCase {
  const char* Name;
  Radio Receiver;
  std::size_t Bit;  // counted from the frame's first bit (after the flags)
  int Sign;
};

class OneClickTest : public ::testing::TestWithParam<ClickCase> {};

TEST_P(OneClickTest, AClickDoesNotCostTheFrame) {
  const ClickCase& c = GetParam();
  std::size_t start = 0;
  fm::Burst burst = OneFrame(kTelemetry, c.Receiver, &start);
  burst.SlipAtLevels = {start + c.Bit};
  burst.FirstSlipSign = c.Sign;
  const std::vector<std::int16_t> audio = fm::RenderFmRecording({burst}, Settings(c.Receiver, 30.0, 7 + c.Bit),
                                                                burst.StartSeconds + fm::BurstSeconds(burst) + 0.5);
  EXPECT_EQ(Receive(audio, c.Receiver.Rate, false), std::vector<Bytes>{kTelemetry});
}

// The frame's bits: destination 0..55, source 56..111, control and PID 112..127, payload
// 128..184 (a zero is stuffed into the 7E), FCS 185..200. Each click here used to cost the
// frame (the demodulators had no blanking and three slicer levels).
const ClickCase kClickCases[] = {
    {"FlatDestination", kFlat, 30, 1},
    {"FlatSource", kFlat, 108, -1},
    {"FlatPayload", kFlat, 163, 1},
    {"FlatFcs", kFlat, 198, 1},
    {"DeemphasisSource", kDeemphasis, 70, -1},
    {"DeemphasisPayload", kDeemphasis, 141, -1},
    {"DeemphasisFcs", kDeemphasis, 190, 1},
    {"BothDestination", kBoth, 20, 1},
    {"BothControl", kBoth, 116, 1},
    {"BothPayload", kBoth, 161, 1},
    {"BothFcs", kBoth, 193, 1},
    {"PreemphasisDestination", kPreemphasis, 33, 1},
    {"PreemphasisSource", kPreemphasis, 67, 1},
    {"PreemphasisPayload", kPreemphasis, 150, -1},
    {"PreemphasisFcs", kPreemphasis, 203, 1},
};
INSTANTIATE_TEST_SUITE_P(Emphases, OneClickTest, ::testing::ValuesIn(kClickCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- The open squelch ------------------------------------------------------------------------

class SquelchTest : public ::testing::TestWithParam<Radio> {};

TEST_P(SquelchTest, ReceiverNoiseGivesNoFrame) {
  const Radio& radio = GetParam();
  const std::vector<std::int16_t> audio = fm::RenderFmRecording({}, Settings(radio, 10.0, 99), 20.0);
  for (bool repair : {false, true})
    EXPECT_TRUE(Receive(audio, radio.Rate, repair).empty()) << (repair ? "repair on" : "off");
}

INSTANTIATE_TEST_SUITE_P(Radios, SquelchTest, ::testing::Values(kFlat, kDeemphasis, kBoth, kPreemphasis),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- Traffic near the threshold ----------------------------------------------------------------

TEST(FmTraffic, RepairAddsFramesAndNeverMakesOne) {
  fm::ChannelRandom random(41);
  fm::TrafficPlan plan;
  plan.Frames = 30;
  plan.Satellite.FadeDepthDb = 4.0;
  plan.Satellite.FadeHz = 0.7;
  plan.Satellite.DriftHz = 300.0;
  const fm::Traffic traffic = fm::PlanTraffic(plan, random);
  const std::set<Bytes> sent(traffic.Frames.begin(), traffic.Frames.end());
  ASSERT_EQ(sent.size(), traffic.Frames.size()) << "every frame is distinct";
  const std::vector<std::int16_t> audio =
      fm::RenderFmRecording(traffic.Bursts, Settings(kFlat, 9.0, 5), traffic.Seconds);
  const std::vector<Bytes> plain = Receive(audio, kFlat.Rate, false);
  const std::vector<Bytes> repaired = Receive(audio, kFlat.Rate, true);
  for (const Bytes& frame : plain) EXPECT_TRUE(sent.count(frame)) << "a frame that was never sent";
  for (const Bytes& frame : repaired) EXPECT_TRUE(sent.count(frame)) << "a repair that was never sent";
  // Near the threshold some frames are lost without repair, and repair wins some back.
  EXPECT_LT(plain.size(), sent.size());
  EXPECT_GT(repaired.size(), plain.size()) << plain.size() << " frames without repair";
  EXPECT_GE(std::set<Bytes>(repaired.begin(), repaired.end()).size(),
            std::set<Bytes>(plain.begin(), plain.end()).size());
}

TEST(FmTraffic, StrongSignalGivesEveryFrameAtEveryRate) {
  for (const Radio& radio : {kFlat, kDeemphasis, kBoth, kPreemphasis}) {
    fm::ChannelRandom random(8);
    fm::TrafficPlan plan;
    plan.Frames = 8;
    plan.PreEmphasis = radio.PreEmphasis;
    plan.Satellite.FadeDepthDb = 3.0;
    const fm::Traffic traffic = fm::PlanTraffic(plan, random);
    const std::vector<std::int16_t> audio =
        fm::RenderFmRecording(traffic.Bursts, Settings(radio, 20.0, 3), traffic.Seconds);
    EXPECT_EQ(Receive(audio, radio.Rate, false), traffic.Frames) << radio.Name;
  }
}

// --- The simulated channel ---------------------------------------------------------------------

TEST(FmChannel, SlipMakesOneClickWhereItWasPut) {
  for (const Radio& radio : {kFlat, kBoth}) {
    SCOPED_TRACE(radio.Name);
    std::size_t start = 0;
    fm::Burst burst = OneFrame(kTelemetry, radio, &start);
    const double seconds = burst.StartSeconds + fm::BurstSeconds(burst) + 0.2;
    const std::vector<std::int16_t> clean = fm::RenderFmRecording({burst}, Settings(radio, 40.0, 1), seconds);
    burst.SlipAtLevels = {start + 100};
    const std::vector<std::int16_t> clicked = fm::RenderFmRecording({burst}, Settings(radio, 40.0, 1), seconds);
    ASSERT_EQ(clean.size(), clicked.size());
    std::vector<double> difference(clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i) difference[i] = std::fabs(clicked[i] - clean[i]);
    const auto peak =
        static_cast<std::size_t>(std::max_element(difference.begin(), difference.end()) - difference.begin());
    const double at = burst.StartSeconds + (static_cast<double>(start + 100) + 0.5) / 1200.0 * (1.0 - 250e-6);
    // The receiver's filters delay the click by a fraction of a millisecond.
    EXPECT_NEAR(static_cast<double>(peak) / radio.Rate, at, 0.0015);
    // A whole turn of phase is a pulse larger than the tones themselves (the open squelch's
    // noise before and after the burst is louder still, so the tones are measured inside it)...
    double tone = 0.0;
    const auto first = static_cast<std::size_t>((burst.StartSeconds + 0.05) * radio.Rate);
    const auto last = static_cast<std::size_t>((burst.StartSeconds + fm::BurstSeconds(burst) - 0.05) * radio.Rate);
    for (std::size_t i = first; i < last; ++i) tone = std::max(tone, std::fabs(static_cast<double>(clean[i])));
    EXPECT_GT(difference[peak], 1.2 * tone);
    // ...and nothing of it is left a few bits later.
    const std::size_t later = peak + static_cast<std::size_t>(radio.Rate / 300);
    EXPECT_LT(*std::max_element(difference.begin() + static_cast<std::ptrdiff_t>(later), difference.end()), 0.1 * tone);
  }
}

}  // namespace
}  // namespace tarnevo5::modem
