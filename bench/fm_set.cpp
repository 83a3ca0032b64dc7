// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the FM channel set: recordings as an FM receiver near its threshold makes them
// (tests/modem/fm_channel.h), each with the list of frames sent, and an index of them.
// Every file comes from fixed seeds, so the set is the same on every run and machine.
//
//   tarnevo5-fm-set DIR
//
// DIR/set.txt has one line a recording: group (ladder, threshold, oneclick, other,
// squelch), row name, WAV, frame list (hex, one frame a line). bench/modem_fm_compare.sh decodes them beside Dire
// Wolf's atest.

#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fm_channel.h"

namespace {

namespace fm = tarnevo5::modem::testing;

// The receivers of the set: each its sample rate, emphasis and gain control, so that
// every rate, every combination of emphasis and both kinds of level are covered.
struct ReceiverKind {
  const char* Name;
  const char* Emphasis;  // as the table calls it
  int Rate;
  bool PreEmphasis;  // at the transmitters
  bool Deemphasis;   // at the receiver
  bool Agc;
};

const ReceiverKind kReceivers[] = {
    {"flat-48k", "flat", 48000, false, false, false},
    {"de-44k-agc", "de-emphasis", 44100, false, true, true},
    {"prede-22k", "pre- and de-emphasis", 22050, true, true, false},
    {"pre-11k-agc", "pre-emphasis", 11025, true, false, true},
};

// From easy to hopeless: carrier-to-noise ratio in 16 kHz at the top of the satellite's fades.
const double kLadderCnrDb[] = {14.0, 12.0, 11.0, 10.0, 9.0, 8.0, 7.0, 6.0};
constexpr int kLadderFrames = 100;
constexpr int kThresholdFrames = 150;

struct Output {
  std::filesystem::path Dir;
  std::ofstream Index;
};

void WriteWav(const std::filesystem::path& path, const std::vector<std::int16_t>& audio, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
    std::exit(1);
  }
  sf_write_short(file, audio.data(), static_cast<sf_count_t>(audio.size()));
  sf_close(file);
}

void WriteFrames(const std::filesystem::path& path, const std::vector<std::vector<std::uint8_t>>& frames) {
  std::ofstream out(path);
  for (const auto& frame : frames) {
    for (std::uint8_t b : frame) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", b);
      out << hex;
    }
    out << '\n';
  }
  if (!out) {
    std::fprintf(stderr, "%s: could not write\n", path.c_str());
    std::exit(1);
  }
}

void Emit(Output& out, const std::string& group, const std::string& row, const std::string& stem,
          const fm::Traffic& traffic, const fm::FmReceiverSettings& settings) {
  const std::vector<std::int16_t> audio = fm::RenderFmRecording(traffic.Bursts, settings, traffic.Seconds);
  WriteWav(out.Dir / (stem + ".wav"), audio, settings.AudioRate);
  WriteFrames(out.Dir / (stem + ".frames"), traffic.Frames);
  out.Index << group << '\t' << row << '\t' << stem << ".wav\t" << stem << ".frames\n";
  std::fprintf(stderr, "%-32s %4zu frames %6.1f s\n", stem.c_str(), traffic.Frames.size(), traffic.Seconds);
}

fm::FmReceiverSettings Settings(const ReceiverKind& kind, double cnrDb, std::uint64_t seed) {
  fm::FmReceiverSettings s;
  s.AudioRate = kind.Rate;
  s.CnrDb = cnrDb;
  s.Deemphasis = kind.Deemphasis;
  s.Agc = kind.Agc;
  s.Seed = seed;
  return s;
}

