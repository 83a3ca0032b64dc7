// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_logger.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "file_io.h"
#include "file_lock.h"
#include "kiss.h"
#include "kiss_writer.h"
#include "stamp.h"

namespace tarnevo5 {

namespace {
constexpr const char* kCannotWrite = "cannot write log";
constexpr std::uint64_t kPageBytes = 4096;  // the smallest page of the systems we run on
}  // namespace

FrameLogger::~FrameLogger() {
  if (file_ != nullptr) std::fclose(file_);
}

MaybeFailure FrameLogger::Open(const std::string& path) {
  static_cast<void>(Close());  // a log still open is let go; its own close told what failed
  if (auto failure = RefuseSpecialFile(path, kCannotWrite)) return failure;
  std::error_code ec;
  const bool existed = std::filesystem::exists(path, ec) || ec;
  // Read and append: every write goes to the end, whatever was read before it.
  std::FILE* file = OpenFile(path, "a+b");
  if (file == nullptr) return FailureFromErrno(path, kCannotWrite);
  // Unbuffered: each Write is one write to the system, so the frames are in the file
  // (and survive the program) before anything is said about them.
  std::setvbuf(file, nullptr, _IONBF, 0);
  const auto refuse = [&](Failure failure) {
    std::fclose(file);
    return failure;
  };
  if (LockFile(file) == LockResult::HeldElsewhere)
    return refuse({path, "another program is saving frames to this log", EWOULDBLOCK});

  const std::optional<std::uint64_t> size = OpenFileSize(file, path);
  if (!size) return refuse(FailureFromErrno(path, kCannotWrite));
  if (*size > 0) {
    std::uint8_t first = FEND;
    std::rewind(file);
    if (std::fread(&first, 1, 1, file) != 1) return refuse(FailureFromErrno(path, "cannot read log"));
    if (first != FEND)
      return refuse({path, "not a KISS log (it does not begin with FEND, byte C0): nothing is appended to it"});
    std::fseek(file, 0, SEEK_END);  // a write may not follow a read without one
  }
  size_ = *size;
  file_ = file;
  path_ = path;
  created_ = !existed;
  wrote_ = false;
  notices_.clear();
  failure_.reset();
  failureTold_ = false;
  queued_ = FragmentClose();
  if (!queued_.empty()) {
    frameEnds_.assign(1, queued_.size());
    if (Write() != 1) {
      MaybeFailure failure = TakeFailure();
      static_cast<void>(Close());  // the write's failure is the one to tell
      return failure;
    }
  }
  return std::nullopt;
}

std::string FrameLogger::FragmentClose() {
  if (size_ == 0) return {};
  std::uint8_t last = FEND;
  const bool read = std::fseek(file_, -1, SEEK_END) == 0 && std::fread(&last, 1, 1, file_) == 1;
  std::fseek(file_, 0, SEEK_END);
  if (!read || last == FEND) return {};
  // The log ends inside a frame. An escape before the next FEND marks that frame bad, so
  // the reader drops it rather than read it with the first new frame's bytes; a fragment
  // that ends in an escape needs only the FEND.
  static constexpr char kClose[] = {static_cast<char>(FESC), static_cast<char>(FEND)};
  return last == FESC ? std::string(kClose + 1, 1) : std::string(kClose, 2);
}

void FrameLogger::FollowOthers() {
  const std::optional<std::uint64_t> now = OpenFileSize(file_, path_);
  if (!now || *now == size_) return;
  if (*now < size_) {
    notices_.push_back({path_, "cut from " + std::to_string(size_) + " to " + std::to_string(*now) +
                                   " bytes by another program while saving to it"});
  } else {
    notices_.push_back(
        {path_, std::to_string(*now - size_) + " bytes appended by another program while saving to it"});
  }
  size_ = *now;
  // Their last frame may be cut off: closed as at Open, so that ours are read whole.
  const std::string close = FragmentClose();
  if (close.empty()) return;
  queued_.insert(0, close);
  for (std::size_t& end : frameEnds_) end += close.size();
}

void FrameLogger::CutBack(std::uint64_t excess) {
  const std::optional<std::uint64_t> now = OpenFileSize(file_, path_);
  if (!now || *now == 0) return;
  constexpr std::uint64_t kLookBack = 64 * 1024;
  const std::uint64_t n = std::min(*now, std::max(kLookBack, excess + 1));
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(n));
  const bool read = std::fseek(file_, -static_cast<long>(n), SEEK_END) == 0 &&
                    std::fread(tail.data(), 1, tail.size(), file_) == tail.size();
  std::fseek(file_, 0, SEEK_END);
  if (!read) return;
  // What is on disk counts, not what this logger wrote: another program may have appended
  // meanwhile. The end of our last whole frame, when it is where the write puts it, else
  // the last FEND: the log then ends with a whole frame in any case.
  std::uint64_t keep = 0;
  if (excess < n && tail[static_cast<std::size_t>(n - excess - 1)] == FEND) {
    keep = *now - excess;
  } else {
    const auto fend = std::find(tail.rbegin(), tail.rend(), FEND);
    if (fend == tail.rend()) return;  // the next logger closes the fragment
    keep = *now - static_cast<std::uint64_t>(fend - tail.rbegin());
  }
  CutOpenFile(file_, path_, keep);  // never past the real end: nothing is lengthened
}

