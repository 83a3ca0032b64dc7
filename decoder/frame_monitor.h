// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Any received frame as a monitor line shows it, "FROM>TO,DIGI*: info": what the radio
// heard, telemetry or not. Texts are ASCII.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnevo5 {

/// The parts of a frame's monitor line.
struct MonitorFrame {
  int KissPort = 0;         ///< 0..15
  int KissCommand = 0;      ///< 0: a received AX.25 frame
  bool Ax25 = false;        ///< an AX.25 header was found: the addresses are set
  std::string Source;       ///< "DL1ABC-7"
  std::string Destination;  ///< "APRS"
  /// Digipeaters in order, "*" after each one that has repeated the frame.
  std::vector<std::string> Digipeaters;
  std::string Info;        ///< the information field as text, or its bytes in hexadecimal
  bool InfoIsText = false;  ///< every byte of it was printable ASCII (a final CR or LF left out)

  /// "FROM>TO,DIGI*: info"; without a header "KISS data: " (or "KISS command N: ") and the
  /// frame's bytes in hexadecimal.
  std::string Line() const;
};

/// The monitor line of a frame: its unescaped bytes with the KISS command byte first.
/// A frame kept cut off (length, its whole length, beyond bytes) ends its hexadecimal
/// with "...". Never fails: bytes that hold no AX.25 header are shown as bytes.
MonitorFrame DescribeFrame(std::span<const std::uint8_t> bytes, std::size_t length);
inline MonitorFrame DescribeFrame(std::span<const std::uint8_t> bytes) { return DescribeFrame(bytes, bytes.size()); }

/// Whether an address of a frame ("DL1ABC-7") is the call asked for: a call without an
/// SSID stands for every SSID of it ("DL1ABC" is "DL1ABC-7" too), one with an SSID for
/// that one only. Letters in any case.
bool IsCall(std::string_view address, std::string_view call);

}  // namespace tarnevo5
