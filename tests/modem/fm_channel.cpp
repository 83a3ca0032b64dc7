// SPDX-License-Identifier: GPL-3.0-or-later
#include "fm_channel.h"

#include "modem_test_support.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

namespace tarnevo5::modem::testing {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kBitRate = 1200.0;
constexpr double kMarkHz = 1200.0;
constexpr double kSpaceHz = 2200.0;
// Emphasis corner of narrow-band FM voice radios (530 µs): 6 dB/octave over the whole
// audio band.
constexpr double kEmphasisCornerHz = 300.0;
// The pre-emphasis stops rising here, as a transmitter's does before its splatter filter.
constexpr double kPreemphasisTopHz = 12000.0;
constexpr double kAudioLowHz = 300.0;
constexpr double kAudioHighHz = 3000.0;
// Full deviation gives this peak at the sound card without AGC; the AGC aims at the same.
constexpr double kAudioPeak = 0.3;
// The IF runs at the audio rate times a whole decimation factor, chosen so the IF reaches at least
// this rate. An 8000 Hz card gives factor 5 and 40000 Hz, 11025 Hz gives 4 and 44100 Hz, and 48000
// Hz gives 1.
constexpr double kMinIfRate = 40000.0;

// A cascade of second-order sections designed by liquid-dsp, run in double precision.
class Sections {
 public:
  // liquid-dsp's Butterworth design fills three b and three a coefficients per second-order
  // section, with (order + 1) / 2 sections, so order 6 gives three. Each section is divided by its
  // own a0 so the recursion can assume a0 = 1. The cutoff is a fraction of the sample rate, which
  // is why callers pass Hz / rate.
  Sections(liquid_iirdes_bandtype band, unsigned order, double cutoff) {
    const unsigned count = (order + 1) / 2;
    std::vector<float> b(3 * count), a(3 * count);
    liquid_iirdes(LIQUID_IIRDES_BUTTER, band, LIQUID_IIRDES_SOS, order, static_cast<float>(cutoff), 0.0F, 1.0F, 60.0F,
                  b.data(), a.data());
    for (unsigned i = 0; i < count; ++i) {
      Section s;
      for (int k = 0; k < 3; ++k) {
        s.B[k] = b[3 * i + k] / a[3 * i];
        s.A[k] = a[3 * i + k] / a[3 * i];
      }
      sections_.push_back(s);
    }
  }
  template <typename T>
  T operator()(T x, std::vector<std::array<T, 2>>& state) const {
    state.resize(sections_.size());
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      const Section& s = sections_[i];
      // Transposed direct form II.
      const T y = s.B[0] * x + state[i][0];
      state[i][0] = s.B[1] * x - s.A[1] * y + state[i][1];
      state[i][1] = s.B[2] * x - s.A[2] * y;
      // Each section's output is the next one's input.
      x = y;
    }
    return x;
  }

 private:
  struct Section {
    double B[3];
    double A[3];
  };
  std::vector<Section> sections_;
};

// First-order shelf (1 + s/wz) / (1 + s/wp) by the bilinear transform, scaled to unit
// gain at `unitHz`; wp = infinity gives a plain zero, wz = infinity a plain pole.
class FirstOrder {
 public:
  // A zero or pole frequency of 0 drops that term. So FirstOrder(0, 300, ...) is a plain 300 Hz
  // pole, and FirstOrder(300, 12000, ...) is a rising shelf. k = 2 × rate is the bilinear
  // transform without prewarping, so corners come out slightly lower than asked.
  FirstOrder(double zeroHz, double poleHz, double rate, double unitHz) {
    const double k = 2.0 * rate;
    const double tz = zeroHz > 0.0 ? 1.0 / (2.0 * kPi * zeroHz) : 0.0;
    const double tp = poleHz > 0.0 ? 1.0 / (2.0 * kPi * poleHz) : 0.0;
    // (1 + s tz) / (1 + s tp), s = k (1 - z^-1) / (1 + z^-1)
    const double b0 = 1.0 + k * tz, b1 = 1.0 - k * tz, a0 = 1.0 + k * tp, a1 = 1.0 - k * tp;
    b0_ = b0 / a0;
    b1_ = b1 / a0;
    a1_ = a1 / a0;
    // Only the numerator is scaled, which makes unitHz pass at exactly 1. With a 300 Hz zero the
    // shelf gives about 4.1 at 1200 Hz and 3.5 at 1 kHz, so after scaling the mark tone comes out
    // near 1.2.
    const double scale = 1.0 / Gain(unitHz, rate);
    b0_ *= scale;
    b1_ *= scale;
  }
  // Evaluates the transfer function at z^-1 = e^(-j 2π hz / rate). AddBurst uses it to find which
  // tone is louder after emphasis.
  double Gain(double hz, double rate) const {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
    return std::abs((b0_ + b1_ * z1) / (1.0 + a1_ * z1));
  }
  // This is transposed direct form with one stored value. Unlike Sections, this object keeps its
  // own state, so each instance serves one signal.
  double operator()(double x) {
    const double y = b0_ * x + state_;
    state_ = b1_ * x - a1_ * y;
    return y;
  }