const std::string& FrameLogger::StampFrameFor(std::uint64_t receivedMs) {
  if (receivedMs / 1000 != stampSecond_) {
    stampSecond_ = receivedMs / 1000;
    stampFrame_.clear();
    AppendKissFrame(stampFrame_, MakeStampFrame(receivedMs));
  }
  return stampFrame_;
}

void FrameLogger::Add(std::span<const std::uint8_t> escapedFrame, std::uint64_t receivedMs) {
  queued_ += StampFrameFor(receivedMs);
  queued_ += static_cast<char>(FEND);
  queued_.append(reinterpret_cast<const char*>(escapedFrame.data()), escapedFrame.size());
  queued_ += static_cast<char>(FEND);
  frameEnds_.push_back(queued_.size());
}

void FrameLogger::AddFrame(std::span<const std::uint8_t> frame, std::uint64_t receivedMs) {
  queued_ += StampFrameFor(receivedMs);
  AppendKissFrame(queued_, frame);
  frameEnds_.push_back(queued_.size());
}

std::size_t FrameLogger::Write() {
  std::size_t whole = 0;
  if (file_ != nullptr && !failure_ && !queued_.empty()) {
    FollowOthers();
    // The system copies a write into the file a page at a time, and a program killed
    // meanwhile leaves what was copied: a write can be cut where it crosses a page. So
    // each write holds the frames that end in one page of the file; the frame that
    // crosses into the next page begins the next write, where only its first bytes
    // come before the crossing.
    std::size_t begin = 0;  // of the write in queued_
    bool cutShort = false;
    while (whole < frameEnds_.size()) {
      const std::uint64_t page = (size_ + frameEnds_[whole] - 1) / kPageBytes;
      std::size_t last = whole + 1;
      while (last < frameEnds_.size() && (size_ + frameEnds_[last] - 1) / kPageBytes == page) ++last;
      const std::size_t end = frameEnds_[last - 1];
      const std::size_t written = std::fwrite(queued_.data() + begin, 1, end - begin, file_);
      wrote_ = wrote_ || written > 0;
      if (written != end - begin) {
        // The disk took part of the write: back to the end of the last whole frame.
        NoteFailure(FailureFromErrno(path_, kCannotWrite));
        std::size_t kept = begin;
        while (whole < last && frameEnds_[whole] <= begin + written) kept = frameEnds_[whole++];
        if (begin + written > kept) CutBack(begin + written - kept);
        // Should that fail too, the next logger to open the log closes the cut-off frame.
        cutShort = true;
        break;
      }
      whole = last;
      begin = end;
    }
    if (!cutShort) size_ += whole > 0 ? frameEnds_[whole - 1] : 0;
    else if (const std::optional<std::uint64_t> now = OpenFileSize(file_, path_)) size_ = *now;
  }
  queued_.clear();
  frameEnds_.clear();
  return whole;
}

std::size_t FrameLogger::Take(std::span<const ReceivedFrame> frames) {
  if (file_ == nullptr || failure_) return 0;
  for (const ReceivedFrame& frame : frames) {
    const std::uint64_t receivedMs = frame.ReceivedMs.value_or(0);
    if (!frame.Raw.empty() || frame.Malformed)
      Add(frame.Raw, receivedMs);
    else
      AddFrame(frame.Bytes, receivedMs);
  }
  return Write();
}

bool FrameLogger::SaveFrame(std::span<const std::uint8_t> frame, std::uint64_t receivedMs) {
  AddFrame(frame, receivedMs);
  return Write() == 1;
}

void FrameLogger::NoteFailure(MaybeFailure failure) {
  if (failure && !failure_) failure_ = std::move(failure);
}

MaybeFailure FrameLogger::TakeFailure() {
  if (!failure_ || failureTold_) return std::nullopt;
  failureTold_ = true;
  return failure_;
}

std::vector<Failure> FrameLogger::TakeNotices() { return std::exchange(notices_, {}); }

void FrameLogger::Discard() {
  const bool unused = Unused() && !path_.empty();
  static_cast<void>(Close());  // discarded: nothing of it is kept to fail
  created_ = false;
  if (!unused) return;
  std::error_code ec;
  if (std::filesystem::file_size(path_, ec) == 0 && !ec) std::filesystem::remove(path_, ec);
}

MaybeFailure FrameLogger::Close() {
  queued_.clear();
  frameEnds_.clear();
  if (file_ == nullptr) return std::nullopt;
  if (std::fclose(file_) != 0) NoteFailure(FailureFromErrno(path_, kCannotWrite));
  file_ = nullptr;
  return failure_;
}

}  // namespace tarnevo5
