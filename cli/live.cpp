// SPDX-License-Identifier: GPL-3.0-or-later
#include "live.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include "clock_watch.h"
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
/// piece of input, input that is not KISS named once, and a known kind of file (a
/// recording) refused before a byte of it is taken.
class Watcher : public ByteReceiver {
 public:
  Watcher(const ByteSource& source, const TelemetryDecoder& decoder, RecordPrinter& printer)
      : source_(source), decoder_(decoder), printer_(printer) {}

  void Opened(const std::string& line) override { Say(line); }
  void Waiting(const std::string& line) override { Say(line); }
  void Lost(const std::string& line) override { Say(line); }
  void CannotOpen(const std::string& line) override { Say(line); }
  void Retrying(std::chrono::seconds delay) override { Say("retrying in " + std::to_string(delay.count()) + " s"); }

  bool Received(std::span<const std::uint8_t> bytes) final {
    const std::span<const std::uint8_t> passed = gate_.Take(bytes);
    if (gate_.Found()) {
      refused_ = true;
      Refuse(NotKissFailure(source_.Name(), *gate_.Found()));
      return false;
    }
    return passed.empty() || Take(passed);
  }
  /// Whether the input was refused as a known kind of file.
  bool Refused() const { return refused_; }

  /// Tells once that the input is no KISS, when enough of it came without a frame.
  void Watch(std::span<const std::uint8_t> bytes) {
    if (const std::string line = noKiss_.Watch(bytes, decoder_.Stats(), source_.Name()); !line.empty()) Say(line);
  }
  /// The input ended: bytes held back as the possible start of a header are taken after
  /// all, and shorter input without a frame is told too.
  void Ended() {
    if (const std::span<const std::uint8_t> held = gate_.Release(); !held.empty()) Take(held);
    if (const std::string line = noKiss_.Ended(decoder_.Stats(), source_.Name()); !line.empty()) Say(line);
    if (stoppedWhileBlocked_)
      Say("stopped while standard output was blocked: the records it had not taken are not printed");
  }
  /// Pushes out what was printed; false when the output is gone (a reader that closed
  /// the pipe, a full disk), with the reason. A stop requested while the output waits is
  /// no failure of it.
  bool OutputWritten(std::string& reason) {
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    // The write that waited may have been one of printing's own, which leaves no reason.
    if ((!flushed || printer_.Failed()) && StopRequested() && (flushed || error == EINTR)) {
      std::clearerr(stdout);
      stoppedWhileBlocked_ = true;
      return true;
    }
    if (!flushed) {
      reason = std::strerror(error);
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

 protected:
  /// Bytes that passed the gate; false stops the run.
  virtual bool Take(std::span<const std::uint8_t> bytes) = 0;
  /// The input is a known kind of file, not KISS: told, and the run fails.
  virtual void Refuse(const Failure& failure) { Fail(failure.Message()); }

 private:
  const ByteSource& source_;
  const TelemetryDecoder& decoder_;
  RecordPrinter& printer_;
  NoKissWatch noKiss_;
  FileTypeGate gate_;
  int status_ = 0;
  bool refused_ = false;
  bool stoppedWhileBlocked_ = false;
  std::set<std::string> told_;
};

class LiveReceiver : public Watcher {
 public:
  LiveReceiver(const ByteSource& source, ReceivingSession& session, TelemetryDecoder& decoder, RecordPrinter& printer,
               bool verbose, archive::ArchiveSink* archive)
      : Watcher(source, decoder, printer), session_(session), verbose_(verbose), archive_(archive) {}

  bool Take(std::span<const std::uint8_t> bytes) override {
    const std::uint64_t now = NowMilliseconds();
    if (const std::int64_t back = clock_.SteppedBack(now, std::chrono::steady_clock::now()); back > 0 && verbose_)
      Say("the system clock stepped back " + std::to_string((back + 500) / 1000) +
          " s: reception times follow it, and go back too");
    session_.FeedKiss(bytes, now);
    for (const Failure& notice : session_.TakeNotices()) Say(notice.Message());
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
  bool verbose_;
  archive::ArchiveSink* archive_;
  ClockWatch clock_;
};

class ReadReceiver : public Watcher {
 public:
  ReadReceiver(const ByteSource& source, TelemetryDecoder& decoder, RecordPrinter& printer, bool reporting)
      : Watcher(source, decoder, printer), decoder_(decoder), reporting_(reporting) {}

  bool Take(std::span<const std::uint8_t> bytes) override {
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
  const MaybeFailure& Refusal() const { return refusal_; }

 protected:
  // Told by the caller, as a log that cannot be read is.
  void Refuse(const Failure& failure) override { refusal_ = failure; }

 private:
  TelemetryDecoder& decoder_;
  bool reporting_;
  std::string openFailure_;
  MaybeFailure refusal_;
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

  LiveReceiver receiver(source, session, decoder, printer, options.Verbose, options.Archive);
  const bool opened = RunSource(source, receiver);  // told why not
  receiver.Ended();

  // A source never opened, or refused, left nothing to keep: nothing is left behind.
  const ReceivingResult result = opened && !receiver.Refused() ? session.Finish() : session.Abandon();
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
  if (receiver.Refusal()) result.LogFailure = receiver.Refusal();
  return result;
}

}  // namespace tarnevo5::cli
