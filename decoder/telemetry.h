// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Telemetry records: a payload and its reception stamp, shown through the format; and the
// number formats values are written in. Texts are Windows-1252 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fixed_text.h"
#include "stamp.h"
#include "telemetry_format.h"

namespace tarnevo5 {

/// Characters 6..32 of a stamp frame's 32-byte text.
inline constexpr std::size_t kStampLength = 27;
/// Longest monitor line: two 9-character calls, ">", ":  ", "XX " for each payload byte.
inline constexpr std::size_t kMaxMonitorLine = 9 + 1 + 9 + 3 + 3 * kMaxPayloadSize;

using StampText = FixedText<kStampLength>;
using MonitorText = FixedText<kMaxMonitorLine>;

/// The stamp of the records after it: a stamp frame's text, or a reception time.
struct ReceptionStamp {
  StampText Text;  ///< Windows-1252; empty when no stamp was seen
  /// Milliseconds of the stamp's second, 0..999, when it came from a time count (a
  /// reception time, an 8-byte time stamp frame); kNoMilliseconds for a stamp frame's text or none.
  std::uint16_t Milliseconds = kNoMilliseconds;
  friend bool operator==(const ReceptionStamp&, const ReceptionStamp&) = default;
};

/// A record's stamp when it has none in a table.
inline constexpr std::uint32_t kNoStamp = UINT32_MAX;

/// One telemetry frame as received: its payload, and the stamp it was received under.
/// Everything else (values, status texts, the monitor line) the format computes from it,
/// so a million records take 20 MB.
struct TelemetryRecord {
  std::array<std::uint8_t, kMaxPayloadSize> Payload{};  ///< the format's PayloadSize bytes, then zeros
  std::uint32_t StampIndex = kNoStamp;                  ///< in its table's stamps
  friend bool operator==(const TelemetryRecord&, const TelemetryRecord&) = default;
};
static_assert(sizeof(TelemetryRecord) == 20, "a million records are held in memory");

/// A record as it is shown: with its format and its stamp.
class RecordView {
 public:
  RecordView(const TelemetryFormat& format, const TelemetryRecord& record, const ReceptionStamp& stamp)
      : format_(&format), record_(&record), stamp_(&stamp) {}

  const TelemetryFormat& Format() const { return *format_; }
  const TelemetryRecord& Record() const { return *record_; }
  std::span<const std::uint8_t> Payload() const { return {record_->Payload.data(), format_->PayloadSize}; }
  /// The reception stamp (Windows-1252), empty when none was seen.
  const StampText& Stamp() const { return stamp_->Text; }
  std::uint16_t StampMilliseconds() const { return stamp_->Milliseconds; }
  /// The status byte.
  int Status() const { return record_->Payload[format_->StatusOffset]; }
  /// Channel i's value, unrounded.
  double Value(std::size_t i) const { return ChannelValue(format_->Channels[i], Payload()); }
  /// The text of status field i.
  std::string_view StatusText(std::size_t i) const {
    const StatusField& field = format_->StatusFields[i];
    return tarnevo5::StatusText(field, record_->Payload[field.Offset]);
  }
  /// "SRC>DST:  D0 .. .. " (Windows-1252).
  MonitorText MonitorLine() const;

 private:
  const TelemetryFormat* format_;
  const TelemetryRecord* record_;
  const ReceptionStamp* stamp_;
};

/// A stamp that is none, for records outside a table.
inline constexpr ReceptionStamp kNoReceptionStamp{};

/// The record of a payload (the format's PayloadSize bytes), without a stamp.
TelemetryRecord MakeRecord(std::span<const std::uint8_t> payload);

/// Channel i of a record in its format ("0.00" with the given separator, or an integer).
void AppendChannelValue(std::string& out, const RecordView& record, std::size_t i, char decimalSeparator);
/// The same written to out, which has room for kMaxFixed2Chars; returns its end.
char* WriteChannelValue(char* out, const ChannelField& channel, double value, char decimalSeparator);
std::string ChannelValueText(const RecordView& record, std::size_t i, char decimalSeparator);

/// The "0.00" format: rounded to two decimals, at least one integer digit,
/// the given decimal separator; never "-0.00".
std::string FormatFixed2(double value, char decimalSeparator);
/// FormatFixed2 appended to out.
void AppendFixed2(std::string& out, double value, char decimalSeparator);
/// FormatFixed2 written to out, which has room for kMaxFixed2Chars; returns its end.
char* WriteFixed2(char* out, double value, char decimalSeparator);

/// Shortest decimal text (with a point) that reads back to the same double.
std::string FormatShortest(double value);

/// Reads a hexadecimal number after an optional "0X" or "&H" prefix (any case):
/// leading hex digits only, 0 when there are none or when it exceeds 32 bits.
std::int32_t ParseHexField(std::string_view text);

}  // namespace tarnevo5
