// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Live reception: frames as they arrive from a TNC's KISS stream or from the demodulator,
// through the frame pipeline: saved to a KISS log first (each after a stamp frame with its
// reception time), then decoded, then whatever sinks follow (the archive, the sharer). The
// source of the frames (a TCP connection, a sound card, a serial port) lies outside; it
// only feeds the session.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "failure.h"
#include "frame_logger.h"
#include "frame_pipeline.h"
#include "kiss_deframer.h"
#include "log_reader.h"
#include "report_session.h"

namespace tarnevo5 {

struct ReceivingOptions {
  std::string SaveLog;     ///< KISS log every frame is appended to; empty: nothing is saved
  std::string SaveFolder;  ///< instead of SaveLog: a log a UTC day in this folder (DailyLogPath)
  bool Report = false;     ///< keep the saved log's report current, ending with the closing summary
  bool KeepRecords = true;  ///< keep every record received (a window shows them); else only the latest
  /// Told of what a saved log already holds as it is read into its report (a command line
  /// names the log's bad frames); none: that read is silent.
  RecordSink* EarlierFramesSink = nullptr;
  /// Where the frames come from, for the sinks that keep it (the archive).
  FrameOrigin Origin;
};

/// The log of a UTC day in a folder: FOLDER/tarnevo5-YYYYMMDD.kss.
std::string DailyLogPath(const std::string& folder, std::uint64_t milliseconds);

/// What a finished session saw and what went wrong.
struct ReceivingResult {
  ReadResult Read;            ///< counts; ReportFailure: the first report failure
  MaybeFailure SaveFailure;   ///< the first failure to write the save log
  MaybeFailure SummaryFailure;
  bool ok() const { return Read.ok() && !SaveFailure && !SummaryFailure; }
};

class ReceivingSession {
 public:
  /// The decoder and the report session (a record sink of the decoder, whose option says
  /// whether a report is written) must outlive this one.
  ReceivingSession(TelemetryDecoder& decoder, ReportSession& report, ReceivingOptions options);
  ReceivingSession(const ReceivingSession&) = delete;
  ReceivingSession& operator=(const ReceivingSession&) = delete;

  /// Adds a sink after the decoder (the archive, the sharer), before Start; it follows the
  /// decoder until Finish.
  void AddFrameSink(FrameSink& sink) { laterSinks_.push_back(&sink); }

  /// Opens the save log for appending (it is never truncated) and, with the report on,
  /// writes the report of what the log already holds, so that it covers the whole log.
  /// nowMs picks the day's log in a save folder; a day's log that is not there yet is made
  /// by its first frame. On failure nothing can be kept, and the session must not go on.
  [[nodiscard]] MaybeFailure Start(std::uint64_t nowMs);

  /// KISS bytes as they arrive (any split), received at nowMs (milliseconds since 1970).
  void FeedKiss(std::span<const std::uint8_t> bytes, std::uint64_t nowMs);
  /// One frame from a source that frames itself (the demodulator): its unescaped bytes
  /// with the KISS command byte first, received at receivedMs. Saved as a TNC sends it.
  void FeedFrame(std::span<const std::uint8_t> frame, std::uint64_t receivedMs, int demodulator = -1);
  /// The stream broke off (a lost connection): the frame being received is cut off.
  void BreakStream();
  /// Pushes the report to the disk (frames are in the log as soon as they are fed); the
  /// first failure of the save log or the report, once each.
  [[nodiscard]] MaybeFailure Flush();
  /// A failure to save so far: nothing more is kept or decoded, so the source should stop.
  bool SaveFailed() const { return logger_.Failed() || openFailure_.has_value(); }
  /// What other programs did to the save log (appended to it, cut it), to be told.
  std::vector<Failure> TakeNotices() { return logger_.TakeNotices(); }

  /// Ends the session: closes the log and the report, and appends the closing summary
  /// unless told not to (a window's Exit).
  ReceivingResult Finish(bool summary = true);
  /// Ends a session that kept nothing (its source could not be opened, or sent no KISS):
  /// as Finish, but a log and report that it created and never wrote to are removed.
  ReceivingResult Abandon();

  const ReadStats& Stats() const { return decoder_.Stats(); }
  const ReceivingOptions& Options() const { return options_; }
  /// The log frames are saved to now (a day's log may not be made yet); empty when
  /// nothing is saved.
  const std::string& SaveLog() const { return log_; }

 private:
  /// Opens a log, and its report when the report is on.
  [[nodiscard]] MaybeFailure OpenLog(const std::string& path);
  /// Whether the log is open for the next frame, opening it first when it is not; a log
  /// that cannot be opened stops saving and decoding.
  bool LogReady();
  /// A frame of another UTC day than the log's came: that day's log takes over.
  void FollowDay(std::uint64_t receivedMs);
  void NoteFailure(MaybeFailure failure);
  void BuildPipeline();

  TelemetryDecoder& decoder_;
  ReportSession& report_;
  ReceivingOptions options_;
  FrameLogger logger_;
  std::string log_;           // the log frames go to, open or not yet
  MaybeFailure openFailure_;  // it could not be opened: nothing more is kept
  FramePipeline pipeline_;
  std::vector<FrameSink*> laterSinks_;
  KissDeframer deframer_;
  std::uint64_t day_ = 0;      // the UTC day of the daily log
  MaybeFailure laterFailure_;  // of a change of day, for the next Flush
  bool reportFailureSaid_ = false;
  bool reportCreated_ = false;  // by this session, beside a log it created
  bool finished_ = false;
  // The frames of the bytes being fed, until they went down the pipeline.
  struct Kept {
    std::size_t At, Size, RawAt, RawSize;
  };
  std::vector<Kept> kept_;
  std::vector<std::uint8_t> bytes_;
  std::vector<ReceivedFrame> frames_;
};

}  // namespace tarnevo5
