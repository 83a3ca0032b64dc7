// SPDX-License-Identifier: GPL-3.0-or-later
#include "manual_entry.h"

#include <array>
#include <vector>

namespace tarnevo5 {

namespace {

// What people put between the bytes of a payload they copy. All ASCII, so never a
// part of a UTF-8 sequence.
bool IsSeparator(char c) { return c == ':' || c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

ManualEntry DecodeManualEntry(std::string_view typed, const TelemetryFormat& format) {
  ManualEntry entry;
  std::string digits;
  for (const char c : typed)
    if (!IsSeparator(c)) digits += c;
  std::string_view kept = digits;
  // Every one of them: what the box shows must read back as itself.
  while (kept.size() >= 2 && kept[0] == '0' && (kept[1] == 'x' || kept[1] == 'X')) kept.remove_prefix(2);

  // Where each character starts: a UTF-8 continuation byte belongs to the one before it.
  std::vector<std::size_t> starts;
  for (const char c : kept) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      if (starts.size() == ManualEntryLength(format)) break;
      starts.push_back(entry.Text.size());
    }
    entry.Text += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  const std::string_view text = entry.Text;
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char identifier[2] = {kHex[format.PayloadIdentifier >> 4], kHex[format.PayloadIdentifier & 0x0F]};
  if (text.substr(0, 2) != std::string_view(identifier, 2)) {
    entry.Reason = "the payload does not begin with " + std::string(identifier, 2);
    return entry;
  }
  const auto characterAt = [&](std::size_t i) { return i < starts.size() ? starts[i] : text.size(); };
  std::array<std::uint8_t, kMaxPayloadSize> payload{};
  for (std::size_t k = 0; k < format.PayloadSize; ++k) {
    const std::size_t begin = characterAt(2 * k);
    const std::string_view field = text.substr(begin, characterAt(2 * k + 2) - begin);
    // Two hexadecimal characters at most: always 0..255.
    payload[k] = static_cast<std::uint8_t>(ParseHexField(field));
  }
  entry.Record = MakeRecord({payload.data(), format.PayloadSize});
  return entry;
}

}  // namespace tarnevo5
