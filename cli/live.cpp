// SPDX-License-Identifier: GPL-3.0-or-later
#include "live.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include "clock_watch.h"
#include "kiss_intake.h"
#include "receiving_session.h"

namespace tarnevo5::cli {
namespace {

void Say(const std::string& line) { std::fprintf(stderr, "tarnevo5-decode: %s\n", line.c_str()); }

/// What every live run shares: the source's news told, the output checked after every
/// piece of input, and the intake of both programs (a known kind of file refused before a
/// byte of it is taken, input that is not KISS named once).
class Watcher : public sources::SourceListener {
 public:
  Watcher(const sources::Loop& loop, const std::string& name, const TelemetryDecoder& decoder, RecordPrinter& printer)
      : loop_(loop), intake_(name), decoder_(decoder), printer_(printer) {}

  void Tell(const sources::SourceEvent& event) override {
    switch (event.Kind) {
      case sources::EventKind::Opened: Opened(event.Line); break;
      case sources::EventKind::CannotOpen: CannotOpen(event.Line); break;
      case sources::EventKind::NoAnswerYet:
      case sources::EventKind::Retrying: Say(event.Line); break;
      case sources::EventKind::Lost: {
        // What was held back is no known header: it is taken before the stream breaks off.
        if (const std::span<const std::uint8_t> held = intake_.Release(); !held.empty()) Take(held, arrivedMs_);
        Broken();
        Say(event.Line);
        TellIfNoKiss(intake_.Ended(decoder_.Stats()));
        break;
      }
      case sources::EventKind::Connecting:
      case sources::EventKind::Level:
      case sources::EventKind::Ended: break;
    }
  }

  bool TakeBytes(std::span<const std::uint8_t> bytes, std::uint64_t arrivedMs) final {
    arrivedMs_ = arrivedMs;
    const std::span<const std::uint8_t> passed = intake_.Pass(bytes);
    if (const MaybeFailure refusal = intake_.Refusal()) {
      refused_ = true;
      Refuse(*refusal);
      return false;
    }
    return passed.empty() || Take(passed, arrivedMs);
  }
  /// Whether the input was refused as a known kind of file.
  bool Refused() const { return refused_; }

  /// Tells once that the input is no KISS, when enough of it came without a frame.
  void Watch(std::span<const std::uint8_t> bytes) { TellIfNoKiss(intake_.Watch(bytes, decoder_.Stats())); }
  /// The run ended: an output a signal interrupted is a stop or a failure, now that the
  /// loop heard the signal; bytes held back as the possible start of a header are taken
  /// after all, and shorter input without a frame is told too.
  void Ended() {
    if (interrupted_) {
      if (loop_.StopRequested()) {
        std::clearerr(stdout);
        stoppedWhileBlocked_ = true;
      } else {
        OutputLost(interruptedReason_);
      }
    }
    if (const std::span<const std::uint8_t> held = intake_.Release(); !held.empty()) Take(held, arrivedMs_);
    TellIfNoKiss(intake_.Ended(decoder_.Stats()));
    if (stoppedWhileBlocked_)
      Say("stopped while standard output was blocked: the records it had not taken are not printed");
  }

  enum class Output { Written, Interrupted, Failed };
  /// Pushes out what was printed. Failed: the output is gone (a reader that closed the
  /// pipe, a full disk), with the reason. Interrupted: a signal broke off a write that
  /// waited, which is a stop (the only signals taken are stop signals) unless the run's
  /// end says otherwise; a stop requested while the output waits is no failure of it.
  Output OutputWritten(std::string& reason) {
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && !printer_.Failed()) return Output::Written;
    // The write that waited may have been one of printing's own, which leaves no reason.
    if (flushed || error == EINTR) {
      if (loop_.StopRequested()) {
        std::clearerr(stdout);
        stoppedWhileBlocked_ = true;
        return Output::Written;
      }
      interrupted_ = true;
      interruptedReason_ = flushed ? std::string() : std::strerror(error);
      return Output::Interrupted;
    }
    reason = std::strerror(error);
    return Output::Failed;
  }
  /// Tells a failure once, however often it happens; the run then ends with status 1.
  void Fail(const std::string& message) {
    status_ = 1;
    if (told_.insert(message).second) Say(message);
  }
  int Status() const { return status_; }

 protected:
  /// Bytes that passed the intake; false stops the run.
  virtual bool Take(std::span<const std::uint8_t> bytes, std::uint64_t arrivedMs) = 0;
  /// The stream broke off (a lost connection).
  virtual void Broken() {}
  virtual void Opened(const std::string& line) { Say(line); }
  virtual void CannotOpen(const std::string& line) { Say(line); }
  /// The input is a known kind of file, not KISS: told, and the run fails.
  virtual void Refuse(const Failure& failure) { Fail(failure.Message()); }
  /// The output is gone: told by the caller unless said here.
  virtual void OutputLost(const std::string& /*reason*/) {}

 private:
  void TellIfNoKiss(const std::string& line) {
    if (!line.empty()) Say(line);
  }

  const sources::Loop& loop_;
  sources::KissIntake intake_;
  const TelemetryDecoder& decoder_;
  RecordPrinter& printer_;
  std::uint64_t arrivedMs_ = 0;
  int status_ = 0;
  bool refused_ = false;
  bool stoppedWhileBlocked_ = false;
  bool interrupted_ = false;
  std::string interruptedReason_;
  std::set<std::string> told_;
};

class LiveReceiver : public Watcher {
 public:
  LiveReceiver(const sources::Loop& loop, const std::string& name, ReceivingSession& session,
               TelemetryDecoder& decoder, RecordPrinter& printer, bool verbose, const std::vector<Follower>& followers)
      : Watcher(loop, name, decoder, printer), session_(session), verbose_(verbose), followers_(followers) {}

