// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The logger of a receiver: every frame heard is appended to a KISS log after a stamp
// frame with its reception time, so that the log reads back to the same records with
// the same stamps. The log is appended to, never truncated, and holds whole frames only:
// every frame goes to the file with its stamp frame in one write, before anything is
// decoded, shown or reported about it; a write the disk could not take is cut back to
// the last whole frame on disk, and a frame cut off by a killed logger is closed by the
// next one. Another program that appends to the log or cuts it (logrotate's copytruncate)
// is noticed at the next write and told.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "failure.h"
#include "frame_pipeline.h"

namespace tarnevo5 {

class FrameLogger : public FrameSink {
 public:
  FrameLogger() = default;
  FrameLogger(const FrameLogger&) = delete;
  FrameLogger& operator=(const FrameLogger&) = delete;
  ~FrameLogger() override;

  /// Opens the log for appending (it is created when missing) and locks it against other
  /// savers. Refuses a file that is not a KISS log (nor a regular file), and closes a frame
  /// cut off at its end (a logger killed mid-write) so that the reader drops it instead of
  /// the frame after.
  [[nodiscard]] MaybeFailure Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }

  /// Queues a frame as a TNC sent it (the bytes between its FENDs, escapes and all).
  void Add(std::span<const std::uint8_t> escapedFrame, std::uint64_t receivedMs);
  /// Queues a frame's unescaped bytes, KISS command byte first (a demodulator's frame).
  void AddFrame(std::span<const std::uint8_t> frame, std::uint64_t receivedMs);
  /// Writes the queued frames, each after its stamp frame, in as few writes as keep a
  /// killed program from cutting them (about one a page); how many of them are now whole
  /// in the log: all of them, or after a failure the ones before it.
  std::size_t Write();
  /// AddFrame and Write: whether the frame is in the log.
  bool SaveFrame(std::span<const std::uint8_t> frame, std::uint64_t receivedMs);
  /// FrameSink: saves the frames (as sent when they came as KISS) in one Write; how many
  /// of them are in the log. Nothing is kept once saving failed.
  std::size_t Take(std::span<const ReceivedFrame> frames) override;

  /// Whether saving failed: nothing more is kept.
  bool Failed() const { return failure_.has_value(); }
  /// The first failure to save, once.
  [[nodiscard]] MaybeFailure TakeFailure();
  /// What other programs did to the log since the last call (appended to it, cut it), to
  /// be told; saving goes on.
  std::vector<Failure> TakeNotices();
  /// Closes the log (and gives up its lock); the first failure to save, told before or not.
  [[nodiscard]] MaybeFailure Close();
  /// Whether this logger created the log and wrote nothing to it.
  bool Unused() const { return created_ && !wrote_; }
  /// Closes the log (when open) and removes it when this logger created it and nothing was
  /// written to it: a session refused or given nothing leaves nothing behind.
  void Discard();

 private:
  void NoteFailure(MaybeFailure failure);
  const std::string& StampFrameFor(std::uint64_t receivedMs);
  /// Reads the log's size anew: another program may have appended to it or cut it.
  void FollowOthers();
  /// What closes a frame cut off at the end of the log, when it ends inside one; else empty.
  std::string FragmentClose();
  /// After a write cut short: back to the end of the last whole frame on disk, `excess`
  /// bytes from the end when that is a frame's end, else after the last FEND.
  void CutBack(std::uint64_t excess);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::uint64_t size_ = 0;  // of the log, as last seen
  bool created_ = false;    // by this logger, at Open
  bool wrote_ = false;
  std::vector<Failure> notices_;
  MaybeFailure failure_;
  bool failureTold_ = false;
  std::string queued_;
  std::vector<std::size_t> frameEnds_;  // in queued_
  // The stamp frame of the latest second, escaped: frames of the same second share it.
  std::uint64_t stampSecond_ = UINT64_MAX;
  std::string stampFrame_;
};

}  // namespace tarnevo5