 private:
  double b0_ = 1.0, b1_ = 0.0, a1_ = 0.0, state_ = 0.0;
};

// A raised-cosine fade runs from 0 dB to FadeDepthDb and back, FadeHz times a second. With
// FadePhase 0 it starts unfaded and is deepest half a cycle later. AddBurst subtracts it from
// LevelDb.
double FadeDb(const CarrierPath& path, double t) {
  return path.FadeDepthDb * 0.5 * (1.0 - std::cos(2.0 * kPi * path.FadeHz * t + path.FadePhase));
}

// Static offset plus a sinusoidal drift, clamped to ±kFmMaxOffsetHz whatever the path asks.
double OffsetHz(const CarrierPath& path, double t) {
  const double hz = path.OffsetHz + path.DriftHz * std::sin(2.0 * kPi * t / path.DriftPeriodS + path.DriftPhase);
  return std::clamp(hz, -kFmMaxOffsetHz, kFmMaxOffsetHz);
}

// Clock error in parts per million: for example, +100 ppm gives 1200.12 bit/s.
double BitHz(const Burst& burst) { return kBitRate * (1.0 + burst.ClockPpm * 1e-6); }

}  // namespace

// SplitMix64 step: the state advances by a fixed odd constant and the output mixes it, so a given
// seed always gives the same stream.
std::uint64_t ChannelRandom::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Box–Muller: each pair of uniforms yields two independent normals, and the sine one is kept for
// the next call. Using 1 - Uniform() keeps u off zero so the logarithm stays finite.
double ChannelRandom::Gaussian() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  const double u = 1.0 - Uniform();  // (0, 1]
  const double v = Uniform();
  const double r = std::sqrt(-2.0 * std::log(u));
  spare_ = r * std::sin(2.0 * kPi * v);
  haveSpare_ = true;
  return r * std::cos(2.0 * kPi * v);
}

// Duration from the level count: 1200 levels at 0 ppm last exactly 1 s.
double BurstSeconds(const Burst& burst) { return static_cast<double>(burst.Levels.size()) / BitHz(burst); }

// Middle of level index, rounded to the nearest IF sample. Used to place phase slips inside a
// frame.
std::uint64_t LevelMiddleSample(const Burst& burst, std::size_t index, int ifRate) {
  const double t = burst.StartSeconds + (static_cast<double>(index) + 0.5) / BitHz(burst);
  return static_cast<std::uint64_t>(std::llround(t * ifRate));
}

