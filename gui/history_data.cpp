// SPDX-License-Identifier: GPL-3.0-or-later
#include "history_data.h"

#include <QDateTime>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "cp1252.h"
#include "frame_monitor.h"
#include "telemetry.h"

namespace tarnevo5::gui {

namespace {

constexpr qint64 kDayMs = 86'400'000;
// How far back the last pass is looked for: longer than any pass, short enough to read
// the records themselves.
constexpr qint64 kLastPassLookBackMs = 6 * 3'600'000;
// Stretches the look-back is cut into: ten seconds each, finer than a pass's gaps.
constexpr int kLastPassColumns = 2160;

QString FromCp1252(std::string_view text) { return QString::fromStdString(Cp1252ToUtf8(text)).trimmed(); }

// The byte is masked, then shifted down by the mask's trailing zero bits. Example: mask 0x30 and
// byte 0x25 give 0x20 shifted right by 4, which is 2.
double StatusValue(const StatusField& field, std::uint8_t byte) {
  return static_cast<double>((byte & field.Mask) >> std::countr_zero(static_cast<unsigned>(field.Mask)));
}

/// The value of a series in a payload, as the archive's outlines give it.
double SeriesValue(const TelemetryFormat& format, archive::Series series,
                   const std::array<std::uint8_t, kMaxPayloadSize>& payload) {
  // A channel value is read from the whole payload (PayloadSize bytes), while a status field reads
  // only the one byte at its Offset.
  if (series.Type == archive::Series::Kind::Channel)
    return ChannelValue(format.Channels[series.Index], {payload.data(), format.PayloadSize});
  const StatusField& field = format.StatusFields[series.Index];
  return StatusValue(field, payload[field.Offset]);
}

// A text is quoted only when it holds a comma, a double quote or a newline, and any inner quotes
// are doubled. Example: a,"b" becomes "a,""b""".
QByteArray CsvField(const QString& text) {
  QByteArray bytes = text.toUtf8();
  if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n')) return bytes;
  bytes.replace("\"", "\"\"");
  return '"' + bytes + '"';
}

}  // namespace

QString SeriesName(const TelemetryFormat& format, archive::Series series) {
  return series.Type == archive::Series::Kind::Channel ? FromCp1252(format.Channels[series.Index].Name)
                                                       : FromCp1252(format.StatusFields[series.Index].Caption);
}

// The result always ends in " UTC", so callers drop those 4 characters with chopped(4) when they
// append their own suffix.
QString UtcText(qint64 ms, bool milliseconds) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
             .toString(milliseconds ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                    : QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
         QStringLiteral(" UTC");
}

// Both rows of a stretch give the same label. For several records the end is shown as a time alone
// when the stretch is shorter than a day, otherwise as a full date and time, and the record count
// follows.
QString HistoryRows::Label(std::size_t row) const {
  const archive::Span& span = SpanOf(row);
  // One record: its stretch is narrow enough to stand for its time; more: the stretch.
  if (span.Records <= 1) return UtcText((span.FromMs + span.ToMs) / 2);
  const QString from = UtcText(span.FromMs);
  const QString to = QDateTime::fromMSecsSinceEpoch(span.ToMs, Qt::UTC).toString(QStringLiteral("HH:mm:ss"));
  const QString until = span.ToMs - span.FromMs < kDayMs ? to : UtcText(span.ToMs).chopped(4);
  return QStringLiteral("%1 \u2013 %2 UTC, %L3 records").arg(from.chopped(4), until).arg(span.Records);
}

std::optional<qint64> HistoryRows::TimeMs(std::size_t row) const {
  const archive::Span& span = SpanOf(row);
  // Both rows of a stretch share its midpoint, so the lowest and highest value are drawn at one x
  // position.
  return (span.FromMs + span.ToMs) / 2;
}

MaybeFailure QueryHistory(const archive::Archive& archive, const std::vector<archive::Series>& series, qint64 fromMs,
                          qint64 toMs, int columns, HistoryView& view) {
  // The view is cleared first. After a failure it still holds the series completed before the
  // failing one.
  view = HistoryView{};
  const TelemetryFormat& format = archive.Format();
  std::vector<archive::Span> first;
  for (std::size_t s = 0; s < series.size(); ++s) {
    std::vector<archive::Span> spans;
    if (MaybeFailure failure = archive.Outline(series[s], fromMs, toMs, columns, spans)) return failure;
    ChartSeries chart;
    chart.Name = SeriesName(format, series[s]);
    if (series[s].Type == archive::Series::Kind::Channel) {
      const ChannelField& channel = format.Channels[series[s].Index];
      chart.Unit = QString::fromStdString(Cp1252ToUtf8(channel.Unit));
      chart.Format = channel.Format;
    } else {
      // Status fields are drawn as integer steps, labelled with their texts.
      chart.Format = ValueFormat::Integer;
      chart.Steps = true;
      for (const std::string_view text : format.StatusFields[series[s].Index].Texts)
        chart.Texts << QString::fromStdString(Cp1252ToUtf8(text));
    }
    // The first series' stretches become the rows for every series and the source of the passes.
    if (s == 0) first = spans;
    // Every series has the same records, so the same stretches; one that differs (an
    // archive written while this was read) takes the first series' stretches.
    chart.Values.reserve(first.size() * 2);
    std::size_t k = 0;
    for (const archive::Span& span : first) {
      while (k < spans.size() && spans[k].FromMs < span.FromMs) ++k;
      const bool same = k < spans.size() && spans[k].FromMs == span.FromMs;
      chart.Values.push_back(same ? spans[k].Min : std::numeric_limits<double>::quiet_NaN());
      chart.Values.push_back(same ? spans[k].Max : std::numeric_limits<double>::quiet_NaN());
    }
    view.Series.push_back(std::move(chart));
  }
  // Passes: stretches no more than a pass's gap apart.
  for (const archive::Span& span : first) {
    // A stretch joins the current pass when it starts at most kPassGapMs after the pass's end.
    // Example: after a pass ending at 12:00:00, a stretch from 12:09 joins it and one from 12:11
    // starts a new pass.
    if (!view.Passes.empty() && span.FromMs - view.Passes.back().second <= kPassGapMs)
      view.Passes.back().second = span.ToMs;
    else
      view.Passes.emplace_back(span.FromMs, span.ToMs);
  }
  // With no series requested, first stays empty and the rows count 0.
  view.Rows = std::make_shared<HistoryRows>(std::move(first));
  return std::nullopt;
}

MaybeFailure LastPass(const archive::Archive& archive, std::optional<std::pair<qint64, qint64>>& pass) {
  pass.reset();
  std::optional<std::pair<std::int64_t, std::int64_t>> extent;
  if (MaybeFailure failure = archive.Extent(extent)) return failure;
  if (!extent) return std::nullopt;
  const qint64 first = extent->first, last = extent->second;
  // The look-back never starts before the archive's first record. An end of last + 1 takes in the
  // last record, because the range's end is excluded; 6 hours cut into 2160 columns makes
  // stretches of 10,000 ms.
  const qint64 from = std::max<qint64>(first, last - kLastPassLookBackMs);
  std::vector<archive::Span> spans;
  if (MaybeFailure failure =
          archive.Outline({archive::Series::Kind::Channel, 0}, from, last + 1, kLastPassColumns, spans))
    return failure;
  qint64 start = last;
  const archive::Span* earliest = nullptr;
  // Walking from the newest stretch backwards, the pass grows while each earlier stretch ends
  // within kPassGapMs of the start found so far, and it stops at the first larger gap.
  for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
    if (start - span->ToMs > kPassGapMs) break;
    start = std::min<qint64>(start, span->FromMs);
    earliest = &*span;
  }
  // The pass begins with the first record of its first stretch.
  if (earliest != nullptr) {
    // The callback returns false after the first record, so only that record's time replaces the
    // stretch's start.
    if (MaybeFailure failure =
            archive.ForEachRecord(earliest->FromMs, earliest->ToMs, [&](const archive::ArchivedRecord& r) {
              start = r.ReceivedMs;
              return false;
            }))
      return failure;
  }
  // The start is clamped so it never precedes the archive's first record.
  pass = std::pair<qint64, qint64>{std::max(start, first), last};
  return std::nullopt;
}

