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

/// Answers the report option with yes and does nothing else: a read that only fills a report.
class ReportingHost : public ReaderHost {
 public:
  bool WriteTlmFile() override { return true; }
};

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
  // Without a report of its own, no record may reach the report of a log read before.
  if (!options_.Report) NoteFailure(report_.NoReport());
  day_ = nowMs / kDayMs;
  const std::string log = !options_.SaveFolder.empty() ? DailyLogPath(options_.SaveFolder, nowMs) : options_.SaveLog;
  if (!log.empty()) {
    if (auto failure = OpenLog(log)) {
      logger_.Discard();  // a refused session leaves no empty log behind
      return failure;
    }
  }
  decoder_.CaptureRawFrames(true);
  decoder_.BeginRead({});
  return std::nullopt;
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
  ReportingHost quiet;
  TelemetryDecoder earlier(options_.EarlierFramesHost != nullptr ? *options_.EarlierFramesHost : quiet, &report_);
  earlier.KeepOnlyLatestRecord(true);
  if (auto failure = earlier.ReadLogFile(path).ReportFailure) return failure;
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
    NoteFailure(decoder_.HandRecordsToReport());
    NoteFailure(report_.Close());
    NoteFailure(report_.AppendClosingSummary(decoder_.Records()));
  }
  NoteFailure(logger_.Close());
  NoteFailure(OpenLog(DailyLogPath(options_.SaveFolder, receivedMs)));
}

void ReceivingSession::FeedKiss(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) {
  // The decoder sees each frame with its reception time as its stamp, as a later read of
  // the saved log does; the stamp frame itself is ours, not counted as received.
  FollowDay(nowMs);
  if (!logger_.IsOpen()) {
    decoder_.FeedBytes(bytes, nowMs);
    return;
  }
  if (logger_.Failed()) return;  // nothing more can be kept: the source is being stopped
  // Every frame is in the log before anything is decoded, shown or reported about it,
  // and a frame the log could not take is not decoded at all: the counts say what was saved.
  split_.clear();
  kept_.clear();
  decoder_.SplitBytes(bytes, [&](const KissFrame& frame) {
    logger_.Add(frame.Raw, nowMs);
    split_.push_back({kept_.size(), frame.Bytes.size(), frame.Length, frame.Offset, frame.Malformed, frame.Overlong});
    kept_.insert(kept_.end(), frame.Bytes.begin(), frame.Bytes.end());
  });
  const std::size_t saved = logger_.Write();
  for (std::size_t i = 0; i < saved; ++i) {
    const SplitFrame& f = split_[i];
    decoder_.FeedKissFrame({{kept_.data() + f.At, f.Size}, f.Length, f.Offset, f.Malformed, {}, f.Overlong}, nowMs);
  }
}

void ReceivingSession::FeedFrame(std::span<const std::uint8_t> frame, std::uint64_t receivedMs) {
  FollowDay(receivedMs);
  if (logger_.IsOpen() && !logger_.SaveFrame(frame, receivedMs)) return;  // saved first, as above
  decoder_.FeedFrame(frame, receivedMs);
}

MaybeFailure ReceivingSession::Flush() {
  if (laterFailure_) return std::exchange(laterFailure_, std::nullopt);
  if (MaybeFailure failure = logger_.TakeFailure()) return failure;
  MaybeFailure reportFailure = decoder_.HandRecordsToReport();
  if (!reportFailure) reportFailure = report_.Flush();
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
  result.Read = decoder_.EndRead();
  decoder_.CaptureRawFrames(false);
  decoder_.KeepOnlyLatestRecord(false);
  result.SaveFailure = logger_.Close();
  if (summary && options_.Report && !result.Read.ReportFailure)
    result.SummaryFailure = report_.AppendClosingSummary(decoder_.Records());
  return result;
}

}  // namespace tarnevo5
