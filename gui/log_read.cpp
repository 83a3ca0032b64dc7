// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_read.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "file_filter.h"
#include "large_pages.h"
#include "recording.h"

namespace tarnevo5::gui {

namespace {

// Progress is told at most this often: the window's events stay few, however fast the read.
constexpr qint64 kProgressIntervalMs = 15;
// A telemetry frame in a log takes at least its payload and this: two FENDs, the KISS
// command byte, two addresses, control and PID.
constexpr std::uint64_t kSmallestFrameOverhead = 2 + 1 + 14 + 2;
// Stamps are shared: logs stamp every tenth frame or so; more stamps than this only cost a move.
constexpr std::uint64_t kRecordsPerStampAtLeast = 4;

/// "12 frames heard, 9 of them telemetry; times from the file name": what a recording gave.
QString RecordingLine(const sources::RecordingResult& recording) {
  const ReadStats& s = recording.Read.Stats;
  QString from;
  switch (recording.Start) {
    case sources::StartFrom::Given: from = LogRead::tr("the start given"); break;
    case sources::StartFrom::FileName: from = LogRead::tr("the file name"); break;
    case sources::StartFrom::FileTime: from = LogRead::tr("the file's time less its length"); break;
    case sources::StartFrom::Arrival: from = LogRead::tr("their arrival"); break;
  }
  const QString frames = s.Frames == 1 ? LogRead::tr("1 frame heard") : LogRead::tr("%L1 frames heard").arg(s.Frames);
  return frames + LogRead::tr(", %L1 of them telemetry; times from %2").arg(s.TelemetryRecords).arg(from);
}

/// The report of a read, written once every record is decoded: the Write TLM File option
/// is taken for each record as it is decoded (it may change during a read), its block is
/// written afterwards, so that the records are shown without waiting for a report five
/// times the size of the log. The report comes out as a report sink of the decoder writes it.
class DeferredReport : public RecordSink {
 public:
  explicit DeferredReport(ReportSession& report) : report_(report) {}

  void ReadBegins(const std::string& logPath) override {
    ranges_.clear();
    // A report is made when the option is on as the read begins; the file is made (an old
    // one emptied, which takes a while at this size) once the records are shown.
    startsReport_ = !logPath.empty() && report_.Enabled();
    if (startsReport_)
      reportFor_ = logPath;
    else
      report_.ReadBegins(logPath);
  }
  void Stored(const RecordTable& table, std::size_t index) override {
    table_ = &table;
    if (!startsReport_ || !report_.Enabled()) return;
    if (!ranges_.empty() && ranges_.back().second == index)
      ++ranges_.back().second;
    else
      ranges_.emplace_back(index, index + 1);
  }
  void TableMoves() override {
    WriteOwed();
    report_.TableMoves();
  }
  void Flush() override {
    WriteOwed();
    report_.Flush();
  }
  void ReadEnds(const ReadStats& stats) override {
    WriteOwed();
    report_.ReadEnds(stats);
  }
  MaybeFailure TakeFailure() override {
    if (failure_ && !told_) {
      told_ = true;
      return failure_;
    }
    return report_.TakeFailure();
  }

 private:
  void WriteOwed() {
    if (!reportFor_.empty()) {
      report_.ReadBegins({});  // the report session's state of a new read, without a file yet
      if (MaybeFailure failure = report_.Start(std::exchange(reportFor_, {}))) {
        if (!failure_) failure_ = std::move(failure);
        ranges_.clear();
        return;
      }
    }
    for (const auto& [from, to] : ranges_)
      for (std::size_t i = from; i < to && !failure_; ++i) failure_ = report_.Append((*table_)[i]);
    ranges_.clear();
  }

  ReportSession& report_;
  const RecordTable* table_ = nullptr;
  std::vector<std::pair<std::size_t, std::size_t>> ranges_;  // records [from, to) owed a block
  bool startsReport_ = false;
  std::string reportFor_;  // the log whose report is still to be made
  MaybeFailure failure_;
  bool told_ = false;
};

}  // namespace

/// One read: its decoder, the frames it keeps, and what the reading thread tells the
/// window. It is the first record sink of its decoder, so it hears that the records are
/// all there before the report is finished.
struct LogRead::Job : RecordSink {
  Job(ReadRequest r, ReportSession& report) : request(std::move(r)), report(report), collector(frames) {
    decoder.AddRecordSink(*this);
    decoder.AddRecordSink(this->report);
    decoder.AddFrameFollower(collector);
    decoder.SetTableGrowthHint(AdviseLargePages);
    (void)decoder.SetKissPort(request.KissPort);
  }

  void ReadBegins(const std::string& /*logPath*/) override {
    if (opened) return;
    opened = true;
    const QString path = request.Paths.front();
    const ReadProgress progress = decoder.Progress();
    QMetaObject::invokeMethod(
        owner, [owner = owner, path, progress] { Q_EMIT owner->Opened(path, progress); }, Qt::QueuedConnection);
  }
  void Stored(const RecordTable& /*table*/, std::size_t /*index*/) override {}
  void ReadEnds(const ReadStats& /*stats*/) override {
    if (lastPath || cancel.load(std::memory_order_relaxed)) TellDecoded();
  }
  void TellDecoded() {
    if (decoded) return;
    decoded = true;
    QMetaObject::invokeMethod(
        owner, [owner = owner] { Q_EMIT owner->Decoded(); }, Qt::QueuedConnection);
  }

