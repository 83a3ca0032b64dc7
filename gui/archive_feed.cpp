// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive_feed.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "import.h"
#include "recording.h"

namespace tarnevo5::gui {

namespace {

// Progress is told at most this often, however fast the import.
constexpr qint64 kProgressIntervalMs = 50;

// One line per imported file, such as "pass.kss: 1,024 frames archived: 1,000 new (990 telemetry),
// 24 there already"; the clause about frames without a reception time is added only when there
// were some.
QString ImportLine(const QString& file, const archive::ImportResult& result) {
  const archive::AddCounts& a = result.Added;
  QString line = ArchiveImport::tr("%1: %L2 frames archived: %L3 new (%L4 telemetry), %L5 there already")
                     .arg(QFileInfo(file).fileName())
                     .arg(a.Frames)
                     .arg(a.Added)
                     .arg(a.Telemetry)
                     .arg(a.AlreadyThere);
  if (a.Untimed > 0)
    line += ArchiveImport::tr("; %L1 without a reception time, kept under the log and on no time axis").arg(a.Untimed);
  return line;
}

}  // namespace

// Commits what was taken since the last Flush, so frames taken just before destruction still reach
// the archive and the queue.
LiveArchive::~LiveArchive() {
  if (sink_) sink_->Flush();
  if (sharer_) sharer_->Flush();
}

// The archive is opened lazily, by the first call only; once opening has failed, openFailure_
// stays set and no later call tries again, so frames are then only counted.
std::size_t LiveArchive::Take(std::span<const ReceivedFrame> frames) {
  if (!archive_ && !openFailure_) {
    archive_ = archive::Archive::Open(QFile::encodeName(path_).toStdString(), kTarnevo5, openFailure_);
    if (archive_) {
      // The sink exists only when archiving was asked for, and the sharer only when ShareTo gave
      // servers, so either can be null while the archive is open.
      if (archiveFrames_) sink_ = std::make_unique<archive::ArchiveSink>(*archive_);
      if (!servers_.empty()) sharer_ = std::make_unique<share::Sharer>(*archive_, servers_, kTarnevo5, queued_);
      Q_EMIT Opened();
    }
  }
  // Archived first: the queue's rows join the archive's transaction.
  if (sink_) (void)sink_->Take(frames);
  if (sharer_) (void)sharer_->Take(frames);
  // Reports every frame as taken, whatever the sink and sharer did with them; their failures come
  // out through TakeFailure.
  return frames.size();
}

void LiveArchive::Flush() {
  if (sink_) sink_->Flush();
  if (sharer_) sharer_->Flush();
  // Committed is emitted only when the archive's count of new frames changed since it was last
  // told, so a Flush with nothing new stays silent.
  if (sink_ && sink_->Counts().Added != told_) {
    told_ = sink_->Counts().Added;
    Q_EMIT Committed();
  }
}

// The open failure is returned once; after it, the sink's failure comes before the sharer's, and
// std::nullopt means nothing is left to tell.
MaybeFailure LiveArchive::TakeFailure() {
  if (openFailure_ && !openTold_) {
    openTold_ = true;
    return openFailure_;
  }
  if (sink_)
    if (MaybeFailure failure = sink_->TakeFailure()) return failure;
  return sharer_ ? sharer_->TakeFailure() : std::nullopt;
}

ArchiveImport::ArchiveImport(QObject* parent) : QObject(parent) {}

ArchiveImport::~ArchiveImport() {
  // Cancelling first makes the worker stop at its next check, so the wait ends promptly.
  if (thread_ != nullptr) {
    cancel_ = true;
    thread_->wait();
    delete thread_;
  }
}

void ArchiveImport::Start(const QStringList& paths, const QString& archivePath) {
  // A second Start while one runs, or one with no paths, is ignored.
  if (thread_ != nullptr || paths.isEmpty()) return;
  cancel_ = false;
  thread_ = QThread::create([this, paths, archivePath] {
    ImportOutcome outcome;
    MaybeFailure failure;
    const std::unique_ptr<archive::Archive> archive =
        archive::Archive::Open(QFile::encodeName(archivePath).toStdString(), kTarnevo5, failure);
    // When the archive cannot be opened, its failure is the outcome's only entry and no file is
    // read.
    if (!archive) {
      outcome.Failures << QString::fromStdString(failure->Message());
    } else {
      QElapsedTimer clock;
      clock.start();
      // With nextAt at 0 the first report always goes out; after that, at most one every
      // kProgressIntervalMs.
      qint64 nextAt = 0;
      for (qsizetype i = 0; i < paths.size() && !cancel_; ++i) {
        ReadControl control;
        control.Progress = [&](const ReadProgress& progress) {
          if (clock.elapsed() < nextAt) return;
          nextAt = clock.elapsed() + kProgressIntervalMs;
          // A file of unknown or zero size reports 0; 5 MB read of 20 MB reports 0.25.
          const double fraction =
              progress.BytesTotal > 0 ? double(progress.BytesRead) / double(progress.BytesTotal) : 0.0;
          // Queued to this object's thread, so Progress is emitted there, never on the worker.
          QMetaObject::invokeMethod(
              this, [this, i, n = paths.size(), fraction] { Q_EMIT Progress(int(i), int(n), fraction); },
              Qt::QueuedConnection);
        };
        control.Cancelled = [this] { return cancel_.load(std::memory_order_relaxed); };
        const archive::ImportResult result =
            archive::Import(QFile::encodeName(paths[i]).toStdString(), *archive, control);
        if (result.Read.LogFailure) outcome.Failures << QString::fromStdString(result.Read.LogFailure->Message());
        if (result.ArchiveFailure) outcome.Failures << QString::fromStdString(result.ArchiveFailure->Message());
        // A file whose log could not be read gets no line; one whose archiving failed still gets
        // its line beside the failure.
        if (!result.Read.LogFailure) outcome.Lines << ImportLine(paths[i], result);
        outcome.Added += result.Added.Added;
        if (result.Read.Stopped) outcome.Stopped = true;
      }
      // A cancel after the last file has been read still marks the import as stopped.
      if (cancel_) outcome.Stopped = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
          // Runs on this object's thread once the worker's function has returned; waiting before
          // deleting lets the thread finish, and clearing thread_ makes Running false so that
          // Start works again.
          thread_->wait();
          delete thread_;
          thread_ = nullptr;
          Q_EMIT Finished(outcome);
        },
        Qt::QueuedConnection);
  });
  thread_->setObjectName(QStringLiteral("ArchiveImport"));
  thread_->start();
}

