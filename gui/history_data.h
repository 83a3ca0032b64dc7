// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// History's data, apart from any widget: what the archive's outlines of the chosen series
// over the part of time shown become as a chart model's rows, the passes among them, where
// the last pass lies, and the record behind a point.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "archive.h"
#include "chart_model.h"
#include "failure.h"

namespace tarnevo5::gui {

/// Records closer than this belong to one pass: a low satellite is in sight for about
/// fifteen minutes, and out of it for an hour or more.
inline constexpr qint64 kPassGapMs = 10 * 60'000;

/// The time ranges History offers.
enum class HistoryRange { LastPass, Day, Week, Month, Everything, Chosen };

/// "APD Temperature", "Data Mode": a series as the user knows it.
QString SeriesName(const TelemetryFormat& format, archive::Series series);

/// "2026-12-13 10:56:02 UTC"; with milliseconds when asked.
QString UtcText(qint64 ms, bool milliseconds = false);

/// The rows of a History chart: stretches of time the archive outlined, each two rows at
/// its middle (its lowest value, then its highest), so that the view draws the stretch as
/// the line's extent there.
class HistoryRows : public ChartRowSource {
 public:
  explicit HistoryRows(std::vector<archive::Span> spans) : spans_(std::move(spans)) {}
  std::size_t Count() const override { return spans_.size() * 2; }
  QString Label(std::size_t row) const override;
  std::optional<qint64> TimeMs(std::size_t row) const override;
  bool HasTimes() const override { return !spans_.empty(); }
  bool Numbered() const override { return false; }
  /// The stretch a row stands for.
  const archive::Span& SpanOf(std::size_t row) const { return spans_[row / 2]; }

 private:
  std::vector<archive::Span> spans_;
};

/// What History shows for a part of time: the rows, a series each, and the passes.
struct HistoryView {
  std::shared_ptr<const HistoryRows> Rows;
  std::vector<ChartSeries> Series;
  std::vector<std::pair<qint64, qint64>> Passes;  ///< stretches with records no more than kPassGapMs apart
};

/// The outlines of the series over [fromMs, toMs) in `columns` stretches, as a chart's
/// rows and series (channels as lines, status fields as steps with their texts).
[[nodiscard]] MaybeFailure QueryHistory(const archive::Archive& archive, const std::vector<archive::Series>& series,
                                        qint64 fromMs, qint64 toMs, int columns, HistoryView& view);

/// The last pass in the archive: from its first record to its last (none in an archive
/// without telemetry). A pass is records no more than kPassGapMs apart.
[[nodiscard]] MaybeFailure LastPass(const archive::Archive& archive, std::optional<std::pair<qint64, qint64>>& pass);

/// The part of time a range stands for at `nowMs` ([from, to], milliseconds); none when
/// the archive holds nothing there to show. Chosen takes `chosen`.
[[nodiscard]] MaybeFailure RangeTimes(const archive::Archive& archive, HistoryRange range, qint64 nowMs,
                                      std::optional<std::pair<qint64, qint64>> chosen,
                                      std::optional<std::pair<qint64, qint64>>& times);

/// One record as History shows it on a click: its time, source, values and frame.
struct HistoryRecord {
  qint64 ReceivedMs = 0;
  QString Source;
  QStringList Values;  ///< "APD Temperature: 23.51 °C", then "APD Status: OPERATION", …
  QString Frame;       ///< its monitor line
  QString FrameHex;    ///< its bytes in hexadecimal (the KISS command byte first)
  /// Everything, a line each, for the record's window.
  QString Text() const;
};

/// The record of a stretch whose value of the series lies nearest to `value` (the one a
/// click on that point means), with its frame; none when the stretch holds none.
[[nodiscard]] MaybeFailure RecordNear(const archive::Archive& archive, const archive::Span& span,
                                      archive::Series series, double value, std::optional<HistoryRecord>& record);

/// The records of [fromMs, toMs) as CSV: the UTC time, then a column of each series (a
/// status field as its text). Handed out a line at a time (false from `line` stops).
[[nodiscard]] MaybeFailure HistoryCsv(const archive::Archive& archive, const std::vector<archive::Series>& series,
                                      qint64 fromMs, qint64 toMs, const std::function<bool(const QByteArray&)>& line);

}  // namespace tarnevo5::gui
