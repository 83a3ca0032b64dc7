// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AX.25 address fields.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kiss.h"

namespace tarnevo5 {

/// The value shifted right by one bit, a zero coming in from the left.
constexpr std::uint8_t ShiftRightOne(std::uint8_t value) { return static_cast<std::uint8_t>(value >> 1); }

/// The value shifted right by count bits (0 for count >= 8; unchanged for count <= 0).
constexpr std::uint8_t ShiftRightBits(std::uint8_t value, int count) {
  for (int i = 0; i < count && value != 0; ++i) value = ShiftRightOne(value);
  return value;
}

/// "CALL" or "CALL-n": six shifted callsign bytes without surrounding spaces, then the
/// SSID (bits 1..4 of the seventh byte) when it is not 0. Characters are Windows-1252.
std::string DecodeAddress(std::span<const std::uint8_t, kAddressFieldSize> field);

/// Same as DecodeAddress(field) == address for an address without an SSID, without
/// building the text.
bool AddressIs(std::span<const std::uint8_t, kAddressFieldSize> field, std::string_view address);

/// The 7-byte address field of a call (up to six characters, padded with spaces) and
/// an SSID 0..15; last marks the final address of the header.
std::array<std::uint8_t, kAddressFieldSize> EncodeAddress(std::string_view call, int ssid, bool last);

}  // namespace tarnevo5
