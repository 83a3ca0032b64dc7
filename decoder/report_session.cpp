// SPDX-License-Identifier: GPL-3.0-or-later
#include "report_session.h"

namespace tarnevo5 {

MaybeFailure ReportSession::Start(const std::string& logPath) {
  tlmPath_ = TlmPathFor(logPath);
  // A report that could not be created gets no blocks and no closing summary either.
  current_ = false;
  if (auto failure = file_.Create(tlmPath_)) return failure;
  current_ = true;
  return file_.Write(ReportHeaderText());
}

MaybeFailure ReportSession::NoReport() {
  current_ = false;
  return file_.Close();
}

MaybeFailure ReportSession::Append(const TelemetryRecord& record) {
  if (!current_) return std::nullopt;
  // Kept open until the read ends: opening it per block costs more than decoding.
  if (!file_.IsOpen() || file_.Path() != tlmPath_) {
    if (auto failure = file_.OpenForAppend(tlmPath_)) return failure;
  }
  blockText_.clear();
  AppendRecordBlockText(blockText_, record, decimalSeparator_);
  return file_.Write(blockText_);
}

MaybeFailure ReportSession::Flush() { return file_.Flush(); }

MaybeFailure ReportSession::Close() { return file_.Close(); }

MaybeFailure ReportSession::AppendStatusSummary(int status) {
  if (tlmPath_.empty()) return Failure{"", "no report was started"};
  if (auto failure = file_.Close()) return failure;
  if (auto failure = file_.OpenForAppend(tlmPath_)) return failure;
  auto failure = file_.Write(kReportLineEnd);
  if (!failure) failure = WriteStatusSummary(file_, status);
  auto closeFailure = file_.Close();
  return failure ? failure : closeFailure;
}

MaybeFailure ReportSession::AppendClosingSummary(const RecordTable& records) {
  if (!current_ || records.empty()) return std::nullopt;
  return AppendStatusSummary(records.back().Status);
}

}  // namespace tarnevo5
