// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A satellite's telemetry format as data: the frames that carry it (source and
// destination calls, the payload's identifier and size) and every field of the payload
// with where it lies, how its bytes become a value, and how that value is written. The
// decoder, the report, the command line's tables, the window's rows and the fuzzers all
// read one such table; a new field is one more row. Texts are Windows-1252 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnevo5 {

/// The longest payload a format may have: a record keeps this many bytes.
inline constexpr std::size_t kMaxPayloadSize = 16;

/// How a value is written wherever it is shown.
enum class ValueFormat : std::uint8_t {
  Fixed2,   ///< the "0.00" format
  Integer,  ///< a plain decimal integer
};

/// How a field's bytes (big-endian) become its value.
enum class ConversionKind : std::uint8_t {
  Scaled,      ///< raw / Divisor * Factor + Offset, evaluated in that order, in double precision
  PowerOfTwo,  ///< 2 to the power of the first byte, times the other bytes; 2147483647 when larger
  Unsigned,    ///< the bytes as an unsigned integer
};

struct Conversion {
  ConversionKind Kind = ConversionKind::Unsigned;
  double Divisor = 1;
  double Factor = 1;
  double Offset = 0;
};

/// One analogue channel of the payload. Its index in the format is also the chart's
/// series number.
struct ChannelField {
  std::string_view Name;  ///< padded with spaces to 16 characters
  std::string_view Unit;  ///< at most 8 characters
  std::string_view Key;   ///< its name in csv headers and json objects
  std::uint8_t Offset;    ///< of its first payload byte
  std::uint8_t Width;     ///< bytes: 1..4 (Scaled, Unsigned), 2..8 (PowerOfTwo)
  Conversion Convert;
  ValueFormat Format;
};

/// One field of a status byte: the bits under Mask (contiguous), shifted down, index Texts.
struct StatusField {
  std::string_view Caption;  ///< padded with spaces to 20 characters
  std::string_view Key;      ///< its name in csv headers and json objects
  std::uint8_t Offset;       ///< of the payload byte holding it
  std::uint8_t Mask;
  std::span<const std::string_view> Texts;  ///< one for each value of the bits
};

struct TelemetryFormat {
  std::string_view Satellite;        ///< its name, as people write it
  std::string_view SourceCall;       ///< source address of its telemetry frames
  std::string_view DestinationCall;  ///< their destination address
  std::uint8_t PayloadIdentifier;    ///< first payload byte of every telemetry frame
  std::size_t PayloadSize;           ///< bytes, identifier included: 2..kMaxPayloadSize
  std::size_t StatusOffset;          ///< the status byte: a record's Status, the closing summary's
  std::span<const ChannelField> Channels;
  std::span<const StatusField> StatusFields;
};

/// 2^e * (hi * 256 + lo); 2147483647 when that exceeds the signed 32-bit range
/// (truncated towards zero for a negative e, which no payload holds).
std::int32_t CounterFromRaw(int e, int hi, int lo);

/// The value of a channel in a payload (the format's PayloadSize bytes); unrounded.
double ChannelValue(const ChannelField& channel, std::span<const std::uint8_t> payload);
/// The text of a status field for the byte that holds it.
std::string_view StatusText(const StatusField& field, std::uint8_t byte);

/// Why a format cannot be used (a field outside the payload, a caption of the wrong
/// width, texts that do not match the mask, …); empty when it can.
std::string CheckFormat(const TelemetryFormat& format);

/// The greatest number of characters a channel's value can take when written.
inline constexpr std::size_t kMaxFixed2Chars = 1 + 309 + 1 + 2;

namespace tarnevo5_format {

inline constexpr std::string_view kApdStatus[] = {"OPERATION", "ACTIVATION"};
inline constexpr std::string_view kHvStatus[] = {"OUTPUT", "NOT OUTPUT"};
inline constexpr std::string_view kTempCorr[] = {"INACTIVE", "ACTIVE"};
inline constexpr std::string_view kDataMode[] = {"INVALID", "VALID"};
inline constexpr std::string_view kActiveDetector[] = {"APD A", "APD B"};
inline constexpr std::string_view kApdGain[] = {"GAIN 30", "GAIN 50"};
inline constexpr std::string_view kThreshold[] = {"219 mV", "633 mV", "2080 mV", "2095 mV"};

// Payload: D0, status, temperature, high voltage, counter exponent, counter mantissa (2).
inline constexpr ChannelField kChannels[] = {
    {"APD Temperature ",
     "\xB0"
     "C",
     "temperature",
     2,
     1,
     {ConversionKind::Scaled, 255.0, 91.712, -48.569},
     ValueFormat::Fixed2},
    {"High Voltage    ", "V", "high_voltage", 3, 1, {ConversionKind::Scaled, 255.0, 396.5, 0.0}, ValueFormat::Fixed2},
    {"Counter         ", "", "counter", 4, 3, {ConversionKind::PowerOfTwo}, ValueFormat::Integer},
};

inline constexpr StatusField kStatusFields[] = {
    {"APD Status          ", "apd_status", 1, 0x80, kApdStatus},            // 0b1000'0000
    {"HV Status           ", "hv_status", 1, 0x40, kHvStatus},              // 0b0100'0000
    {"Temp Corr           ", "temp_corr", 1, 0x20, kTempCorr},              // 0b0010'0000
    {"Data Mode           ", "data_mode", 1, 0x10, kDataMode},              // 0b0001'0000
    {"Active Detector     ", "active_detector", 1, 0x08, kActiveDetector},  // 0b0000'1000
    {"APD Gain            ", "apd_gain", 1, 0x04, kApdGain},                // 0b0000'0100
    {"Detector Threshold  ", "detector_threshold", 1, 0x03, kThreshold},    // 0b0000'0011
};

}  // namespace tarnevo5_format

/// TARNEVO-5: frames from QR9SAT to QR9GND, a 7-byte payload starting with D0.
inline constexpr TelemetryFormat kTarnevo5{
    "TARNEVO-5", "QR9SAT", "QR9GND", 0xD0, 7, 1, tarnevo5_format::kChannels, tarnevo5_format::kStatusFields};

/// raw / 255 * 91.712 - 48.569 degrees Celsius, evaluated in that order (TARNEVO-5's channel 0).
double TemperatureFromRaw(int raw);
/// raw / 255 * 396.5 volts (TARNEVO-5's channel 1).
double HighVoltageFromRaw(int raw);
/// Text of TARNEVO-5's status field i (0..6) for a status byte; empty for i out of range.
std::string_view StatusFieldText(int status, int i);

}  // namespace tarnevo5
