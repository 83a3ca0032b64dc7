// SPDX-License-Identifier: GPL-3.0-or-later
#include "ax25.h"

namespace tarnevo5 {

namespace {

// The six callsign characters without surrounding spaces; call holds them.
std::string_view CallText(std::span<const std::uint8_t, kAddressFieldSize> field, char (&call)[6]) {
  for (std::size_t i = 0; i < 6; ++i) call[i] = static_cast<char>(ShiftRightBits(field[i], 1));
  std::string_view text(call, sizeof call);
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  text.remove_prefix(first);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace

bool AddressIs(std::span<const std::uint8_t, kAddressFieldSize> field, std::string_view address) {
  if ((field[6] & kSsidMask) != 0) return false;
  if (address.size() == 6) {  // nothing to trim: compare the shifted characters directly
    for (std::size_t i = 0; i < 6; ++i)
      if (ShiftRightOne(field[i]) != static_cast<unsigned char>(address[i])) return false;
    return address.front() != ' ' && address.back() != ' ';
  }
  char call[6];
  return (field[6] & kSsidMask) == 0 && CallText(field, call) == address;
}

std::string DecodeAddress(std::span<const std::uint8_t, kAddressFieldSize> field) {
  char call[6];
  std::string address(CallText(field, call));  // at most 9 characters: stays in the small-string buffer
  const int ssid = (field[6] & kSsidMask) / 2;
  if (ssid > 0) {
    address += '-';
    if (ssid >= 10) address += '1';
    address += static_cast<char>('0' + ssid % 10);
  }
  return address;
}

std::array<std::uint8_t, kAddressFieldSize> EncodeAddress(std::string_view call, int ssid, bool last) {
  std::array<std::uint8_t, kAddressFieldSize> field{};
  for (std::size_t i = 0; i < 6; ++i)
    field[i] = static_cast<std::uint8_t>((i < call.size() ? static_cast<unsigned char>(call[i]) : ' ') << 1);
  // 0b011SSSSH: the two reserved bits set, as on the air.
  field[6] = static_cast<std::uint8_t>(0x60 | ((ssid & 0x0F) << 1) | (last ? 1 : 0));
  return field;
}

}  // namespace tarnevo5
