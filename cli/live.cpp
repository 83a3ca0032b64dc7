// SPDX-License-Identifier: GPL-3.0-or-later
#include "live.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include "input_hints.h"
#include "receiving_session.h"

namespace tarnevo5::cli {
namespace {

void Say(const std::string& line) { std::fprintf(stderr, "tarnevo5-decode: %s\n", line.c_str()); }

std::uint64_t NowMilliseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

/// What every live run shares: the source's news told, the output checked after every
/// piece of input, and input that is not KISS named once.
class Watcher : public ByteReceiver {
 public:
  Watcher(const ByteSource& source, const TelemetryDecoder& decoder, RecordPrinter& printer)
      : source_(source), decoder_(decoder), printer_(printer) {}

  void Opened(const std::string& line) override { Say(line); }
  void Lost(const std::string& line) override { Say(line); }
  void CannotOpen(const std::string& line) override { Say(line); }
  void Retrying(std::chrono::seconds delay) override { Say("retrying in " + std::to_string(delay.count()) + " s"); }

  /// Tells once that the input is no KISS, when enough of it came without a frame.
  void Watch(std::span<const std::uint8_t> bytes) {
    if (const std::string line = noKiss_.Watch(bytes, decoder_.Stats(), source_.Name()); !line.empty()) Say(line);
  }
  /// The input ended: shorter input without a frame is told too.
  void Ended() {
    if (const std::string line = noKiss_.Ended(decoder_.Stats(), source_.Name()); !line.empty()) Say(line);
  }
  /// Pushes out what was printed; false when the output is gone (a reader that closed
  /// the pipe, a full disk), with the reason.
  bool OutputWritten(std::string& reason) {
    if (std::fflush(stdout) != 0) {
      reason = std::strerror(errno);
      return false;
    }
    return !printer_.Failed();
  }
  /// Tells a failure once, however often it happens; the run then ends with status 1.
  void Fail(const std::string& message) {
    status_ = 1;
    if (told_.insert(message).second) Say(message);
  }
  int Status() const { return status_; }

 private:
  const ByteSource& source_;
  const TelemetryDecoder& decoder_;
  RecordPrinter& printer_;
  NoKissWatch noKiss_;
  int status_ = 0;
  std::set<std::string> told_;
};

class LiveReceiver : public Watcher {
 public:
  LiveReceiver(const ByteSource& source, ReceivingSession& session, TelemetryDecoder& decoder, RecordPrinter& printer,
               archive::ArchiveSink* archive)
      : Watcher(source, decoder, printer), session_(session), archive_(archive) {}

  bool Received(std::span<const std::uint8_t> bytes) override {
    session_.FeedKiss(bytes, NowMilliseconds());
    if (const MaybeFailure failure = session_.Flush()) Fail(failure->Message());
    // The archive failing costs it frames, not the log: reception goes on.
    if (archive_ != nullptr)
      if (const MaybeFailure failure = archive_->TakeFailure()) Fail(failure->Message() + "; frames are still saved");
    if (session_.SaveFailed()) return false;  // told by Flush
    Watch(bytes);
    // A reader that went away ends the run: what was received is saved already.
    if (std::string reason; !OutputWritten(reason)) {
      Fail("cannot write standard output" + (reason.empty() ? std::string() : " (" + reason + ")") + ": stopping");
      return false;
    }
    return true;
  }
  void Lost(const std::string& line) override {
    session_.BreakStream();
    Watcher::Lost(line);
  }

 private:
  ReceivingSession& session_;
  archive::ArchiveSink* archive_;
};

class ReadReceiver : public Watcher {
 public:
  ReadReceiver(const ByteSource& source, TelemetryDecoder& decoder, RecordPrinter& printer, bool reporting)
      : Watcher(source, decoder, printer), decoder_(decoder), reporting_(reporting) {}

  bool Received(std::span<const std::uint8_t> bytes) override {
    decoder_.FeedBytes(bytes);
    Watch(bytes);
    // Without the output only a report is left to write; the caller tells of the output.
    std::string reason;
    return OutputWritten(reason) || reporting_;
  }
  // A log read from a stream is read as from a file: nothing to tell of opening it.
  void Opened(const std::string& /*line*/) override {}
  void CannotOpen(const std::string& line) override { openFailure_ = line; }
  const std::string& OpenFailure() const { return openFailure_; }

 private:
  TelemetryDecoder& decoder_;
  bool reporting_;
  std::string openFailure_;
};

}  // namespace

int RunLive(ByteSource& source, const LiveOptions& options, TelemetryDecoder& decoder, ReportSession& report,
            PrintingHost& host, RecordPrinter& printer) {
  InstallStopHandlers();
  const std::string name = source.Name();
  // Records are printed as they come: the table need not hold more than the latest,
  // whose status the closing summary shows.
  ReceivingOptions receiving;
  receiving.SaveLog = options.SaveLog;
  receiving.Report = options.Report;
  receiving.KeepRecords = false;
  receiving.EarlierFramesSink = &host;
  receiving.Origin = {source.Kind(), name};
  ReceivingSession session(decoder, report, receiving);
  if (options.Archive != nullptr) session.AddFrameSink(*options.Archive);
  // The saved log's earlier records go to the report, not to the output; its dropped
  // frames are named after it.
  host.StartLog(options.SaveLog);
  host.SetPrinting(false);
  const MaybeFailure startFailure = session.Start(NowMilliseconds());
  host.SetPrinting(true);
  host.StartLog(name);
  if (startFailure) {
    Say(startFailure->Message());
    return 1;
  }

  LiveReceiver receiver(source, session, decoder, printer, options.Archive);
  const bool opened = RunSource(source, receiver);  // told why not
  receiver.Ended();

  const ReceivingResult result = session.Finish();
  std::fflush(stdout);
  for (const MaybeFailure& failure : {result.SaveFailure, result.Read.ReportFailure, result.SummaryFailure})
    if (failure) receiver.Fail(failure->Message());
  if (options.Archive != nullptr)
    if (const MaybeFailure failure = options.Archive->TakeFailure()) receiver.Fail(failure->Message());
  if (options.Summary) std::fputs(SummaryLine(name, result.Read.Stats).c_str(), stderr);
  return opened ? receiver.Status() : 1;
}

ReadResult ReadLive(ByteSource& source, const std::string& reportLogPath, bool reporting, TelemetryDecoder& decoder,
                    RecordPrinter& printer) {
  InstallStopHandlers();
  decoder.BeginRead(reportLogPath);
  ReadReceiver receiver(source, decoder, printer, reporting);
  RunSource(source, receiver);
  receiver.Ended();
  ReadResult result = decoder.EndRead();
  if (!receiver.OpenFailure().empty()) result.LogFailure = Failure{source.Name(), receiver.OpenFailure()};
  return result;
}

}  // namespace tarnevo5::cli