MaybeFailure RangeTimes(const archive::Archive& archive, HistoryRange range, qint64 nowMs,
                        std::optional<std::pair<qint64, qint64>> chosen,
                        std::optional<std::pair<qint64, qint64>>& times) {
  times.reset();
  // Day, Week and Month (30 days) count back from nowMs without consulting the archive. Chosen is
  // taken only when its end lies after its start, and Everything uses the archive's extent,
  // staying empty when there is none.
  switch (range) {
    case HistoryRange::LastPass: return LastPass(archive, times);
    case HistoryRange::Day: times = std::pair{nowMs - kDayMs, nowMs}; return std::nullopt;
    case HistoryRange::Week: times = std::pair{nowMs - 7 * kDayMs, nowMs}; return std::nullopt;
    case HistoryRange::Month: times = std::pair{nowMs - 30 * kDayMs, nowMs}; return std::nullopt;
    case HistoryRange::Chosen:
      if (chosen && chosen->second > chosen->first) times = chosen;
      return std::nullopt;
    case HistoryRange::Everything: {
      std::optional<std::pair<std::int64_t, std::int64_t>> extent;
      if (MaybeFailure failure = archive.Extent(extent)) return failure;
      if (extent) times = std::pair<qint64, qint64>{extent->first, extent->second};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The layout is: time and source, a blank line, one line per value, a blank line, the monitor
// line, and the hex line only when a frame was found.
QString HistoryRecord::Text() const {
  QStringList lines;
  lines << UtcText(ReceivedMs, true) + QStringLiteral(", ") + Source << QString() << Values << QString() << Frame;
  if (!FrameHex.isEmpty()) lines << FrameHex;
  return lines.join('\n');
}

MaybeFailure RecordNear(const archive::Archive& archive, const archive::Span& span, archive::Series series,
                        double value, std::optional<HistoryRecord>& record) {
  record.reset();
  const TelemetryFormat& format = archive.Format();
  std::optional<archive::ArchivedRecord> nearest;
  double distance = std::numeric_limits<double>::infinity();
  // Every record of the stretch is compared. Because the test is a strict "<", the earliest record
  // wins a tie, and a NaN value matches nothing, so record stays empty.
  if (MaybeFailure failure = archive.ForEachRecord(span.FromMs, span.ToMs, [&](const archive::ArchivedRecord& r) {
        const double d = std::abs(SeriesValue(format, series, r.Payload) - value);
        if (d < distance) {
          distance = d;
          nearest = r;
        }
        return true;
      }))
    return failure;
  if (!nearest) return std::nullopt;

  HistoryRecord shown;
  shown.ReceivedMs = nearest->ReceivedMs;
  shown.Source = QString::fromStdString(nearest->Source);
  const TelemetryRecord raw = MakeRecord({nearest->Payload.data(), format.PayloadSize});
  const RecordView view(format, raw, kNoReceptionStamp);
  for (std::size_t i = 0; i < format.Channels.size(); ++i) {
    const ChannelField& channel = format.Channels[i];
    QString line =
        FromCp1252(channel.Name) + QStringLiteral(": ") + QString::fromStdString(ChannelValueText(view, i, '.'));
    if (!channel.Unit.empty()) line += ' ' + QString::fromStdString(Cp1252ToUtf8(channel.Unit));
    shown.Values << line;
  }
  for (std::size_t i = 0; i < format.StatusFields.size(); ++i)
    shown.Values << FromCp1252(format.StatusFields[i].Caption) + QStringLiteral(": ") + FromCp1252(view.StatusText(i));

  // Its frame: the one of that moment that ends in its payload.
  const std::span<const std::uint8_t> payload(nearest->Payload.data(), format.PayloadSize);
  std::optional<std::vector<std::uint8_t>> frame;
  // Only frames within the record's own millisecond are searched. The first one seen is kept as a
  // fallback, and the search stops at a frame whose bytes end in the payload, which replaces it.
  if (MaybeFailure failure =
          archive.ForEachFrame(nearest->ReceivedMs, nearest->ReceivedMs + 1, [&](const archive::ArchivedFrame& f) {
            const bool ends =
                f.Bytes.size() >= payload.size() &&
                std::equal(payload.begin(), payload.end(), f.Bytes.end() - std::ptrdiff_t(payload.size()));
            if (!frame || ends) frame = f.Bytes;
            return !ends;
          }))
    return failure;
  if (frame) {
    shown.Frame = QString::fromStdString(DescribeFrame(*frame).Line());
    shown.FrameHex =
        QByteArray(reinterpret_cast<const char*>(frame->data()), qsizetype(frame->size())).toHex(' ').toUpper();
  }
  record = std::move(shown);
  return std::nullopt;
}

MaybeFailure HistoryCsv(const archive::Archive& archive, const std::vector<archive::Series>& series, qint64 fromMs,
                        qint64 toMs, const std::function<bool(const QByteArray&)>& line) {
  const TelemetryFormat& format = archive.Format();
  QByteArray header = "time_utc";
  for (const archive::Series s : series) {
    const std::string_view key =
        s.Type == archive::Series::Kind::Channel ? format.Channels[s.Index].Key : format.StatusFields[s.Index].Key;
    header += ',' + QByteArray(key.data(), qsizetype(key.size()));
  }
  // When the header line is refused, the export ends with no failure and no records.
  if (!line(header + '\n')) return std::nullopt;
  QByteArray text;
  // A false from line stops the walk, and any failure of the walk is what is returned. The text
  // buffer is reused for every record.
  return archive.ForEachRecord(fromMs, toMs, [&](const archive::ArchivedRecord& r) {
    text = QDateTime::fromMSecsSinceEpoch(r.ReceivedMs, Qt::UTC).toString(Qt::ISODateWithMs).toUtf8();
    const TelemetryRecord raw = MakeRecord({r.Payload.data(), format.PayloadSize});
    const RecordView view(format, raw, kNoReceptionStamp);
    for (const archive::Series s : series) {
      text += ',';
      // Channel values are written as they are, with '.' as the decimal point; status texts go
      // through CsvField, since they may hold commas or quotes.
      text += s.Type == archive::Series::Kind::Channel ? QByteArray::fromStdString(ChannelValueText(view, s.Index, '.'))
                                                       : CsvField(FromCp1252(view.StatusText(s.Index)));
    }
    text += '\n';
    return line(text);
  });
}

}  // namespace tarnevo5::gui
