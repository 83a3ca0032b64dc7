// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The decoder: the sink of the frame pipeline that turns the satellite's telemetry frames
// into the record table, counting every frame; and the reading of a KISS log or stream
// into it. Whoever needs the records as they are stored (the report, a printer, a window)
// is a record sink of the decoder.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "frame.h"
#include "frame_pipeline.h"
#include "kiss_deframer.h"
#include "record_table.h"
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
  std::uint64_t Records = 0;     ///< telemetry records so far
};

/// Why a frame was dropped, for those who list such frames.
enum class DroppedFrame {
  Malformed,  ///< a bad escape
  CutOff,     ///< the input ended inside it
  Broken,     ///< the input broke off inside it (a lost connection)
  Overlong,   ///< longer than a live input keeps (kMaxRawFrameBytes): cut off there, counted as malformed
};

/// One consumer of records, told of them as they are stored. Every default does nothing.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  /// A read begins; logPath is the log it reads, or empty (a stream, live input).
  virtual void ReadBegins(const std::string& /*logPath*/) {}
  /// Record `index` of the table was stored. Records stay where they are until TableMoves.
  virtual void Stored(const RecordTable& table, std::size_t index) = 0;
  /// The table is about to move its records in memory, or to drop them: whatever reads
  /// them in place must be done with them.
  virtual void TableMoves() {}
  /// Live input paused: what was stored goes where it goes now (a file, the screen).
  virtual void Flush() {}
  /// A frame was dropped; offset: the stream offset of its opening FEND.
  virtual void Dropped(DroppedFrame /*why*/, std::uint64_t /*offset*/) {}
  /// The read ended with these counts.
  virtual void ReadEnds(const ReadStats& /*stats*/) {}
  /// The first failure since it was last asked (the report that could not be written).
  [[nodiscard]] virtual MaybeFailure TakeFailure() { return std::nullopt; }
};

struct ReadResult {
  MaybeFailure LogFailure;     ///< the log could not be opened (nothing changed) or read
  MaybeFailure ReportFailure;  ///< the first failure of a record sink (the report) in this read
  ReadStats Stats;
  bool Stopped = false;  ///< cancelled before the end
  bool ok() const { return !LogFailure && !ReportFailure; }
};

/// What a reader of a whole log is given: whom to tell how far it came, and whom to ask
/// whether to stop (a flag another thread sets, a signal the program caught).
struct ReadControl {
  /// Called after each piece of the log (about 64 KiB), on the reading thread.
  std::function<void(const ReadProgress&)> Progress;
  /// Asked after each piece: true ends the read there.
  std::function<bool()> Cancelled;
};

/// What a read does with the records already in the table.
enum class TableUse {
  Replace,  ///< empties it first: the table holds this read's records
  Append,   ///< keeps them: this read's records follow (several logs shown as one)
};

/// The decoding state of one run: the record table of the latest read, the stamp of the
/// frames to come, and the counts. Every source of frames ends here: KISS bytes from a
/// file or a stream through its own framer (FeedBytes), frames from the pipeline (Take).
class TelemetryDecoder : public FrameSink {
 public:
  explicit TelemetryDecoder(const TelemetryFormat& format = kTarnevo5);
  TelemetryDecoder(const TelemetryDecoder&) = delete;
  TelemetryDecoder& operator=(const TelemetryDecoder&) = delete;

  /// Adds a sink that is told of every record, after those added before; it must outlive
  /// the decoder's reads.
  void AddRecordSink(RecordSink& sink) { recordSinks_.push_back(&sink); }
  void RemoveRecordSink(RecordSink& sink);
  /// Adds a sink that gets every frame the decoder takes, after it has decoded it (bad and
  /// stamp frames aside), with the reception time the log's stamps give it when it came
  /// without one (none when they give none): the archive of a log's frames, the sharer.
  void AddFrameFollower(FrameSink& sink) { followers_.push_back(&sink); }
  void RemoveFrameFollower(FrameSink& sink);

  /// Reads a whole log. When it cannot be opened, nothing changes and LogFailure says
  /// why; otherwise the table holds exactly its telemetry records (after those it held,
  /// with TableUse::Append).
  [[nodiscard]] ReadResult ReadLogFile(const std::string& path, const ReadControl& control = {},
                                       TableUse table = TableUse::Replace);
  /// Where the frames of the reads from now on come from, for the followers (a log read by
  /// ReadLogFile is named by its path).
  void SetOrigin(FrameOrigin origin) { origin_ = std::move(origin); }

