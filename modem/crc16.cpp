// SPDX-License-Identifier: GPL-3.0-or-later
#include "crc16.h"

#include <array>

namespace tarnevo5::modem {

namespace {

// One step per byte instead of eight per bit: the receiver checks every candidate frame.
constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    // Entry i is i after eight bit steps with no further input. A set low bit shifts out and xors
    // in the polynomial, so i = 1 gives 0x1189.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0x8408U : crc >> 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

}  // namespace

// A table lookup replaces eight bit steps. The low byte of the register xor the input selects the
// entry, and the register shifts right by eight because bits enter least significant first.
std::uint16_t CrcUpdate(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ byte) & 0xFFU]);
}

std::uint16_t Crc16Ccitt(std::span<const std::uint8_t> bytes) {
  // Starting at all ones and inverting at the end means an empty span returns 0.
  std::uint16_t crc = kCrcInit;
  for (std::uint8_t byte : bytes) crc = CrcUpdate(crc, byte);
  return static_cast<std::uint16_t>(crc ^ 0xFFFFU);
}

bool FcsGood(std::span<const std::uint8_t> frameWithFcs) {
  if (frameWithFcs.size() < 3) return false;
  const std::size_t body = frameWithFcs.size() - 2;
  const std::uint16_t fcs = Crc16Ccitt(frameWithFcs.first(body));
  return frameWithFcs[body] == (fcs & 0xFFU) && frameWithFcs[body + 1] == (fcs >> 8);
}

}  // namespace tarnevo5::modem
