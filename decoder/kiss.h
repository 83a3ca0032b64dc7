// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// KISS and AX.25 constants the reader needs, named once.

#include <cstddef>
#include <cstdint>

namespace tarnevo5 {

// KISS special bytes.
inline constexpr std::uint8_t FEND = 0xC0;   ///< frame end (also opens the next frame)
inline constexpr std::uint8_t FESC = 0xDB;   ///< frame escape
inline constexpr std::uint8_t TFEND = 0xDC;  ///< FESC TFEND stands for a FEND byte
inline constexpr std::uint8_t TFESC = 0xDD;  ///< FESC TFESC stands for an FESC byte

// KISS command bytes (first byte of a frame), as on port 0.
inline constexpr std::uint8_t kCommandData = 0;   ///< a received AX.25 frame
inline constexpr std::uint8_t kCommandStamp = 9;  ///< a reception stamp written by the logger

// A command byte is 0bPPPPCCCC: a TNC with several radios sends each one's frames on a
// port of its own (P), with the command (C) beside it.
inline constexpr std::uint8_t kPortMask = 0xF0;     // 0b1111'0000
inline constexpr std::uint8_t kCommandMask = 0x0F;  // 0b0000'1111
inline constexpr int kKissPortCount = 16;
/// The port of a command byte, 0..15.
constexpr int KissPortOf(std::uint8_t commandByte) { return (commandByte & kPortMask) >> 4; }
/// The command of a command byte, whatever its port.
constexpr std::uint8_t KissCommandOf(std::uint8_t commandByte) { return commandByte & kCommandMask; }

// Byte offsets inside an unescaped frame (0-based; the command byte is offset 0).
inline constexpr std::size_t kDestinationOffset = 1;  ///< 7-byte AX.25 destination field
inline constexpr std::size_t kSourceOffset = 8;       ///< 7-byte AX.25 source field
inline constexpr std::size_t kAddressFieldSize = 7;
inline constexpr std::size_t kControlOffset = 15;  ///< AX.25 control, after two addresses
inline constexpr std::size_t kPidOffset = 16;      ///< AX.25 protocol identifier
inline constexpr std::size_t kInfoOffset = 17;     ///< after control and PID: payload or stamp text
inline constexpr std::size_t kStampTextSize = 32;

/// A frame must hold this many bytes before its addresses can be read.
inline constexpr std::size_t kMinAddressedFrame = kSourceOffset + kAddressFieldSize;  // 15

/// Only this many leading bytes of a frame are kept; no check reads further.
inline constexpr std::size_t kKeptFrameBytes = 512;

// SSID byte of an AX.25 address field: 0bCRRSSSSH, the SSID is bits 1..4, H marks the
// last address of the header.
inline constexpr std::uint8_t kSsidMask = 0x1E;         // 0b0001'1110
inline constexpr std::uint8_t kLastAddressMask = 0x01;  // 0b0000'0001

// AX.25 control and protocol identifier of an unnumbered information frame.
inline constexpr std::uint8_t kControlUi = 0x03;
inline constexpr std::uint8_t kPollFinalMask = 0x10;  // 0b0001'0000: either value in a UI frame
inline constexpr std::uint8_t kPidNoLayer3 = 0xF0;

/// A stamp frame without addresses: command 9 and a big-endian 64-bit count of
/// milliseconds since 1970-01-01 UTC.
inline constexpr std::size_t kTimeStampFrameSize = 1 + 8;

// The addresses of the stamp frames our logger writes into a log (those of the
// satellite it was made for); a stamp frame counts by its source.
inline constexpr char kSatelliteCall[] = "QR9SAT";  ///< source of stamp frames
inline constexpr char kGroundCall[] = "QR9GND";     ///< destination of the stamp frames we write

}  // namespace tarnevo5
