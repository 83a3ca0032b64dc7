// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The logger of a receiver: every frame heard is appended to a KISS log after a stamp
// frame with its reception time, so that the log reads back to the same records with
// the same stamps. The log is appended to, never truncated.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "failure.h"

namespace tarnevo5 {

class FrameLogger {
 public:
  FrameLogger() = default;
  FrameLogger(const FrameLogger&) = delete;
  FrameLogger& operator=(const FrameLogger&) = delete;
  ~FrameLogger();

  /// Opens the log for appending; it is created when missing.
  [[nodiscard]] MaybeFailure Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }

  /// A frame as a TNC sent it: the bytes between its FENDs, escapes and all.
  void SaveSent(std::span<const std::uint8_t> escapedFrame, std::uint64_t receivedMs);
  /// A frame's unescaped bytes, KISS command byte first (a demodulator's frame).
  void SaveFrame(std::span<const std::uint8_t> frame, std::uint64_t receivedMs);
  /// Pushes what was saved to the file; the first failure to save, once.
  MaybeFailure Flush();
  /// Whether saving failed: nothing more can be kept.
  bool Failed() const { return failure_.has_value(); }
  /// Flushes and closes; the first failure to save, whether Flush told it or not.
  MaybeFailure Close();

 private:
  void NoteFailure();
  const std::string& StampFrameFor(std::uint64_t receivedMs);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::unique_ptr<char[]> buffer_;
  MaybeFailure failure_;
  bool failureTold_ = false;
  // The stamp frame of the latest second, escaped: frames of the same second share it.
  std::uint64_t stampSecond_ = UINT64_MAX;
  std::string stampFrame_;
  std::string escaped_;  // reused for frames that come unescaped
};

}  // namespace tarnevo5
