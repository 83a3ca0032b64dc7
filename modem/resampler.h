// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Streaming conversion to the demodulators' rate: a windowed-sinc low-pass evaluated at
// each output instant from a bank of precomputed fractional phases.

#include <cstdint>
#include <span>
#include <vector>

#include "liquid_objects.h"

namespace tarnevo5::modem {

/// Output sample k stands for input time k * inputRate / outputRate exactly (no delay to
/// correct); results do not depend on how the input is cut into pieces.
class Resampler {
 public:
  /// Rates in Hz, both > 0; the pass band reaches 0.42 of the lower rate.
  Resampler(double inputRate, double outputRate);

  /// Input samples an output sample waits for after its own instant.
  std::size_t Lag() const { return half_; }

  /// Converts input into output (cleared first; at most input.size() * out/in + 1 samples).
  void Run(std::span<const float> input, std::vector<float>& output);

 private:
  static constexpr int kPhases = 64;  // timing steps between input samples; finer changes nothing audible here
  double step_;                       // input samples per output sample
  std::size_t half_;                  // taps either side of the output instant
  std::size_t length_;
  std::vector<DotProduct> phases_;  // kPhases + 1 filters, fractional offsets 0..1
  std::vector<float> history_;      // the newest length_ samples, kept twice over
  std::size_t at_ = 0;
  std::uint64_t count_ = 0;     // input samples so far
  std::uint64_t produced_ = 0;  // output samples so far; the next one stands at produced_ * step_
};

}  // namespace tarnevo5::modem
