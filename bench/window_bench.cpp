// SPDX-License-Identifier: GPL-3.0-or-later
// The window timed headless: File > Open to the chart drawn, a chart redraw and a
// selector step at a million records, what the window's thread spends on events during a
// read (which runs on a thread of its own), a live record, and the peak memory with a
// million records shown.
//
// and History over an archive of ten million records.
//
// tarnevo5-bench-window [RUNS] [live|memory|history|live-history]
// (QT_QPA_PLATFORM=offscreen is set when unset)
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "archive.h"
#include "archive_sink.h"
#include "bench_logs.h"
#include "chart_view.h"
#include "form1.h"
#include "history_window.h"
#include "kiss_server.h"
#include "log_reader.h"
#include "loggen.h"

namespace {

using namespace tarnevo5;

/// The application, timing every event it delivers from the event loop (not those
/// delivered inside another's handling), and counting the loop's wake-ups.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool Counting = false;
  qint64 HandlingNs = 0;
  int Handled = 0;
  int WakeUps = 0;

  bool notify(QObject* receiver, QEvent* event) override {
    if (!Counting || depth_ > 0) return Nested(receiver, event);
    QElapsedTimer clock;
    clock.start();
    const bool result = Nested(receiver, event);
    HandlingNs += clock.nsecsElapsed();
    ++Handled;
    return result;
  }

 private:
  bool Nested(QObject* receiver, QEvent* event) {
    ++depth_;
    const bool result = QApplication::notify(receiver, event);
    --depth_;
    return result;
  }
  int depth_ = 0;
};

/// Counts a widget's paint events.
class Watch : public QObject {
 public:
  int Paints = 0;

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

bool UntilQueriedAndPainted(gui::HistoryWindow& history, const Watch& watch, const std::function<void()>& action);

/// Runs events until the watched widget has been painted again: the paint event is
/// handled inside processEvents, so on return the pixels are in the window's buffer.
bool RunUntilPainted(const Watch& watch, int paintsBefore) {
  QElapsedTimer limit;
  limit.start();
  while (watch.Paints == paintsBefore) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (limit.elapsed() > 10'000) return false;
  }
  return true;
}

double Ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

struct Figures {
  std::vector<double> Values;
  void Add(double v) { Values.push_back(v); }
  double Median() const {
    std::vector<double> v = Values;
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  double Min() const { return Values.empty() ? 0 : *std::min_element(Values.begin(), Values.end()); }
  double Max() const { return Values.empty() ? 0 : *std::max_element(Values.begin(), Values.end()); }
};

void Print(const char* what, const Figures& f, const char* unit = "ms") {
  std::printf("  %-58s median %9.2f %s   min %9.2f   max %9.2f   (n=%zu)\n", what, f.Median(), unit, f.Min(), f.Max(),
              f.Values.size());
}

long PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

/// The main window with its dialogs answered and its parts found by objectName.
class Bench {
 public:
  explicit Bench(TimedApplication& app) : app_(app) {
    form_.SetOpenDialog([this](QWidget*, const QStringList&) { return nextPath_; });
    form_.SetWarningDialog([](QWidget*, const QString& text) {
      std::fprintf(stderr, "warning: %s\n", qPrintable(text));
      std::exit(1);
    });
    chart_ = Find<gui::ChartView>("MSChart1");
    path_ = Find<QLineEdit>("Text4");
    position_ = Find<QLineEdit>("Text2");
    selector_ = Find<QScrollBar>("HScroll1");
    writeTlm_ = Find<QAction>("WriteTLMFile");
    open_ = Find<QAction>("MenuFileOpen");
    for (int i = 0; i < 3; ++i) options_.push_back(Find<QRadioButton>(QStringLiteral("Option1_%1").arg(i)));
    chart_->installEventFilter(&watchChart_);
    QObject::connect(&form_, &gui::Form1::ReadFinished, [this] { ++readsFinished_; });
    position_->installEventFilter(&watchPosition_);
    // The path box is filled once the reader has the log open: from there on, what the
    // event loop delivers is what letting events run costs the read.
    QObject::connect(path_, &QLineEdit::textChanged, [this] {
      if (readStartAt_ >= 0 || path_->text().isEmpty()) return;
      readStartAt_ = clock_.nsecsElapsed();
      app_.HandlingNs = 0;
      app_.Handled = 0;
      app_.WakeUps = 0;
      app_.Counting = true;
    });
    // The position box is filled once every record is decoded (the report may still be
    // written behind), before the chart is given the new rows: its text marks the read's
    // end, and the chart's next paint shows them.
    QObject::connect(position_, &QLineEdit::textChanged, [this] {
      if (readEndAt_ >= 0 || position_->text().isEmpty()) return;
      readEndAt_ = clock_.nsecsElapsed();
      app_.Counting = false;
      chartPaintsAtReadEnd_ = watchChart_.Paints;
    });
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [this] {
      if (app_.Counting) ++app_.WakeUps;
    });
    form_.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents();
    clock_.start();
  }

