// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading frames into the record table: from a KISS log, a stream, or one frame at a time.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstddef>
#include <functional>
#include <numeric>
#include <optional>
#include <span>
#include <string>

#include "failure.h"
#include "kiss_deframer.h"
#include "record_table.h"
#include "report_session.h"
#include "telemetry.h"

namespace tarnevo5 {

/// Counts of one read; Frames = telemetry + stamps + other + malformed.
struct ReadStats {
  std::uint64_t Frames = 0;
  std::uint64_t TelemetryRecords = 0;
  std::uint64_t StampFrames = 0;
  std::uint64_t OtherFrames = 0;
  std::uint64_t MalformedFrames = 0;
  std::uint64_t CutOffFrames = 0;
  std::uint64_t BytesOutsideFrames = 0;
  /// Data frames on each KISS port that is not read, by port; they are among OtherFrames.
  std::array<std::uint64_t, kKissPortCount> UnreadPortFrames{};
  /// All data frames on KISS ports not read.
  std::uint64_t UnreadPortFramesTotal() const {
    return std::accumulate(UnreadPortFrames.begin(), UnreadPortFrames.end(), std::uint64_t{0});
  }
};

/// How far a read has come.
struct ReadProgress {
  std::uint64_t BytesRead = 0;
  std::uint64_t BytesTotal = 0;  ///< 0 when the size is unknown (a pipe)
};

/// Why a frame was dropped, for hosts that list such frames.
enum class DroppedFrame {
  Malformed,  ///< a bad escape
  CutOff,     ///< the input ended inside it
  Broken,     ///< the input broke off inside it (a lost connection)
};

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
  /// Called for every record as it is stored (index counts the read's records from 0).
  virtual void RecordStored(const TelemetryRecord& /*record*/, std::size_t /*index*/) {}
  /// Called for every malformed or cut-off frame with the stream offset of its opening FEND.
  virtual void FrameDropped(DroppedFrame /*why*/, std::uint64_t /*offset*/) {}
  /// Called once when a read ends, with its counts.
  virtual void ReadEnded(const ReadStats& /*stats*/) {}
};

struct ReadResult {
  MaybeFailure LogFailure;     ///< the log could not be opened (nothing changed) or read
  MaybeFailure ReportFailure;  ///< the first report failure of this read
  ReadStats Stats;
  bool Stopped = false;  ///< the host asked to stop before the end
  bool ok() const { return !LogFailure && !ReportFailure; }
};

/// What a read does with the records already in the table.
enum class TableUse {
  Replace,  ///< empties it first: the table holds this read's records
  Append,   ///< keeps them: this read's records follow (several logs shown as one)
};

/// The decoding state of one run: the record table of the latest read, the stamp of the
/// frames to come, and the frame being assembled. The window and the command line each
/// own one. Every source of frames ends in FeedFrame: KISS bytes from a file, a pipe or a
/// TNC after the one framer, and frames from the demodulator directly.
class TelemetryDecoder {
 public:
  /// The host, and the report session if there is one, must outlive the decoder. Without
  /// a report session no report is written and the option is never asked.
  explicit TelemetryDecoder(ReaderHost& host, ReportSession* report = nullptr);
  TelemetryDecoder();

  /// Reads a whole log. When it cannot be opened, nothing changes and LogFailure says why;
  /// otherwise the table holds exactly its telemetry records (after those it held, with
  /// TableUse::Append), and with the option on the report beside it is written anew.
  ReadResult ReadLogFile(const std::string& path, TableUse table = TableUse::Replace);
  /// Reads an already open stream to its end; no report is started (there is no path).
  ReadResult ReadLogStream(std::FILE* in, const std::string& name);

