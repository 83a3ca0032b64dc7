// SPDX-License-Identifier: GPL-3.0-or-later
#include "sids.h"

#include <cmath>
#include <cstdio>

#include "ax25.h"
#include "kiss.h"
#include "stamp.h"

namespace tarnevo5::share {

std::string SidsTimestamp(std::int64_t milliseconds) {
  // The stamp's text is built from the same milliseconds, and ms % 1000 supplies the fraction: a
  // time ending in 800 ms gives ".800".
  const auto ms = static_cast<std::uint64_t>(milliseconds);
  // The stamp's own text, read back into its parts: one calendar for the whole program.
  const std::string iso = StampIsoTime(StampTimeText(ms), static_cast<std::uint16_t>(ms % 1000));
  return iso;
}

std::string HemisphereDegrees(double degrees, char positive, char negative) {
  char text[32];
  // Absolute value with a hemisphere letter: -11.5681 with 'E' and 'W' gives "11.568W". Zero takes
  // the positive letter, and a small negative value that rounds to 0.000 still takes the negative
  // one.
  std::snprintf(text, sizeof text, "%.3f%c", std::fabs(degrees), degrees < 0 ? negative : positive);
  return text;
}

// Two characters per byte, high nibble first: {0x0A, 0xFF} gives "0AFF".
std::string UpperHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return text;
}

std::string FormEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Letters, digits and - . _ * pass unchanged, a space becomes '+', and every other byte
    // becomes %XX. A multi-byte UTF-8 character therefore gives one %XX per byte. For example, "A
    // B:" gives "A+B%3A".
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '*') {
      encoded += c;
    } else if (c == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      encoded += kHex[u >> 4];
      encoded += kHex[u & 0x0F];
    }
  }
  return encoded;
}

std::string SidsForm(std::span<const std::uint8_t> ax25Frame, std::int64_t receivedMs, const StationSettings& station,
                     std::string_view version) {
  // A station without a location is sent at the default GeoPoint, and one without a NORAD number
  // as 0.
  const GeoPoint place = station.Location.value_or(GeoPoint{});
  std::string form;
  const auto field = [&](std::string_view name, std::string_view value) {
    // Fields are joined with '&'. Only the value is encoded, so names must need no encoding.
    if (!form.empty()) form += '&';
    form += name;
    form += '=';
    form += FormEncoded(value);
  };
  field("noradID", std::to_string(station.Norad.value_or(0)));
  field("source", station.Callsign);
  field("timestamp", SidsTimestamp(receivedMs));
  field("frame", UpperHex(ax25Frame));
  field("locator", "longLat");
  field("longitude", HemisphereDegrees(place.Longitude, 'E', 'W'));
  field("latitude", HemisphereDegrees(place.Latitude, 'N', 'S'));
  field("version", version);
  return form;
}

bool FromSatellite(std::span<const std::uint8_t> frame, const TelemetryFormat& format) {
  // The length check comes before any address byte is read. Only KISS data frames count.
  if (frame.size() < kMinAddressedFrame || KissCommandOf(frame[0]) != kCommandData) return false;
  const std::string source = DecodeAddress(frame.subspan<kSourceOffset, kAddressFieldSize>());
  // The source must be the call exactly or the call followed by '-' and an SSID; rfind at position
  // 0 tests for that prefix, so a longer call that merely begins the same way does not match.
  return source == format.SourceCall || source.rfind(std::string(format.SourceCall) + "-", 0) == 0;
}

}  // namespace tarnevo5::share