  template <typename T>
  T* Find(const QString& name) {
    T* found = form_.findChild<T*>(name);
    if (found == nullptr) {
      std::fprintf(stderr, "no control %s\n", qPrintable(name));
      std::exit(1);
    }
    return found;
  }

  struct OpenTimes {
    double Charted;   // Open command to the chart painted
    double Finished;  // Open command to the read over, its report written
    double Read;      // the reader's part: log open (path shown) to records shown
    double Events;    // of Read, delivering the events the loop ran
    int WakeUps;      // times the event loop ran during Read
    int Handled;      // events it delivered
  };

  /// File > Open on path until the chart is painted.
  OpenTimes Open(const QString& path, bool report) {
    writeTlm_->setChecked(report);
    // Put the markers back: the path box and the position box are filled anew by every read.
    path_->clear();
    position_->clear();
    QCoreApplication::processEvents();
    nextPath_ = path;
    readStartAt_ = -1;
    readEndAt_ = -1;
    const int finishedBefore = readsFinished_;
    const qint64 start = clock_.nsecsElapsed();
    open_->trigger();
    // The read runs on its thread: the window's events run meanwhile.
    QElapsedTimer limit;
    limit.start();
    while (readEndAt_ < 0) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      if (limit.elapsed() > 60'000) Fail("the read did not end");
    }
    if (readStartAt_ < 0) Fail("the read's start was not seen");
    if (!RunUntilPainted(watchChart_, chartPaintsAtReadEnd_)) Fail("chart never painted after Open");
    const qint64 end = clock_.nsecsElapsed();
    const qint64 handling = app_.HandlingNs;
    const int wakeUps = app_.WakeUps, handled = app_.Handled;
    app_.Counting = false;
    WaitForReads(finishedBefore + 1);
    const qint64 finished = clock_.nsecsElapsed();
    if (form_.Records().size() == 0) Fail("no records read");
    return {Ms(end - start), Ms(finished - start), Ms(readEndAt_ - readStartAt_), Ms(handling), wakeUps, handled};
  }

  /// Times an action until the watched widget is painted.
  double UntilPainted(const char* what, const std::function<void()>& action, const Watch& watch) {
    const int paints = watch.Paints;
    const qint64 start = clock_.nsecsElapsed();
    action();
    if (!RunUntilPainted(watch, paints)) Fail(what);
    return Ms(clock_.nsecsElapsed() - start);
  }

  double SelectSeries(int s) {
    return UntilPainted(
        "chart never painted after a series switch", [this, s] { options_[s]->click(); }, watchChart_);
  }
  double RedrawOnly() {
    return UntilPainted(
        "chart never painted after update()", [this] { chart_->update(); }, watchChart_);
  }
  double PaintNow() {
    const qint64 start = clock_.nsecsElapsed();
    chart_->repaint();
    return Ms(clock_.nsecsElapsed() - start);
  }
  double SelectorStep(QAbstractSlider::SliderAction step) {
    return UntilPainted(
        "position box never painted after a selector step", [this, step] { selector_->triggerAction(step); },
        watchPosition_);
  }
  qsizetype DrawnPoints() const { return chart_->DrawnPointCount(); }

  /// Runs events until n reads in all have finished.
  void WaitForReads(int n) {
    QElapsedTimer limit;
    limit.start();
    while (readsFinished_ < n) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      if (limit.elapsed() > 60'000) Fail("a read did not finish");
    }
  }

