// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_logger.h"

#include <filesystem>
#include <system_error>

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
  Close();
  if (auto failure = RefuseDirectory(path, kCannotWrite)) return failure;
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

  std::uint8_t first = FEND;
  std::uint8_t last = FEND;
  if (std::fseek(file, 0, SEEK_END) != 0) return refuse(FailureFromErrno(path, kCannotWrite));
  const long size = std::ftell(file);
  if (size > 0) {
    std::rewind(file);
    const bool read = std::fread(&first, 1, 1, file) == 1 && std::fseek(file, -1, SEEK_END) == 0 &&
                      std::fread(&last, 1, 1, file) == 1;
    if (!read) return refuse(FailureFromErrno(path, "cannot read log"));
    if (first != FEND)
      return refuse({path, "not a KISS log (it does not begin with FEND, byte C0): nothing is appended to it"});
    std::fseek(file, 0, SEEK_END);  // a write may not follow a read without one
  }
  size_ = static_cast<std::uint64_t>(size > 0 ? size : 0);
  file_ = file;
  path_ = path;
  failure_.reset();
  failureTold_ = false;
  if (last != FEND) {
    // The log ends inside a frame. An escape before the next FEND marks that frame bad,
    // so the reader drops it rather than read it with the first new frame's bytes; a
    // fragment that ends in an escape needs only the FEND.
    static constexpr std::uint8_t kClose[] = {FESC, FEND};
    const std::size_t from = last == FESC ? 1 : 0;
    queued_.assign(reinterpret_cast<const char*>(kClose + from), sizeof kClose - from);
    frameEnds_.assign(1, queued_.size());
    if (Write() != 1) {
      MaybeFailure failure = TakeFailure();
      Close();
      return failure;
    }
  }
  return std::nullopt;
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
    // The system copies a write into the file a page at a time, and a program killed
    // meanwhile leaves what was copied: a write can be cut where it crosses a page. So
    // each write holds the frames that end in one page of the file; the frame that
    // crosses into the next page begins the next write, where only its first bytes
    // come before the crossing.
    std::size_t begin = 0;  // of the write in queued_
    while (whole < frameEnds_.size()) {
      const std::uint64_t page = (size_ + frameEnds_[whole] - 1) / kPageBytes;
      std::size_t last = whole + 1;
      while (last < frameEnds_.size() && (size_ + frameEnds_[last] - 1) / kPageBytes == page) ++last;
      const std::size_t end = frameEnds_[last - 1];
      const std::size_t written = std::fwrite(queued_.data() + begin, 1, end - begin, file_);
      if (written != end - begin) {
        // The disk took part of the write: back to the end of the last whole frame.
        NoteFailure(FailureFromErrno(path_, kCannotWrite));
        std::size_t kept = begin;
        while (whole < last && frameEnds_[whole] <= begin + written) kept = frameEnds_[whole++];
        std::error_code ec;
        if (begin + written > kept) std::filesystem::resize_file(path_, size_ + kept, ec);
        // Should that fail too, the next logger to open the log closes the cut-off frame.
        break;
      }
      whole = last;
      begin = end;
    }
    size_ += whole > 0 ? frameEnds_[whole - 1] : 0;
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

MaybeFailure FrameLogger::Close() {
  queued_.clear();
  frameEnds_.clear();
  if (file_ == nullptr) return std::nullopt;
  if (std::fclose(file_) != 0) NoteFailure(FailureFromErrno(path_, kCannotWrite));
  file_ = nullptr;
  return failure_;
}

}  // namespace tarnevo5
