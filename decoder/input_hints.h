// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hints for input that is not what a KISS reader expects: bytes in which no frame is
// found (a recording, another decoder's text, a port that speaks another protocol). Both
// programs tell them in the same words.

#include <cstddef>
#include <cstdint>
#include <optional>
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

/// A kind of file that is no KISS log, known by its first bytes.
struct FileType {
  std::string_view What;  ///< "a WAV recording"
  std::string_view Hint;  ///< what to do instead ("decode it with --audio"); may be empty
};

/// Bytes KnownFileType needs to tell every kind it knows.
inline constexpr std::size_t kFileTypeBytes = 12;

/// The kind of file these first bytes begin, when it is a known one that is no KISS log
/// (a recording above all; any 0xC0 in its sound would make frames). A KISS log begins
/// with FEND, or at worst with line noise before it, never with such a header.
std::optional<FileType> KnownFileType(std::span<const std::uint8_t> firstBytes);

/// The refusal of such a file, whose message reads "NAME: a WAV recording, not KISS:
/// nothing is read from it (decode it with --audio)".
Failure NotKissFailure(const std::string& name, const FileType& type);

/// Holds back the first bytes of a live input until it is known whether they begin a
/// known kind of file, so that not one byte of a recording is saved or decoded as frames.
class FileTypeGate {
 public:
  /// Bytes as they arrive; what to pass on now: the bytes held so far, then these (empty
  /// while still holding back, and for good once Found()).
  std::span<const std::uint8_t> Take(std::span<const std::uint8_t> bytes);
  /// The input ended: whatever is still held back is no known header; those bytes.
  std::span<const std::uint8_t> Release();
  /// The kind of file the input began as; nothing while unknown or when it is none.
  const std::optional<FileType>& Found() const { return found_; }

 private:
  std::vector<std::uint8_t> held_;
  bool decided_ = false;
  std::optional<FileType> found_;
};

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
