// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an FM receiver makes of AFSK near its threshold, for the modem's tests and
// benchmark: transmitters keyed per frame (clock error, optional pre-emphasis, ±3 kHz
// deviation), carriers that fade and drift, the receiver's own noise in a 16 kHz IF, a
// limiter and discriminator (which is where clicks come from), optional de-emphasis, a
// 300–3000 Hz audio chain, AGC, hum, DC and 16-bit samples. Deterministic for a seed.

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnevo5::modem::testing {

/// Peak deviation of the loudest tone, Hz.
inline constexpr double kFmDeviationHz = 3000.0;
/// Noise bandwidth in which the carrier-to-noise ratio is counted, Hz.
inline constexpr double kFmIfBandwidthHz = 16000.0;
/// Frequency offsets (Doppler residue, tuning) stay within this, Hz.
inline constexpr double kFmMaxOffsetHz = 500.0;

/// Portable random numbers: the same sequence from a seed on every machine and library.
class ChannelRandom {
 public:
  explicit ChannelRandom(std::uint64_t seed) : state_(seed) {}
  /// 64 random bits (splitmix64).
  std::uint64_t Next();
  /// Uniform in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  /// Uniform in [low, high).
  double Uniform(double low, double high) { return low + (high - low) * Uniform(); }
  /// Uniform integer in [low, high].
  int Integer(int low, int high) { return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1)); }
  /// Standard normal (Box–Muller).
  double Gaussian();

 private:
  std::uint64_t state_;
  bool haveSpare_ = false;
  double spare_ = 0.0;
};

/// A carrier as the receiver sees it over time: level, spin fading and a drifting offset.
struct CarrierPath {
  double LevelDb = 0.0;         ///< power at the top of a fade, relative to the carrier the CNR is given for
  double FadeDepthDb = 0.0;     ///< peak-to-peak depth of the slow fading, dB (0 = none)
  double FadeHz = 0.5;          ///< fading rate, Hz
  double FadePhase = 0.0;       ///< radians
  double OffsetHz = 0.0;        ///< mean frequency offset, Hz
  double DriftHz = 0.0;         ///< amplitude of the slow swing of the offset around its mean, Hz
  double DriftPeriodS = 300.0;  ///< period of that swing, s
  double DriftPhase = 0.0;      ///< radians
};

/// One keyed transmission: the carrier comes up, sends the line levels, goes away.
struct Burst {
  double StartSeconds = 0.0;
  std::vector<std::uint8_t> Levels;  ///< NRZI line levels (1 = mark, 1200 Hz), preamble and tail included
  double ClockPpm = 0.0;             ///< transmitter clock error: bit rate and tones both off by this
  bool PreEmphasis = false;          ///< 6 dB/octave from 300 Hz before the modulator
  CarrierPath Path;
  /// Line levels (indexes into Levels) in whose middle the receiver slips one turn of
  /// phase; the sign of the slips alternates, starting with FirstSlipSign.
  std::vector<std::size_t> SlipAtLevels;
  int FirstSlipSign = 1;
};

/// The receiver and what follows it up to the file.
struct FmReceiverSettings {
  int AudioRate = 48000;    ///< 11025, 22050, 44100 or 48000 (any rate that divides into 40..50 kHz works)
  double CnrDb = 20.0;      ///< carrier-to-noise ratio in 16 kHz for a carrier at 0 dB
  bool Deemphasis = false;  ///< 6 dB/octave de-emphasis from 300 Hz after the discriminator
  bool Agc = false;         ///< audio gain control after the receiver (fast attack, slow release)
  double HumLevel = 0.0;    ///< mains hum (50 Hz and harmonics) added at the sound card, full scale
  double DcLevel = 0.0;     ///< DC offset added at the sound card, full scale
  std::uint64_t Seed = 1;
};

/// Limiter–discriminator receiver with the noise of its own front end. Streaming; the
/// same output whatever the pieces it is fed in.
class FmReceiver {
 public:
  explicit FmReceiver(const FmReceiverSettings& settings);
  ~FmReceiver();
  FmReceiver(const FmReceiver&) = delete;
  FmReceiver& operator=(const FmReceiver&) = delete;

  /// Rate of the IF samples Run takes: the audio rate times a whole number, at least 40 kHz.
  int IfRate() const;
  /// Input IF samples per audio sample.
  int Decimation() const;
  /// Slips one turn of phase (sign +1 or -1) centred on IF sample `at` (counted from the first fed).
  void ScheduleSlip(std::uint64_t at, int sign);
  /// Adds noise to the received signal (carriers at IF, complex baseband, 1.0 = 0 dB),
  /// demodulates, and appends 16-bit audio.
  void Run(std::span<const std::complex<float>> received, std::vector<std::int16_t>& audio);

 private:
  struct State;
  State* state_;
};

/// A recording: the bursts summed, received, as 16-bit samples.
std::vector<std::int16_t> RenderFmRecording(const std::vector<Burst>& bursts, const FmReceiverSettings& settings,
                                            double seconds);

/// Adds the carrier of a burst to an IF buffer that starts at IF sample `first`.
void AddBurst(const Burst& burst, int ifRate, std::uint64_t first, std::span<std::complex<float>> buffer);

/// IF sample at which the middle of line level `index` of a burst goes out.
std::uint64_t LevelMiddleSample(const Burst& burst, std::size_t index, int ifRate);

/// Seconds a burst is on the air.
double BurstSeconds(const Burst& burst);

/// What a stretch of traffic is made of.
struct TrafficPlan {
  int Frames = 100;                ///< frames sent
  int FirstSerial = 0;             ///< serial number of the first frame (keeps every frame of a set distinct)
  double SatelliteShare = 0.5;     ///< share of frames from the satellite (QR9SAT), the rest from other stations
  CarrierPath Satellite;           ///< the satellite's path; other stations get paths of their own
  double OthersLevelDb = 0.0;      ///< other stations are heard within ±3 dB of this
  bool PreEmphasis = false;        ///< every transmitter pre-emphasises
  double MaxClockPpm = 400.0;      ///< each transmission's clock is off by up to this
  bool SlipInEveryFrame = false;   ///< one slip at a random line level inside each frame
  double FirstStartSeconds = 1.0;  ///< open squelch before the first burst
};

/// A stretch of traffic: bursts in time order and every frame they carry, in order sent.
struct Traffic {
  std::vector<Burst> Bursts;
  std::vector<std::vector<std::uint8_t>> Frames;
  std::vector<double> FrameEndSeconds;  ///< where each frame's closing flag ends
  double Seconds = 0.0;                 ///< end of the last burst plus a second of open squelch
};

/// Frames from the satellite (telemetry of 23 bytes, or longer binary frames) and from
/// other stations (20..200 bytes, some with digipeaters; APRS text, one in four binary);
/// binary payloads hold C0, DB, 7E and runs of ones. Each burst 10..60 flags, one frame or (one in five) two or three,
/// and 2..4 closing flags; 0.3..1.2 s of open squelch between bursts.
Traffic PlanTraffic(const TrafficPlan& plan, ChannelRandom& random);

}  // namespace tarnevo5::modem::testing