// Adds the burst's complex baseband FM to whatever part of it falls in buffer, which holds IF
// samples first to first + buffer.size() - 1. Overlapping bursts add, so stations can collide.
void AddBurst(const Burst& burst, int ifRate, std::uint64_t first, std::span<std::complex<float>> buffer) {
  const double rate = ifRate;
  const auto start = static_cast<std::uint64_t>(std::llround(burst.StartSeconds * rate));
  const auto length = static_cast<std::uint64_t>(std::ceil(BurstSeconds(burst) * rate));
  const std::uint64_t end = start + length;
  if (end <= first || start >= first + buffer.size()) return;
  // Always synthesised from the burst's start, so that a burst cut by block edges is the
  // same burst; bursts are short, so the cost of skipping ahead is small.
  const double clock = 1.0 + burst.ClockPpm * 1e-6;
  FirstOrder emphasis(kEmphasisCornerHz, kPreemphasisTopHz, rate, 1000.0);
  double scale = 1.0;
  if (burst.PreEmphasis) {
    // With pre-emphasis the space tone comes out nearly twice as strong as the mark. Dividing by
    // the larger tone gain keeps the peak at full deviation.
    scale = 1.0 / std::max(emphasis.Gain(kMarkHz * clock, rate), emphasis.Gain(kSpaceHz * clock, rate));
  }
  // Bits per IF sample: at 1200 bit/s and 48000 Hz this is 0.025, so each level lasts 40 samples.
  const double bitStep = BitHz(burst) / rate;
  double tonePhase = 0.0, carrierPhase = 0.0;
  const std::uint64_t stop = std::min(end, first + buffer.size());
  for (std::uint64_t n = start; n < stop; ++n) {
    // Sample n belongs to level floor((n - start) × bitStep). The clamp keeps the extra sample
    // added by the ceil in length on the last level.
    const auto level = static_cast<std::size_t>(static_cast<double>(n - start) * bitStep);
    const bool mark = burst.Levels[std::min(level, burst.Levels.size() - 1)] != 0;
    // Continuous-phase AFSK: the tone phase carries across level changes, so switching tones makes
    // no jump.
    tonePhase += 2.0 * kPi * (mark ? kMarkHz : kSpaceHz) * clock / rate;
    if (tonePhase > 2.0 * kPi) tonePhase -= 2.0 * kPi;
    double audio = std::sin(tonePhase);
    if (burst.PreEmphasis) audio = scale * emphasis(audio);
    const double t = static_cast<double>(n) / rate;
    // The carrier phase integrates the instantaneous frequency, deviation times the audio plus the
    // path's offset; that is the frequency modulation.
    carrierPhase += 2.0 * kPi * (kFmDeviationHz * audio + OffsetHz(burst.Path, t)) / rate;
    if (carrierPhase > kPi) carrierPhase -= 2.0 * kPi;
    if (carrierPhase < -kPi) carrierPhase += 2.0 * kPi;
    // Samples before the buffer still advance the tone, emphasis and carrier phase, so a burst
    // split between blocks stays continuous; only their output is dropped.
    if (n < first) continue;
    // Amplitude 1 is 0 dB. For example, LevelDb -6 with a 4 dB fade gives 10^(-10/20) ≈ 0.32.
    const double amplitude = std::pow(10.0, (burst.Path.LevelDb - FadeDb(burst.Path, t)) / 20.0);
    buffer[n - first] += std::polar(static_cast<float>(amplitude), static_cast<float>(carrierPhase));
  }
}

struct FmReceiver::State {
  FmReceiverSettings settings;
  int decimation;
  double ifRate;
  ChannelRandom random;
  // With carrier power 1 (LevelDb 0), noise power in the IF bandwidth is 1 / CNR. Spread over the
  // whole ifRate, that is ifRate / (bandwidth × CNR) per complex sample, half in each component.
  double noiseSigma;  // per component
  Sections ifFilter;
  std::vector<std::array<std::complex<double>, 2>> ifState;
  // Reference phase for the first discriminator step.
  std::complex<double> previous{1.0, 0.0};
  std::vector<std::pair<std::uint64_t, int>> slips;  // sorted by position
  // Index of the first slip not yet over. It only moves forward, since positions only rise.
  std::size_t nextSlip = 0;
  std::uint64_t position = 0;
  FirstOrder deemphasis;
  Sections highPass, lowPass;
  std::vector<std::array<double, 2>> highState, lowState;
  // Starting at the target keeps the AGC gain at 1 until the audio moves the envelope.
  double envelope = kAudioPeak;
  std::uint64_t audioPosition = 0;

