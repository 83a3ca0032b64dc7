// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart_rows.h"

#include <algorithm>

#include "cp1252.h"

namespace tarnevo5::gui {

namespace {
// Characters 17..24 (1-based) of the stamp: its time of day.
constexpr std::size_t kLabelFirst = 16;
constexpr std::size_t kLabelLength = 8;
}  // namespace

ChartRows::StampPart ChartRows::LabelOf(std::string_view stamp) {
  StampPart label{{}, 0, !stamp.empty()};
  if (stamp.size() > kLabelFirst) {
    const std::string_view part = stamp.substr(kLabelFirst, kLabelLength);
    std::copy(part.begin(), part.end(), label.Text.begin());
    label.Size = static_cast<std::uint8_t>(part.size());
  }
  return label;
}

ChartRows::ChartRows(const RecordTable& records, int series) : series_(series) {
  CopyValues(records, series);
  auto labels = std::make_shared<std::vector<StampPart>>();
  labels->reserve(records.size());
  for (const RecordView record : records) labels->push_back(LabelOf(record.Stamp()));
  labels_ = std::move(labels);
}

void ChartRows::Append(const RecordView& record) {
  values_.push_back(record.Value(static_cast<std::size_t>(series_)));
  // Labels shared with the rows of another series are that one's too: copied first.
  if (!labels_ || labels_.use_count() > 1)
    labels_ = std::make_shared<std::vector<StampPart>>(labels_ ? *labels_ : std::vector<StampPart>{});
  std::const_pointer_cast<std::vector<StampPart>>(labels_)->push_back(LabelOf(record.Stamp()));
}

ChartRows::ChartRows(const RecordTable& records, int series, const ChartRows& sameRecords)
    : series_(series), labels_(sameRecords.labels_) {
  CopyValues(records, series);
}

ChartRows::ChartRows(std::vector<double> values, std::string_view stamp)
    : values_(std::move(values)),
      labels_(std::make_shared<const std::vector<StampPart>>(values_.size(), LabelOf(stamp))) {}

void ChartRows::CopyValues(const RecordTable& records, int series) {
  values_.resize(records.size());
  const ChannelField& channel = records.Format().Channels[static_cast<std::size_t>(series)];
  const std::size_t size = records.Format().PayloadSize;
  std::transform(records.Stored().begin(), records.Stored().end(), values_.begin(),
                 [&](const TelemetryRecord& record) { return ChannelValue(channel, {record.Payload.data(), size}); });
}

QString ChartRows::Label(std::size_t i) const {
  const StampPart& label = (*labels_)[i];
  if (!label.HasStamp) return QString::number(i + 1);
  return QString::fromStdString(Cp1252ToUtf8({label.Text.data(), label.Size}));
}

QList<QPointF> OutlinePoints(std::span<const double> values, int columns) {
  const std::size_t n = values.size();
  QList<QPointF> points;
  if (columns < 1 || n <= 2 * static_cast<std::size_t>(columns)) {
    points.reserve(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i) points.append(QPointF(double(i + 1), values[i]));
    return points;
  }
  const std::size_t c = static_cast<std::size_t>(columns);
  points.reserve(2 * columns);
  for (std::size_t column = 0; column < c; ++column) {
    const std::size_t begin = column * n / c;
    const std::size_t end = (column + 1) * n / c;
    std::size_t low = begin;
    std::size_t high = begin;
    for (std::size_t i = begin + 1; i < end; ++i) {
      if (values[i] < values[low]) low = i;
      if (values[i] > values[high]) high = i;
    }
    const std::size_t first = std::min(low, high);
    const std::size_t second = std::max(low, high);
    points.append(QPointF(double(first + 1), values[first]));
    if (second != first) points.append(QPointF(double(second + 1), values[second]));
  }
  return points;
}

}  // namespace tarnevo5::gui
