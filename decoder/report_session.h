// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report of a run, a record sink of the decoder: which .tlm file the records of a
// read go to, and the summary appended when the run ends. The window, the command line
// and live reception each own one.

#include <atomic>
#include <span>
#include <string>

#include "block_writer.h"
#include "failure.h"
#include "log_reader.h"
#include "record_table.h"
#include "report.h"
#include "telemetry.h"

namespace tarnevo5 {

class ReportSession : public RecordSink {
 public:
  explicit ReportSession(char decimalSeparator = '.');
  ReportSession(const ReportSession&) = delete;
  ReportSession& operator=(const ReportSession&) = delete;
  /// Writes what it was given and closes the file.
  ~ReportSession() override;

  /// The "Write TLM File" option: whether a read of a log writes its report, and whether
  /// records go to it; it may change at any time, from any thread. On by default.
  void SetEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }
  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }

  // RecordSink: a read of a log starts its report when the option is on, or else leaves
  // none current (a read without a log, live input, goes on with the current one); each
  // record stored while the option is on gets its block, written by a thread of its own.
  void ReadBegins(const std::string& logPath) override;
  void Stored(const RecordTable& table, std::size_t index) override;
  void TableMoves() override;
  void Flush() override;
  void ReadEnds(const ReadStats& stats) override;
  [[nodiscard]] MaybeFailure TakeFailure() override;

  /// Sets TlmPath for the log and writes the header into a new or emptied file, which
  /// stays open for the blocks that follow.
  [[nodiscard]] MaybeFailure Start(const std::string& logPath);
  /// A log is read without a report: the report of an earlier log is closed and takes
  /// no more blocks and no summary, which would belong to another log.
  [[nodiscard]] MaybeFailure NoReport();
  /// Appends a record's block to the current report; nothing when there is none.
  [[nodiscard]] MaybeFailure Append(const RecordView& record);
  /// Keeps the current report open, and so locked against other programs, until Close (a
  /// receiving session holds it from start to end); nothing when there is none.
  [[nodiscard]] MaybeFailure Hold();
  /// Flushes and closes the file (a read has ended); a later block or summary reopens it.
  [[nodiscard]] MaybeFailure Close();
  /// Appends an empty line and the status lines of a record to TlmPath.
  [[nodiscard]] MaybeFailure AppendStatusSummary(const RecordView& record);
  /// The summary of the end of a run: the last record's status, appended only to the
  /// report of the latest read, when that read wrote one, and when it holds records.
  [[nodiscard]] MaybeFailure AppendClosingSummary(const RecordTable& records);

  /// Path of the current report; empty until a report is started, then kept for the run.
  const std::string& TlmPath() const { return tlmPath_; }
  char DecimalSeparator() const { return decimalSeparator_; }

 private:
  /// Opens the current report for appending when it is not open (the writer is idle then).
  [[nodiscard]] MaybeFailure OpenForBlocks();
  /// Hands the records owed before `end` over to be written.
  void HandOwed(std::size_t end);
  void Note(MaybeFailure failure);

  char decimalSeparator_;
  std::atomic<bool> enabled_{true};
  std::string tlmPath_;
  bool current_ = false;  // the latest read's report was created: blocks and summary go to it
  ReportFile file_;
  BlockWriter writer_;
  // The records stored whose blocks are owed, [owedFrom_, owedTo_) of owedTable_; handed
  // over in batches and written from the table where they lie.
  const RecordTable* owedTable_ = nullptr;
  std::size_t owedFrom_ = 0;
  std::size_t owedTo_ = 0;
  MaybeFailure failure_;  // the first of this read, until taken
  bool failed_ = false;   // this read's report failed: no more blocks
};

}  // namespace tarnevo5
