// SPDX-License-Identifier: GPL-3.0-or-later
#include "record_rows.h"

#include <algorithm>
#include <limits>

#include "cp1252.h"
#include "stamp.h"

namespace tarnevo5::gui {

namespace {
// Characters 17..24 (1-based) of the stamp: its time of day.
constexpr std::size_t kLabelFirst = 16;
constexpr std::size_t kLabelLength = 8;
// A stamp's time not yet looked up, and a stamp that is no time.
constexpr qint64 kUnknown = std::numeric_limits<qint64>::min();
constexpr qint64 kNone = kUnknown + 1;

QString FromCp1252(std::string_view text) { return QString::fromStdString(Cp1252ToUtf8(text)); }
}  // namespace

QString StampLabel(std::string_view stamp, std::size_t number) {
  if (stamp.empty()) return QString::number(number);
  return FromCp1252(stamp.size() > kLabelFirst ? stamp.substr(kLabelFirst, kLabelLength) : std::string_view());
}

QString RecordRows::Label(std::size_t row) const {
  return StampLabel(table_->StampOf(table_->Stored()[row]).Text.view(), row + 1);
}

std::optional<qint64> RecordRows::TimeMs(std::size_t row) const {
  const TelemetryRecord& record = table_->Stored()[row];
  if (record.StampIndex >= table_->StampCount()) return std::nullopt;
  if (times_.size() <= record.StampIndex) times_.resize(table_->StampCount(), kUnknown);
  qint64& time = times_[record.StampIndex];
  if (time == kUnknown) {
    const ReceptionStamp& stamp = table_->StampOf(record);
    const std::optional<std::uint64_t> ms = StampTimeMs(stamp.Text.view(), stamp.Milliseconds);
    time = ms ? static_cast<qint64>(*ms) : kNone;
  }
  return time == kNone ? std::nullopt : std::optional<qint64>(time);
}

bool RecordRows::HasTimes() const {
  // Records under one stamp follow each other: the first record of each stamp is enough,
  // and one that has a time ends the search.
  const auto records = table_->Stored();
  std::uint32_t last = kNoStamp;
  for (std::size_t row = 0; row < records.size(); ++row) {
    if (records[row].StampIndex == last) continue;
    last = records[row].StampIndex;
    if (TimeMs(row)) return true;
  }
  return false;
}

ChartSeries ChannelSeries(const RecordTable& table, std::size_t channel) {
  const ChannelField& field = table.Format().Channels[channel];
  ChartSeries series;
  // The channel table pads its names to one width for the report.
  series.Name = FromCp1252(field.Name).trimmed();
  series.Unit = FromCp1252(field.Unit);
  series.Format = field.Format;
  series.Values.resize(table.size());
  const std::size_t size = table.Format().PayloadSize;
  std::transform(table.Stored().begin(), table.Stored().end(), series.Values.begin(),
                 [&](const TelemetryRecord& record) {
                   return ChannelValue(field, {record.Payload.data(), size});
                 });
  return series;
}

}  // namespace tarnevo5::gui
