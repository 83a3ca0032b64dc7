// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive as a sink of frames: after the logger (the day log stays the raw truth) and
// the decoder. What it takes joins one transaction, committed when input pauses, and at
// least every so many frames, so that a long import stays bounded and a killed program
// loses only what it had not committed.

#include <cstdint>
#include <string>

#include "archive.h"
#include "frame_pipeline.h"

namespace tarnevo5::archive {

class ArchiveSink : public FrameSink {
 public:
  /// The archive must outlive the sink.
  explicit ArchiveSink(Archive& archive) : archive_(archive) {}
  ~ArchiveSink() override { Flush(); }
  ArchiveSink(const ArchiveSink&) = delete;
  ArchiveSink& operator=(const ArchiveSink&) = delete;

  /// Keeps every frame it can; a failing archive never stops what comes before or after
  /// it (the log has the frame), it is told once by TakeFailure.
  std::size_t Take(std::span<const ReceivedFrame> frames) override;
  /// Commits what was taken.
  void Flush() override;
  /// The first failure not yet told.
  [[nodiscard]] MaybeFailure TakeFailure();
  const AddCounts& Counts() const { return counts_; }
  /// The archive the sink writes to.
  Archive& Target() { return archive_; }

 private:
  void Note(MaybeFailure failure);

  Archive& archive_;
  AddCounts counts_;
  std::string origin_;        // the source whose frames are being counted
  std::uint64_t position_ = 0;  // of the next frame of that source
  std::uint64_t uncommitted_ = 0;
  MaybeFailure failure_;
  bool failureTold_ = false;
};

}  // namespace tarnevo5::archive
