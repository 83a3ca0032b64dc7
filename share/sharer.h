// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sharing frames with the community network: the sharer, a sink of the frame pipeline
// after the logger and the archive, queues the satellite's frames durably in the archive's
// database, one row for each server; the sender posts them, in the order received, and
// marks each as sent or refused. A frame recorded as sent is never sent again; the only
// one that can go twice is the one in flight when the program is killed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive.h"
#include "frame_pipeline.h"
#include "http_post.h"
#include "station_settings.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace tarnevo5::share {

class Sharer : public FrameSink {
 public:
  /// Queues into the archive's database (the archive must outlive the sharer), for each of
  /// the servers; queued is told after each commit that queued frames (the sender wakes).
  Sharer(archive::Archive& archive, const std::vector<std::string>& servers, const TelemetryFormat& format,
         std::function<void()> queued = {});
  ~Sharer() override;

  /// Queues the satellite's frames that have a reception time; keeps every frame (a
  /// failure to queue is told by TakeFailure, and never stops the sinks after).
  std::size_t Take(std::span<const ReceivedFrame> frames) override;
  /// Commits what was queued (in the archive's transaction), then tells.
  void Flush() override;
  [[nodiscard]] MaybeFailure TakeFailure();
  /// The satellite's frames queued by this sharer, and those it could not share for want
  /// of a reception time.
  std::uint64_t Queued() const { return queued_; }
  std::uint64_t Untimed() const { return untimed_; }

 private:
  archive::Archive& archive_;
  const TelemetryFormat& format_;
  std::function<void()> onQueued_;
  std::vector<std::int64_t> servers_;
  std::unique_ptr<SQLite::Statement> insert_;
  std::uint64_t queued_ = 0;
  std::uint64_t untimed_ = 0;
  std::uint64_t uncommitted_ = 0;
  MaybeFailure failure_;
  bool failureTold_ = false;
};

/// What sharing has done, as the user sees it.
struct ShareStatus {
  std::uint64_t Shared = 0;   ///< sent by this program since it started
  std::uint64_t Queued = 0;   ///< waiting to be sent now, to any server
  std::uint64_t Refused = 0;  ///< refused by a server since this program started
  std::string Problem;        ///< why the latest post failed or was refused; empty after a success
  std::string LastRefusal;    ///< the server's words on the latest frame it refused
};

/// Posts the queued frames to each server from a thread of its own, with a connection of
/// its own to the archive: in the order received; 2xx: sent; 4xx: refused with the server's
/// message, not tried again; anything else (5xx, a timeout, no connection): tried again
/// after 1 s, 2 s, 4 s … up to 10 min, for as long as it takes, across restarts.
class Sender {
 public:
  Sender(std::string archivePath, StationSettings station, std::vector<std::string> servers, std::string version);
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  /// Opens its connection and starts posting.
  [[nodiscard]] MaybeFailure Start();
  /// Frames were queued: looks now rather than at its next round.
  void Wake();
  /// Stops posting, at once (a post in flight is abandoned and stays queued).
  void Stop();
  ShareStatus Status() const;
  /// Waits until nothing waits to be sent to any server, or until keepWaiting says no;
  /// progress is told every 200 ms. Whether everything was sent.
  bool Drain(const std::function<bool()>& keepWaiting, const std::function<void(const ShareStatus&)>& progress);

  static constexpr std::chrono::seconds kFirstRetry{1};
  static constexpr std::chrono::seconds kLastRetry{600};

 private:
  void Run();
  /// Posts the first waiting frame of a server, when it is due; false when none was.
  bool PostNext(std::size_t server, std::int64_t nowMs, std::int64_t& nextDueMs);
  void Recount();

  std::string archivePath_;
  StationSettings station_;
  std::vector<std::string> urls_;
  std::string version_;
  std::unique_ptr<SQLite::Database> db_;
  std::unique_ptr<SQLite::Statement> next_;    // the first frame waiting for a server
  std::unique_ptr<SQLite::Statement> update_;  // what became of it
  std::vector<std::int64_t> serverIds_;
  std::vector<std::unique_ptr<HttpPost>> posts_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  ShareStatus status_;  // under mutex_
};

}  // namespace tarnevo5::share
