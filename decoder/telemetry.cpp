// SPDX-License-Identifier: GPL-3.0-or-later
#include "telemetry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarnevo5 {

MonitorText RecordView::MonitorLine() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Appends "SRC>DST:  ", then each of the format's PayloadSize bytes as two upper-case hex digits
  // and a space, so bytes D0 05 end the line with "D0 05 ".
  MonitorText line(format_->SourceCall);
  line.push_back('>');
  line.append(format_->DestinationCall);
  line.append(":  ");
  for (const std::uint8_t b : Payload()) {
    const char hex[3] = {kHex[b >> 4], kHex[b & 0x0F], ' '};
    line.append({hex, 3});
  }
  return line;
}

TelemetryRecord MakeRecord(std::span<const std::uint8_t> payload) {
  TelemetryRecord record;
  // Bytes past kMaxPayloadSize are dropped; a shorter payload leaves the rest zero.
  std::copy_n(payload.begin(), std::min(payload.size(), kMaxPayloadSize), record.Payload.begin());
  return record;
}

char* WriteChannelValue(char* out, const ChannelField& channel, double value, char decimalSeparator) {
  if (channel.Format == ValueFormat::Fixed2) return WriteFixed2(out, value, decimalSeparator);
  // Values in other formats are truncated toward zero by the cast: 12.9 gives "12" and -3.7 gives
  // "-3".
  return std::to_chars(out, out + kMaxFixed2Chars, static_cast<std::int64_t>(value)).ptr;
}

void AppendChannelValue(std::string& out, const RecordView& record, std::size_t i, char decimalSeparator) {
  char buffer[kMaxFixed2Chars];
  out.append(buffer, WriteChannelValue(buffer, record.Format().Channels[i], record.Value(i), decimalSeparator));
}

std::string ChannelValueText(const RecordView& record, std::size_t i, char decimalSeparator) {
  std::string text;
  AppendChannelValue(text, record, i, decimalSeparator);
  return text;
}

char* WriteFixed2(char* out, double value, char decimalSeparator) {
  // Fast path: a hundredfold value that is not within a hair of a rounding tie rounds
  // the same way as the exact binary value, which the slow path rounds.
  const double scaled = std::fabs(value) * 100.0;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  // For 3.14159, scaled is 314.159 and the fraction .159 is far from a tie, so cents is 314 and
  // the text is "3.14". For 1.005, scaled is within 1e-6 of 100.5, so the slow path formats the
  // exact binary value 1.00499… as "1.00". The 1e15 limit keeps cents exact within a double and a
  // uint64.
  if (scaled < 1e15 && std::fabs(fraction - 0.5) > 1e-6) {
    const auto cents = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    // Values that round to zero get no sign: -0.001 gives "0.00".
    if (value < 0 && cents != 0) *out++ = '-';
    out = std::to_chars(out, out + 20, cents / 100).ptr;
    *out++ = decimalSeparator;
    *out++ = static_cast<char>('0' + cents % 100 / 10);
    *out++ = static_cast<char>('0' + cents % 10);
    return out;
  }
  char buffer[kMaxFixed2Chars + 8];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  // When to_chars fails, nothing is written and out comes back unchanged.
  if (ec != std::errc{}) return out;
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  // The slow path can round a small negative value to "-0.00"; the sign is dropped so that the
  // text reads "0.00", as on the fast path.
  if (text == "-0.00") text.remove_prefix(1);
  for (const char c : text) *out++ = c == '.' ? decimalSeparator : c;
  return out;
}

void AppendFixed2(std::string& out, double value, char decimalSeparator) {
  char buffer[kMaxFixed2Chars];
  out.append(buffer, WriteFixed2(buffer, value, decimalSeparator));
}

std::string FormatFixed2(double value, char decimalSeparator) {
  std::string text;
  AppendFixed2(text, value, decimalSeparator);
  return text;
}

std::string FormatShortest(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // If the conversion fails, the result is an empty string.
  return ec == std::errc{} ? std::string(buffer, end) : std::string{};
}

std::int32_t ParseHexField(std::string_view text) {
  if (text.size() >= 2) {
    const char a = text[0], b = text[1];
    if ((a == '0' && (b == 'x' || b == 'X')) || (a == '&' && (b == 'h' || b == 'H'))) text.remove_prefix(2);
  }
  // Unsigned: no sign is taken; digits are read up to the first other character.
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // For example, "0x1G" reads as 1, "0x-5" as 0 (no digits), and nine significant digits as 0.
  if (error != std::errc{}) return 0;  // no digits, or more than 32 bits
  // Eight digits give the 32-bit pattern, as "&HFFFFFFFF" is -1.
  return static_cast<std::int32_t>(value);
}

}  // namespace tarnevo5
