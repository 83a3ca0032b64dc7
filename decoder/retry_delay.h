// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How long a receiver waits before it tries a lost TNC again: 1 s, then twice as long
// after every failure, at most 10 s (a TNC restarted mid-pass should
// cost seconds, not a minute of the pass); back to 1 s once a connection succeeded.

#include <algorithm>
#include <chrono>

namespace tarnevo5 {

class RetryDelay {
 public:
  /// The wait before the next try; every call doubles the one after it.
  std::chrono::seconds Next() {
    const std::chrono::seconds delay = next_;
    next_ = std::min(next_ * 2, kLongest);
    return delay;
  }
  /// A connection succeeded: the next loss is retried after 1 s again.
  void Reset() { next_ = kFirst; }

 private:
  static constexpr std::chrono::seconds kFirst{1};
  static constexpr std::chrono::seconds kLongest{10};
  std::chrono::seconds next_ = kFirst;
};

}  // namespace tarnevo5
