// SPDX-License-Identifier: GPL-3.0-or-later
#include "live.h"

#include <chrono>
#include <cstdio>
#include <set>

#include "receiving_session.h"

namespace tarnevo5::cli {
namespace {

void Say(const std::string& line) { std::fprintf(stderr, "tarnevo5-decode: %s\n", line.c_str()); }

std::uint64_t NowMilliseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

class LiveReceiver : public TcpReceiver {
 public:
  LiveReceiver(ReceivingSession& session, std::string tncName) : session_(session), tncName_(std::move(tncName)) {}

  void Connected() override { Say("connected to " + tncName_); }
  bool Received(std::span<const std::uint8_t> bytes) override {
    session_.FeedKiss(bytes, NowMilliseconds());
    std::fflush(stdout);
    if (const MaybeFailure failure = session_.Flush()) Fail(*failure);
    return !session_.SaveFailed();
  }
  /// Tells a failure once, however often it happens; the run then ends with status 1.
  void Fail(const Failure& failure) {
    status_ = 1;
    if (told_.insert(failure.Message()).second) Say(failure.Message());
  }
  void Lost(const std::string& reason) override {
    session_.BreakStream();
    Say("connection to " + tncName_ + " lost (" + reason + ")");
  }
  void CannotConnect(const std::string& reason) override { Say("cannot connect to " + tncName_ + " (" + reason + ")"); }
  void Retrying(std::chrono::seconds delay) override { Say("retrying in " + std::to_string(delay.count()) + " s"); }

  int Status() const { return status_; }

 private:
  ReceivingSession& session_;
  std::string tncName_;
  int status_ = 0;
  std::set<std::string> told_;
};

}  // namespace

int RunLive(const LiveOptions& options, TelemetryDecoder& decoder, ReportSession& report, PrintingHost& host) {
  TcpSource::InstallStopHandlers();
  const std::string tncName = EndpointName(options.Tnc);
  // Records are printed as they come: the table need not hold more than the latest,
  // whose status the closing summary shows.
  ReceivingOptions receiving;
  receiving.SaveLog = options.SaveLog;
  receiving.Report = options.Report;
  receiving.KeepRecords = false;
  receiving.EarlierFramesHost = &host;
  ReceivingSession session(decoder, report, receiving);
  // The saved log's earlier records go to the report, not to the output; its dropped
  // frames are named after it.
  host.StartLog(options.SaveLog);
  host.SetPrinting(false);
  const MaybeFailure startFailure = session.Start(NowMilliseconds());
  host.SetPrinting(true);
  host.StartLog(tncName);
  if (startFailure) {
    Say(startFailure->Message());
    return 1;
  }

  LiveReceiver receiver(session, tncName);
  TcpSource(options.Tnc).Run(receiver);

  const ReceivingResult result = session.Finish();
  std::fflush(stdout);
  for (const MaybeFailure& failure : {result.SaveFailure, result.Read.ReportFailure, result.SummaryFailure})
    if (failure) receiver.Fail(*failure);
  if (options.Summary) std::fputs(SummaryLine(tncName, result.Read.Stats).c_str(), stderr);
  return receiver.Status();
}

}  // namespace tarnevo5::cli
