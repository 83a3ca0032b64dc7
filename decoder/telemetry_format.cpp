// SPDX-License-Identifier: GPL-3.0-or-later
#include "telemetry_format.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace tarnevo5 {
namespace {

std::uint64_t BigEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  // Most significant byte first: {0x01, 0x02} gives 258. Up to eight bytes fit in the 64-bit
  // result.
  for (const std::uint8_t b : bytes) value = value << 8 | b;
  return value;
}

/// 2^e * mantissa, saturated at the signed 32-bit maximum.
std::int32_t PowerOfTwo(int e, std::uint64_t mantissa) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (mantissa == 0) return 0;
  // Below 0 the power is a fraction; the value is truncated as the conversion to an integer does.
  if (e < 0) return e <= -64 ? 0 : static_cast<std::int32_t>(std::min<std::uint64_t>(mantissa >> -e, kMax));
  // A non-zero mantissa shifted by 31 or more always overflows; below that the
  // comparison with the maximum shifted down is exact and keeps the shift in 64 bits.
  if (e >= 31 || mantissa > kMax >> e) return static_cast<std::int32_t>(kMax);
  // For example, e = 3 with mantissa 5 gives 40.
  return static_cast<std::int32_t>(mantissa << e);
}

std::string FieldError(std::string_view what, std::string_view name, std::string_view why) {
  return std::string(what) + " \"" + std::string(name) + "\": " + std::string(why);
}

}  // namespace

std::int32_t CounterFromRaw(int e, int hi, int lo) {
  // The two bytes form a 16-bit mantissa: e = 2, hi = 1, lo = 0 gives 256 << 2 = 1024.
  return PowerOfTwo(e, static_cast<std::uint64_t>(hi) * 256 + static_cast<std::uint64_t>(lo));
}

double ChannelValue(const ChannelField& channel, std::span<const std::uint8_t> payload) {
  // Takes the channel's bytes from the payload. CheckFormat rejects channels that lie outside the
  // payload.
  const std::span<const std::uint8_t> bytes = payload.subspan(channel.Offset, channel.Width);
  switch (channel.Convert.Kind) {
    case ConversionKind::Scaled:
      // For example, raw 200 with divisor 2, factor 1 and offset -40 gives 60.
      return static_cast<double>(BigEndian(bytes)) / channel.Convert.Divisor * channel.Convert.Factor +
             channel.Convert.Offset;
    case ConversionKind::PowerOfTwo:
      // The first byte is the exponent (0..255, so never negative here) and the remaining bytes
      // are the mantissa. An exponent of 31 or more saturates at 2147483647 for any non-zero
      // mantissa.
      return PowerOfTwo(bytes[0], BigEndian(bytes.subspan(1)));
    case ConversionKind::Unsigned:
      break;
  }
  return static_cast<double>(BigEndian(bytes));
}

std::string_view StatusText(const StatusField& field, std::uint8_t byte) {
  // The masked bits are shifted down to start at zero: mask 0x30 with byte 0x25 gives 2, so
  // Texts[2] is returned. A value beyond Texts gives empty text.
  const unsigned bits = (byte & field.Mask) >> std::countr_zero(field.Mask);
  return bits < field.Texts.size() ? field.Texts[bits] : std::string_view{};
}

std::string CheckFormat(const TelemetryFormat& format) {
  // Returns the first problem found as text, or an empty string when the format passes every
  // check.
  if (format.PayloadSize < 2 || format.PayloadSize > kMaxPayloadSize)
    return "the payload must hold 2 to " + std::to_string(kMaxPayloadSize) + " bytes";
  if (format.SourceCall.empty() || format.SourceCall.size() > 6 || format.DestinationCall.empty() ||
      format.DestinationCall.size() > 6)
    return "the calls must have 1 to 6 characters";
  if (format.StatusOffset >= format.PayloadSize) return "the status byte lies outside the payload";
  for (const ChannelField& c : format.Channels) {
    if (c.Name.size() != 16) return FieldError("channel", c.Name, "its name must be 16 characters");
    if (c.Unit.size() > 8) return FieldError("channel", c.Name, "its unit must be at most 8 characters");
    if (c.Key.empty()) return FieldError("channel", c.Name, "it needs a key");
    const bool power = c.Convert.Kind == ConversionKind::PowerOfTwo;
    if (c.Width < (power ? 2 : 1) || c.Width > (power ? 8 : 4))
      return FieldError("channel", c.Name, power ? "it must take 2 to 8 bytes" : "it must take 1 to 4 bytes");
    // The sum is taken in size_t so that a large offset cannot wrap in a narrower type.
    if (c.Offset + std::size_t{c.Width} > format.PayloadSize)
      return FieldError("channel", c.Name, "it lies outside the payload");
    // A zero divisor is rejected because ChannelValue divides by it.
    if (c.Convert.Kind == ConversionKind::Scaled && !(c.Convert.Divisor != 0))
      return FieldError("channel", c.Name, "its divisor must not be 0");
  }
  for (const StatusField& f : format.StatusFields) {
    if (f.Caption.size() != 20) return FieldError("status field", f.Caption, "its caption must be 20 characters");
    if (f.Key.empty()) return FieldError("status field", f.Caption, "it needs a key");
    if (f.Offset >= format.PayloadSize) return FieldError("status field", f.Caption, "it lies outside the payload");
    const unsigned mask = f.Mask;
    if (mask == 0) return FieldError("status field", f.Caption, "its mask must be one run of bits");
    // Contiguous: the mask shifted down is all ones.
    const unsigned down = mask >> std::countr_zero(mask);
    // Mask 0x0C shifts down to 3, and 3 & 4 is 0, so it passes and needs four texts. Mask 0x0A
    // shifts down to 5, and 5 & 6 is 4, so it is rejected.
    if ((down & (down + 1)) != 0) return FieldError("status field", f.Caption, "its mask must be one run of bits");
    if (f.Texts.size() != std::size_t{down} + 1)
      return FieldError("status field", f.Caption, "it needs one text for each value of its bits");
  }
  return {};
}

double TemperatureFromRaw(int raw) {
  // Builds a seven-byte payload of zeros with raw at byte 2 and reads it through kTarnevo5's first
  // channel, so the conversion is the format's own.
  const std::uint8_t payload[7] = {0, 0, static_cast<std::uint8_t>(raw)};
  return ChannelValue(kTarnevo5.Channels[0], payload);
}

double HighVoltageFromRaw(int raw) {
  // Same as above, with raw at byte 3 and the format's second channel.
  const std::uint8_t payload[7] = {0, 0, 0, static_cast<std::uint8_t>(raw)};
  return ChannelValue(kTarnevo5.Channels[1], payload);
}

std::string_view StatusFieldText(int status, int i) {
  // An index outside the format's status fields gives empty text instead of reading past the list.
  if (i < 0 || i >= static_cast<int>(kTarnevo5.StatusFields.size())) return {};
  return StatusText(kTarnevo5.StatusFields[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(status));
}

}  // namespace tarnevo5
