// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame check sequence of AX.25: CRC-16-CCITT, bits taken least significant first.

#include <cstdint>
#include <span>

namespace tarnevo5::modem {

/// Register value before the first byte.
inline constexpr std::uint16_t kCrcInit = 0xFFFF;

/// The register after one more byte (reflected polynomial 0x8408); start from kCrcInit.
std::uint16_t CrcUpdate(std::uint16_t crc, std::uint8_t byte);

/// FCS of bytes as sent on the air (register inverted at the end); any length, including 0.
std::uint16_t Crc16Ccitt(std::span<const std::uint8_t> bytes);

/// True when the last two bytes are the FCS (low byte first) of the bytes before them;
/// false for fewer than 3 bytes.
bool FcsGood(std::span<const std::uint8_t> frameWithFcs);

}  // namespace tarnevo5::modem
