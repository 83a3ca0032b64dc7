// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the satellite's 7-byte telemetry payload means: channels, formulas, status fields.
// Texts are Windows-1252 bytes ("\xB0" is the degree sign).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fixed_text.h"
#include "kiss.h"
#include "stamp.h"

namespace tarnevo5 {

/// Characters 6..32 of a stamp frame's 32-byte text.
inline constexpr std::size_t kStampLength = 27;
/// Longest monitor line: two 9-character calls, ">", ":  ", seven "XX ".
inline constexpr std::size_t kMaxMonitorLine = 9 + 1 + 9 + 3 + 3 * kPayloadSize;

using StampText = FixedText<kStampLength>;
using MonitorText = FixedText<kMaxMonitorLine>;

/// One decoded telemetry frame.
struct TelemetryRecord {
  double Temperature = 0;   ///< APD temperature, degrees Celsius
  double HighVoltage = 0;   ///< high voltage, volts
  std::int32_t Counter = 0; ///< counter value, saturated at 2147483647
  std::uint8_t Status = 0;  ///< status byte
  /// Milliseconds of the stamp's second, 0..999, when the stamp came from a time count (a
  /// reception time, an 8-byte time stamp frame); kNoMilliseconds for a stamp frame's text or none.
  std::uint16_t StampMilliseconds = kNoMilliseconds;
  StampText Stamp;          ///< reception stamp (Windows-1252), empty when none was seen
  MonitorText MonitorLine;  ///< "SRC>DST:  D0 .. .. " (Windows-1252)
};
// A million records are held in memory: what is added must fit where the members leave room.
static_assert(sizeof(TelemetryRecord) <= 96, "a record must not grow");

/// raw / 255 * 91.712 - 48.569 degrees Celsius, evaluated in that order.
inline double TemperatureFromRaw(int raw) { return static_cast<double>(raw) / 255.0 * 91.712 - 48.569; }
/// raw / 255 * 396.5 volts.
inline double HighVoltageFromRaw(int raw) { return static_cast<double>(raw) / 255.0 * 396.5; }
/// 2^e * (hi * 256 + lo); 2147483647 when that exceeds the signed 32-bit range
/// (truncated towards zero for a negative e, which no payload holds).
std::int32_t CounterFromRaw(int e, int hi, int lo);

/// How a channel's value is written wherever it is shown.
enum class ValueFormat {
  Fixed2,   ///< the "0.00" format
  Integer,  ///< a plain decimal integer
};

/// One analogue channel: where it comes from in the payload, where it goes in the record,
/// how it is shown. The index into Channels is also the chart's series number, so a new
/// payload field is one more row here.
struct ChannelInfo {
  std::string_view Name;  ///< padded with spaces to 16 characters
  std::string_view Unit;  ///< Windows-1252
  std::string_view Key;   ///< its name in csv headers and json objects
  ValueFormat Format;
  /// Converts the channel's payload bytes into its record member.
  void (*Decode)(std::span<const std::uint8_t, kPayloadSize> payload, TelemetryRecord& record);
  /// The record member as a number (unrounded; the chart's value).
  double (*Value)(const TelemetryRecord& record);
};

inline constexpr std::size_t kChannelCount = 3;
inline constexpr std::array<ChannelInfo, kChannelCount> Channels{{
    {"APD Temperature ", "\xB0" "C", "temperature", ValueFormat::Fixed2,
     [](auto p, TelemetryRecord& r) { r.Temperature = TemperatureFromRaw(p[2]); },
     [](const TelemetryRecord& r) { return r.Temperature; }},
    {"High Voltage    ", "V", "high_voltage", ValueFormat::Fixed2,
     [](auto p, TelemetryRecord& r) { r.HighVoltage = HighVoltageFromRaw(p[3]); },
     [](const TelemetryRecord& r) { return r.HighVoltage; }},
    {"Counter         ", "", "counter", ValueFormat::Integer,
     [](auto p, TelemetryRecord& r) { r.Counter = CounterFromRaw(p[4], p[5], p[6]); },
     [](const TelemetryRecord& r) { return static_cast<double>(r.Counter); }},
}};

/// One field of the status byte: the bits under Mask, shifted down, index Texts.
struct StatusField {
  std::string_view Caption;  ///< padded with spaces to 20 characters
  std::uint8_t Mask;
  std::array<std::string_view, 4> Texts;  ///< text for field value 0, 1, (2, 3)
};

inline constexpr std::size_t kStatusFieldCount = 7;
inline constexpr std::array<StatusField, kStatusFieldCount> StatusFields{{
    {"APD Status          ", 0x80, {"OPERATION", "ACTIVATION"}},  // 0b1000'0000
    {"HV Status           ", 0x40, {"OUTPUT", "NOT OUTPUT"}},     // 0b0100'0000
    {"Temp Corr           ", 0x20, {"INACTIVE", "ACTIVE"}},       // 0b0010'0000
    {"Data Mode           ", 0x10, {"INVALID", "VALID"}},         // 0b0001'0000
    {"Active Detector     ", 0x08, {"APD A", "APD B"}},           // 0b0000'1000
    {"APD Gain            ", 0x04, {"GAIN 30", "GAIN 50"}},       // 0b0000'0100
    {"Detector Threshold  ", 0x03, {"219 mV", "633 mV", "2080 mV", "2095 mV"}},  // 0b0000'0011
}};

/// Text of status field i (0..6) for a status byte; empty for i out of range.
std::string_view StatusFieldText(int status, int i);

/// Series s of a record: 0 temperature, 1 high voltage, 2 counter; 0 for other s.
double SeriesValue(const TelemetryRecord& record, int s);

/// Fills Status and every channel from payload bytes 0..6.
void DecodePayload(std::span<const std::uint8_t, kPayloadSize> payload, TelemetryRecord& record);

/// A channel's value of a record in its format ("0.00" with the given separator, or an integer).
void AppendChannelValue(std::string& out, const ChannelInfo& channel, const TelemetryRecord& record,
                        char decimalSeparator);
/// The same written to out, which has room for kMaxFixed2Chars; returns its end.
char* WriteChannelValue(char* out, const ChannelInfo& channel, const TelemetryRecord& record, char decimalSeparator);
std::string ChannelValueText(const ChannelInfo& channel, const TelemetryRecord& record, char decimalSeparator);

/// The "0.00" format: rounded to two decimals, at least one integer digit,
/// the given decimal separator; never "-0.00".
std::string FormatFixed2(double value, char decimalSeparator);
/// FormatFixed2 appended to out.
void AppendFixed2(std::string& out, double value, char decimalSeparator);
/// Most characters the "0.00" format gives (the largest double has 309 integer digits).
inline constexpr std::size_t kMaxFixed2Chars = 1 + 309 + 1 + 2;
/// FormatFixed2 written to out, which has room for kMaxFixed2Chars; returns its end.
char* WriteFixed2(char* out, double value, char decimalSeparator);

/// Shortest decimal text (with a point) that reads back to the same double.
std::string FormatShortest(double value);

/// Reads a hexadecimal number after an optional "0X" or "&H" prefix (any case):
/// leading hex digits only, 0 when there are none or when it exceeds 32 bits.
std::int32_t ParseHexField(std::string_view text);

}  // namespace tarnevo5
