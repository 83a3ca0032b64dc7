// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading logs and recordings on a thread of their own, each read into a decoder of its
// own: the window goes on answering while a million records are read, tells how far the
// read came, and stops it at the next piece when it is closed or Exit is chosen. The
// records are shown as soon as they are all decoded, while the report is still being
// finished behind them; then the table is handed to the window.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "frame_list.h"
#include "log_reader.h"
#include "report_session.h"

class QThread;

namespace tarnevo5::gui {

/// What to read.
struct ReadRequest {
  QStringList Paths;       ///< logs or recordings: the first replaces the records, each after adds its own
  bool Summaries = false;  ///< each report ends with its closing summary now, as the command line's --report writes it
  int KissPort = 0;        ///< the KISS port whose frames are read
};

/// How a read went.
struct ReadOutcome {
  bool Opened = false;           ///< the first log was opened: its records are shown (else nothing changed)
  bool Stopped = false;          ///< cancelled before the end
  QList<MaybeFailure> Failures;  ///< in the order they happened
  QString Heard;                 ///< what a recording gave: "3 frames heard, 2 of them telemetry; ..."
  std::array<std::uint64_t, kKissPortCount> UnreadPortFrames{};  ///< data frames on ports not read, of every log
};

class LogRead : public QObject {
  Q_OBJECT

 public:
  /// report: a record sink of every read's decoder, used on the reading thread while a
  /// read runs (and by nobody else then); it must outlive this object.
  explicit LogRead(ReportSession& report, QObject* parent = nullptr);
  /// Stops a read under way and waits for it.
  ~LogRead() override;

  /// Starts reading (one read at a time: nothing when one runs).
  void Start(ReadRequest request);
  /// From Start until Finished has been told.
  bool Running() const { return running_; }
  /// Stops the read at the next piece (about 64 KiB of a log); Finished follows.
  void Cancel();
  /// Called on the reading thread after each piece, with how far the read came (tests
  /// hold a read there).
  void SetPieceHook(std::function<void(const ReadProgress&)> hook) { pieceHook_ = std::move(hook); }

  /// The records of the read: from Decoded, read in place (nobody changes them any more),
  /// until they are taken.
  const RecordTable& Records() const;
  /// After Finished: the table of the read, and the frames it held.
  RecordTable TakeRecords();
  FrameStore TakeFrames();

 Q_SIGNALS:
  /// The first log is open (one that cannot be opened gets no Opened, only Finished);
  /// progress: where the read begins.
  void Opened(const QString& path, const tarnevo5::ReadProgress& progress);
  /// How far the read came; at most every few tens of milliseconds.
  void Progress(const tarnevo5::ReadProgress& progress);
  /// Every record is in Records(): it may be shown. Reports are still being finished.
  void Decoded();
  /// The read is over: its records and frames may be taken.
  void Finished(const tarnevo5::gui::ReadOutcome& outcome);

 private:
  struct Job;
  /// Runs a read on the reading thread; tells the window by events on its own.
  static void Run(Job& job, LogRead* owner);
  void Ended(ReadOutcome outcome);

  ReportSession& report_;
  std::shared_ptr<Job> job_;
  QThread* thread_ = nullptr;
  bool running_ = false;
  std::function<void(const ReadProgress&)> pieceHook_;
};

}  // namespace tarnevo5::gui
