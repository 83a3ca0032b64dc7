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
  day_ = nowMs / kDayMs;
  log_ = !options_.SaveFolder.empty() ? DailyLogPath(options_.SaveFolder, nowMs) : options_.SaveLog;
  // A day's log that is not there yet is made by its first frame, so that a session that
  // hears nothing leaves no empty log; one that is there is checked and locked now.
  std::error_code ec;
  const bool later = !options_.SaveFolder.empty() && !std::filesystem::exists(log_, ec);
  // Without a report of its own yet, no record may reach the report of a log read before.
  if (!options_.Report || later) NoteFailure(report_.NoReport());
  if (!log_.empty() && !later) {
    if (auto failure = OpenLog(log_)) return failure;
  }
  decoder_.CaptureRawFrames(true);
  decoder_.BeginRead({});
  return std::nullopt;
}

bool ReceivingSession::LogReady() {
  if (logger_.IsOpen()) return true;
  if (openFailure_) return false;
  // A log that cannot be opened keeps nothing: no frame is decoded from now on, and the
  // source is stopped.
  openFailure_ = OpenLog(log_);
  NoteFailure(openFailure_);
  return !openFailure_;
}

MaybeFailure ReceivingSession::OpenLog(const std::string& path) {
  if (auto failure = logger_.Open(path)) return failure;
  if (!options_.Report) return std::nullopt;
  // The report covers the whole saved log: what it held before, then every new record.
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == 0 || ec) return report_.Start(path);
  ReportingHost quiet;
  TelemetryDecoder earlier(options_.EarlierFramesHost != nullptr ? *options_.EarlierFramesHost : quiet, &report_);
  earlier.KeepOnlyLatestRecord(true);
  earlier.SetKissPort(decoder_.KissPort());  // the log's records are those of the port read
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
  log_ = DailyLogPath(options_.SaveFolder, receivedMs);  // made by its first frame
}

void ReceivingSession::FeedKiss(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) {
  // The decoder sees each frame with its reception time as its stamp, as a later read of
  // the saved log does; the stamp frame itself is ours, not counted as received.
  FollowDay(nowMs);
  if (log_.empty()) {
    decoder_.FeedBytes(bytes, nowMs);
    return;
  }
  if (SaveFailed()) return;  // nothing more can be kept: the source is being stopped
  // Every frame is in the log before anything is decoded, shown or reported about it,
  // and a frame the log could not take is not decoded at all: the counts say what was saved.
  split_.clear();
  kept_.clear();
  decoder_.SplitBytes(bytes, [&](const KissFrame& frame) {
    if (!LogReady()) return;
    logger_.Add(frame.Raw, nowMs);
    split_.push_back({kept_.size(), frame.Bytes.size(), frame.Length, frame.Offset, frame.Malformed});
    kept_.insert(kept_.end(), frame.Bytes.begin(), frame.Bytes.end());
  });
  const std::size_t saved = logger_.IsOpen() ? logger_.Write() : 0;
  for (std::size_t i = 0; i < saved; ++i) {
    const SplitFrame& f = split_[i];
    decoder_.FeedKissFrame({{kept_.data() + f.At, f.Size}, f.Length, f.Offset, f.Malformed, {}}, nowMs);
  }
}

void ReceivingSession::FeedFrame(std::span<const std::uint8_t> frame, std::uint64_t receivedMs) {
  FollowDay(receivedMs);
  if (!log_.empty() && (!LogReady() || !logger_.SaveFrame(frame, receivedMs))) return;  // saved first, as above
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

ReceivingResult ReceivingSession::Finish(bool summary) {
  ReceivingResult result;
  if (finished_) return result;
  finished_ = true;
  result.Read = decoder_.EndRead();
  decoder_.CaptureRawFrames(false);
  decoder_.KeepOnlyLatestRecord(false);
  result.SaveFailure = logger_.Close();
  if (!result.SaveFailure) result.SaveFailure = openFailure_;
  if (summary && options_.Report && !result.Read.ReportFailure)
    result.SummaryFailure = report_.AppendClosingSummary(decoder_.Records());
  return result;
}

}  // namespace tarnevo5
