// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One AFSK 1200 demodulator: optional band-pass, mark and space quadrature correlators,
// envelope comparison, then several slicers each with its own clock recovery, NRZI and
// HDLC deframer. Runs at a fixed rate chosen by the receiver.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "demodulator_design.h"
#include "hdlc.h"
#include "liquid_objects.h"

namespace tarnevo5::modem {

/// A good frame found by one slicer of a demodulator.
struct DemodulatedFrame {
  std::span<const std::uint8_t> Bytes;  ///< without FCS
  double EndPosition = 0.0;             ///< where its closing flag ended, in samples at the demodulator's rate
  std::size_t Slicer = 0;               ///< index into the design's SlicerLevels
  bool Corrected = false;               ///< recovered by single-level correction
};

/// Demodulator for one design at one sample rate; memory fixed after construction.
class AfskDemodulator {
 public:
  /// rate in Hz (8000..48000 is sensible); throws std::invalid_argument on a bad design
  /// (no slicer level, window outside 0.25..4 bits, band-pass edges not 0 < low < high < rate/2).
  AfskDemodulator(const DemodulatorDesign& design, float rate, bool fixSingleBits);

  /// Feeds samples; position of samples[0] is the count of samples fed before.
  void Process(std::span<const float> samples, const std::function<void(const DemodulatedFrame&)>& onFrame);

  /// Samples between an input sample and its effect on the slicers (filter delays).
  double Delay() const { return delay_; }

 private:
  struct Slicer {
    float Level = 0.0F;
    float Phase = 0.0F;      // bit clock, in bit periods; a bit is sampled when it wraps past 1
    float Frequency = 0.0F;  // clock correction, relative
    NrziDecoder Nrzi;
    HdlcDeframer Hdlc;
    explicit Slicer(float level, bool fix) : Level(level), Hdlc(fix) {}
  };
  float Compare(float sample);
  void Slice(Slicer& slicer, std::size_t index, float previous, float current,
             const std::function<void(const DemodulatedFrame&)>& onFrame);

  float step_;  // bit periods per sample
  double delay_ = 0.0;
  std::uint64_t position_ = 0;
  // Band-pass and correlators read from one history buffer kept twice over, so that the
  // newest n samples are always contiguous.
  std::size_t prefilterLength_ = 0;
  std::vector<float> rawHistory_;
  std::size_t rawAt_ = 0;
  std::vector<DotProduct> prefilter_;
  std::size_t windowLength_ = 0;
  std::vector<float> history_;
  std::size_t historyAt_ = 0;
  std::vector<DotProduct> correlators_;  // mark I, mark Q, space I, space Q
  float previous_ = 0.0F;
  std::vector<Slicer> slicers_;
};

}  // namespace tarnevo5::modem
