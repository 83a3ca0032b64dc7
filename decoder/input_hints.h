// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hints for input that is not what a KISS reader expects: bytes in which no frame is
// found (a recording, another decoder's text, a port that speaks another protocol). Both
// programs tell them in the same words.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "log_reader.h"

namespace tarnevo5 {

/// Whether input read so far held no frame at all (only bytes between frames, or frames
/// too broken to read): it is no KISS.
inline bool NoKissFound(const ReadStats& stats) { return stats.Frames == stats.MalformedFrames; }

/// What the first bytes of an input look like when they are no KISS log: a recording,
/// the text of another decoder; empty when they look like nothing known.
std::string_view LooksLike(std::span<const std::uint8_t> firstBytes);

/// The line that tells, once, that what came from name is not KISS, and what KISS looks like.
std::string NoKissLine(const std::string& name, std::string_view looksLike);

/// Bytes without a frame after which a live source is told to be no KISS source.
inline constexpr std::uint64_t kNoKissAfter = 512;

/// Watches a live input for the no-KISS hint: keeps its first bytes and tells, once, when
/// enough came without a frame.
class NoKissWatch {
 public:
  /// Bytes as they arrive, and the counts of the read they were fed to; the hint line
  /// when it is due now (once), else empty.
  std::string Watch(std::span<const std::uint8_t> bytes, const ReadStats& stats, const std::string& name);
  /// The input ended: shorter input without a frame is told too.
  std::string Ended(const ReadStats& stats, const std::string& name);

 private:
  std::string TellIfNoKiss(const ReadStats& stats, const std::string& name);

  static constexpr std::size_t kLooksLikeBytes = 16;
  std::vector<std::uint8_t> first_;
  std::uint64_t received_ = 0;
  bool told_ = false;
};

}  // namespace tarnevo5
