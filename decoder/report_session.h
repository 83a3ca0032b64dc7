// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report of a run: which .tlm file the records of a read go to, and the summary
// appended when the run ends. The window, the command line and live reception each own one.

#include <span>
#include <string>

#include "block_writer.h"
#include "failure.h"
#include "record_table.h"
#include "report.h"
#include "telemetry.h"

namespace tarnevo5 {

class ReportSession {
 public:
  explicit ReportSession(char decimalSeparator = '.');
  ReportSession(const ReportSession&) = delete;
  ReportSession& operator=(const ReportSession&) = delete;
  /// Writes what it was given and closes the file.
  ~ReportSession();

  /// Sets TlmPath for the log and writes the header into a new or emptied file, which
  /// stays open for the blocks that follow.
  MaybeFailure Start(const std::string& logPath);
  /// A log is read without a report: the report of an earlier log is closed and takes
  /// no more blocks and no summary, which would belong to another log.
  MaybeFailure NoReport();
  /// Appends a record's block to the current report; nothing when there is none.
  MaybeFailure Append(const TelemetryRecord& record);
  /// Appends the blocks of many records, written by a thread of its own while the caller
  /// goes on: the records must stay in place, unchanged, until the next call of this
  /// session (any one; WaitForWriter is the cheapest). A failure may come from blocks
  /// appended before.
  MaybeFailure AppendInPlace(std::span<const TelemetryRecord> records);
  /// Waits until the records given to AppendInPlace are no longer read; a failure of theirs.
  MaybeFailure WaitForWriter();
  /// Keeps the current report open, and so locked against other programs, until Close (a
  /// receiving session holds it from start to end); nothing when there is none.
  MaybeFailure Hold();
  /// Pushes the blocks appended so far to the file.
  MaybeFailure Flush();
  /// Flushes and closes the file (a read has ended); a later block or summary reopens it.
  MaybeFailure Close();
  /// Appends an empty line and the seven status lines to TlmPath.
  MaybeFailure AppendStatusSummary(int status);
  /// The summary of the end of a run: the last record's status, appended only to the
  /// report of the latest read, when that read wrote one, and when it holds records.
  MaybeFailure AppendClosingSummary(const RecordTable& records);

  /// Path of the current report; empty until a report is started, then kept for the run.
  const std::string& TlmPath() const { return tlmPath_; }
  char DecimalSeparator() const { return decimalSeparator_; }

 private:
  /// Opens the current report for appending when it is not open (the writer is idle then).
  MaybeFailure OpenForBlocks();

  char decimalSeparator_;
  std::string tlmPath_;
  bool current_ = false;  // the latest read's report was created: blocks and summary go to it
  ReportFile file_;
  BlockWriter writer_;
};

}  // namespace tarnevo5