 protected:
  bool Take(std::span<const std::uint8_t> bytes, std::uint64_t arrivedMs) override {
    if (const std::int64_t back = clock_.SteppedBack(arrivedMs, std::chrono::steady_clock::now()); back > 0 && verbose_)
      Say("the system clock stepped back " + std::to_string((back + 500) / 1000) +
          " s: reception times follow it, and go back too");
    session_.FeedKiss(bytes, arrivedMs);
    for (const Failure& notice : session_.TakeNotices()) Say(notice.Message());
    if (const MaybeFailure failure = session_.Flush()) Fail(failure->Message());
    // The archive or the sharer failing costs them frames, not the log: reception goes on.
    for (const Follower& follower : followers_)
      if (const MaybeFailure failure = follower.TakeFailure()) Fail(failure->Message() + "; frames are still saved");
    if (session_.SaveFailed()) return false;  // told by Flush
    Watch(bytes);
    // A reader that went away ends the run: what was received is saved already.
    std::string reason;
    switch (OutputWritten(reason)) {
      case Output::Written: return true;
      case Output::Interrupted: return false;  // a stop, or a failure told at the end
      case Output::Failed: OutputLost(reason); return false;
    }
    return false;
  }
  void Broken() override { session_.BreakStream(); }
  void OutputLost(const std::string& reason) override {
    Fail("cannot write standard output" + (reason.empty() ? std::string() : " (" + reason + ")") + ": stopping");
  }

 private:
  ReceivingSession& session_;
  bool verbose_;
  const std::vector<Follower>& followers_;
  ClockWatch clock_;
};

class ReadReceiver : public Watcher {
 public:
  ReadReceiver(const sources::Loop& loop, const std::string& name, TelemetryDecoder& decoder, RecordPrinter& printer,
               bool reporting)
      : Watcher(loop, name, decoder, printer), decoder_(decoder), reporting_(reporting) {}

  const std::string& OpenFailure() const { return openFailure_; }
  const MaybeFailure& Refusal() const { return refusal_; }

 protected:
  bool Take(std::span<const std::uint8_t> bytes, std::uint64_t /*arrivedMs*/) override {
    decoder_.FeedBytes(bytes);
    Watch(bytes);
    // Without the output only a report is left to write; the caller tells of the output.
    std::string reason;
    switch (OutputWritten(reason)) {
      case Output::Written: return true;
      case Output::Interrupted: return false;
      case Output::Failed: return reporting_;
    }
    return false;
  }
  // A log read from a stream is read as from a file: nothing to tell of opening it.
  void Opened(const std::string& /*line*/) override {}
  void CannotOpen(const std::string& line) override { openFailure_ = line; }
  // Told by the caller, as a log that cannot be read is.
  void Refuse(const Failure& failure) override { refusal_ = failure; }

 private:
  TelemetryDecoder& decoder_;
  bool reporting_;
  std::string openFailure_;
  MaybeFailure refusal_;
};

}  // namespace

int RunLive(sources::Loop& loop, sources::Source& source, const LiveOptions& options, TelemetryDecoder& decoder,
            ReportSession& report, PrintingHost& host, RecordPrinter& printer) {
  loop.StopOnSignals();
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
  for (const Follower& follower : options.Followers) session.AddFrameSink(*follower.Sink);
  // The saved log's earlier records go to the report, not to the output; its dropped
  // frames are named after it.
  host.StartLog(options.SaveLog);
  host.SetPrinting(false);
  const MaybeFailure startFailure = session.Start(sources::NowMilliseconds());
  host.SetPrinting(true);
  host.StartLog(name);
  if (startFailure) {
    Say(startFailure->Message());
    return 1;
  }

  LiveReceiver receiver(loop, name, session, decoder, printer, options.Verbose, options.Followers);
  const bool opened = loop.Run(source, receiver) != sources::SourceEnd::NotOpened;  // told why not
  receiver.Ended();

  // A source never opened, or refused, left nothing to keep: nothing is left behind.
  const ReceivingResult result = opened && !receiver.Refused() ? session.Finish() : session.Abandon();
  std::fflush(stdout);
  for (const MaybeFailure& failure : {result.SaveFailure, result.Read.ReportFailure, result.SummaryFailure})
    if (failure) receiver.Fail(failure->Message());
  for (const Follower& follower : options.Followers)
    if (const MaybeFailure failure = follower.TakeFailure()) receiver.Fail(failure->Message());
  if (options.Summary) std::fputs(SummaryLine(name, result.Read.Stats).c_str(), stderr);
  return opened ? receiver.Status() : 1;
}

ReadResult ReadLive(sources::Loop& loop, sources::Source& source, const std::string& reportLogPath, bool reporting,
                    TelemetryDecoder& decoder, RecordPrinter& printer) {
  loop.StopOnSignals();
  decoder.BeginRead(reportLogPath);
  ReadReceiver receiver(loop, source.Name(), decoder, printer, reporting);
  loop.Run(source, receiver);
  receiver.Ended();
  ReadResult result = decoder.EndRead();
  if (!receiver.OpenFailure().empty()) result.LogFailure = Failure{source.Name(), receiver.OpenFailure()};
  if (receiver.Refusal()) result.LogFailure = receiver.Refusal();
  return result;
}

}  // namespace tarnevo5::cli
