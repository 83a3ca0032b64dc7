// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reception stamps follow the system clock, as a reader comparing logs of several
// stations expects; a clock stepped back (by hand, or by a time service after a wrong
// start) makes them go back too. This notices such a step, so that it can be told.

#include <chrono>
#include <cstdint>

namespace tarnevo5 {

class ClockWatch {
 public:
  /// A step back smaller than this is the usual slewing and jitter of a synchronised clock.
  static constexpr std::int64_t kToleranceMs = 1000;

  /// The wall clock (milliseconds since 1970) read at `steady`; how many milliseconds it
  /// stepped back since the last look beyond what the steady clock says passed, when that
  /// is more than kToleranceMs; else 0.
  std::int64_t SteppedBack(std::uint64_t wallMs, std::chrono::steady_clock::time_point steady) {
    const auto wall = static_cast<std::int64_t>(wallMs);
    std::int64_t back = 0;
    if (seen_) {
      const std::int64_t passed = std::chrono::duration_cast<std::chrono::milliseconds>(steady - steady_).count();
      const std::int64_t expected = wall_ + passed;
      if (expected - wall > kToleranceMs) back = expected - wall;
    }
    seen_ = true;
    wall_ = wall;
    steady_ = steady;
    return back;
  }

 private:
  bool seen_ = false;
  std::int64_t wall_ = 0;
  std::chrono::steady_clock::time_point steady_;
};

}  // namespace tarnevo5
