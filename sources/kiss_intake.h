// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What both programs do with KISS bytes from a live source before and after their
// receiver takes them: a known kind of file (a recording) is refused before a byte of it
// is saved or decoded, and input in which no frame is found is named once, in the same
// words for both.

#include <cstdint>
#include <span>
#include <string>

#include "input_hints.h"

namespace tarnevo5::sources {

class KissIntake {
 public:
  /// name: the source's, as the messages name it.
  explicit KissIntake(std::string name) : name_(std::move(name)) {}

  /// Bytes as they arrived: what may be taken now (the first bytes are held back until it
  /// is known whether they begin a known kind of file; nothing once it is refused).
  std::span<const std::uint8_t> Pass(std::span<const std::uint8_t> bytes) { return gate_.Take(bytes); }
  /// The input's refusal, once its first bytes showed a known kind of file.
  [[nodiscard]] MaybeFailure Refusal() const;

  /// After the bytes were taken, with the counts of the read they went to: the hint line
  /// when it is due now (once), else empty.
  std::string Watch(std::span<const std::uint8_t> bytes, const ReadStats& stats) {
    return noKiss_.Watch(bytes, stats, name_);
  }
  /// The input ended or was lost: the bytes still held back, to be taken before the
  /// stream breaks off (no known header after all).
  std::span<const std::uint8_t> Release() { return gate_.Release(); }
  /// After what Release gave was taken: input shorter than the hint's length without a
  /// frame is named too.
  std::string Ended(const ReadStats& stats) { return noKiss_.Ended(stats, name_); }

 private:
  std::string name_;
  FileTypeGate gate_;
  NoKissWatch noKiss_;
};

}  // namespace tarnevo5::sources
