// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's ways into the station's archive: live reception, frame by frame after the
// logger and the decoder; and logs and recordings received before, imported on a thread
// of their own with their progress told and a prompt stop.

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive.h"
#include "archive_sink.h"
#include "failure.h"
#include "frame_pipeline.h"
#include "log_reader.h"
#include "sharer.h"

class QThread;

namespace tarnevo5::gui {

/// Live frames into the archive: a follower of the reception's decoder that commits when
/// input pauses, and says so, so that History can follow.
class LiveArchive : public QObject, public FrameSink {
  Q_OBJECT

 public:
  /// Into the archive at path, which is opened (made when there is none) by the first
  /// frame, as the day's log is: a reception that hears nothing leaves nothing behind.
  explicit LiveArchive(QString path, bool archive = true) : path_(std::move(path)), archiveFrames_(archive) {}
  ~LiveArchive() override;

  /// Also queues the satellite's frames for these servers, in the archive's database (the
  /// queue lives there, and a frame is queued in the transaction that archives it);
  /// `queued` is called after each commit that queued frames. Before the first frame.
  void ShareTo(std::vector<std::string> servers, std::function<void()> queued) {
    servers_ = std::move(servers);
    queued_ = std::move(queued);
  }

  std::size_t Take(std::span<const ReceivedFrame> frames) override;
  /// Commits what was taken; Committed follows when frames were added.
  void Flush() override;
  /// The first failure not yet told (one that opens it included): the archive then takes
  /// nothing more; the log has it all.
  MaybeFailure TakeFailure();
  /// Frames new to the archive so far.
  std::uint64_t Added() const { return sink_ ? sink_->Counts().Added : 0; }
  /// Whether the archive is open (a frame came).
  bool IsOpen() const { return archive_ != nullptr; }

 Q_SIGNALS:
  /// Frames taken since the last commit are in the archive now.
  void Committed();
  /// The archive was opened by the first frame (made, when it was not there).
  void Opened();

 private:
  QString path_;
  std::unique_ptr<archive::Archive> archive_;
  std::unique_ptr<archive::ArchiveSink> sink_;
  std::unique_ptr<share::Sharer> sharer_;
  bool archiveFrames_ = true;
  std::vector<std::string> servers_;
  std::function<void()> queued_;
  MaybeFailure openFailure_;
  bool openTold_ = false;
  std::uint64_t told_ = 0;  // frames added when Committed was last told
};

/// How an import went.
struct ImportOutcome {
  QStringList Lines;     ///< "pass.kss: 57 frames archived: 57 new (57 telemetry), 0 there already", a file each
  QStringList Failures;  ///< each naming its file and why
  bool Stopped = false;
  std::uint64_t Added = 0;  ///< frames new to the archive, of every file
};

/// Imports files into the archive on a thread of its own, with its own connection to it.
class ArchiveImport : public QObject {
  Q_OBJECT

 public:
  explicit ArchiveImport(QObject* parent = nullptr);
  /// Stops an import under way and waits for it.
  ~ArchiveImport() override;

  /// Starts importing (one import at a time: nothing when one runs).
  void Start(const QStringList& paths, const QString& archivePath);
  bool Running() const { return thread_ != nullptr; }
  /// Stops at the next piece of the file being read; Finished follows.
  void Cancel() { cancel_ = true; }

 Q_SIGNALS:
  /// How far the import came: file (0-based) of files, and how far into it (0..1).
  void Progress(int file, int files, double fraction);
  void Finished(const tarnevo5::gui::ImportOutcome& outcome);

 private:
  QThread* thread_ = nullptr;
  std::atomic<bool> cancel_{false};
};

/// How queuing files for sharing went.
struct ShareOutcome {
  QStringList Lines;     ///< "pass.kss: 57 frames queued for sharing", a file each
  QStringList Failures;  ///< each naming its file and why
  std::uint64_t Queued = 0;
};

/// Queues the satellite's frames of logs and recordings for sharing, with the reception
/// times their stamps give, on a thread of its own (File > Share…); the sender posts them.
class ArchiveShare : public QObject {
  Q_OBJECT

 public:
  explicit ArchiveShare(QObject* parent = nullptr);
  ~ArchiveShare() override;
  /// Starts queuing into the archive at archivePath for servers (nothing while one runs);
  /// queued is called on this object's thread after each file's frames are committed.
  void Start(const QStringList& paths, const QString& archivePath, const std::vector<std::string>& servers);
  bool Running() const { return thread_ != nullptr; }

 Q_SIGNALS:
  /// Frames of a file were committed to the queue.
  void Queued();
  void Finished(const tarnevo5::gui::ShareOutcome& outcome);

 private:
  QThread* thread_ = nullptr;
  std::atomic<bool> cancel_{false};
};

}  // namespace tarnevo5::gui