  explicit State(const FmReceiverSettings& s)
      : settings(s),
        decimation(std::max(1, static_cast<int>(std::ceil(kMinIfRate / s.AudioRate)))),
        ifRate(static_cast<double>(s.AudioRate) * decimation),
        random(s.Seed),
        noiseSigma(std::sqrt(ifRate / (kFmIfBandwidthHz * std::pow(10.0, s.CnrDb / 10.0)) / 2.0)),
        ifFilter(LIQUID_IIRDES_LOWPASS, 6, 0.5 * kFmIfBandwidthHz / ifRate),
        deemphasis(0.0, kEmphasisCornerHz, ifRate, 1000.0),
        highPass(LIQUID_IIRDES_HIGHPASS, 2, kAudioLowHz / ifRate),
        lowPass(LIQUID_IIRDES_LOWPASS, 6, kAudioHighHz / ifRate) {
    // The check bounds the decimation and IF rate derived from AudioRate. The members are already
    // built when it throws.
    if (s.AudioRate < 8000 || s.AudioRate > 96000) throw std::invalid_argument("FM receiver: audio rate out of range");
  }

  // Phase of a slip: one turn, most of it within a few tens of microseconds, as when the
  // sum of carrier and noise passes round the origin.
  double SlipPhase(std::uint64_t n) {
    constexpr double kSpread = 8.0;                                // half-widths either side
    // Width of the atan step in samples: ifRate / (π × bandwidth).
    const double width = 1.0 / (kPi * kFmIfBandwidthHz) * ifRate;  // samples
    // Skips slips whose spread has fully passed. A full turn leaves the phase unchanged
    // afterwards, so returning 0 past them is continuous.
    while (nextSlip < slips.size() &&
           static_cast<double>(n) > static_cast<double>(slips[nextSlip].first) + kSpread * width)
      ++nextSlip;
    if (nextSlip == slips.size()) return 0.0;
    const double u = (static_cast<double>(n) - static_cast<double>(slips[nextSlip].first)) / width;
    if (u < -kSpread) return 0.0;
    // Runs from 0 at -kSpread widths, through half a turn at the slip's position, to a full turn
    // at +kSpread. The discriminator sees the extra 2π as one click of that sign.
    return slips[nextSlip].second * 2.0 * kPi * (0.5 + std::atan(u) / (2.0 * std::atan(kSpread)));
  }

  void Run(std::span<const std::complex<float>> received, std::vector<std::int16_t>& audio) {
    for (const std::complex<float>& x : received) {
      const std::complex<double> noisy(x.real() + noiseSigma * random.Gaussian(),
                                       x.imag() + noiseSigma * random.Gaussian());
      std::complex<double> y = ifFilter(noisy, ifState);
      if (!slips.empty()) {
        const double slip = SlipPhase(position);
        if (slip != 0.0) y *= std::polar(1.0, slip);
      }
      ++position;
      // Limiter and discriminator: the phase step between samples, whatever the amplitude.
      const double hz = std::arg(y * std::conj(previous)) * ifRate / (2.0 * kPi);
      previous = y;
      double a = hz / kFmDeviationHz;
      if (settings.Deemphasis) a = deemphasis(a);
      // A 300–3000 Hz band-pass at the IF rate, which also filters ahead of the decimation below.
      a = lowPass(highPass(a, highState), lowState);
      // Keeps every decimation-th sample. Because position is already counted, the first audio
      // sample is IF sample decimation - 1.
      if (position % static_cast<std::uint64_t>(decimation) != 0) continue;
      audio.push_back(Finish(a));
    }
  }

