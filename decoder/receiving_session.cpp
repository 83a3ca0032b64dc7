// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiving_session.h"

#include <filesystem>
#include <system_error>


namespace tarnevo5 {

ReceivingSession::ReceivingSession(TelemetryDecoder& decoder, ReportSession& report, ReceivingOptions options)
    : decoder_(decoder), report_(report), options_(std::move(options)) {}

MaybeFailure ReceivingSession::Start() {
  if (!options_.SaveLog.empty()) {
    if (auto failure = logger_.Open(options_.SaveLog)) return failure;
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
  decoder_.FeedBytes(bytes, nowMs, [&](const KissFrame& frame) { logger_.SaveSent(frame.Raw, nowMs); });
}

void ReceivingSession::FeedFrame(std::span<const std::uint8_t> frame, std::uint64_t receivedMs) {
  logger_.SaveFrame(frame, receivedMs);
  decoder_.FeedFrame(frame, receivedMs);
}

MaybeFailure ReceivingSession::Flush() {
  if (MaybeFailure failure = logger_.Flush()) return failure;
  MaybeFailure reportFailure = decoder_.HandRecordsToReport();
  if (!reportFailure) reportFailure = report_.Flush();
  if (reportFailure && !reportFailureSaid_) {
    reportFailureSaid_ = true;
    return reportFailure;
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
  result.SaveFailure = logger_.Close();
  if (options_.Report && !result.Read.ReportFailure)
    result.SummaryFailure = report_.AppendClosingSummary(decoder_.Records());
  return result;
}

}  // namespace tarnevo5
