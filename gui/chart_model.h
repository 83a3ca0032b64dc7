// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The data of a chart, without a widget: rows along the x axis (the records of a log, or
// the samples of a history), each with a label and, when known, a reception time; and one
// or more series of a value per row. The log's chart holds one series, History several;
// views draw it and hear from it when it changes.

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "telemetry_format.h"

namespace tarnevo5::gui {

/// What the rows of a chart stand for along its x axis. Rows count from 0.
class ChartRowSource {
 public:
  virtual ~ChartRowSource() = default;
  virtual std::size_t Count() const = 0;
  /// The row's label under the plot: its time of day, or its number (row + 1) without one.
  virtual QString Label(std::size_t row) const = 0;
  /// The row's reception time, milliseconds since 1970 (UTC), when it has one.
  virtual std::optional<qint64> TimeMs(std::size_t row) const = 0;
  /// Whether any row has a reception time.
  virtual bool HasTimes() const = 0;
  /// Whether rows are records counted from 1 (the tooltip names their number); History's
  /// rows are stretches of time instead.
  virtual bool Numbered() const { return true; }
};

/// Rows of given reception times (none for a row without), labelled by time of day.
class TimeRows : public ChartRowSource {
 public:
  explicit TimeRows(std::vector<std::optional<qint64>> times) : times_(std::move(times)) {}
  std::size_t Count() const override { return times_.size(); }
  QString Label(std::size_t row) const override;
  std::optional<qint64> TimeMs(std::size_t row) const override { return times_[row]; }
  bool HasTimes() const override;

 private:
  std::vector<std::optional<qint64>> times_;
};

/// "14:22:07": the time of day (UTC) of a reception time.
QString TimeOfDay(qint64 ms);

/// One series: a value per row, and how its values are named and written.
struct ChartSeries {
  QString Name;  ///< "APD Temperature"
  QString Unit;  ///< "°C"; empty for a count
  ValueFormat Format = ValueFormat::Fixed2;
  std::vector<double> Values;  ///< unrounded, one per row
  bool Steps = false;          ///< drawn as steps (a status field): a value holds until the next
  QStringList Texts;           ///< a status field's text of each value, for the tooltip; empty: the number
};

class ChartModel : public QObject {
  Q_OBJECT

 public:
  explicit ChartModel(QObject* parent = nullptr);

  /// Shows these rows and series; every series has a value for each row (rows may be null: none).
  void Reset(std::shared_ptr<const ChartRowSource> rows, std::vector<ChartSeries> series);
  /// Other series over the same rows (another channel of the same records).
  void SetSeries(std::vector<ChartSeries> series);
  /// The rows grew by one at their end (live reception): its value in each series.
  void AppendRow(std::span<const double> values);
  /// No rows, no series.
  void Clear() { Reset(nullptr, {}); }
  /// The whole time axis, when the rows are only what a query gave for the part shown
  /// (History): the view's full range, kept while the rows are replaced as it zooms.
  void SetExtent(std::optional<std::pair<qint64, qint64>> extent) { extent_ = extent; }
  const std::optional<std::pair<qint64, qint64>>& Extent() const { return extent_; }
  /// Stretches of the time axis shaded behind the lines (History's passes), in milliseconds.
  void SetBands(std::vector<std::pair<qint64, qint64>> bands) { bands_ = std::move(bands); }
  const std::vector<std::pair<qint64, qint64>>& Bands() const { return bands_; }
  /// How long without a row breaks a line over time, when the rows say it themselves
  /// (History: longer than a pass's gap, and than a pixel column); none: the view judges.
  void SetGapMs(std::optional<double> gap) { gapMs_ = gap; }
  const std::optional<double>& GapMs() const { return gapMs_; }

  std::size_t RowCount() const { return count_; }
  std::size_t SeriesCount() const { return series_.size(); }
  const ChartSeries& Series(std::size_t s) const { return series_[s]; }
  double Value(std::size_t s, std::size_t row) const { return series_[s].Values[row]; }
  QString Label(std::size_t row) const { return rows_->Label(row); }
  std::optional<qint64> TimeMs(std::size_t row) const { return rows_->TimeMs(row); }
  bool HasTimes() const { return rows_ && count_ > 0 && rows_->HasTimes(); }
  const ChartRowSource* Rows() const { return rows_.get(); }

 Q_SIGNALS:
  /// Rows, series or both were replaced.
  void Changed();
  /// One row was appended (row: its index).
  void RowAppended(std::size_t row);

 private:
  std::shared_ptr<const ChartRowSource> rows_;
  std::vector<ChartSeries> series_;
  std::size_t count_ = 0;
  std::optional<std::pair<qint64, qint64>> extent_;
  std::vector<std::pair<qint64, qint64>> bands_;
  std::optional<double> gapMs_;
};

}  // namespace tarnevo5::gui