  /// Receives from a TNC on loopback until `records` records are shown; then times single
  /// records more, each from its arrival (the socket readable) to the chart painted with
  /// it. The window's own work per record, apart from the kernel and the event loop's
  /// wait, is the handling of that one readyRead.
  struct LiveTimes {
    Figures ToPainted;
    Figures Handling;
  };
  LiveTimes LiveRecords(std::size_t records, int samples, bool archived) {
    Find<QAction>("MenuArchiveLive")->setChecked(archived);
    testing::KissServer tnc;
    QTemporaryDir folder;
    gui::ReceiveSource source;
    source.Port = static_cast<quint16>(tnc.PortNumber());
    source.Folder = folder.path();
    form_.StartReceiving(source);
    if (!form_.IsReceiving()) Fail("reception did not start");
    QElapsedTimer limit;
    limit.start();
    while (!tnc.Accept(0)) {
      QCoreApplication::processEvents();
      if (limit.elapsed() > 10'000) Fail("the window did not connect");
    }
    const auto frame = [](std::size_t n) {
      std::vector<std::uint8_t> kiss;
      loggen::AppendKiss(kiss,
                         loggen::TelemetryFrame({0xD0, 0x14, static_cast<std::uint8_t>(n), 0x05, 0x00,
                                                 static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}));
      return kiss;
    };
    // The bulk comes in pieces of a thousand frames, as a TNC's bursts would.
    for (std::size_t n = 0; n < records; n += 1000) {
      std::vector<std::uint8_t> piece;
      for (std::size_t i = n; i < std::min(records, n + 1000); ++i) {
        const auto one = frame(i);
        piece.insert(piece.end(), one.begin(), one.end());
      }
      tnc.Send(piece);
      while (form_.Records().size() < std::min(records, n + 1000)) {
        QCoreApplication::processEvents();
        if (limit.elapsed() > 300'000) Fail("the bulk of records did not arrive");
      }
    }
    LiveTimes times;
    for (int i = 0; i < samples; ++i) {
      const std::size_t before = form_.Records().size();
      const int paints = watchChart_.Paints;
      app_.HandlingNs = 0;
      app_.Handled = 0;
      app_.Counting = true;
      const qint64 start = clock_.nsecsElapsed();
      tnc.Send(frame(before));
      while (form_.Records().size() == before || watchChart_.Paints == paints) {
        QCoreApplication::processEvents();
        if (limit.elapsed() > 600'000) Fail("a record did not arrive");
      }
      times.ToPainted.Add(Ms(clock_.nsecsElapsed() - start));
      app_.Counting = false;
      times.Handling.Add(Ms(app_.HandlingNs));
    }
    const int finishedBefore = readsFinished_;
    form_.StopReceiving();
    if (form_.IsReading()) WaitForReads(finishedBefore + 1);  // the day's log, read as after Stop
    return times;
  }

  /// With the archive holding 100 000 records of earlier passes, receives single records
  /// with History open on "the last pass": each from its arrival to the archive committed,
  /// and to History's chart painted with it.
  struct LiveHistoryTimes {
    Figures ToArchive;
    Figures ToHistory;
  };
  LiveHistoryTimes LiveHistory(std::size_t archived, int samples) {
    testing::KissServer tnc;
    QTemporaryDir folder;
    {
      // Earlier passes: 30 records 20 s apart every 100 minutes, the last two hours ago.
      MaybeFailure failure;
      auto archive = archive::Archive::Open(QFile::encodeName(folder.filePath("archive.sqlite")).toStdString(),
                                            kTarnevo5, failure);
      if (!archive) Fail("the archive cannot be made");
      archive::ArchiveSink sink(*archive);
      const FrameOrigin origin{SourceKind::Log, "earlier.kss"};
      const std::uint64_t passes = (archived + 29) / 30;
      const std::uint64_t first = std::uint64_t(QDateTime::currentMSecsSinceEpoch()) - 7'200'000 - passes * 6'000'000;
      for (std::size_t made = 0; made < archived; ++made) {
        const loggen::Bytes frame =
            loggen::TelemetryFrame({0xD0, 0x14, static_cast<std::uint8_t>(made), 0x05, 0x00,
                                    static_cast<std::uint8_t>(made >> 8), static_cast<std::uint8_t>(made)});
        const ReceivedFrame received{.Bytes = frame,
                                     .Length = frame.size(),
                                     .Raw = {},
                                     .ReceivedMs = first + made / 30 * 6'000'000 + made % 30 * 20'000,
                                     .Origin = &origin};
        sink.Take({&received, 1});
      }
      sink.Flush();
      if (sink.TakeFailure()) Fail("the archive cannot be filled");
    }
    gui::ReceiveSource source;
    source.Port = static_cast<quint16>(tnc.PortNumber());
    source.Folder = folder.path();
    form_.StartReceiving(source);
    if (!form_.IsReceiving() || form_.ReceptionArchive() == nullptr) Fail("reception into the archive did not start");
    form_.ShowHistory();
    gui::HistoryWindow* history = form_.History();
    Watch watch;
    history->Chart()->installEventFilter(&watch);
    QElapsedTimer limit;
    limit.start();
    while (!tnc.Accept(0)) {
      QCoreApplication::processEvents();
      if (limit.elapsed() > 10'000) Fail("the window did not connect");
    }
    LiveHistoryTimes times;
    qint64 committedAt = -1;
    QObject::connect(form_.ReceptionArchive(), &gui::LiveArchive::Committed,
                     [&] { committedAt = clock_.nsecsElapsed(); });
    for (int i = 0; i < samples; ++i) {
      const std::size_t before = form_.Records().size();
      committedAt = -1;
      loggen::Bytes kiss;
      loggen::AppendKiss(kiss, loggen::TelemetryFrame({0xD0, 0x14, static_cast<std::uint8_t>(i), 0x05, 0x00, 0x00,
                                                       static_cast<std::uint8_t>(i)}));
      const qint64 start = clock_.nsecsElapsed();
      if (!UntilQueriedAndPainted(*history, watch, [&] { tnc.Send(kiss); })) Fail("History did not follow");
      const qint64 painted = clock_.nsecsElapsed();
      if (form_.Records().size() != before + 1 || committedAt < 0) Fail("the record did not reach the archive");
      times.ToArchive.Add(Ms(committedAt - start));
      times.ToHistory.Add(Ms(painted - start));
    }
    const int finishedBefore = readsFinished_;
    form_.StopReceiving();
    if (form_.IsReading()) WaitForReads(finishedBefore + 1);
    history->close();
    return times;
  }

  static void Fail(const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
  }

 private:
  TimedApplication& app_;
  gui::Form1 form_;
  QElapsedTimer clock_;
  Watch watchChart_;
  Watch watchPosition_;
  qint64 readStartAt_ = -1;
  qint64 readEndAt_ = -1;
  int chartPaintsAtReadEnd_ = 0;
  int readsFinished_ = 0;
  QString nextPath_;
  gui::ChartView* chart_;
  QLineEdit* path_;
  QLineEdit* position_;
  QScrollBar* selector_;
  QAction* writeTlm_;
  QAction* open_;
  std::vector<QRadioButton*> options_;
};

/// ReadLogFile with a host that never lets events run, in milliseconds. The decoders are
/// kept from read to read, as the window keeps its own.
double SilentRead(const std::string& path, bool report) {
  static ReportSession reportSession;
  static TelemetryDecoder reportingDecoder;
  static TelemetryDecoder silentDecoder;
  static const bool sinkAdded = (reportingDecoder.AddRecordSink(reportSession), true);
  (void)sinkAdded;
  TelemetryDecoder& decoder = report ? reportingDecoder : silentDecoder;
  QElapsedTimer clock;
  clock.start();
  const ReadResult result = decoder.ReadLogFile(path);
  const double ms = Ms(clock.nsecsElapsed());
  if (!result.ok()) Bench::Fail("silent read failed");
  return ms;
}

/// Runs events until the chart has been painted after History's next query.
bool UntilQueriedAndPainted(gui::HistoryWindow& history, const Watch& watch, const std::function<void()>& action) {
  int paintsAtQuery = -1;
  const QMetaObject::Connection c =
      QObject::connect(&history, &gui::HistoryWindow::Queried, [&] { paintsAtQuery = watch.Paints; });
  action();
  QElapsedTimer limit;
  limit.start();
  while (paintsAtQuery < 0 || watch.Paints == paintsAtQuery) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (limit.elapsed() > 30'000) break;
  }
  QObject::disconnect(c);
  return paintsAtQuery >= 0 && watch.Paints > paintsAtQuery;
}

/// History over the archive of ten million records that tarnevo5-bench-archive makes:
/// "everything" drawn, zoom and pan steps, each until the chart is painted with what the
/// archive gave for the part shown; the process's peak memory.
int HistoryFigures(int runs) {
  const std::string path = bench::BenchLogFolder() + "/history-10M.sqlite";
  if (!QFile::exists(QString::fromStdString(path))) {
    std::fprintf(stderr, "%s is missing: tarnevo5-bench-archive history makes it\n", path.c_str());
    return 1;
  }
  gui::HistoryWindow history(QString::fromStdString(path));
  history.resize(1200, 600);
  history.show();
  Watch watch;
  gui::ChartView* chart = history.Chart();
  chart->installEventFilter(&watch);
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QCoreApplication::processEvents();
  const auto timed = [&](const char* what, const std::function<void()>& action) {
    QElapsedTimer clock;
    clock.start();
    if (!UntilQueriedAndPainted(history, watch, action)) Bench::Fail(what);
    return Ms(clock.nsecsElapsed());
  };
  Figures everything, lastPass, zoomIn, zoomOut, pan, month, monthPan;
  std::size_t rows = 0;
  for (int run = 0; run < runs; ++run) {
    lastPass.Add(timed("the last pass", [&] { history.SetRange(gui::HistoryRange::LastPass); }));
    everything.Add(timed("everything", [&] { history.SetRange(gui::HistoryRange::Everything); }));
    rows = history.Rows() != nullptr ? history.Rows()->Count() : 0;
    // Into one pass and back: ten wheel notches' worth in, panning at each depth.
    for (int step = 0; step < 12; ++step) {
      zoomIn.Add(timed("zoom in", [&] { chart->Zoom(0.5); }));
      pan.Add(timed("pan", [&] { chart->Pan(step % 2 ? -0.1 : 0.1); }));
    }
    for (int step = 0; step < 12; ++step) zoomOut.Add(timed("zoom out", [&] { chart->Zoom(2); }));
    // 30 days before the newest record, and panned.
    const auto times = history.RangeTimes();
    month.Add(timed("30 days", [&] {
      history.SetRange(gui::HistoryRange::Chosen, std::pair{times->second - 30 * 86'400'000LL, times->second});
    }));
    for (int step = 0; step < 5; ++step) monthPan.Add(timed("pan 30 days", [&] { chart->Zoom(0.8); }));
  }
  std::printf("\nHistory over %s (1200 x 600 window, chart %d px wide)\n", path.c_str(), chart->width());
  Print("\"everything\" to chart drawn", everything);
  std::printf("  (%zu rows: two a pixel column with records)\n", rows);
  Print("\"the last pass\" to chart drawn", lastPass);
  Print("zoom in a step (half), to chart drawn", zoomIn);
  Print("zoom out a step (double), to chart drawn", zoomOut);
  Print("pan a tenth, to chart drawn", pan);
  Print("30 days chosen, to chart drawn", month);
  Print("30 days, zoom step, to chart drawn", monthPan);
  std::printf("peak resident memory of this process: %.1f MB\n", static_cast<double>(PeakRssKiB()) / 1024);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The station's settings and data of a folder of its own: reception remembers its
  // folder there, not in the user's.
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
  TimedApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (argc > 2 && std::string(argv[2]) == "history") return HistoryFigures(runs);

  Bench bench(app);
  std::printf("Window, headless (%s), medians of %d runs\n", qPrintable(QGuiApplication::platformName()), runs);

  if (argc > 2 && std::string(argv[2]) == "live-history") {
    const Bench::LiveHistoryTimes times = bench.LiveHistory(100'000, 5 * runs);
    std::printf("\nlive reception into an archive of 100 000 records, History open on the last pass\n");
    Print("a new record, arrival to archive committed", times.ToArchive);
    Print("a new record, arrival to History's chart painted", times.ToHistory);
    return 0;
  }
  // "live" as the second argument times live reception alone; "memory" opens dense-1M
  // (the report on, as the window starts) and tells the process's peak memory, nothing else
  // in the process to add to it.
  const bool liveOnly = argc > 2 && std::string(argv[2]) == "live";
  if (argc > 2 && std::string(argv[2]) == "memory") {
    const std::string path = bench::EnsureLog(bench::FindLog("dense-1M"));
    if (path.empty()) return 1;
    const long before = PeakRssKiB();
    Figures open;
    for (int run = 0; run < runs; ++run)
      open.Add(bench.Open(QFile::decodeName(QByteArray::fromStdString(path)), true).Charted);
    Print("dense-1M, Open to chart drawn, Write TLM File on", open);
    std::printf("peak resident memory: %.1f MB (%.1f MB before the first read)\n",
                static_cast<double>(PeakRssKiB()) / 1024, static_cast<double>(before) / 1024);
    return 0;
  }
  for (const char* name : {"dense-100k", "dense-1M"}) {
    if (liveOnly) break;
    const std::string path = bench::EnsureLog(bench::FindLog(name));
    if (path.empty()) return 1;
    const QString qpath = QFile::decodeName(QByteArray::fromStdString(path));
    const bool big = std::string(name) == "dense-1M";
    std::printf("\n%s (%.1f MB)\n", name, static_cast<double>(QFile(qpath).size()) / 1e6);

    Figures openReport, openPlain, finishedReport, finishedPlain, readWindowReport, readWindowPlain, readSilentReport,
        readSilentPlain;
    Figures eventsReport, eventsPlain, wakeUpsReport, wakeUpsPlain;
    Figures firstSwitch, cachedSwitch, redraw, paintNow, stepBack, stepForward;
    for (int run = 0; run < runs; ++run) {
      // Alternated, so a drift of the machine's speed hits all alike.
      const auto plain = bench.Open(qpath, false);
      openPlain.Add(plain.Charted);
      finishedPlain.Add(plain.Finished);
      readWindowPlain.Add(plain.Read);
      eventsPlain.Add(plain.Events / plain.Read * 100);
      wakeUpsPlain.Add(plain.WakeUps);
      readSilentPlain.Add(SilentRead(path, false));
      const auto reported = bench.Open(qpath, true);  // the window's default: Write TLM File on
      openReport.Add(reported.Charted);
      finishedReport.Add(reported.Finished);
      readWindowReport.Add(reported.Read);
      eventsReport.Add(reported.Events / reported.Read * 100);
      wakeUpsReport.Add(reported.WakeUps);
      readSilentReport.Add(SilentRead(path, true));
      if (!big) continue;

      // Series 1 and 2 are made on their first showing after a read, then kept.
      firstSwitch.Add(bench.SelectSeries(1));
      firstSwitch.Add(bench.SelectSeries(2));
      cachedSwitch.Add(bench.SelectSeries(0));
      cachedSwitch.Add(bench.SelectSeries(1));
      cachedSwitch.Add(bench.SelectSeries(0));
      for (int i = 0; i < 3; ++i) {
        redraw.Add(bench.RedrawOnly());
        paintNow.Add(bench.PaintNow());
      }
      // The selector keeps its place across reads (record 1 here): forward first, then back.
      for (int i = 0; i < 10; ++i) stepForward.Add(bench.SelectorStep(QAbstractSlider::SliderSingleStepAdd));
      for (int i = 0; i < 10; ++i) stepBack.Add(bench.SelectorStep(QAbstractSlider::SliderSingleStepSub));
    }
    Print("Open to chart drawn, Write TLM File on (default)", openReport);
    Print("Open to chart drawn, Write TLM File off", openPlain);
    Print("Open to read over (report written), Write TLM File on", finishedReport);
    Print("Open to read over, Write TLM File off", finishedPlain);
    Print("  of which the read, window host, report on", readWindowReport);
    Print("  of which the read, window host, report off", readWindowPlain);
    Print("same read, silent host, report on", readSilentReport);
    Print("same read, silent host, report off", readSilentPlain);
    Print("events delivered during the read, report off, % of the read", eventsPlain, "% ");
    Print("events delivered during the read, report on, % of the read", eventsReport, "% ");
    Print("event loop runs during the read, report off", wakeUpsPlain, "   ");
    Print("event loop runs during the read, report on", wakeUpsReport, "   ");
    std::printf(
        "  read with the window's host against a silent host (medians): report off %+.1f %%, report on %+.1f %%\n",
        (readWindowPlain.Median() / readSilentPlain.Median() - 1) * 100,
        (readWindowReport.Median() / readSilentReport.Median() - 1) * 100);
    if (!big) continue;
    std::printf("  chart drawn through %lld points\n", static_cast<long long>(bench.DrawnPoints()));
    Print("series switch, first showing after a read (to chart drawn)", firstSwitch);
    Print("series switch, series already made (to chart drawn)", cachedSwitch);
    Print("chart redraw, update() to painted", redraw);
    Print("chart paint alone, repaint()", paintNow);
    Print("selector step forward (to position box painted)", stepForward);
    Print("selector step back (to position box painted)", stepBack);
  }
  for (const bool archived : {false, true}) {
    const Bench::LiveTimes live = bench.LiveRecords(100'000, 5 * runs, archived);
    std::printf("\nlive reception from a TNC on loopback, 100 000 records shown, %s\n",
                archived ? "archived too (the default)" : "not archived");
    Print("a new record, arrival to chart painted", live.ToPainted);
    Print("  of which the window's work (events delivered)", live.Handling);
  }

  std::printf("\npeak resident memory of this process: %.1f MB\n", static_cast<double>(PeakRssKiB()) / 1024);
  return 0;
}