// The satellite's path over one recording: spin fading of 2..6 dB at 0.2..2 Hz and a
// Doppler residue swinging within ±500 Hz.
fm::CarrierPath SatellitePath(fm::ChannelRandom& random) {
  fm::CarrierPath path;
  path.FadeDepthDb = random.Uniform(2.0, 6.0);
  path.FadeHz = random.Uniform(0.2, 2.0);
  path.FadePhase = random.Uniform(0.0, 6.283);
  path.OffsetHz = random.Uniform(-150.0, 150.0);
  path.DriftHz = random.Uniform(200.0, 350.0);
  path.DriftPeriodS = random.Uniform(120.0, 400.0);
  path.DriftPhase = random.Uniform(0.0, 6.283);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  Output out;
  out.Dir = argv[1];
  std::filesystem::create_directories(out.Dir);
  out.Index.open(out.Dir / "set.txt");
  int serial = 0;
  std::uint64_t seed = 2300;

  // The ladder: every receiver at every CNR.
  for (const ReceiverKind& kind : kReceivers) {
    for (double cnr : kLadderCnrDb) {
      fm::ChannelRandom random(++seed);
      fm::TrafficPlan plan;
      plan.Frames = kLadderFrames;
      plan.FirstSerial = serial;
      plan.Satellite = SatellitePath(random);
      plan.OthersLevelDb = -1.0;
      plan.PreEmphasis = kind.PreEmphasis;
      const fm::Traffic traffic = fm::PlanTraffic(plan, random);
      serial += plan.Frames;
      char row[64], stem[64];
      std::snprintf(row, sizeof row, "%s, CNR %.0f dB", kind.Name, cnr);
      std::snprintf(stem, sizeof stem, "ladder-%s-%02.0fdB", kind.Name, cnr);
      Emit(out, "ladder", row, stem, traffic, Settings(kind, cnr, seed * 7919));
    }
  }

  // One click a frame: clean frames (30 dB, no fading), each with one slip at a known bit.
  for (const ReceiverKind& kind : kReceivers) {
    fm::ChannelRandom random(++seed);
    fm::TrafficPlan plan;
    plan.Frames = kLadderFrames;
    plan.FirstSerial = serial;
    plan.Satellite.OffsetHz = random.Uniform(-300.0, 300.0);
    plan.PreEmphasis = kind.PreEmphasis;
    plan.SlipInEveryFrame = true;
    const fm::Traffic traffic = fm::PlanTraffic(plan, random);
    serial += plan.Frames;
    Emit(out, "oneclick", kind.Emphasis, std::string("oneclick-") + kind.Name, traffic,
         Settings(kind, 30.0, seed * 7919));
  }

  // Two stations at once: the satellite and another station keyed while it sends, the
  // other from 10 dB weaker to 10 dB stronger.
  {
    fm::ChannelRandom random(++seed);
    fm::TrafficPlan plan;
    plan.Frames = 60;
    plan.FirstSerial = serial;
    plan.SatelliteShare = 1.0;
    plan.Satellite = SatellitePath(random);
    fm::Traffic traffic = fm::PlanTraffic(plan, random);
    plan.FirstSerial += plan.Frames;
    plan.SatelliteShare = 0.0;
    const fm::Traffic others = fm::PlanTraffic(plan, random);
    serial = plan.FirstSerial + plan.Frames;
    const double levels[] = {-10.0, -6.0, -3.0, 0.0, 3.0, 6.0, 10.0};
    for (std::size_t i = 0; i < others.Bursts.size() && i < traffic.Bursts.size(); ++i) {
      fm::Burst burst = others.Bursts[i];
      const fm::Burst& under = traffic.Bursts[i];
      burst.StartSeconds = under.StartSeconds + random.Uniform(-0.6, 0.6) * fm::BurstSeconds(under);
      burst.Path.LevelDb = levels[i % std::size(levels)];
      traffic.Bursts.push_back(burst);
      traffic.Seconds = std::max(traffic.Seconds, burst.StartSeconds + fm::BurstSeconds(burst) + 1.0);
    }
    for (std::size_t i = 0; i < others.Frames.size(); ++i) traffic.Frames.push_back(others.Frames[i]);
    Emit(out, "other", "two stations at once (flat-48k, 15 dB)", "overlap-flat-48k", traffic,
         Settings(kReceivers[0], 15.0, seed * 7919));
  }

  // Mains hum and a DC offset at the sound card, on a middling CNR.
  {
    fm::ChannelRandom random(++seed);
    fm::TrafficPlan plan;
    plan.Frames = kLadderFrames;
    plan.FirstSerial = serial;
    plan.Satellite = SatellitePath(random);
    const fm::Traffic traffic = fm::PlanTraffic(plan, random);
    serial += plan.Frames;
    fm::FmReceiverSettings settings = Settings(kReceivers[1], 11.0, seed * 7919);
    settings.HumLevel = 0.1;
    settings.DcLevel = 0.05;
    Emit(out, "other", "hum −20 dBFS and DC (de-44k-agc, 11 dB)", "hum-de-44k-agc", traffic, settings);
  }

  // Open squelch: two minutes of receiver noise from every receiver.
  for (const ReceiverKind& kind : kReceivers) {
    fm::Traffic nothing;
    nothing.Seconds = 120.0;
    Emit(out, "squelch", std::string("open squelch, ") + kind.Name, std::string("squelch-") + kind.Name, nothing,
         Settings(kind, 10.0, ++seed * 7919));
  }
  // More frames just above the threshold, where damaged copies of frames are most common:
  // the false frames' count needs them more than the ladder's.
  std::uint64_t thresholdSeed = 5300;
  for (const ReceiverKind& kind : kReceivers) {
    for (double cnr : {7.5, 8.5, 9.5}) {
      fm::ChannelRandom random(++thresholdSeed);
      fm::TrafficPlan plan;
      plan.Frames = kThresholdFrames;
      plan.FirstSerial = serial;
      plan.Satellite = SatellitePath(random);
      plan.OthersLevelDb = -1.0;
      plan.PreEmphasis = kind.PreEmphasis;
      const fm::Traffic traffic = fm::PlanTraffic(plan, random);
      serial += plan.Frames;
      char row[64], stem[64];
      std::snprintf(row, sizeof row, "%s, CNR %.1f dB", kind.Name, cnr);
      std::snprintf(stem, sizeof stem, "threshold-%s-%.1fdB", kind.Name, cnr);
      Emit(out, "threshold", row, stem, traffic, Settings(kind, cnr, thresholdSeed * 7919));
    }
  }

  return 0;
}
