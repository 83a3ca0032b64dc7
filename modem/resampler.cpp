// SPDX-License-Identifier: GPL-3.0-or-later
#include "resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace tarnevo5::modem {

namespace {

// Taps either side per period of the lower rate: a transition band of about a fifth of
// that rate, aliases down by about 58 dB (Blackman window).
constexpr double kZeroCrossings = 10.0;
constexpr double kPassBand = 0.42;

double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

}  // namespace

Resampler::Resampler(double inputRate, double outputRate) : step_(inputRate / outputRate) {
  if (!(inputRate > 0.0 && outputRate > 0.0)) throw std::invalid_argument("resampler rates must be positive");
  half_ = static_cast<std::size_t>(std::ceil(kZeroCrossings * std::max(1.0, step_)));
  length_ = 2 * half_;
  // Cutoff in cycles per input sample.
  const double cutoff = kPassBand * std::min(inputRate, outputRate) / inputRate;
  phases_.reserve(kPhases + 1);
  std::vector<float> taps(length_);
  for (int p = 0; p <= kPhases; ++p) {
    // Output instant at (half - 1 + fraction) samples after the oldest in the window.
    const double at = static_cast<double>(half_) - 1.0 + static_cast<double>(p) / kPhases;
    double sum = 0.0;
    for (std::size_t j = 0; j < length_; ++j) {
      const double tau = at - static_cast<double>(j);
      const double w = std::fabs(tau) < static_cast<double>(half_)
                           ? 0.42 + 0.5 * std::cos(std::numbers::pi * tau / half_) +
                                 0.08 * std::cos(2.0 * std::numbers::pi * tau / half_)
                           : 0.0;
      taps[j] = static_cast<float>(2.0 * cutoff * Sinc(2.0 * cutoff * tau) * w);
      sum += taps[j];
    }
    for (float& t : taps) t = static_cast<float>(t / sum);  // unit gain at 0 Hz for every phase
    phases_.emplace_back(taps);
  }
  history_.assign(2 * length_, 0.0F);
}

void Resampler::Run(std::span<const float> input, std::vector<float>& output) {
  output.clear();
  for (float x : input) {
    at_ = at_ + 1 == length_ ? 0 : at_ + 1;
    history_[at_] = x;
    history_[at_ + length_] = x;
    ++count_;
    // The window now holds input samples count-length .. count-1; an output instant t is
    // ready once every tap around it has arrived: t < count - half.
    const double ready = static_cast<double>(count_) - static_cast<double>(half_);
    for (double next = static_cast<double>(produced_) * step_; next < ready;
         next = static_cast<double>(++produced_) * step_) {
      const double fraction = next - (ready - 1.0);  // 0..1
      const auto phase = std::clamp(static_cast<int>(std::lround(fraction * kPhases)), 0, kPhases);
      output.push_back(phases_[static_cast<std::size_t>(phase)](&history_[at_ + 1]));
    }
  }
}

}  // namespace tarnevo5::modem
