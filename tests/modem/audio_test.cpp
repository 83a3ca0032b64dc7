// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver on audio from another station's modulator: Dire Wolf's gen_packets makes
// the packets, sox changes the rate, adds noise (fixed seed), emphasis, clock error, level
// and clipping. Every condition must give exactly the frames sent, each within its own
// packet's stretch of the recording.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "afsk_receiver.h"
#include "modem_test_support.h"
#include "test_files.h"

namespace tarnevo5::modem {
namespace {

using testing::Bytes;

// Telemetry (with bytes that KISS must escape, flags and stuffing in the payload), a
// repeat, and other stations.
const char* const kPackets[] = {
    "QR9SAT>QR9GND:<0xd0><0x14><0x7d><0x05><0x03><0x00><0x3f>",
    "QR9SAT>QR9GND:<0xd0><0xc0><0xdb><0xdc><0xdd><0xc0><0xdb>",
    "DL1ABC>APRS:hello",
    "QR9SAT>QR9GND:<0xd0><0x7e><0x7e><0xff><0xff><0xfe><0x00>",
    "DL1ABC-7>APRS,WIDE2-1:!4903.50N/07201.75W-Test 001234",
    "QR9SAT>QR9GND:<0xd0><0x14><0x7d><0x05><0x03><0x00><0x3f>",
};

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

struct Wav {
  int Rate = 0;
  std::vector<float> Samples;
};

Wav ReadWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Wav wav;
  if (file == nullptr) return wav;
  std::vector<float> all(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  sf_readf_float(file, all.data(), info.frames);
  sf_close(file);
  wav.Rate = info.samplerate;
  for (std::size_t i = 0; i < all.size(); i += static_cast<std::size_t>(info.channels)) wav.Samples.push_back(all[i]);
  return wav;
}

// The packets one after another at 44100 Hz, and where each one's audio starts and ends.
struct Recording {
  std::string Path;
  std::vector<double> Starts, Ends;  // seconds
  std::string Error;
};

const Recording& Base(const tarnevo5::testing::TempDir& dir) {
  static Recording recording;
  if (!recording.Path.empty() || !recording.Error.empty()) return recording;
  std::string parts;
  double at = 0.0;
  for (std::size_t i = 0; i < std::size(kPackets); ++i) {
    const std::string part = dir / ("packet" + std::to_string(i) + ".wav");
    if (!Shell("printf '%s' '" + std::string(kPackets[i]) + "' | gen_packets -r 44100 -o " + part + " -")) {
      recording.Error = "gen_packets failed";
      return recording;
    }
    const Wav wav = ReadWav(part);
    recording.Starts.push_back(at);
    at += static_cast<double>(wav.Samples.size()) / 44100.0;
    recording.Ends.push_back(at);
    parts += " " + part;
  }
  const std::string base = dir / "base.wav";
  if (!Shell("sox" + parts + " " + base)) recording.Error = "sox could not join the packets";
  recording.Path = base;
  return recording;
}

struct Condition {
  const char* Name;
  const char* Effect;  // sox output options and effects applied to the joined packets
  double Speed = 1.0;  // playback speed the effect applies
  bool Noise = false;  // white noise mixed in after the effect (fixed seed)
};

class AudioTest : public ::testing::TestWithParam<Condition> {
 protected:
  static void SetUpTestSuite() { dir_ = new tarnevo5::testing::TempDir; }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static tarnevo5::testing::TempDir* dir_;
};
tarnevo5::testing::TempDir* AudioTest::dir_ = nullptr;

TEST_P(AudioTest, YieldsExactlyThePacketsSentEachInItsPlace) {
  if (!Have("gen_packets")) GTEST_SKIP() << "gen_packets not found (Debian package direwolf)";
  if (!Have("sox")) GTEST_SKIP() << "sox not found (Debian package sox)";
  const Condition& c = GetParam();
  const Recording& base = Base(*dir_);
  ASSERT_TRUE(base.Error.empty()) << base.Error;
  const std::string shaped = *dir_ / (std::string(c.Name) + "-shaped.wav");
  // -R: sox's random numbers (dither, noise) repeat from run to run.
  ASSERT_TRUE(Shell("sox -R " + base.Path + " " + shaped + " " + c.Effect)) << c.Effect;
  std::string input = shaped;
  if (c.Noise) {
    const std::string noise = *dir_ / (std::string(c.Name) + "-noise.wav");
    input = *dir_ / (std::string(c.Name) + ".wav");
    const Wav shapedWav = ReadWav(shaped);
    ASSERT_TRUE(Shell("sox -R -n -r " + std::to_string(shapedWav.Rate) + " -c 1 -b 16 " + noise + " synth " +
                      std::to_string(static_cast<double>(shapedWav.Samples.size()) / shapedWav.Rate) +
                      " whitenoise vol 0.3"));
    ASSERT_TRUE(Shell("sox -R -m -v 1 " + shaped + " -v 1 " + noise + " " + input));
  }
  const Wav wav = ReadWav(input);
  ASSERT_GT(wav.Samples.size(), 0U);

  AfskReceiver receiver(wav.Rate);
  std::vector<Bytes> frames;
  std::vector<std::uint64_t> ends;
  auto onFrame = [&](const HeardFrame& frame) {
    frames.push_back(frame.Bytes);
    ends.push_back(frame.EndSample);
  };
  receiver.Process(wav.Samples, onFrame);
  receiver.Flush(onFrame);

  std::vector<Bytes> sent;
  for (const char* packet : kPackets) sent.push_back(testing::Ax25FromMonitor(packet));
  ASSERT_EQ(frames, sent);
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const double end = static_cast<double>(ends[i]) / wav.Rate;
    EXPECT_GT(end, base.Starts[i] / c.Speed) << "frame " << i;
    EXPECT_LT(end, base.Ends[i] / c.Speed) << "frame " << i;
  }
  EXPECT_LE(ends.back(), wav.Samples.size());
}

const Condition kConditions[] = {
    {"Clean8000", "rate 8000"},
    {"Clean11025", "rate 11025"},
    {"Clean22050", "rate 22050"},
    {"Clean44100", ""},
    {"Clean48000", "rate 48000"},
    {"Clean96000", "rate 96000"},
    {"Clean192000", "rate 192000"},
    {"Noise44100", "", 1.0, true},
    {"Noise11025", "rate 11025", 1.0, true},
    {"Deemphasis", "treble -8", 1.0, true},
    {"Preemphasis", "treble +8 gain -n -1", 1.0, true},
    {"ClockFast", "speed 1.02", 1.02},
    {"ClockSlow", "speed 0.98", 0.98},
    {"Minus40dBFS", "vol -40dB"},
    {"Clipped", "gain +20"},
};
INSTANTIATE_TEST_SUITE_P(Conditions, AudioTest, ::testing::ValuesIn(kConditions),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tarnevo5::modem
