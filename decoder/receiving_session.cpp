// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiving_session.h"

#include <filesystem>
#include <system_error>

#include "kiss.h"
#include "kiss_writer.h"
#include "stamp.h"

namespace tarnevo5 {

namespace {
constexpr std::size_t kSaveBufferSize = std::size_t{1} << 16;
}  // namespace

ReceivingSession::ReceivingSession(TelemetryDecoder& decoder, ReportSession& report, ReceivingOptions options)
    : decoder_(decoder), report_(report), options_(std::move(options)) {}

ReceivingSession::~ReceivingSession() {
  if (save_ != nullptr) std::fclose(save_);
}

MaybeFailure ReceivingSession::Start() {
  if (!options_.SaveLog.empty()) {
    if (auto failure = RefuseDirectory(options_.SaveLog, "cannot write log")) return failure;
    save_ = std::fopen(options_.SaveLog.c_str(), "ab");  // appended to, never truncated
    if (save_ == nullptr) return FailureFromErrno(options_.SaveLog, "cannot write log");
    saveBuffer_ = std::make_unique<char[]>(kSaveBufferSize);
    std::setvbuf(save_, saveBuffer_.get(), _IOFBF, kSaveBufferSize);
  }
  decoder_.KeepOnlyLatestRecord(!options_.KeepRecords);
  if (options_.Report && !options_.SaveLog.empty()) {
    // The report covers the whole saved log: what it held before, then every new record.
    std::error_code ec;
    MaybeFailure failure;
    if (std::filesystem::file_size(options_.SaveLog, ec) > 0 && !ec)
      failure = decoder_.ReadLogFile(options_.SaveLog).ReportFailure;
    else
      failure = report_.Start(options_.SaveLog);
    if (failure) return failure;
  }
  decoder_.CaptureRawFrames(true);
  decoder_.BeginRead({});
  return std::nullopt;
}

void ReceivingSession::FeedKiss(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) {
  // The decoder sees each frame with its reception time as its stamp, as a later read of
  // the saved log does; the stamp frame itself is ours, not counted as received.
  decoder_.FeedBytes(bytes, nowMs, [&](const KissFrame& frame) { Save(frame.Raw, nowMs); });
}

void ReceivingSession::FeedFrame(std::span<const std::uint8_t> frame, std::uint64_t receivedMs) {
  if (save_ != nullptr) {
    escaped_.clear();
    AppendKissFrame(escaped_, frame);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(escaped_.data());
    Save({bytes + 1, escaped_.size() - 2}, receivedMs);  // without its FENDs
  }
  decoder_.FeedFrame(frame, receivedMs);
}

const std::string& ReceivingSession::StampFrameFor(std::uint64_t receivedMs) {
  if (receivedMs / 1000 != stampSecond_) {
    stampSecond_ = receivedMs / 1000;
    stampFrame_.clear();
    AppendKissFrame(stampFrame_, MakeStampFrame(receivedMs));
  }
  return stampFrame_;
}

void ReceivingSession::Save(std::span<const std::uint8_t> escapedFrame, std::uint64_t receivedMs) {
  if (save_ == nullptr || saveFailure_) return;
  const std::string& stamp = StampFrameFor(receivedMs);
  static constexpr char kFend = static_cast<char>(FEND);
  const bool written = std::fwrite(stamp.data(), 1, stamp.size(), save_) == stamp.size() &&
                       std::fputc(kFend, save_) != EOF &&
                       std::fwrite(escapedFrame.data(), 1, escapedFrame.size(), save_) == escapedFrame.size() &&
                       std::fputc(kFend, save_) != EOF;
  if (!written) NoteSaveFailure();
}

void ReceivingSession::NoteSaveFailure() {
  if (!saveFailure_) saveFailure_ = FailureFromErrno(options_.SaveLog, "cannot write log");
}

MaybeFailure ReceivingSession::Flush() {
  const bool alreadyFailed = saveFailure_.has_value();
  if (save_ != nullptr && !saveFailure_ && std::fflush(save_) != 0) NoteSaveFailure();
  if (saveFailure_ && !alreadyFailed) return saveFailure_;
  MaybeFailure reportFailure = decoder_.HandRecordsToReport();
  if (!reportFailure) reportFailure = report_.Flush();
  if (MaybeFailure failure = reportFailure; failure && !reportFailureSaid_) {
    reportFailureSaid_ = true;
    return failure;
  }
  return std::nullopt;
}

ReceivingResult ReceivingSession::Finish() {
  ReceivingResult result;
  if (finished_) return result;
  finished_ = true;
  result.Read = decoder_.EndRead();
  decoder_.CaptureRawFrames(false);
  decoder_.KeepOnlyLatestRecord(false);
  if (save_ != nullptr) {
    if (!saveFailure_ && std::fflush(save_) != 0) NoteSaveFailure();
    if (std::fclose(save_) != 0) NoteSaveFailure();
    save_ = nullptr;
  }
  result.SaveFailure = saveFailure_;
  if (options_.Report && !result.Read.ReportFailure)
    result.SummaryFailure = report_.AppendClosingSummary(decoder_.Records());
  return result;
}

}  // namespace tarnevo5
