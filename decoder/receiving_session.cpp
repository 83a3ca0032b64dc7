// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiving_session.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace tarnevo5 {

ReceivingSession::ReceivingSession(TelemetryDecoder& decoder, ReportSession& report, ReceivingOptions options)
    : decoder_(decoder), report_(report), options_(std::move(options)) {}

namespace {

constexpr std::uint64_t kDayMs = 86'400'000;

}  // namespace

std::string DailyLogPath(const std::string& folder, std::uint64_t milliseconds) {
  using namespace std::chrono;
  const year_month_day date{sys_days{days{static_cast<days::rep>(milliseconds / kDayMs)}}};
  char name[32];
  std::snprintf(name, sizeof name, "tarnevo5-%04d%02u%02u.kss", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return (std::filesystem::path(folder) / name).string();
}

MaybeFailure ReceivingSession::Start(std::uint64_t nowMs) {
  decoder_.KeepOnlyLatestRecord(!options_.KeepRecords);
  day_ = nowMs / kDayMs;
  log_ = !options_.SaveFolder.empty() ? DailyLogPath(options_.SaveFolder, nowMs) : options_.SaveLog;
  // A day's log that is not there yet is made by its first frame, so that a session that
  // hears nothing leaves no empty log; one that is there is checked and locked now.
  std::error_code ec;
  const bool later = !options_.SaveFolder.empty() && !std::filesystem::exists(log_, ec);
  // Without a report of its own yet, no record may reach the report of a log read before.
  if (!options_.Report || later) NoteFailure(report_.NoReport());
  if (!log_.empty() && !later) {
    if (auto failure = OpenLog(log_)) {
      logger_.Discard();  // a refused session leaves no empty log behind
      return failure;
    }
  }
  BuildPipeline();
  deframer_.Reset();
  deframer_.CaptureRaw(true);
  decoder_.SetOrigin(options_.Origin);
  for (FrameSink* sink : laterSinks_) decoder_.AddFrameFollower(*sink);
  decoder_.BeginRead();
  return std::nullopt;
}

bool ReceivingSession::LogReady() {
  if (log_.empty() || logger_.IsOpen()) return true;
  if (openFailure_) return false;
  // A log that cannot be opened keeps nothing: no frame is decoded from now on, and the
  // source is stopped.
  openFailure_ = OpenLog(log_);
  NoteFailure(openFailure_);
  return !openFailure_;
}

void ReceivingSession::BuildPipeline() {
  pipeline_ = FramePipeline();
  // Every frame is in the log before anything is decoded, shown or reported about it,
  // and a frame the log could not take goes no further: the counts say what was saved.
  if (!log_.empty()) pipeline_.Append(logger_);
  pipeline_.Append(decoder_);
}

MaybeFailure ReceivingSession::OpenLog(const std::string& path) {
  if (auto failure = logger_.Open(path)) return failure;
  if (!options_.Report) return std::nullopt;
  // The report covers the whole saved log: what it held before, then every new record.
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == 0 || ec) {
    reportCreated_ = !std::filesystem::exists(TlmPathFor(path), ec);
    return report_.Start(path);
  }
  TelemetryDecoder earlier(decoder_.Format());
  earlier.KeepOnlyLatestRecord(true);
  earlier.AddRecordSink(report_);
  if (options_.EarlierFramesSink != nullptr) earlier.AddRecordSink(*options_.EarlierFramesSink);
  // The log's earlier frames are read as the new ones are: from the same KISS port.
  (void)earlier.SetKissPort(decoder_.KissPort());
  const bool enabled = report_.Enabled();
  report_.SetEnabled(true);
  const ReadResult read = earlier.ReadLogFile(path);
  report_.SetEnabled(enabled);
  if (read.ReportFailure) return read.ReportFailure;
  // Held open, and so locked, for the whole session: no other program replaces it meanwhile.
  return report_.Hold();
}

void ReceivingSession::NoteFailure(MaybeFailure failure) {
  if (failure && !laterFailure_) laterFailure_ = std::move(failure);
}