ArchiveShare::ArchiveShare(QObject* parent) : QObject(parent) {}

ArchiveShare::~ArchiveShare() {
  if (thread_ != nullptr) {
    cancel_ = true;
    thread_->wait();
    delete thread_;
  }
}

void ArchiveShare::Start(const QStringList& paths, const QString& archivePath,
                         const std::vector<std::string>& servers) {
  if (thread_ != nullptr || paths.isEmpty()) return;
  cancel_ = false;
  thread_ = QThread::create([this, paths, archivePath, servers] {
    ShareOutcome outcome;
    MaybeFailure failure;
    const std::unique_ptr<archive::Archive> archive =
        archive::Archive::Open(QFile::encodeName(archivePath).toStdString(), kTarnevo5, failure);
    if (!archive) {
      outcome.Failures << QString::fromStdString(failure->Message());
    } else {
      for (qsizetype i = 0; i < paths.size() && !cancel_; ++i) {
        // Each file with a decoder of its own: its frames get the times its stamps give.
        share::Sharer sharer(*archive, servers, kTarnevo5, [this] {
          QMetaObject::invokeMethod(
              this, [this] { Q_EMIT Queued(); }, Qt::QueuedConnection);
        });
        TelemetryDecoder decoder;
        decoder.AddFrameFollower(sharer);
        ReadControl control;
        control.Cancelled = [this] { return cancel_.load(std::memory_order_relaxed); };
        const std::string file = QFile::encodeName(paths[i]).toStdString();
        ReadResult read;
        // Recordings go through the recording reader and feed the same decoder; any other file is
        // read as a log.
        if (archive::IsRecording(file)) {
          sources::RecordingOptions options;
          options.Control = control;
          read = sources::ReadRecording(file, decoder, options).Read;
        } else {
          read = decoder.ReadLogFile(file, control);
        }
        // Flushed before TakeFailure, so that a failure while committing this file's frames is
        // reported with it.
        sharer.Flush();
        if (read.LogFailure) outcome.Failures << QString::fromStdString(read.LogFailure->Message());
        if (const MaybeFailure queueFailure = sharer.TakeFailure())
          outcome.Failures << QString::fromStdString(queueFailure->Message());
        // A file that could not be read adds no line and nothing to the outcome's count of queued
        // frames.
        if (read.LogFailure) continue;
        QString line = ArchiveShare::tr("%1: %L2 frames queued for sharing")
                           .arg(QFileInfo(paths[i]).fileName())
                           .arg(sharer.Queued());
        if (sharer.Untimed() > 0)
          line += ArchiveShare::tr("; %L1 without a reception time, not shared").arg(sharer.Untimed());
        outcome.Lines << line;
        outcome.Queued += sharer.Queued();
      }
    }
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
          thread_->wait();
          delete thread_;
          thread_ = nullptr;
          Q_EMIT Finished(outcome);
        },
        Qt::QueuedConnection);
  });
  thread_->setObjectName(QStringLiteral("ArchiveShare"));
  thread_->start();
}

}  // namespace tarnevo5::gui
