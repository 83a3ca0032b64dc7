// SPDX-License-Identifier: GPL-3.0-or-later
#include "report_session.h"

namespace tarnevo5 {
namespace {

// Records handed to the writer at a time: enough that handing them over costs nothing
// beside their blocks, few enough to be a fraction of a millisecond of reading.
constexpr std::size_t kBatch = 4096;
// Fewer owed records than this are written at once rather than by the writer.
constexpr std::size_t kWriteInPlaceBelow = 64;

}  // namespace

ReportSession::ReportSession(char decimalSeparator)
    : decimalSeparator_(decimalSeparator), writer_(file_, decimalSeparator) {}

ReportSession::~ReportSession() {
  HandOwed(owedTo_);
  static_cast<void>(Close());  // a caller who cares closes first
}

void ReportSession::Note(MaybeFailure failure) {
  if (!failure) return;
  failed_ = true;
  if (!failure_) failure_ = std::move(failure);
}

MaybeFailure ReportSession::TakeFailure() { return std::exchange(failure_, std::nullopt); }

void ReportSession::ReadBegins(const std::string& logPath) {
  failed_ = false;
  owedTable_ = nullptr;
  owedFrom_ = owedTo_ = 0;
  if (logPath.empty()) return;
  Note(Enabled() ? Start(logPath) : NoReport());
}

void ReportSession::Stored(const RecordTable& table, std::size_t index) {
  // The option is asked for every record: it may change during a read.
  if (!current_ || failed_ || !Enabled()) {
    HandOwed(owedTo_);
    return;
  }
  if (owedTable_ != &table || owedTo_ != index) HandOwed(owedTo_);
  if (owedTo_ == owedFrom_) {
    owedTable_ = &table;
    owedFrom_ = owedTo_ = index;
  }
  owedTo_ = index + 1;
  if (owedTo_ - owedFrom_ >= kBatch) HandOwed(owedTo_);
}

void ReportSession::HandOwed(std::size_t end) {
  const RecordTable* table = owedTable_;
  const std::size_t from = owedFrom_;
  owedTable_ = nullptr;
  owedFrom_ = owedTo_ = 0;
  if (table == nullptr || end <= from || !current_) return;
  MaybeFailure failure = writer_.Wait();
  if (!failure) failure = OpenForBlocks();
  if (end - from < kWriteInPlaceBelow) {
    // A few records (live input): handing them to the writer costs more than their blocks.
    for (std::size_t i = from; i < end && !failure; ++i) failure = Append((*table)[i]);
  } else if (!failure) {
    failure = writer_.Write(*table, from, end);
  }
  Note(std::move(failure));
}

void ReportSession::TableMoves() {
  HandOwed(owedTo_);
  Note(writer_.Wait());
}

void ReportSession::Flush() {
  HandOwed(owedTo_);
  Note(writer_.Wait());
  Note(file_.Flush());
}

void ReportSession::ReadEnds(const ReadStats& /*stats*/) {
  HandOwed(owedTo_);
  Note(Close());
}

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

MaybeFailure ReportSession::Append(const RecordView& record) {
  if (!current_) return std::nullopt;
  MaybeFailure failure = writer_.Wait();
  if (!failure) failure = OpenForBlocks();
  if (failure) return failure;
  std::string block;
  AppendRecordBlockText(block, record, decimalSeparator_);
  return file_.Write(block);
}

MaybeFailure ReportSession::Hold() {
  if (!current_) return std::nullopt;
  if (auto failure = writer_.Wait()) return failure;
  return OpenForBlocks();
}

MaybeFailure ReportSession::Close() {
  auto failure = writer_.Wait();
  auto closeFailure = file_.Close();
  return failure ? failure : closeFailure;
}

MaybeFailure ReportSession::AppendStatusSummary(const RecordView& record) {
  if (tlmPath_.empty()) return Failure{"", "no report was started"};
  // Written through the report's file when it is open, so that a held lock is never let go.
  MaybeFailure failure = writer_.Wait();
  if (!failure && file_.IsOpen() && file_.Path() != tlmPath_) failure = file_.Close();
  if (!failure) failure = OpenForBlocks();
  if (!failure) failure = file_.Write(kReportLineEnd);
  if (!failure) failure = WriteStatusSummary(file_, record);
  auto closeFailure = file_.Close();
  return failure ? failure : closeFailure;
}

MaybeFailure ReportSession::AppendClosingSummary(const RecordTable& records) {
  if (!current_ || records.empty()) return std::nullopt;
  return AppendStatusSummary(records.back());
}

}  // namespace tarnevo5