  // A read fed piece by piece (live input): BeginRead, then FeedBytes or FeedFrame as input
  // arrives, then EndRead.
  /// Clears the table (unless told to append). For a log (reportLogPath not empty) starts
  /// its report when the option is on, or else leaves none current; without one the
  /// current report goes on.
  void BeginRead(const std::string& reportLogPath, std::uint64_t bytesTotal = 0, TableUse table = TableUse::Replace);
  /// KISS bytes, cut into frames by the framer. False when the host asked to stop.
  bool FeedBytes(std::span<const std::uint8_t> bytes);
  /// KISS bytes received at receivedMs (milliseconds since 1970): each frame they complete
  /// is stamped with that time, then decoded.
  bool FeedBytes(std::span<const std::uint8_t> bytes, std::uint64_t receivedMs);
  /// KISS bytes cut into frames without decoding them: each frame is handed to onFrame
  /// (with its bytes as sent, raw capture being on), to come back through FeedKissFrame,
  /// e.g. once it is saved. The spans in a frame are valid during the call only.
  void SplitBytes(std::span<const std::uint8_t> bytes, const std::function<void(const KissFrame&)>& onFrame);
  /// A frame from SplitBytes, with its bytes copied where the caller keeps them; received
  /// at receivedMs when given. False when the host asked to stop.
  bool FeedKissFrame(const KissFrame& frame, std::optional<std::uint64_t> receivedMs);
  /// The frame entry: one frame, its unescaped bytes with the KISS command byte first.
  /// With a reception time (milliseconds since 1970) it becomes the stamp of this frame
  /// and the ones after it, as a stamp frame before it would. False when the host asked to stop.
  bool FeedFrame(std::span<const std::uint8_t> frame, std::optional<std::uint64_t> receivedMs = std::nullopt);
  /// How far a source that is not KISS bytes has come (samples of a recording, of the
  /// total given to BeginRead); lets the host's events run. False when the host asked to stop.
  bool NoteProgress(std::uint64_t done);
  /// The input broke off and will go on later (a lost connection): drops the frame
  /// being assembled and skips bytes up to the next FEND.
  void BreakStream();
  /// Drops a cut-off frame, closes the report and returns what the read saw.
  ReadResult EndRead();
  /// Counts of the read so far.
  const ReadStats& Stats() const { return result_.Stats; }
  /// Keep each frame's bytes as sent, for SplitBytes (a logger saves them).
  void CaptureRawFrames(bool on) { deframer_.CaptureRaw(on); }
  /// The KISS port whose data frames are read, 0..15 (0 by default); stamp frames count on
  /// port 0 too. Another value changes nothing and gives false. Holds for every read after.
  bool SetKissPort(int port);
  int KissPort() const { return kissPort_; }
  /// Keep only the latest record in the table, so that memory stays the same however
  /// long input lasts (a receiver that prints records as they come needs no others).
  void KeepOnlyLatestRecord(bool on) { latestOnly_ = on; }
  /// Gives the report the records whose blocks it is owed so far (they go in batches);
  /// live input calls it before it flushes the report.
  MaybeFailure HandRecordsToReport();

  /// Records of the latest read, in file order (record n of the window is Records()[n - 1]).
  const RecordTable& Records() const { return records_; }
  std::size_t RecordCount() const { return records_.size(); }
  /// A hint to the system for the record table's memory as it grows (large pages).
  void SetTableGrowthHint(RecordTable::GrowthHint hint) { records_.SetGrowthHint(hint); }

 private:
  ReadResult ReadToEnd(std::FILE* in, const std::string& name);
  bool HandleKissFrame(const KissFrame& frame, std::optional<std::uint64_t> receivedMs);
  bool HandleFrame(std::span<const std::uint8_t> frame, std::size_t length);
  void StoreTelemetry(std::span<const std::uint8_t> frame);
  void NoteReportFailure(MaybeFailure failure);
  void HandOwedRecords(std::size_t end);  // the owed records before end
  void NoteCutOff(DroppedFrame why, std::uint64_t offset);
  void SetStampTime(std::uint64_t milliseconds);  // the stamp of the frames to come

  ReaderHost* host_;
  ReportSession* report_;
  RecordTable records_;

  // State of the read in progress.
  KissDeframer deframer_;
  StampText stamp_;
  std::uint16_t stampMilliseconds_ = kNoMilliseconds;
  ReadResult result_;
  std::uint64_t bytesTotal_ = 0;
  std::uint64_t progress_ = 0;  // NoteProgress's, beside the framer's bytes
  // The first record whose block the report is owed; blocks are handed over in batches
  // and written from the table where the records lie.
  static constexpr std::size_t kNothingOwed = SIZE_MAX;
  std::size_t owedFrom_ = kNothingOwed;
  bool latestOnly_ = false;
  int kissPort_ = 0;
};

}  // namespace tarnevo5
