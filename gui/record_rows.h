// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the chart shows, apart from how: one value and one label per record, and the
// outline that draws many of them in few pixel columns.

#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "record_table.h"

namespace tarnevo5::gui {

/// One row per record of series s, in record order; row i (0-based) is record i + 1.
class ChartRows {
 public:
  ChartRows() = default;
  /// Copies series s (a channel of the records' format) of the records with their labels.
  ChartRows(const RecordTable& records, int series);
  /// Series s of the records whose rows sameRecords holds, sharing its labels
  /// (a series switch at a million records then only copies the values).
  ChartRows(const RecordTable& records, int series, const ChartRows& sameRecords);

  /// Rows of the given values, each labelled with the time of day of one stamp text (or
  /// with its number when the stamp is empty).
  ChartRows(std::vector<double> values, std::string_view stamp);

  /// Adds the row of one more record (live reception), in O(1) but for a first one of
  /// labels shared with another series' rows, which are copied.
  void Append(const RecordView& record);

  std::size_t Count() const { return values_.size(); }
  /// Unrounded value of row i.
  double Value(std::size_t i) const { return values_[i]; }
  const std::vector<double>& Values() const { return values_; }
  /// Characters 17..24 of the record's stamp (as far as they exist), or the record
  /// number when the stamp is empty.
  QString Label(std::size_t i) const;

 private:
  struct StampPart {
    std::array<char, 8> Text;  // Windows-1252
    std::uint8_t Size;
    bool HasStamp;
  };
  static StampPart LabelOf(std::string_view stamp);
  void CopyValues(const RecordTable& records, int series);

  int series_ = 0;
  std::vector<double> values_;
  std::shared_ptr<const std::vector<StampPart>> labels_;
};

/// Points to draw values as a line across `columns` pixel columns, x being the record
/// number (row + 1). Every point when there are at most two per column; otherwise, per
/// column, its minimum and its maximum in row order, which keeps the line's exact shape.
QList<QPointF> OutlinePoints(std::span<const double> values, int columns);

}  // namespace tarnevo5::gui
