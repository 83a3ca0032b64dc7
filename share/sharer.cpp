// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharer.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "http_post.h"
#include "sids.h"

namespace tarnevo5::share {
namespace {

// Row states in share_queue. The sender's query selects state = 0 as a literal, so kWaiting must
// stay 0. Sent and refused rows are never selected again.
constexpr int kWaiting = 0, kSent = 1, kRefused = 2;
// How long the sender's own connection waits on a lock held by the archive's connection before a
// statement fails.
constexpr int kBusyTimeoutMs = 10000;
// Frames queued in one transaction at most: a long import shares as it goes.
constexpr std::uint64_t kCommitEvery = 65536;
// How often the sender looks at the queue when nothing wakes it: frames another program
// queued are noticed this late at most.
constexpr std::chrono::milliseconds kLookEvery{1000};

// Wall-clock time, not steady time: next_try is stored in the queue as this value, so a retry time
// still holds after a restart.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

/// The id of a server in the queue's table, added when new.
std::int64_t ServerId(SQLite::Database& db, const std::string& url) {
  // When the url already has a row, the insert is ignored and the select below still finds that
  // row's id.
  SQLite::Statement insert(db, "INSERT OR IGNORE INTO share_servers(url) VALUES(?)");
  insert.bind(1, url);
  insert.exec();
  SQLite::Statement select(db, "SELECT id FROM share_servers WHERE url = ?");
  select.bind(1, url);
  select.executeStep();
  return select.getColumn(0).getInt64();
}

}  // namespace

Sharer::Sharer(archive::Archive& archive, const std::vector<std::string>& servers, const TelemetryFormat& format,
               std::function<void()> queued)
    : archive_(archive), format_(format), onQueued_(std::move(queued)) {
  try {
    // Ids are looked up once here. Each frame is then queued once per id, in this order.
    for (const std::string& url : servers) servers_.push_back(ServerId(archive.Database(), url));
    insert_ = std::make_unique<SQLite::Statement>(
        archive.Database(), "INSERT OR IGNORE INTO share_queue(server, second, ms, frame) VALUES(?, ?, ?, ?)");
  } catch (const std::exception& e) {
    // With failure_ set, Take returns at once from now on, so nothing more is queued.
    failure_ = archive.FailureOf(e);
  }
}

// Commits frames still in an open transaction, so none queued so far is lost at shutdown.
Sharer::~Sharer() { Flush(); }

std::size_t Sharer::Take(std::span<const ReceivedFrame> frames) {
  // Every frame is reported as taken, even on failure, so the sinks after this one still get every
  // frame.
  if (failure_) return frames.size();
  try {
    for (const ReceivedFrame& frame : frames) {
      // Only the satellite's well-formed data frames are shared. Everything else is passed over
      // without being counted.
      if (frame.Malformed || !FromSatellite(frame.Bytes, format_)) continue;
      if (!frame.ReceivedMs) {
        ++untimed_;  // a log without stamps: no reception time to tell
        continue;
      }
      // The first frame queued since the last commit opens the archive's transaction. If Begin
      // fails, nothing more is queued.
      if (uncommitted_ == 0) {
        if (auto failure = archive_.Begin()) {
          failure_ = failure;
          return frames.size();
        }
      }
      // What is sent: the AX.25 frame without the KISS command byte (and without its FCS,
      // which a TNC never hands over).
      const std::span<const std::uint8_t> ax25 = frame.Bytes.subspan(1);
      // The reception time is split into two columns. For example, 1700000000123 ms becomes second
      // 1700000000 and ms 123, and PostNext joins them again as second * 1000 + ms.
      const auto ms = static_cast<std::int64_t>(*frame.ReceivedMs);
      // One row per server, so each server's queue moves on its own and a frame can be sent to one
      // server while still waiting for another.
      for (const std::int64_t server : servers_) {
        insert_->reset();
        insert_->bind(1, server);
        insert_->bind(2, ms / 1000);
        insert_->bind(3, ms % 1000);
        insert_->bind(4, ax25.data(), static_cast<int>(ax25.size()));
        insert_->exec();
      }
      ++queued_;
      // A long import is committed every 65536 frames. Flush resets the count, so the next frame
      // opens a new transaction.
      if (++uncommitted_ >= kCommitEvery) Flush();
    }
  } catch (const std::exception& e) {
    failure_ = archive_.FailureOf(e);
  }
  return frames.size();
}

void Sharer::Flush() {
  // Flush does nothing when nothing is pending, so the destructor and the pipeline may both call
  // it.
  if (uncommitted_ == 0) return;
  uncommitted_ = 0;
  // Only the first failure is kept, so a later commit failure never replaces an earlier cause. The
  // listener is told even when the commit failed.
  if (auto failure = archive_.Commit(); failure && !failure_) failure_ = failure;
  if (onQueued_) onQueued_();
}

MaybeFailure Sharer::TakeFailure() {
  // Each failure is handed out once. failure_ itself stays set, so Take keeps dropping frames
  // after it has been told.
  if (!failure_ || failureTold_) return std::nullopt;
  failureTold_ = true;
  return failure_;
}

Sender::Sender(std::string archivePath, StationSettings station, std::vector<std::string> servers, std::string version)
    : archivePath_(std::move(archivePath)), station_(std::move(station)), urls_(std::move(servers)),
      version_(std::move(version)) {}

Sender::~Sender() { Stop(); }

MaybeFailure Sender::Start() {
  try {
    // A separate connection from the archive's, used by the sender's thread for its reads and
    // updates.
    db_ = std::make_unique<SQLite::Database>(std::filesystem::path(archivePath_), SQLite::OPEN_READWRITE,
                                             kBusyTimeoutMs);
    // As the archive's own connection: durable against a killed program, without a
    // flush to the disk for each frame marked sent.
    db_->exec("PRAGMA synchronous=NORMAL");
    // The oldest waiting frame of one server, by (second, ms): the head of that server's queue.
    next_ = std::make_unique<SQLite::Statement>(*db_, "SELECT second, ms, frame, attempts, next_try FROM share_queue "
                                                      "WHERE server = ? AND state = 0 ORDER BY second, ms LIMIT 1");
    // Rows are matched by server, second and the frame bytes. ms is not part of the match.
    update_ = std::make_unique<SQLite::Statement>(
        *db_, "UPDATE share_queue SET state = ?, attempts = ?, next_try = ?, message = ? "
              "WHERE server = ? AND second = ? AND frame = ?");
    for (const std::string& url : urls_) {
      // Ids are found by url, so they match those the sharer stored through the archive's
      // connection.
      serverIds_.push_back(ServerId(*db_, url));
      // One client a server, kept: its connection is kept alive from post to post.
      posts_.push_back(std::make_unique<HttpPost>(url, "tarnevo5/" + version_, &stop_));
    }
  } catch (const std::exception& e) {
    // On failure no thread is started, and Stop later finds nothing to join.
    return Failure{archivePath_, std::string("cannot share from the archive: ") + e.what()};
  }
  // Counts before the thread starts, so Status reports the backlog from the start.
  Recount();
  thread_ = std::thread([this] { Run(); });
  return std::nullopt;
}

void Sender::Wake() {
  {
    // woken_ is set under the mutex, so a Wake that comes before Run begins waiting is not lost:
    // the wait's predicate sees it.
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void Sender::Stop() {
  // stop_ is set before the wake, so both the wait's predicate and a post in flight see it. A
  // second Stop finds the thread already joined.
  stop_ = true;
  Wake();
  if (thread_.joinable()) thread_.join();
}

ShareStatus Sender::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void Sender::Recount() {
  // Counts are summed over servers, so a frame waiting for two servers counts twice. On an error
  // the previous count stays.
  std::uint64_t waiting = 0;
  try {
    for (const std::int64_t server : serverIds_) {
      SQLite::Statement count(*db_, "SELECT count(*) FROM share_queue WHERE server = ? AND state = 0");
      count.bind(1, server);
      count.executeStep();
      waiting += static_cast<std::uint64_t>(count.getColumn(0).getInt64());
    }
  } catch (const std::exception&) {
    return;  // counted again at the next round
  }
  std::lock_guard lock(mutex_);
  status_.Queued = waiting;
}

bool Sender::PostNext(std::size_t server, std::int64_t nowMs, std::int64_t& nextDueMs) {
  const std::int64_t id = serverIds_[server];
  SQLite::Statement& next = *next_;
  next.reset();
  next.bind(1, id);
  if (!next.executeStep()) return false;
  const std::int64_t second = next.getColumn(0).getInt64();
  const std::int64_t ms = next.getColumn(1).getInt64();
  const auto* bytes = static_cast<const std::uint8_t*>(next.getColumn(2).getBlob());
  // The blob is copied before the reset below, because the column's pointer is only valid until
  // the statement moves on.
  const std::vector<std::uint8_t> frame(bytes, bytes + next.getColumn(2).getBytes());
  const int attempts = next.getColumn(3).getInt();
  const std::int64_t due = next.getColumn(4).getInt64();
  next.reset();
  // A head that is not due blocks its whole queue, so frames behind it never overtake it. Only the
  // earliest due time is noted.
  if (due > nowMs) {
    // The first waits: the order received is kept, so the others wait behind it.
    nextDueMs = std::min(nextDueMs, due);
    return false;
  }
  const PostResult result = posts_[server]->Post(SidsForm(frame, second * 1000 + ms, station_, version_));
  // When stopped during the post, the row is not updated: its state and attempts stay as they
  // were.
  if (stop_) return false;  // abandoned: it stays queued as it was
  SQLite::Statement& update = *update_;
  update.reset();
  std::string problem;
  int state = kWaiting;
  std::int64_t nextTry = 0;
  // 2xx means sent and 4xx means refused for good. Everything else is retried: no answer (status
  // 0), 1xx, 3xx and 5xx.
  if (result.Status >= 200 && result.Status < 300) {
    state = kSent;
  } else if (result.Status >= 400 && result.Status < 500) {
    state = kRefused;
    problem = urls_[server] + " refused a frame (HTTP " + std::to_string(result.Status) + ")" +
              (result.Body.empty() ? std::string() : ": " + result.Body);
  } else {
    // Tried again later, ever more slowly: a server that is down is not hammered.
    const auto delay = std::min<std::int64_t>(kFirstRetry.count() * (std::int64_t{1} << std::min(attempts, 20)),
                                              kLastRetry.count());
    nextTry = nowMs + delay * 1000;
    nextDueMs = std::min(nextDueMs, nextTry);
    problem = urls_[server] + (result.Status != 0 ? " answered HTTP " + std::to_string(result.Status)
                                                   : " cannot be reached (" + result.Error + ")") +
              "; trying again in " + std::to_string(delay) + " s";
  }
  update.bind(1, state);
  // attempts grows with every outcome, including sent and refused.
  update.bind(2, attempts + 1);
  update.bind(3, nextTry);
  // A success stores NULL as the message.
  if (problem.empty())
    update.bind(4);
  else
    update.bind(4, problem);
  update.bind(5, id);
  update.bind(6, second);
  // The copied frame bytes are what identify the row, together with the server and the second.
  update.bind(7, frame.data(), static_cast<int>(frame.size()));
  update.exec();
  std::lock_guard lock(mutex_);
  if (state == kSent) ++status_.Shared;
  if (state == kRefused) {
    ++status_.Refused;
    status_.LastRefusal = problem;
  }
  // A retried frame is still waiting, so it stays in the count.
  if (state != kWaiting && status_.Queued > 0) --status_.Queued;
  // An empty problem after a success clears the message shown.
  status_.Problem = problem;
  return state != kWaiting;
}

void Sender::Run() {
  while (!stop_) {
    const std::int64_t now = NowMs();
    // A round wakes within kLookEvery at the latest, even when no due time is earlier.
    std::int64_t nextDue = now + kLookEvery.count();
    bool posted = false;
    try {
      // Each round gives every server at most one post. The call comes before the || so that no
      // server's turn is skipped once one has posted.
      for (std::size_t server = 0; server < serverIds_.size() && !stop_; ++server)
        posted = PostNext(server, now, nextDue) || posted;
    } catch (const std::exception& e) {
      std::lock_guard lock(mutex_);
      status_.Problem = archivePath_ + ": cannot share from the archive: " + e.what();
    }
    // After any post, the next round starts at once with a fresh time and no recount, so a backlog
    // drains without pauses.
    if (posted) continue;
    Recount();
    std::unique_lock lock(mutex_);
    // The wait is at least 1 ms and at most kLookEvery. For example, a retry due in 250 ms gives a
    // 250 ms wait.
    const auto wait = std::chrono::milliseconds(std::max<std::int64_t>(1, nextDue - NowMs()));
    wake_.wait_for(lock, std::min<std::chrono::milliseconds>(wait, kLookEvery), [this] { return woken_ || stop_.load(); });
    // Cleared after waking, so a Wake made during a round makes the next wait return at once.
    woken_ = false;
  }
}

// Drain polls from the caller's thread. Refused frames are no longer waiting, so they do not keep
// it from returning true.
bool Sender::Drain(const std::function<bool()>& keepWaiting,
                   const std::function<void(const ShareStatus&)>& progress) {
  // Wakes the sender so that posting starts now rather than at its next round.
  Wake();
  while (true) {
    Recount();
    const ShareStatus status = Status();
    if (progress) progress(status);
    if (status.Queued == 0) return true;
    if (!keepWaiting()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace tarnevo5::share
