// SPDX-License-Identifier: GPL-3.0-or-later
#include "report_session.h"

namespace tarnevo5 {

ReportSession::ReportSession(char decimalSeparator)
    : decimalSeparator_(decimalSeparator), writer_(file_, decimalSeparator) {}

ReportSession::~ReportSession() { Close(); }

MaybeFailure ReportSession::Start(const std::string& logPath) {
  MaybeFailure earlier = Close();  // blocks still owed to the report before
  tlmPath_ = TlmPathFor(logPath);
  // A report that could not be created gets no blocks and no closing summary either.
  current_ = false;
  if (auto failure = file_.Create(tlmPath_)) return failure;
  current_ = true;
  if (auto failure = file_.Write(ReportHeaderText())) return failure;
  return earlier;
}

MaybeFailure ReportSession::NoReport() {
  current_ = false;
  return Close();
}

MaybeFailure ReportSession::OpenForBlocks() {
  // Kept open until the read ends: opening it per block costs more than decoding.
  if (file_.IsOpen() && file_.Path() == tlmPath_) return std::nullopt;
  return file_.OpenForAppend(tlmPath_);
}

MaybeFailure ReportSession::Append(const TelemetryRecord& record) {
  if (!current_) return std::nullopt;
  MaybeFailure failure = writer_.Wait();
  if (!failure) failure = OpenForBlocks();
  if (failure) return failure;
  char block[kMaxRecordBlockBytes];
  return file_.Write({block, static_cast<std::size_t>(WriteRecordBlock(block, record, decimalSeparator_) - block)});
}

MaybeFailure ReportSession::AppendInPlace(std::span<const TelemetryRecord> records) {
  if (!current_ || records.empty()) return WaitForWriter();
  MaybeFailure failure = writer_.Wait();
  if (!failure) failure = OpenForBlocks();
  if (failure) return failure;
  return writer_.Write(records);
}

MaybeFailure ReportSession::WaitForWriter() { return writer_.Wait(); }

MaybeFailure ReportSession::Hold() {
  if (!current_) return std::nullopt;
  if (auto failure = writer_.Wait()) return failure;
  return OpenForBlocks();
}

MaybeFailure ReportSession::Flush() {
  auto failure = writer_.Wait();
  auto flushFailure = file_.Flush();
  return failure ? failure : flushFailure;
}

MaybeFailure ReportSession::Close() {
  auto failure = writer_.Wait();
  auto closeFailure = file_.Close();
  return failure ? failure : closeFailure;
}

MaybeFailure ReportSession::AppendStatusSummary(int status) {
  if (tlmPath_.empty()) return Failure{"", "no report was started"};
  // Written through the report's file when it is open, so that a held lock is never let go.
  MaybeFailure failure = writer_.Wait();
  if (!failure && file_.IsOpen() && file_.Path() != tlmPath_) failure = file_.Close();
  if (!failure) failure = OpenForBlocks();
  if (!failure) failure = file_.Write(kReportLineEnd);
  if (!failure) failure = WriteStatusSummary(file_, status);
  auto closeFailure = file_.Close();
  return failure ? failure : closeFailure;
}

MaybeFailure ReportSession::AppendClosingSummary(const RecordTable& records) {
  if (!current_ || records.empty()) return std::nullopt;
  return AppendStatusSummary(records.back().Status);
}

}  // namespace tarnevo5
