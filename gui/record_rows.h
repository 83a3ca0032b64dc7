// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A record table as the rows of a chart: row i is record i + 1, labelled by its stamp's
// time of day and placed in time by it. The labels and times come from the stamps the
// records share, so a million rows cost nothing beside the table; only the charted
// channel's values are copied.

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "chart_model.h"
#include "record_table.h"

namespace tarnevo5::gui {

class RecordRows : public ChartRowSource {
 public:
  /// The table must outlive this object, or be replaced by SetTable first.
  explicit RecordRows(const RecordTable& table) : table_(&table) {}
  /// The same records, now held by another table object (handed over after a read).
  void SetTable(const RecordTable& table) { table_ = &table; }

  std::size_t Count() const override { return table_->size(); }
  /// Characters 17..24 of the record's stamp (as far as they exist), or its number when
  /// it has no stamp.
  QString Label(std::size_t row) const override;
  /// The reception time of the record's stamp, when its text is one (or it came as one).
  std::optional<qint64> TimeMs(std::size_t row) const override;
  bool HasTimes() const override;

 private:
  const RecordTable* table_;
  // The time of each stamp of the table as it is first asked for.
  mutable std::vector<qint64> times_;
};

/// The label of a stamp text as RecordRows gives it (number: the row's, for an empty stamp).
QString StampLabel(std::string_view stamp, std::size_t number);

/// Channel `channel` of every record of the table, named and written as the format says.
ChartSeries ChannelSeries(const RecordTable& table, std::size_t channel);

}  // namespace tarnevo5::gui
