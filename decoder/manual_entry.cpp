// SPDX-License-Identifier: GPL-3.0-or-later
#include "manual_entry.h"

#include <array>

namespace tarnevo5 {

ManualEntry DecodeManualEntry(std::string_view typed) {
  ManualEntry entry;
  std::size_t characters = 0;
  for (const char c : typed) {
    // A UTF-8 continuation byte belongs to the character before it.
    const bool startsCharacter = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (startsCharacter && ++characters > kManualEntryLength) break;
    entry.Text += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  const std::string_view text = entry.Text;
  if (text.substr(0, 2) != "D0") {
    entry.Reason = "the payload does not begin with D0";
    return entry;
  }
  std::array<std::uint8_t, kPayloadSize> payload{};
  for (std::size_t k = 0; k < kPayloadSize; ++k) {
    const std::string_view field = 2 * k < text.size() ? text.substr(2 * k, 2) : std::string_view{};
    // Two hexadecimal characters at most: always 0..255.
    payload[k] = static_cast<std::uint8_t>(ParseHexField(field));
  }
  TelemetryRecord& record = entry.Record.emplace();
  DecodePayload(payload, record);
  record.Stamp = "MAN";
  return entry;
}

}  // namespace tarnevo5
