// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one frame is, from its bytes alone: the satellite's telemetry, a reception stamp
// of either kind, or anything else.

#include <cstddef>
#include <cstdint>
#include <span>

#include "kiss.h"
#include "telemetry.h"
#include "telemetry_format.h"

namespace tarnevo5 {

enum class FrameKind {
  Telemetry,         ///< the format's calls (no digipeater), a UI frame without layer 3, data on the port read, payload
                     ///< starting with its identifier
  Stamp,             ///< command 9 from QR9SAT (any destination): a 32-byte stamp text
  TimeStamp,         ///< command 9 and 8 bytes of milliseconds since 1970, without addresses
  DataOnUnreadPort,  ///< any data frame on another KISS port than the one read
  Other,
};

/// Classifies a frame: its unescaped bytes with the KISS command byte first. Only the
/// first kKeptFrameBytes matter, so a longer frame may be passed cut there, provided
/// `length` gives its whole length. Telemetry (of the format) is taken from KISS port
/// `port` (0..15) only; stamps count on port 0, where our logger writes them, and on `port`.
FrameKind ClassifyFrame(std::span<const std::uint8_t> frame, std::size_t length, int port = 0,
                        const TelemetryFormat& format = kTarnevo5);
inline FrameKind ClassifyFrame(std::span<const std::uint8_t> frame) { return ClassifyFrame(frame, frame.size()); }

/// Characters 6..32 of a stamp frame's text, as far as the frame holds them.
StampText StampOfStampFrame(std::span<const std::uint8_t> frame);

/// The milliseconds since 1970 of a time stamp frame.
std::uint64_t TimeOfTimeStampFrame(std::span<const std::uint8_t, kTimeStampFrameSize> frame);

/// The payload bytes of a telemetry frame of the format.
inline std::span<const std::uint8_t> PayloadOf(std::span<const std::uint8_t> telemetryFrame,
                                               const TelemetryFormat& format = kTarnevo5) {
  return telemetryFrame.subspan(kInfoOffset, format.PayloadSize);
}

}  // namespace tarnevo5