  std::int16_t Finish(double a) {
    const double t = static_cast<double>(audioPosition++) / settings.AudioRate;
    if (settings.Agc) {
      // Peak follower: a few milliseconds to duck, a few hundred to recover.
      const double rate = settings.AudioRate;
      const double level = std::fabs(a);
      // The envelope follows rises with a 2 ms time constant and falls with 300 ms. At 48000 Hz
      // that closes about 1 % or 0.007 % of the gap per sample.
      envelope += (level - envelope) *
                  (level > envelope ? 1.0 - std::exp(-1.0 / (0.002 * rate)) : 1.0 - std::exp(-1.0 / (0.3 * rate)));
      // The floor of 0.01 caps the gain at 30 on near-silence.
      a *= kAudioPeak / std::max(envelope, 0.01);
    } else {
      a *= kAudioPeak;
    }
    if (settings.HumLevel != 0.0) {
      // Mains hum at 50 Hz with its second and third harmonics, timed on the audio clock.
      a += settings.HumLevel * (std::sin(2.0 * kPi * 50.0 * t) + 0.5 * std::sin(2.0 * kPi * 100.0 * t + 1.0) +
                                0.3 * std::sin(2.0 * kPi * 150.0 * t + 2.0));
    }
    a += settings.DcLevel;
    // Full scale 1.0 maps to 32767, and anything beyond it clips.
    return static_cast<std::int16_t>(std::clamp(std::lround(a * 32767.0), -32768L, 32767L));
  }
};

FmReceiver::FmReceiver(const FmReceiverSettings& settings) : state_(new State(settings)) {}
FmReceiver::~FmReceiver() { delete state_; }
int FmReceiver::IfRate() const { return static_cast<int>(state_->ifRate); }
int FmReceiver::Decimation() const { return state_->decimation; }

// Keeps slips sorted by position so SlipPhase can walk them in order. The stored sign is +1 or -1
// whatever the caller passes. Slips must be scheduled before Run passes their position.
void FmReceiver::ScheduleSlip(std::uint64_t at, int sign) {
  auto& slips = state_->slips;
  slips.insert(std::upper_bound(slips.begin(), slips.end(), std::make_pair(at, sign)), {at, sign >= 0 ? 1 : -1});
}

void FmReceiver::Run(std::span<const std::complex<float>> received, std::vector<std::int16_t>& audio) {
  state_->Run(received, audio);
}

// Schedules every slip first, then makes the IF in blocks of 65536 samples; each block is zeroed,
// summed from every burst and demodulated. The receiver keeps its state between blocks, so block
// edges leave no mark in the audio.
std::vector<std::int16_t> RenderFmRecording(const std::vector<Burst>& bursts, const FmReceiverSettings& settings,
                                            double seconds) {
  FmReceiver receiver(settings);
  const int rate = receiver.IfRate();
  for (const Burst& burst : bursts) {
    // Slips within a burst alternate in sign, starting with the burst's FirstSlipSign.
    for (std::size_t i = 0; i < burst.SlipAtLevels.size(); ++i)
      receiver.ScheduleSlip(LevelMiddleSample(burst, burst.SlipAtLevels[i], rate),
                            i % 2 == 0 ? burst.FirstSlipSign : -burst.FirstSlipSign);
  }
  const auto total = static_cast<std::uint64_t>(std::llround(seconds * rate));
  constexpr std::uint64_t kBlock = 1 << 16;
  std::vector<std::complex<float>> block;
  std::vector<std::int16_t> audio;
  audio.reserve(total / static_cast<std::uint64_t>(receiver.Decimation()) + 1);
  for (std::uint64_t first = 0; first < total; first += kBlock) {
    block.assign(std::min(kBlock, total - first), {0.0F, 0.0F});
    for (const Burst& burst : bursts) AddBurst(burst, rate, first, block);
    receiver.Run(block, audio);
  }
  return audio;
}

namespace {

using Frame = std::vector<std::uint8_t>;

// AX.25 address: six characters shifted left one bit, padded with spaces and cut at six. Then
// comes the SSID byte, holding the given top bits and bit 0 set on the last address.
void AppendAddress(Frame& frame, const std::string& call, int ssid, std::uint8_t top, bool last) {
  for (std::size_t k = 0; k < 6; ++k)
    frame.push_back(static_cast<std::uint8_t>((k < call.size() ? call[k] : ' ') << 1));
  frame.push_back(static_cast<std::uint8_t>(top | (ssid << 1) | (last ? 1 : 0)));
}

// Calls are 1–2 letters, a digit and 1–3 letters: three to six characters.
std::string RandomCall(ChannelRandom& random) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string call;
  for (int i = random.Integer(1, 2); i > 0; --i) call += kLetters[random.Integer(0, 25)];
  call += static_cast<char>('0' + random.Integer(0, 9));
  for (int i = random.Integer(1, 3); i > 0; --i) call += kLetters[random.Integer(0, 25)];
  return call;
}

