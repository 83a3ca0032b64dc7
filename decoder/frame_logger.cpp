// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_logger.h"

#include "kiss.h"
#include "kiss_writer.h"
#include "stamp.h"

namespace tarnevo5 {

namespace {
constexpr std::size_t kBufferSize = std::size_t{1} << 16;
}  // namespace

FrameLogger::~FrameLogger() {
  if (file_ != nullptr) std::fclose(file_);
}

MaybeFailure FrameLogger::Open(const std::string& path) {
  if (auto failure = RefuseDirectory(path, "cannot write log")) return failure;
  std::FILE* file = std::fopen(path.c_str(), "ab");  // appended to, never truncated
  if (file == nullptr) return FailureFromErrno(path, "cannot write log");
  if (file_ != nullptr) std::fclose(file_);
  file_ = file;
  path_ = path;
  failure_.reset();
  failureTold_ = false;
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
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

void FrameLogger::SaveSent(std::span<const std::uint8_t> escapedFrame, std::uint64_t receivedMs) {
  if (file_ == nullptr || failure_) return;
  const std::string& stamp = StampFrameFor(receivedMs);
  static constexpr char kFend = static_cast<char>(FEND);
  const bool written = std::fwrite(stamp.data(), 1, stamp.size(), file_) == stamp.size() &&
                       std::fputc(kFend, file_) != EOF &&
                       std::fwrite(escapedFrame.data(), 1, escapedFrame.size(), file_) == escapedFrame.size() &&
                       std::fputc(kFend, file_) != EOF;
  if (!written) NoteFailure();
}

void FrameLogger::SaveFrame(std::span<const std::uint8_t> frame, std::uint64_t receivedMs) {
  if (file_ == nullptr) return;
  escaped_.clear();
  AppendKissFrame(escaped_, frame);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(escaped_.data());
  SaveSent({bytes + 1, escaped_.size() - 2}, receivedMs);  // without its FENDs
}

void FrameLogger::NoteFailure() {
  if (!failure_) failure_ = FailureFromErrno(path_, "cannot write log");
}

MaybeFailure FrameLogger::Flush() {
  if (file_ != nullptr && !failure_ && std::fflush(file_) != 0) NoteFailure();
  if (!failure_ || failureTold_) return std::nullopt;
  failureTold_ = true;
  return failure_;
}

MaybeFailure FrameLogger::Close() {
  if (file_ == nullptr) return std::nullopt;
  if (!failure_ && std::fflush(file_) != 0) NoteFailure();
  if (std::fclose(file_) != 0) NoteFailure();
  file_ = nullptr;
  return failure_;
}

}  // namespace tarnevo5
