// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_reader.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <system_error>

#include "file_io.h"
#include "frame.h"
#include "stamp.h"

namespace tarnevo5 {
namespace {

// The size of the stack buffer in ReadLogFile; a read shorter than this ends the loop.
constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

TelemetryDecoder::TelemetryDecoder(const TelemetryFormat& format) : records_(format) {}

void TelemetryDecoder::RemoveRecordSink(RecordSink& sink) {
  recordSinks_.erase(std::remove(recordSinks_.begin(), recordSinks_.end(), &sink), recordSinks_.end());
}

void TelemetryDecoder::RemoveFrameFollower(FrameSink& sink) {
  followers_.erase(std::remove(followers_.begin(), followers_.end(), &sink), followers_.end());
}

// Cancellation is checked before each chunk and Progress is reported after each. The loop ends at
// the first short read, whether at end of file or on failure.
ReadResult TelemetryDecoder::ReadLogFile(const std::string& path, const ReadControl& control, TableUse table) {
  ReadResult failed;
  if ((failed.LogFailure = RefuseDirectory(path, "cannot read log"))) return failed;
  InputFile in;
  if ((failed.LogFailure = in.Open(path, "cannot read log"))) return failed;
  // Named whole, so that the same log read from another folder is the same source.
  std::error_code ec;
  // If the absolute path cannot be formed, the origin keeps the path as given.
  const std::filesystem::path whole = std::filesystem::absolute(path, ec).lexically_normal();
  origin_ = {SourceKind::Log, ec ? path : whole.string()};
  BeginRead(path, in.Size(), table);
  std::array<std::uint8_t, kReadChunk> chunk;
  bool stopped = false;
  MaybeFailure readFailure;
  while (true) {
    if (control.Cancelled && control.Cancelled()) {
      stopped = true;
      break;
    }
    const std::size_t n = in.Read(chunk, readFailure);
    if (n > 0) FeedBytes({chunk.data(), n});
    if (control.Progress) control.Progress(Progress());
    if (n < chunk.size()) break;
  }
  result_.Stopped = stopped;
  ReadResult result = EndRead();
  // A read failure is reported only when the read was not cancelled.
  if (readFailure && !stopped) result.LogFailure = readFailure;
  return result;
}

// Sinks hear TableMoves before records_ is cleared, so a reader of records in place finishes
// first. stampIsNew_ starts true, so the first record of a read opens a stamp group.
// CollectFailures picks up failures raised in ReadBegins.
void TelemetryDecoder::BeginRead(const std::string& logPath, std::uint64_t bytesTotal, TableUse table) {
  if (table == TableUse::Replace)
    for (RecordSink* sink : recordSinks_) sink->TableMoves();
  result_ = ReadResult{};
  progress_ = 0;
  outsideElsewhere_ = 0;
  bytesTotal_ = bytesTotal;
  if (table == TableUse::Replace) records_.clear();
  stamp_ = {};
  stampIsNew_ = true;
  stampMs_.reset();
  deframer_.Reset();
  for (RecordSink* sink : recordSinks_) sink->ReadBegins(logPath);
  CollectFailures();
}

// Every frame these bytes complete gets the same receivedMs. The callback always returns true, so
// the deframer never stops early.
void TelemetryDecoder::FeedBytes(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> receivedMs) {
  deframer_.Feed(bytes, [&](const KissFrame& frame) {
    HandleKissFrame(frame, receivedMs);
    return true;
  });
}

// For frames that arrive already framed, the decoder sees at most kKeptFrameBytes, but Length and
// the followers get the whole frame.
void TelemetryDecoder::FeedFrame(std::span<const std::uint8_t> frame, std::optional<std::uint64_t> receivedMs) {
  if (receivedMs) SetStampTime(*receivedMs);
  const FrameKind kind = HandleFrame(frame.first(std::min(frame.size(), kKeptFrameBytes)), frame.size());
  if (!followers_.empty())
    Follow({.Bytes = frame, .Length = frame.size(), .ReceivedMs = receivedMs, .Origin = &origin_}, kind);
}

// Returns frames.size(), so sinks after it in a pipeline see every frame. Malformed frames are
// counted only, neither decoded nor followed.
std::size_t TelemetryDecoder::Take(std::span<const ReceivedFrame> frames) {
  for (const ReceivedFrame& frame : frames) {
    if (frame.Malformed) {
      NoteMalformed(frame.Offset, frame.Overlong);
      continue;
    }
    if (frame.ReceivedMs) SetStampTime(*frame.ReceivedMs);
    const FrameKind kind = HandleFrame(frame.Bytes.first(std::min(frame.Bytes.size(), kKeptFrameBytes)), frame.Length);
    if (!followers_.empty()) Follow(frame, kind);
  }
  return frames.size();
}

void TelemetryDecoder::HandleKissFrame(const KissFrame& frame, std::optional<std::uint64_t> receivedMs) {
  if (frame.Malformed) {
    NoteMalformed(frame.Offset, frame.Overlong);
    return;
  }
  if (receivedMs) SetStampTime(*receivedMs);
  const FrameKind kind = HandleFrame(frame.Bytes, frame.Length);
  if (!followers_.empty())
    Follow({.Bytes = frame.Bytes,
            .Length = frame.Length,
            .Raw = frame.Raw,
            .ReceivedMs = receivedMs,
            .Offset = frame.Offset,
            .Origin = &origin_},
           kind);
}

void TelemetryDecoder::Follow(const ReceivedFrame& frame, FrameKind kind) {
  // Stamp frames are never passed on. A frame without a time gets the latest stamp's time, and
  // each follower gets one frame per call, its kept count unused.
  if (kind == FrameKind::Stamp || kind == FrameKind::TimeStamp) return;
  ReceivedFrame followed = frame;
  if (!followed.ReceivedMs) followed.ReceivedMs = stampMs_;
  if (followed.Origin == nullptr) followed.Origin = &origin_;
  for (FrameSink* sink : followers_) sink->Take({&followed, 1});
}

void TelemetryDecoder::NoteMalformed(std::uint64_t offset, bool overlong) {
  // Counted as a frame as well, so NoKissFound stays true while every frame is malformed.
  ++result_.Stats.Frames;
  ++result_.Stats.MalformedFrames;
  for (RecordSink* sink : recordSinks_)
    sink->Dropped(overlong ? DroppedFrame::Overlong : DroppedFrame::Malformed, offset);
}

bool TelemetryDecoder::SetKissPort(int port) {
  // A port outside 0..15 is refused and the current port is kept.
  if (port < 0 || port >= kKissPortCount) return false;
  kissPort_ = port;
  return true;
}

void TelemetryDecoder::SetStampTime(std::uint64_t milliseconds) {
  // The stamp is the text plus the millisecond part (1234 ms gives 234). An unchanged stamp
  // returns early, so following records stay in the same stamp group.
  const ReceptionStamp stamp{StampText(StampTimeText(milliseconds)), static_cast<std::uint16_t>(milliseconds % 1000)};
  if (stamp == stamp_) return;
  stamp_ = stamp;
  stampIsNew_ = true;
  stampMs_ = milliseconds;
}

void TelemetryDecoder::NoteCutOff(DroppedFrame why, std::uint64_t offset) {
  ++result_.Stats.CutOffFrames;
  for (RecordSink* sink : recordSinks_) sink->Dropped(why, offset);
}

void TelemetryDecoder::BreakStream() {
  std::uint64_t cutOffset = 0;
  if (deframer_.Break(cutOffset)) NoteCutOff(DroppedFrame::Broken, cutOffset);
}

// Returns a failure only if it is new since this flush began; one already held before gives
// nullopt.
MaybeFailure TelemetryDecoder::FlushSinks() {
  const bool failedBefore = result_.ReportFailure.has_value();
  for (RecordSink* sink : recordSinks_) sink->Flush();
  for (FrameSink* sink : followers_) sink->Flush();
  CollectFailures();
  return failedBefore ? std::nullopt : result_.ReportFailure;
}

ReadResult TelemetryDecoder::EndRead() {
  std::uint64_t cutOffset = 0;
  // A frame still open at the end counts as cut off, unless the read was cancelled. Followers
  // flush before sinks hear ReadEnds.
  if (!result_.Stopped && deframer_.Finish(cutOffset)) NoteCutOff(DroppedFrame::CutOff, cutOffset);
  result_.Stats.BytesOutsideFrames = deframer_.BytesOutsideFrames() + outsideElsewhere_;
  for (FrameSink* sink : followers_) sink->Flush();
  for (RecordSink* sink : recordSinks_) sink->ReadEnds(result_.Stats);
  CollectFailures();
  return result_;
}

RecordTable TelemetryDecoder::TakeRecords() {
  // Sinks hear TableMoves before the move, and the decoder keeps an empty table of the same
  // format.
  for (RecordSink* sink : recordSinks_) sink->TableMoves();
  RecordTable taken = std::move(records_);
  records_ = RecordTable(taken.Format());
  return taken;
}

void TelemetryDecoder::CollectFailures() {
  // Every sink's failure is taken, but only the first one kept survives; later ones are dropped.
  for (RecordSink* sink : recordSinks_)
    if (MaybeFailure failure = sink->TakeFailure(); failure && !result_.ReportFailure)
      result_.ReportFailure = std::move(failure);
}

FrameKind TelemetryDecoder::HandleFrame(std::span<const std::uint8_t> frame, std::size_t length) {
  ReadStats& stats = result_.Stats;
  ++stats.Frames;
  const FrameKind kind = ClassifyFrame(frame, length, kissPort_, records_.Format());
  switch (kind) {
    case FrameKind::Telemetry:
      ++stats.TelemetryRecords;
      StoreTelemetry(frame);
      break;
    case FrameKind::Stamp:
      ++stats.StampFrames;
      // A stamp frame carries no milliseconds, so stampMs_ is worked out from its text.
      stamp_ = {StampOfStampFrame(frame), kNoMilliseconds};
      stampIsNew_ = true;
      stampMs_ = StampTimeMs(stamp_.Text);
      break;
    case FrameKind::TimeStamp:
      ++stats.StampFrames;
      SetStampTime(TimeOfTimeStampFrame(frame.first<kTimeStampFrameSize>()));
      break;
    case FrameKind::DataOnUnreadPort:
      ++stats.OtherFrames;
      // The port is the high nibble: command byte 0x30 counts on port 3.
      ++stats.UnreadPortFrames[static_cast<std::size_t>(KissPortOf(frame[0]))];
      break;
    case FrameKind::Other: ++stats.OtherFrames; break;
  }
  return kind;
}

void TelemetryDecoder::StoreTelemetry(std::span<const std::uint8_t> frame) {
  // With latestOnly_, the table is cleared before each append after the first, so it holds one
  // record.
  if (latestOnly_ && !records_.empty()) {
    for (RecordSink* sink : recordSinks_) sink->TableMoves();
    records_.clear();
  } else if (records_.AppendMoves(stampIsNew_)) {
    // Whoever reads records where they lie must be done before they move.
    for (RecordSink* sink : recordSinks_) sink->TableMoves();
  }
  records_.Append(PayloadOf(frame, records_.Format()), stamp_, stampIsNew_);
  // Only the first record after a new stamp is marked as opening it.
  stampIsNew_ = false;
  const std::size_t index = records_.size() - 1;
  for (RecordSink* sink : recordSinks_) sink->Stored(records_, index);
}

}  // namespace tarnevo5