// Payload bytes: random, with the bytes KISS escapes, a flag's pattern and runs of ones
// (which need stuffing) mixed in, and a serial number that keeps every frame distinct.
void AppendPayload(Frame& frame, std::size_t length, int serial, ChannelRandom& random) {
  // Three picks in ten come from these bytes, three are printable ASCII and four are any byte.
  static const std::uint8_t kAwkward[] = {0xC0, 0xDB, 0x7E, 0xFF, 0xFE, 0x7F, 0xDC, 0xDD};
  const std::size_t start = frame.size();
  for (std::size_t i = 0; i < length; ++i) {
    const int pick = random.Integer(0, 9);
    frame.push_back(pick < 3 ? kAwkward[random.Integer(0, 7)]
                             : static_cast<std::uint8_t>(pick < 6 ? random.Integer(32, 126) : random.Integer(0, 255)));
  }
  // The serial overwrites the last two bytes, high byte first. Payloads shorter than two bytes
  // carry none.
  if (length >= 2) {
    frame[start + length - 2] = static_cast<std::uint8_t>(serial >> 8);
    frame[start + length - 1] = static_cast<std::uint8_t>(serial);
  }
}

Frame SatelliteFrame(int serial, ChannelRandom& random) {
  Frame frame;
  // Destination comes before source, as AX.25 orders them. Then 0x03 and 0xF0 follow as control
  // and PID.
  AppendAddress(frame, "QR9GND", 0, 0xE0, false);
  AppendAddress(frame, "QR9SAT", 0, 0xE0, true);
  frame.push_back(0x03);
  frame.push_back(0xF0);
  if (random.Uniform() < 0.7) {
    frame.push_back(0xD0);  // telemetry: 7 bytes in all
    AppendPayload(frame, 6, serial, random);
  } else {
    // Non-telemetry frames carry 20 to 184 bytes.
    AppendPayload(frame, static_cast<std::size_t>(random.Integer(20, 184)), serial, random);
  }
  return frame;
}

// APRS as stations send it: a position with a comment, a status or a message, in text.
void AppendAprsText(Frame& frame, std::size_t length, int serial, ChannelRandom& random) {
  static const char kKinds[] = "!>:=";
  static const char kText[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,-/";
  char head[64];
  // '=' shares the '!' position form, so positions come up in half the frames.
  switch (kKinds[random.Integer(0, 3)]) {
    case '!':
    case '=':
      std::snprintf(head, sizeof head, "!%02d%02d.%02dN/%03d%02d.%02dW-%05d ", random.Integer(0, 89),
                    random.Integer(0, 59), random.Integer(0, 99), random.Integer(0, 179), random.Integer(0, 59),
                    random.Integer(0, 99), serial);
      break;
    case '>':
      std::snprintf(head, sizeof head, ">%05d ", serial);
      break;
    default:
      std::snprintf(head, sizeof head, ":%-9s:%05d ", RandomCall(random).c_str(), serial);
      break;
  }
  const std::size_t start = frame.size();
  // The head is cut if it exceeds length, and text pads the rest. The index bound sizeof kText - 2
  // leaves out the terminating zero.
  for (const char* c = head; *c != 0 && frame.size() - start < length; ++c)
    frame.push_back(static_cast<std::uint8_t>(*c));
  while (frame.size() - start < length)
    frame.push_back(static_cast<std::uint8_t>(kText[random.Integer(0, sizeof kText - 2)]));
}

// Another station: mostly APRS text, one in four a binary payload of its own.
Frame StationFrame(int serial, ChannelRandom& random) {
  static const char* const kDestinations[] = {"APRS", "APDW16", "CQ", "BEACON", "ID", "APZ001"};
  Frame frame;
  const int digipeaters = random.Integer(0, 2);
  AppendAddress(frame, kDestinations[random.Integer(0, 5)], 0, 0xE0, false);
  // The source carries the last-address bit only when no digipeater follows.
  AppendAddress(frame, RandomCall(random), random.Integer(0, 15), 0x60, digipeaters == 0);
  for (int d = 0; d < digipeaters; ++d)
    AppendAddress(frame, d == 0 ? "WIDE1" : "WIDE2", random.Integer(1, 2), 0x60, d + 1 == digipeaters);
  frame.push_back(0x03);
  frame.push_back(0xF0);
  const auto total = static_cast<std::size_t>(random.Integer(20, 200));
  // A whole frame size of 20–200 bytes is drawn; if that leaves 16 bytes or fewer after the
  // header, 16 are used. For example, two digipeaters make a 30-byte header, so a total of 40
  // gives 16.
  const std::size_t length = total > frame.size() + 16 ? total - frame.size() : 16;
  if (random.Uniform() < 0.75) {
    AppendAprsText(frame, length, serial, random);
  } else {
    AppendPayload(frame, length, serial, random);
  }
  return frame;
}

}  // namespace

