// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a KISS log into the record table, with the report written alongside.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "failure.h"
#include "kiss_deframer.h"
#include "record_table.h"
#include "report.h"
#include "telemetry.h"

namespace tarnevo5 {

/// How far a read has come.
struct ReadProgress {
  std::uint64_t BytesRead = 0;
  std::uint64_t BytesTotal = 0;  ///< 0 when the size is unknown (a pipe)
};

/// Why a frame was dropped, for hosts that list such frames.
enum class DroppedFrame { Malformed, CutOff };

/// What the reader needs from whoever runs it. Every default does nothing,
/// which is what a program without a window wants.
class ReaderHost {
 public:
  virtual ~ReaderHost() = default;
  /// The "Write TLM File" option; asked at the start of a read and for every record.
  virtual bool WriteTlmFile() { return false; }
  /// Shows (true) or clears (false) the busy pointer.
  virtual void SetBusy(bool /*busy*/) {}
  /// Called once after every frame; lets pending events run. False stops the read.
  virtual bool ProcessEvents(const ReadProgress& /*progress*/) { return true; }
  /// Called for every record as it is stored (index counts from 0).
  virtual void RecordStored(const TelemetryRecord& /*record*/, std::size_t /*index*/) {}
  /// Called for every malformed or cut-off frame with the offset of its opening FEND.
  virtual void FrameDropped(DroppedFrame /*why*/, std::uint64_t /*offset*/) {}
};

/// Counts of one read; Frames = telemetry + stamps + other + malformed.
struct ReadStats {
  std::uint64_t Frames = 0;
  std::uint64_t TelemetryRecords = 0;
  std::uint64_t StampFrames = 0;
  std::uint64_t OtherFrames = 0;
  std::uint64_t MalformedFrames = 0;
  std::uint64_t CutOffFrames = 0;
  std::uint64_t BytesOutsideFrames = 0;
};

struct ReadResult {
  MaybeFailure LogFailure;     ///< the log could not be opened (nothing changed) or read
  MaybeFailure ReportFailure;  ///< the first report failure of this read
  ReadStats Stats;
  bool Stopped = false;  ///< the host asked to stop before the end
  bool ok() const { return !LogFailure && !ReportFailure; }
};

/// The decoding state of one run: the record table of the latest read, the report
/// path, and the frame being assembled. The window and the command line each own one.
class TelemetryDecoder {
 public:
  /// The host must outlive the decoder.
  explicit TelemetryDecoder(ReaderHost& host, char decimalSeparator = '.');
  TelemetryDecoder();

  /// Reads a whole log. When it cannot be opened, nothing changes and LogFailure says why;
  /// otherwise the table holds exactly its telemetry records, and with the option on the
  /// report beside it is written anew.
  ReadResult ReadLogFile(const std::string& path);
  /// Reads an already open stream to its end; no report is started (there is no path).
  ReadResult ReadLogStream(std::FILE* in, const std::string& name);

  // A read fed piece by piece (live input): BeginRead, FeedBytes as bytes arrive, EndRead.
  /// Clears the table; starts the report of reportLogPath when the option is on and it is not empty.
  void BeginRead(const std::string& reportLogPath, std::uint64_t bytesTotal = 0);
  /// False when the host asked to stop.
  bool FeedBytes(std::span<const std::uint8_t> bytes);
  /// The input broke off and will go on later (a lost connection): drops the frame
  /// being assembled and skips bytes up to the next FEND.
  void BreakStream();
  /// Drops a cut-off frame, closes the report and returns what the read saw.
  ReadResult EndRead();
  /// The stamp the next telemetry records get, until a stamp frame replaces it
  /// (a live receiver stamps each frame with its arrival time).
  void SetStamp(std::string_view text) { stamp_.assign(text); }
  /// Counts of the read so far.
  const ReadStats& Stats() const { return result_.Stats; }

  /// Records of the latest read, in file order (record n of the window is Records()[n - 1]).
  const RecordTable& Records() const { return records_; }
  std::size_t RecordCount() const { return records_.size(); }
  /// Path of the current report; empty until a report is started, then kept for the run.
  const std::string& TlmPath() const { return tlmPath_; }
  /// A hint to the system for the record table's memory as it grows (large pages).
  void SetTableGrowthHint(RecordTable::GrowthHint hint) { records_.SetGrowthHint(hint); }
  char DecimalSeparator() const { return decimalSeparator_; }
  void SetDecimalSeparator(char separator) { decimalSeparator_ = separator; }

  /// Sets TlmPath for the log and writes the header into a new or emptied file,
  /// which stays open for the blocks of the read.
  MaybeFailure StartReport(const std::string& logPath);
  /// Appends a record's block to TlmPath (nothing when it is empty).
  MaybeFailure AppendRecordBlock(const TelemetryRecord& record);
  /// Pushes report blocks written so far to the file (they are buffered during a read).
  MaybeFailure FlushReport();
  /// Appends an empty line and the seven status lines to TlmPath.
  MaybeFailure AppendStatusSummary(int status);
  /// The summary written when the window closes: the last record's status, appended
  /// only when a report was started in this run and the latest read holds a record.
  MaybeFailure AppendClosingSummary();

 private:
  ReadResult ReadToEnd(std::FILE* in, const std::string& name);
  bool HandleFrame(const KissFrame& frame);
  void StoreTelemetry(std::span<const std::uint8_t> frame);
  void NoteReportFailure(MaybeFailure failure);
  void NoteCutOff(std::uint64_t offset);

  ReaderHost* host_;
  char decimalSeparator_;
  RecordTable records_;
  std::string tlmPath_;
  bool reportStarted_ = false;

  // State of the read in progress.
  KissDeframer deframer_;
  ReportFile report_;
  std::string blockText_;  // reused for every block
  StampText stamp_;
  ReadResult result_;
  std::uint64_t bytesTotal_ = 0;
  bool reading_ = false;
};

}  // namespace tarnevo5
