// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's archive: every frame heard, of every pass, in one SQLite database
// (archive.sqlite in the data folder, beside the day logs, which stay the raw truth).
// A frame is kept once per second of reception (the same bytes in the same second are
// one frame, however often its log is imported), with its source and, for telemetry,
// the values of every channel in columns. Rollups of each series by hour and by day let
// a chart of years draw from a few thousand rows. Frames of logs without usable stamps
// are kept apart, under their log and position, and are on no time axis.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "failure.h"
#include "frame_pipeline.h"
#include "telemetry.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace tarnevo5::archive {

/// The schema this program writes; older archives are migrated, newer ones refused.
inline constexpr int kSchemaVersion = 3;
/// PRAGMA application_id of our archives ("T5AR").
inline constexpr std::int32_t kApplicationId = 0x54354152;
/// The archive's file name in the data folder.
inline constexpr const char* kFileName = "archive.sqlite";

/// What adding frames did.
struct AddCounts {
  std::uint64_t Frames = 0;        ///< frames given
  std::uint64_t Added = 0;         ///< new to the archive
  std::uint64_t AlreadyThere = 0;  ///< the same frame at the same second was there
  std::uint64_t Telemetry = 0;     ///< of those added, telemetry
  std::uint64_t Untimed = 0;       ///< of those added, without a reception time
};

/// A series of the chart: a channel of the format, or one of its status fields.
struct Series {
  enum class Kind : std::uint8_t { Channel, StatusField };
  Kind Type = Kind::Channel;
  std::size_t Index = 0;
  friend bool operator==(const Series&, const Series&) = default;
};

/// The lowest and highest value of a series in one stretch of time.
struct Span {
  std::int64_t FromMs = 0;  ///< the stretch [FromMs, ToMs)
  std::int64_t ToMs = 0;
  double Min = 0;
  double Max = 0;
  std::uint64_t Records = 0;
};

/// One telemetry record as the archive holds it.
struct ArchivedRecord {
  std::int64_t ReceivedMs = 0;
  std::array<std::uint8_t, kMaxPayloadSize> Payload{};
  std::string Source;  ///< the name of where it came from
};

/// One frame as the archive holds it, for a list of frames.
struct ArchivedFrame {
  std::optional<std::int64_t> ReceivedMs;  ///< none for a frame of a log without stamps
  std::vector<std::uint8_t> Bytes;         ///< unescaped, KISS command byte first
  SourceKind Kind = SourceKind::Log;
  std::string Source;
};

class Archive {
 public:
  /// Opens the archive at path, creating it when there is none, for frames of the format.
  /// A file that is not our archive, a damaged one and one written by a newer version are
  /// refused with a message that names them (and how to make a new one); such a file is
  /// never written to. An older one is migrated in place, in one transaction.
  static std::unique_ptr<Archive> Open(const std::string& path, const TelemetryFormat& format, MaybeFailure& failure);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  const std::string& Path() const { return path_; }
  const TelemetryFormat& Format() const { return format_; }

  /// Starts a transaction that the frames added after it join (faster, and all or
  /// nothing); Commit ends it. Without one, each Add is a transaction of its own.
  [[nodiscard]] MaybeFailure Begin();
  [[nodiscard]] MaybeFailure Commit();
  /// Adds frames; each needs its Origin. A frame without a reception time is kept under its
  /// source and `position` (counted on for each such frame), so that importing a log again
  /// adds nothing.
  [[nodiscard]] MaybeFailure Add(std::span<const ReceivedFrame> frames, std::uint64_t& position,
                                 AddCounts* counts = nullptr);

  /// Telemetry records received in [fromMs, toMs), in time order, handed to `each` (false stops).
  [[nodiscard]] MaybeFailure ForEachRecord(std::int64_t fromMs, std::int64_t toMs,
                                           const std::function<bool(const ArchivedRecord&)>& each) const;
  /// Frames received in [fromMs, toMs), in time order, handed to `each` (false stops).
  [[nodiscard]] MaybeFailure ForEachFrame(std::int64_t fromMs, std::int64_t toMs,
                                          const std::function<bool(const ArchivedFrame&)>& each) const;
  /// The lowest and highest value of a series in each of `columns` equal stretches of
  /// [fromMs, toMs) that hold records, drawn from the rollups when the stretches are
  /// wider than theirs, else from the records themselves.
  [[nodiscard]] MaybeFailure Outline(Series series, std::int64_t fromMs, std::int64_t toMs, int columns,
                                     std::vector<Span>& spans) const;
  /// The first and last reception times of telemetry (none when there is none).
  [[nodiscard]] MaybeFailure Extent(std::optional<std::pair<std::int64_t, std::int64_t>>& extent) const;
  /// Telemetry records, frames and frames without a reception time it holds.
  [[nodiscard]] MaybeFailure Count(std::uint64_t& records, std::uint64_t& frames, std::uint64_t& untimed) const;
  /// PRAGMA integrity_check: "ok", or what it found.
  std::string IntegrityCheck() const;

  /// The database, for the rooms that keep tables of their own in the archive (the sharer).
  SQLite::Database& Database() { return *db_; }
  /// A failure of the archive for a reason SQLite gave.
  Failure FailureOf(const std::exception& e) const;

 private:
  Archive(std::string path, const TelemetryFormat& format);
  [[nodiscard]] MaybeFailure Prepare();
  [[nodiscard]] MaybeFailure Migrate(int from);
  void RebuildDerived();  // values and rollups, for another format than the archive's
  std::int64_t SourceId(const FrameOrigin& origin);
  std::int64_t LookUpSource(const FrameOrigin& origin);
  std::int64_t PrefixId(std::span<const std::uint8_t> prefix);
  std::int64_t LookUpPrefix(std::span<const std::uint8_t> prefix);
  /// Adds a telemetry record received at ms to the rollups of this transaction.
  void RollUp(std::int64_t ms, const TelemetryRecord& record);
  void KeepBucket(int level);
  void AddRollups();
  void RollBack();

  std::string path_;
  const TelemetryFormat& format_;
  std::unique_ptr<SQLite::Database> db_;
  std::unique_ptr<SQLite::Statement> insertFrame_;
  std::unique_ptr<SQLite::Statement> insertUntimed_;
  bool inTransaction_ = false;
  std::map<std::pair<int, std::string>, std::int64_t> sources_;
  std::map<std::string, std::int64_t> prefixes_;  // by their bytes
  // Rollups of the frames added in this transaction, written at its commit: by level,
  // bucket and series, the lowest and highest value and the count.
  struct Roll {
    double Min, Max;
    std::uint64_t Records;
  };
  std::map<std::tuple<int, std::int64_t, int>, Roll> rollups_;
  // The bucket of each level being filled, its series in order (channels, status fields).
  struct Bucket {
    std::int64_t Number = 0;
    std::vector<Roll> Rolls;
  };
  std::array<Bucket, 2> buckets_;
  std::vector<double> values_;  // of the record being rolled up
  std::optional<std::pair<std::pair<int, std::string>, std::int64_t>> lastSource_;
  std::vector<std::uint8_t> lastPrefix_;
  std::int64_t lastPrefixId_ = -1;
};

/// The archive's path in a data folder.
std::string ArchivePath(const std::string& dataFolder);

}  // namespace tarnevo5::archive