// Each burst is 10–60 flags, one or more stuffed frames each closed by a flag, then 1–3 flags, all
// turned into NRZI levels. The next burst starts 0.3–1.2 s after the previous one ends.
Traffic PlanTraffic(const TrafficPlan& plan, ChannelRandom& random) {
  Traffic traffic;
  double at = plan.FirstStartSeconds;
  int serial = plan.FirstSerial;
  int left = plan.Frames;
  while (left > 0) {
    const bool satellite = random.Uniform() < plan.SatelliteShare;
    // One burst in five carries 2 or 3 frames back to back, never more than the frames left.
    int count = random.Uniform() < 0.2 ? random.Integer(2, 3) : 1;
    count = std::min(count, left);
    left -= count;
    Burst burst;
    burst.StartSeconds = at;
    burst.ClockPpm = random.Uniform(-plan.MaxClockPpm, plan.MaxClockPpm);
    burst.PreEmphasis = plan.PreEmphasis;
    // Slip signs alternate from burst to burst.
    burst.FirstSlipSign = traffic.Bursts.size() % 2 == 0 ? 1 : -1;
    if (satellite) {
      burst.Path = plan.Satellite;
    } else {
      // Other stations vary by ±3 dB around their level and take any offset within range.
      burst.Path.LevelDb = plan.OthersLevelDb + random.Uniform(-3.0, 3.0);
      burst.Path.OffsetHz = random.Uniform(-kFmMaxOffsetHz, kFmMaxOffsetHz);
    }
    std::vector<std::uint8_t> bits;
    AppendFlags(bits, random.Integer(10, 60));
    for (int i = 0; i < count; ++i) {
      Frame frame = satellite ? SatelliteFrame(serial++, random) : StationFrame(serial++, random);
      const std::size_t frameStart = bits.size();
      AppendStuffedFrame(bits, frame);
      // The slip goes at a random bit inside this frame's stuffed bits, counted from the burst's
      // start.
      if (plan.SlipInEveryFrame)
        burst.SlipAtLevels.push_back(
            frameStart + static_cast<std::size_t>(random.Integer(0, static_cast<int>(bits.size() - frameStart) - 1)));
      AppendFlags(bits, 1);
      traffic.Frames.push_back(std::move(frame));
      // The frame ends after its closing flag, timed at the burst's own bit rate.
      traffic.FrameEndSeconds.push_back(at +
                                        static_cast<double>(bits.size()) / (kBitRate * (1.0 + burst.ClockPpm * 1e-6)));
    }
    AppendFlags(bits, random.Integer(1, 3));
    burst.Levels = NrziLevels(bits);
    at += BurstSeconds(burst) + random.Uniform(0.3, 1.2);
    traffic.Bursts.push_back(std::move(burst));
  }
  // One second of quiet follows the last burst.
  traffic.Seconds = at + 1.0;
  return traffic;
}

}  // namespace tarnevo5::modem::testing
