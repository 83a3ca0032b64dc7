// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart_model.h"

#include <algorithm>

namespace tarnevo5::gui {

QString TimeOfDay(qint64 ms) {
  constexpr qint64 kDay = 86'400;
  // Seconds are rounded down for times before 1970 too: −1 ms gives −1 s, which wraps to 86399,
  // "23:59:59".
  const qint64 seconds = ((ms >= 0 ? ms / 1000 : (ms - 999) / 1000) % kDay + kDay) % kDay;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TimeRows::Label(std::size_t row) const {
  // Row 0 without a time is labelled "1".
  return times_[row] ? TimeOfDay(*times_[row]) : QString::number(row + 1);
}

bool TimeRows::HasTimes() const {
  return std::any_of(times_.begin(), times_.end(), [](const auto& t) { return t.has_value(); });
}

ChartModel::ChartModel(QObject* parent) : QObject(parent) {}

void ChartModel::Reset(std::shared_ptr<const ChartRowSource> rows, std::vector<ChartSeries> series) {
  rows_ = std::move(rows);
  series_ = std::move(series);
  // Only rows that both the row source and the first series cover are counted; no series or null
  // rows gives 0.
  count_ = series_.empty() || !rows_ ? 0 : std::min(rows_->Count(), series_.front().Values.size());
  Q_EMIT Changed();
}

void ChartModel::SetSeries(std::vector<ChartSeries> series) { Reset(rows_, std::move(series)); }

void ChartModel::AppendRow(std::span<const double> values) {
  // A row with a value count other than the series count is ignored; the count grows while the row
  // source is left as it is.
  if (!rows_ || values.size() != series_.size() || series_.empty()) return;
  for (std::size_t s = 0; s < series_.size(); ++s) series_[s].Values.push_back(values[s]);
  ++count_;
  Q_EMIT RowAppended(count_ - 1);
}

}  // namespace tarnevo5::gui
