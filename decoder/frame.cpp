// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame.h"

#include "ax25.h"

namespace tarnevo5 {

namespace {

/// What AX.25 fixes in a telemetry frame beside its calls: the destination is not the
/// last address and the source is (no digipeaters), an unnumbered information frame
/// with no layer 3. Pieces of several frames run together (two programs reading one
/// serial port each get some of its bytes) pass for telemetry only with every one of
/// these bytes in its place.
bool FixedFieldsOfTelemetry(std::span<const std::uint8_t> frame) {
  return (frame[kDestinationOffset + kAddressFieldSize - 1] & kLastAddressMask) == 0 &&
         (frame[kSourceOffset + kAddressFieldSize - 1] & kLastAddressMask) != 0 &&
         (frame[kControlOffset] & ~kPollFinalMask) == kControlUi && frame[kPidOffset] == kPidNoLayer3;
}

}  // namespace

FrameKind ClassifyFrame(std::span<const std::uint8_t> frame, std::size_t length, int port,
                        const TelemetryFormat& format) {
  if (frame.empty()) return FrameKind::Other;
  const int framePort = KissPortOf(frame[0]);
  const std::uint8_t command = KissCommandOf(frame[0]);
  if (command == kCommandStamp && (framePort == 0 || framePort == port)) {
    // The stamp some SDR decoders write: no addresses, just the time.
    if (length == kTimeStampFrameSize && frame.size() == kTimeStampFrameSize) return FrameKind::TimeStamp;
    const bool fromSatellite = frame.size() >= kMinAddressedFrame &&
                               AddressIs(frame.subspan<kSourceOffset, kAddressFieldSize>(), kSatelliteCall);
    return fromSatellite ? FrameKind::Stamp : FrameKind::Other;
  }
  if (command != kCommandData) return FrameKind::Other;
  if (framePort != port) return FrameKind::DataOnUnreadPort;
  if (frame.size() >= kInfoOffset + format.PayloadSize && frame[kInfoOffset] == format.PayloadIdentifier &&
      FixedFieldsOfTelemetry(frame) &&
      AddressIs(frame.subspan<kSourceOffset, kAddressFieldSize>(), format.SourceCall) &&
      AddressIs(frame.subspan<kDestinationOffset, kAddressFieldSize>(), format.DestinationCall))
    return FrameKind::Telemetry;
  return FrameKind::Other;
}

StampText StampOfStampFrame(std::span<const std::uint8_t> frame) {
  // Characters 6..32 of the 32-byte text after control and PID.
  constexpr std::size_t kFirst = kInfoOffset + 5;
  constexpr std::size_t kEnd = kInfoOffset + kStampTextSize;
  StampText stamp;
  for (std::size_t i = kFirst; i < kEnd && i < frame.size(); ++i) stamp.push_back(static_cast<char>(frame[i]));
  return stamp;
}

std::uint64_t TimeOfTimeStampFrame(std::span<const std::uint8_t, kTimeStampFrameSize> frame) {
  std::uint64_t milliseconds = 0;
  for (std::size_t i = 1; i < kTimeStampFrameSize; ++i) milliseconds = milliseconds << 8 | frame[i];
  return milliseconds;
}

}  // namespace tarnevo5
