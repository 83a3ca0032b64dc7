// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every frame of the latest read or of the reception, as the Frames pane lists them: the
// store (at most a cap of frames, the oldest making room), the decoder's follower that
// fills it, the table model over it and the filter to telemetry or to one call.

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame_pipeline.h"
#include "telemetry_format.h"

namespace tarnevo5::gui {

/// The frames kept, newest last. They lie end to end in pieces of a few thousand, so that
/// a read of a million frames costs one copy of each and a few hundred allocations, and
/// room is made a piece at a time.
class FrameStore {
 public:
  /// Frames kept at most, by default.
  static constexpr std::size_t kDefaultCap = 100'000;
  /// Frames in one piece by default: the oldest are dropped this many at a time.
  static constexpr std::size_t kPiece = 4096;

  /// One frame as kept.
  struct Entry {
    std::span<const std::uint8_t> Bytes;  ///< unescaped, KISS command byte first (the first kKeptFrameBytes)
    std::uint64_t Length = 0;             ///< its whole length
    std::optional<qint64> TimeMs;         ///< reception time, milliseconds since 1970 (UTC)
    const FrameOrigin* Origin = nullptr;  ///< where it came from
  };

  /// At most cap frames (at least a piece), in pieces of piece frames.
  explicit FrameStore(std::size_t cap = kDefaultCap, std::size_t piece = kPiece)
      : cap_(std::max(cap, std::max<std::size_t>(piece, 1))), piece_(std::max<std::size_t>(piece, 1)) {}

  /// Keeps a frame, first dropping the oldest piece when the store is full.
  void Add(const ReceivedFrame& frame);
  /// Whether the next Add drops the oldest piece.
  bool Full() const { return count_ >= cap_; }
  /// Drops the oldest piece of frames; how many frames it held.
  std::size_t DropOldest();
  /// Frames DropOldest would drop.
  std::size_t OldestPiece() const { return pieces_.empty() ? 0 : pieces_.front().Frames.size(); }

  std::size_t Count() const { return count_; }
  /// Frames added, the dropped ones included.
  std::uint64_t Seen() const { return seen_; }
  std::size_t Cap() const { return cap_; }
  /// Frame i, 0 the oldest kept.
  Entry At(std::size_t i) const;

 private:
  struct Kept {
    std::uint32_t Offset;  // in its piece's bytes
    std::uint32_t Size;
    std::uint64_t Length;
    qint64 TimeMs;  // kNoTime: none
    std::uint32_t Origin;
  };
  struct Piece {
    std::vector<std::uint8_t> Bytes;
    std::vector<Kept> Frames;
  };
  static constexpr qint64 kNoTime = INT64_MIN;

  std::size_t cap_;
  std::size_t piece_;
  std::size_t count_ = 0;
  std::uint64_t seen_ = 0;
  std::deque<Piece> pieces_;
  std::deque<FrameOrigin> origins_;  // a deque: an origin stays where it is while others are added
};

/// A follower of a decoder that keeps every frame it takes in a store (a read on the
/// reading thread; the store is handed over when the read is done).
class FrameCollector : public FrameSink {
 public:
  explicit FrameCollector(FrameStore& store) : store_(store) {}
  std::size_t Take(std::span<const ReceivedFrame> frames) override;

 private:
  FrameStore& store_;
};

/// The frames as a table: time, source, and the frame as a monitor line. While receiving
/// it is itself a follower of the decoder, growing by each frame.
class FrameListModel : public QAbstractTableModel, public FrameSink {
  Q_OBJECT

 public:
  enum Column { TimeColumn, SourceColumn, FrameColumn, ColumnCount };
  /// Whether a frame (the row's) is telemetry, for the filter.
  static constexpr int kTelemetryRole = Qt::UserRole + 1;

  explicit FrameListModel(QObject* parent = nullptr);

  /// Shows these frames, telemetry being the format's frames on KISS port kissPort.
  void Reset(FrameStore store, const TelemetryFormat& format, int kissPort);
  const FrameStore& Store() const { return store_; }
  /// The addresses of a row's frame (source, destination, digipeaters), for the filter.
  std::vector<std::string> Addresses(int row) const;

  // FrameSink: frames received live, each a row more (the oldest make room).
  std::size_t Take(std::span<const ReceivedFrame> frames) override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 Q_SIGNALS:
  /// Frames were added or dropped: the counts changed.
  void CountsChanged();

 private:
  FrameStore store_;
  const TelemetryFormat* format_ = &kTarnevo5;
  int kissPort_ = 0;
};

/// The rows of a FrameListModel that pass the filter: telemetry only, one call only.
class FrameFilter : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit FrameFilter(QObject* parent = nullptr);
  void SetTelemetryOnly(bool on);
  /// Frames to or from this call ("DL1ABC" is every SSID of it, "DL1ABC-7" that one); empty: all.
  void SetCall(const QString& call);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  bool telemetryOnly_ = false;
  std::string call_;
};

/// "pass.kss", "TNC 127.0.0.1:8001", "Sound card USB Audio": a frame's source as the pane names it.
QString OriginName(const FrameOrigin& origin);

}  // namespace tarnevo5::gui
