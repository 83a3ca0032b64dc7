// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive_sink.h"

namespace tarnevo5::archive {
namespace {
// Frames of one transaction at most: a long import commits as it goes.
constexpr std::uint64_t kCommitEvery = 65536;
}  // namespace

std::size_t ArchiveSink::Take(std::span<const ReceivedFrame> frames) {
  if (failure_ || frames.empty()) return frames.size();
  // Frames without a reception time are kept under their place in their source.
  const std::string& origin = frames.front().Origin != nullptr ? frames.front().Origin->Name : std::string();
  if (origin != origin_) {
    origin_ = origin;
    position_ = 0;
  }
  if (uncommitted_ == 0) Note(archive_.Begin());
  if (!failure_) Note(archive_.Add(frames, position_, &counts_));
  uncommitted_ += frames.size();
  if (uncommitted_ >= kCommitEvery) Flush();
  return frames.size();
}

void ArchiveSink::Flush() {
  if (uncommitted_ == 0) return;
  uncommitted_ = 0;
  Note(archive_.Commit());
}

void ArchiveSink::Note(MaybeFailure failure) {
  if (failure && !failure_) failure_ = std::move(failure);
}

MaybeFailure ArchiveSink::TakeFailure() {
  if (!failure_ || failureTold_) return std::nullopt;
  failureTold_ = true;
  return failure_;
}

}  // namespace tarnevo5::archive