  // A read fed piece by piece: BeginRead, then FeedBytes, FeedFrame or Take as input
  // arrives, then EndRead.
  /// Clears the table (unless told to append) and tells the record sinks that a read of
  /// logPath (or of no log) begins; bytesTotal: what progress counts towards.
  void BeginRead(const std::string& logPath = {}, std::uint64_t bytesTotal = 0, TableUse table = TableUse::Replace);
  /// KISS bytes, cut into frames by the decoder's own framer; received at receivedMs
  /// (milliseconds since 1970) when given: each frame they complete is stamped with it.
  void FeedBytes(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> receivedMs = std::nullopt);
  /// One frame: its unescaped bytes with the KISS command byte first. With a reception
  /// time (milliseconds since 1970) it becomes the stamp of this frame and the ones after
  /// it, as a stamp frame before it would.
  void FeedFrame(std::span<const std::uint8_t> frame, std::optional<std::uint64_t> receivedMs = std::nullopt);
  /// FrameSink: frames of the pipeline, each decoded as FeedFrame does (malformed ones counted).
  std::size_t Take(std::span<const ReceivedFrame> frames) override;
  /// A frame cut off by a stream that ended or broke inside it, framed elsewhere.
  void NoteCutOff(DroppedFrame why, std::uint64_t offset);
  /// Bytes outside frames of a stream framed elsewhere.
  void NoteBytesOutsideFrames(std::uint64_t bytes) { outsideElsewhere_ += bytes; }
  /// The input broke off and will go on later (a lost connection): drops the frame
  /// being assembled by the decoder's framer and skips bytes up to the next FEND.
  void BreakStream();
  /// Records and frames taken go where they go now (the report to its file, the archive):
  /// live input calls it after each piece. The first failure of a record sink since the last call.
  [[nodiscard]] MaybeFailure FlushSinks();
  /// FrameSink: as FlushSinks, its failure kept for EndRead.
  void Flush() override { (void)FlushSinks(); }
  /// Drops a cut-off frame, tells the record sinks that the read ended, and returns what it saw.
  ReadResult EndRead();
  /// Counts of the read so far.
  const ReadStats& Stats() const { return result_.Stats; }
  /// How far the read came (bytes of the framer, or the samples a recording noted), with the records so far.
  ReadProgress Progress() const { return {deframer_.Position() + progress_, bytesTotal_, records_.size()}; }
  /// A source that is not KISS bytes (samples of a recording) notes how far it came.
  void NoteProgress(std::uint64_t done) { progress_ = done; }

  /// The KISS port whose data frames are read, 0..15 (0 by default); stamp frames count on
  /// port 0 too. Another value changes nothing and gives false. Holds for every read after.
  [[nodiscard]] bool SetKissPort(int port);
  int KissPort() const { return kissPort_; }
  /// Keep only the latest record in the table, so that memory stays the same however
  /// long input lasts (a receiver that prints records as they come needs no others).
  void KeepOnlyLatestRecord(bool on) { latestOnly_ = on; }

  const TelemetryFormat& Format() const { return records_.Format(); }
  /// Records of the latest read, in file order (record n of the window is Records()[n - 1]).
  const RecordTable& Records() const { return records_; }
  std::size_t RecordCount() const { return records_.size(); }
  /// Hands the table of the latest read over (a reader on another thread gives its
  /// records to the window); this decoder's table is empty then.
  RecordTable TakeRecords();
  /// A hint to the system for the record table's memory as it grows (large pages).
  void SetTableGrowthHint(RecordTable::GrowthHint hint) { records_.SetGrowthHint(hint); }
  /// Room for this many records and stamps before a read (see RecordTable::Reserve).
  void ReserveRecords(std::size_t records, std::size_t stamps) { records_.Reserve(records, stamps); }

 private:
  void HandleKissFrame(const KissFrame& frame, std::optional<std::uint64_t> receivedMs);
  /// Decodes a frame; its kind.
  FrameKind HandleFrame(std::span<const std::uint8_t> frame, std::size_t length);
  /// Hands a frame that is not a stamp on to the followers, with its reception time.
  void Follow(const ReceivedFrame& frame, FrameKind kind);
  void StoreTelemetry(std::span<const std::uint8_t> frame);
  void NoteMalformed(std::uint64_t offset, bool overlong);
  void CollectFailures();
  void SetStampTime(std::uint64_t milliseconds);  // the stamp of the frames to come

  std::vector<RecordSink*> recordSinks_;
  std::vector<FrameSink*> followers_;
  FrameOrigin origin_;
  RecordTable records_;

  // State of the read in progress.
  KissDeframer deframer_;
  ReceptionStamp stamp_;
  bool stampIsNew_ = true;                // the stamp changed since a record last took it
  std::optional<std::uint64_t> stampMs_;  // the stamp as a reception time, when it is one
  ReadResult result_;
  std::uint64_t bytesTotal_ = 0;
  std::uint64_t progress_ = 0;  // NoteProgress's, beside the framer's bytes
  std::uint64_t outsideElsewhere_ = 0;
  bool latestOnly_ = false;
  int kissPort_ = 0;
};

}  // namespace tarnevo5
