// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_list.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>

#include <algorithm>

#include "frame.h"
#include "frame_monitor.h"
#include "kiss.h"

namespace tarnevo5::gui {

// Removes the whole oldest piece at once and returns how many frames went with it, 0 when there is
// none; seen_ is left as it was, so it still counts the dropped frames.
std::size_t FrameStore::DropOldest() {
  if (pieces_.empty()) return 0;
  const std::size_t dropped = pieces_.front().Frames.size();
  count_ -= dropped;
  pieces_.pop_front();
  return dropped;
}

// seen_ counts every frame offered, including those a later drop removes; count_ counts only the
// frames still held.
void FrameStore::Add(const ReceivedFrame& frame) {
  ++seen_;
  if (Full()) DropOldest();
  // A new piece is started when there is none yet or the newest holds piece_ frames, so every
  // piece but the newest ends up with exactly piece_ frames.
  if (pieces_.empty() || pieces_.back().Frames.size() == piece_) {
    pieces_.emplace_back();
    pieces_.back().Frames.reserve(piece_);
  }
  // Frames of one source come one after another: its origin is looked for among the last few.
  std::uint32_t origin = 0;
  // A frame without an origin is filed under this empty origin, which is stored once like any
  // other.
  static const FrameOrigin kNoOrigin{};
  // Looked at where it lies: a copy of its name for each of a million frames costs more than the rest.
  const FrameOrigin& given = frame.Origin != nullptr ? *frame.Origin : kNoOrigin;
  const auto known = std::find_if(origins_.rbegin(), origins_.rend(),
                                  [&](const FrameOrigin& o) { return o.Kind == given.Kind && o.Name == given.Name; });
  if (known != origins_.rend()) {
    // Turns the reverse iterator into a forward index: with three origins and a match on the
    // newest, rend() - rbegin() - 1 = 2.
    origin = static_cast<std::uint32_t>(origins_.rend() - known - 1);
  } else {
    origins_.push_back(given);
    origin = static_cast<std::uint32_t>(origins_.size() - 1);
  }
  Piece& piece = pieces_.back();
  // At most kKeptFrameBytes bytes are kept. The Length recorded below is never less than what is
  // kept, so the frame's full length survives the cut.
  const std::span<const std::uint8_t> bytes = frame.Bytes.first(std::min(frame.Bytes.size(), kKeptFrameBytes));
  // Offset is taken before the bytes are appended, so it points at where this frame's bytes will
  // start in the piece's shared buffer; a missing receive time is stored as kNoTime.
  piece.Frames.push_back({static_cast<std::uint32_t>(piece.Bytes.size()), static_cast<std::uint32_t>(bytes.size()),
                          std::max<std::uint64_t>(frame.Length, bytes.size()),
                          frame.ReceivedMs ? static_cast<qint64>(*frame.ReceivedMs) : kNoTime, origin});
  piece.Bytes.insert(piece.Bytes.end(), bytes.begin(), bytes.end());
  ++count_;
}

FrameStore::Entry FrameStore::At(std::size_t i) const {
  // Every piece but the newest is full, the oldest perhaps not (it never is after a drop).
  const std::size_t inFirst = pieces_.front().Frames.size();
  const Piece* piece = &pieces_.front();
  std::size_t index = i;
  // With piece_ = 4 and a first piece of 2 frames, i = 7 lands in piece 1 + (7 - 2) / 4 = 2 at
  // index (7 - 2) % 4 = 1. Callers must pass i below Count(): the front piece is read before any
  // check.
  if (i >= inFirst) {
    piece = &pieces_[1 + (i - inFirst) / piece_];
    index = (i - inFirst) % piece_;
  }
  const Kept& kept = piece->Frames[index];
  return {std::span<const std::uint8_t>(piece->Bytes).subspan(kept.Offset, kept.Size), kept.Length,
          kept.TimeMs == kNoTime ? std::nullopt : std::optional<qint64>(kept.TimeMs), &origins_[kept.Origin]};
}

// Stores each frame and reports all of them as taken.
std::size_t FrameCollector::Take(std::span<const ReceivedFrame> frames) {
  for (const ReceivedFrame& frame : frames) store_.Add(frame);
  return frames.size();
}

QString OriginName(const FrameOrigin& origin) {
  const QString name = QString::fromStdString(origin.Name);
  switch (origin.Kind) {
    case SourceKind::Log:
    // Logs and recordings are named by their file name alone, without the folder.
    case SourceKind::Recording: return QFileInfo(name).fileName();
    case SourceKind::Tnc: return QObject::tr("TNC %1").arg(name);
    case SourceKind::Serial: return QObject::tr("Serial %1").arg(name);
    case SourceKind::SoundCard: return QObject::tr("Sound card %1").arg(name);
    // A stream without a name is standard input.
    case SourceKind::Stream: return name.isEmpty() ? QObject::tr("Standard input") : name;
  }
  return name;
}

FrameListModel::FrameListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Only the address of format is kept, so the format must stay alive for as long as data() can be
// called.
void FrameListModel::Reset(FrameStore store, const TelemetryFormat& format, int kissPort) {
  beginResetModel();
  store_ = std::move(store);
  format_ = &format;
  kissPort_ = kissPort;
  endResetModel();
  Q_EMIT CountsChanged();
}

std::size_t FrameListModel::Take(std::span<const ReceivedFrame> frames) {
  for (const ReceivedFrame& frame : frames) {
    // Views are told the oldest piece's rows go before the drop, so their rows stay in line with
    // the store.
    if (store_.Full()) {
      beginRemoveRows({}, 0, int(store_.OldestPiece()) - 1);
      store_.DropOldest();
      endRemoveRows();
    }
    // The new row's number is the count before the add, placing it at the end.
    const int row = int(store_.Count());
    beginInsertRows({}, row, row);
    store_.Add(frame);
    endInsertRows();
  }
  // CountsChanged is sent once per non-empty batch, not once per frame.
  if (!frames.empty()) Q_EMIT CountsChanged();
  return frames.size();
}

int FrameListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(store_.Count()); }

int FrameListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

std::vector<std::string> FrameListModel::Addresses(int row) const {
  const FrameStore::Entry entry = store_.At(std::size_t(row));
  MonitorFrame frame = DescribeFrame(entry.Bytes, entry.Length);
  std::vector<std::string> addresses;
  // A frame that is not AX.25 has no addresses. Otherwise the order is source, destination, then
  // the digipeaters.
  if (!frame.Ax25) return addresses;
  addresses.push_back(std::move(frame.Source));
  addresses.push_back(std::move(frame.Destination));
  for (std::string& digipeater : frame.Digipeaters) addresses.push_back(std::move(digipeater));
  return addresses;
}

QVariant FrameListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const FrameStore::Entry entry = store_.At(std::size_t(index.row()));
  // Telemetry is worked out again on each call, using the KISS port and format set by Reset.
  if (role == kTelemetryRole)
    return ClassifyFrame(entry.Bytes, entry.Length, kissPort_, *format_) == FrameKind::Telemetry;
  if (role == Qt::FontRole && index.column() == FrameColumn) return QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Display and tool tip give the same text.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  switch (index.column()) {
    case TimeColumn:
      return entry.TimeMs ? QDateTime::fromMSecsSinceEpoch(*entry.TimeMs, Qt::UTC)
                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : QString();
    case SourceColumn: {
      QString source = entry.Origin != nullptr ? OriginName(*entry.Origin) : QString();
      // A frame's first byte gives its KISS port. Port 0, or an empty frame, adds nothing to the
      // source.
      if (const int port = entry.Bytes.empty() ? 0 : KissPortOf(entry.Bytes[0]); port != 0)
        source += tr(", KISS port %1").arg(port);
      return source;
    }
    case FrameColumn: return QString::fromStdString(DescribeFrame(entry.Bytes, entry.Length).Line());
  }
  return {};
}

QVariant FrameListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case TimeColumn: return tr("Time (UTC)");
    case SourceColumn: return tr("Source");
    case FrameColumn: return tr("Frame");
  }
  return {};
}

FrameFilter::FrameFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

// Setting the value it already has does not filter again.
void FrameFilter::SetTelemetryOnly(bool on) {
  if (on == telemetryOnly_) return;
  telemetryOnly_ = on;
  invalidateFilter();
}

// The call is trimmed before it is compared, so " AB1C " and "AB1C" count as the same filter.
void FrameFilter::SetCall(const QString& call) {
  const std::string text = call.trimmed().toStdString();
  if (text == call_) return;
  call_ = text;
  invalidateFilter();
}

bool FrameFilter::filterAcceptsRow(int sourceRow, const QModelIndex& /*sourceParent*/) const {
  const auto* frames = static_cast<const FrameListModel*>(sourceModel());
  // The source model is taken to be a FrameListModel. The telemetry test runs first, so the
  // address decoding is skipped for rows it rejects.
  if (telemetryOnly_ && !frames->data(frames->index(sourceRow, 0), FrameListModel::kTelemetryRole).toBool())
    return false;
  // An empty call filter accepts every row that passed the telemetry test.
  if (call_.empty()) return true;
  const std::vector<std::string> addresses = frames->Addresses(sourceRow);
  return std::any_of(addresses.begin(), addresses.end(), [&](const std::string& a) { return IsCall(a, call_); });
}

}  // namespace tarnevo5::gui