  ReadRequest request;
  DeferredReport report;
  LogRead* owner = nullptr;
  TelemetryDecoder decoder;
  FrameStore frames;
  FrameCollector collector;
  std::atomic<bool> cancel{false};
  std::function<void(const ReadProgress&)> pieceHook;
  bool opened = false;
  bool lastPath = false;
  bool decoded = false;
};

LogRead::LogRead(ReportSession& report, QObject* parent) : QObject(parent), report_(report) {}

LogRead::~LogRead() {
  if (thread_ != nullptr) {
    job_->cancel = true;
    thread_->wait();
    delete thread_;
  }
}

void LogRead::Start(ReadRequest request) {
  if (running_ || request.Paths.isEmpty()) return;
  running_ = true;
  job_ = std::make_shared<Job>(std::move(request), report_);
  job_->owner = this;
  job_->pieceHook = pieceHook_;
  thread_ = QThread::create([job = job_, owner = this] { Run(*job, owner); });
  thread_->setObjectName(QStringLiteral("LogRead"));
  thread_->start();
}

void LogRead::Cancel() {
  if (running_) job_->cancel = true;
}

const RecordTable& LogRead::Records() const { return job_->decoder.Records(); }

RecordTable LogRead::TakeRecords() { return job_ ? job_->decoder.TakeRecords() : RecordTable(); }

FrameStore LogRead::TakeFrames() { return job_ ? std::move(job_->frames) : FrameStore(); }

void LogRead::Run(Job& job, LogRead* owner) {
  ReadOutcome outcome;
  QElapsedTimer clock;
  clock.start();
  qint64 nextProgressAt = 0;
  ReadControl control;
  control.Progress = [&](const ReadProgress& progress) {
    if (job.pieceHook) job.pieceHook(progress);
    const qint64 now = clock.elapsed();
    if (now < nextProgressAt) return;
    nextProgressAt = now + kProgressIntervalMs;
    QMetaObject::invokeMethod(
        owner, [owner, progress] { Q_EMIT owner->Progress(progress); }, Qt::QueuedConnection);
  };
  control.Cancelled = [&] { return job.cancel.load(std::memory_order_relaxed); };

  const QStringList& paths = job.request.Paths;
  TelemetryDecoder& decoder = job.decoder;
  // Room for every record the logs can hold, so that the table never moves during the
  // read: a move would wait for the report to catch up, and the records are shown only
  // once all are decoded. Untouched room costs no memory.
  std::uint64_t logBytes = 0;
  for (const QString& path : paths)
    if (!IsRecording(path)) logBytes += std::uint64_t(std::max<qint64>(0, QFileInfo(path).size()));
  const std::uint64_t mostRecords = logBytes / (decoder.Format().PayloadSize + kSmallestFrameOverhead);
  decoder.ReserveRecords(std::size_t(mostRecords), std::size_t(mostRecords / kRecordsPerStampAtLeast + 1024));
  for (qsizetype i = 0; i < paths.size(); ++i) {
    job.lastPath = i + 1 == paths.size();
    const std::string file = QFile::encodeName(paths[i]).toStdString();
    ReadResult result;
    if (IsRecording(paths[i])) {
      // Demodulated, then shown and reported as a log of the frames heard would be.
      sources::RecordingOptions options;
      options.Control = control;
      const sources::RecordingResult recording = sources::ReadRecording(file, decoder, options);
      result = recording.Read;
      outcome.Heard = RecordingLine(recording);
    } else {
      // The logs after the first add their records to its own: one pass over two days.
      result = decoder.ReadLogFile(file, control, i == 0 ? TableUse::Replace : TableUse::Append);
    }
    if (!job.opened) {
      // The first log could not be opened: nothing has changed.
      outcome.Failures << result.LogFailure;
      break;
    }
    outcome.Failures << result.LogFailure << result.ReportFailure;
    for (std::size_t port = 0; port < outcome.UnreadPortFrames.size(); ++port)
      outcome.UnreadPortFrames[port] += result.Stats.UnreadPortFrames[port];
    // The summary as the command line's --report writes it, which a later close does not repeat.
    ReportSession& report = job.owner->report_;
    if (job.request.Summaries && !result.LogFailure && !result.ReportFailure && !result.Stopped &&
        result.Stats.TelemetryRecords > 0)
      outcome.Failures << report.AppendClosingSummary(decoder.Records());
    if (job.cancel) {
      outcome.Stopped = true;
      break;
    }
  }
  if (job.request.Summaries) outcome.Failures << job.owner->report_.NoReport();
  outcome.Opened = job.opened;
  if (job.opened) job.TellDecoded();
  QMetaObject::invokeMethod(
      owner, [owner, outcome] { owner->Ended(outcome); }, Qt::QueuedConnection);
}

void LogRead::Ended(ReadOutcome outcome) {
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  running_ = false;
  Q_EMIT Finished(outcome);
}

}  // namespace tarnevo5::gui