void ReceivingSession::FollowDay(std::uint64_t receivedMs) {
  if (options_.SaveFolder.empty() || receivedMs / kDayMs == day_) return;
  day_ = receivedMs / kDayMs;
  // The day's log is done: its report gets its closing summary, as at the end of a session.
  if (options_.Report) {
    NoteFailure(decoder_.FlushSinks());
    NoteFailure(report_.Close());
    NoteFailure(report_.AppendClosingSummary(decoder_.Records()));
  }
  NoteFailure(logger_.Close());
  log_ = DailyLogPath(options_.SaveFolder, receivedMs);  // made by its first frame
}

void ReceivingSession::FeedKiss(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) {
  // The decoder sees each frame with its reception time as its stamp, as a later read of
  // the saved log does; the stamp frame itself is ours, not counted as received.
  FollowDay(nowMs);
  if (SaveFailed()) return;  // nothing more can be kept: the source is being stopped
  kept_.clear();
  bytes_.clear();
  deframer_.Feed(bytes, [&](const KissFrame& frame) {
    const Kept k{bytes_.size(), frame.Bytes.size(), bytes_.size() + frame.Bytes.size(), frame.Raw.size()};
    bytes_.insert(bytes_.end(), frame.Bytes.begin(), frame.Bytes.end());
    bytes_.insert(bytes_.end(), frame.Raw.begin(), frame.Raw.end());
    kept_.push_back(k);
    frames_.push_back({.Length = frame.Length,
                       .ReceivedMs = nowMs,
                       .Offset = frame.Offset,
                       .Malformed = frame.Malformed,
                       .Overlong = frame.Overlong,
                       .Origin = &options_.Origin});
    return true;
  });
  // The spans point into bytes_ only once it has stopped growing.
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    frames_[i].Bytes = {bytes_.data() + kept_[i].At, kept_[i].Size};
    frames_[i].Raw = {bytes_.data() + kept_[i].RawAt, kept_[i].RawSize};
  }
  if (!frames_.empty() && LogReady()) pipeline_.Push(frames_);
  frames_.clear();
}

void ReceivingSession::FeedFrame(std::span<const std::uint8_t> frame, std::uint64_t receivedMs, int demodulator) {
  FollowDay(receivedMs);
  if (SaveFailed() || !LogReady()) return;
  pipeline_.Push(ReceivedFrame{.Bytes = frame,
                               .Length = frame.size(),
                               .ReceivedMs = receivedMs,
                               .Demodulator = demodulator,
                               .Origin = &options_.Origin});
}

void ReceivingSession::BreakStream() {
  std::uint64_t cutOffset = 0;
  if (deframer_.Break(cutOffset)) decoder_.NoteCutOff(DroppedFrame::Broken, cutOffset);
}

MaybeFailure ReceivingSession::Flush() {
  if (laterFailure_) return std::exchange(laterFailure_, std::nullopt);
  if (MaybeFailure failure = logger_.TakeFailure()) return failure;
  MaybeFailure reportFailure = decoder_.FlushSinks();
  if (reportFailure && !reportFailureSaid_) {
    reportFailureSaid_ = true;
    return reportFailure;
  }
  return std::nullopt;
}

ReceivingResult ReceivingSession::Abandon() {
  // A log that was there before keeps its report whole, closing summary and all.
  ReceivingResult result = Finish(!logger_.Unused());
  const std::string log = logger_.Path();
  logger_.Discard();
  // Its report goes with it: the header of a log that is not there.
  std::error_code ec;
  if (reportCreated_ && !log.empty() && !std::filesystem::exists(log, ec) && !ec)
    std::filesystem::remove(report_.TlmPath(), ec);
  return result;
}

ReceivingResult ReceivingSession::Finish(bool summary) {
  ReceivingResult result;
  if (finished_) return result;
  finished_ = true;
  std::uint64_t cutOffset = 0;
  if (deframer_.Finish(cutOffset)) decoder_.NoteCutOff(DroppedFrame::CutOff, cutOffset);
  decoder_.NoteBytesOutsideFrames(deframer_.BytesOutsideFrames());
  result.Read = decoder_.EndRead();
  for (FrameSink* sink : laterSinks_) decoder_.RemoveFrameFollower(*sink);
  decoder_.KeepOnlyLatestRecord(false);
  result.SaveFailure = logger_.Close();
  if (!result.SaveFailure) result.SaveFailure = openFailure_;
  if (summary && options_.Report && !result.Read.ReportFailure)
    result.SummaryFailure = report_.AppendClosingSummary(decoder_.Records());
  return result;
}

}  // namespace tarnevo5
