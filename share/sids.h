// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Simple Downlink Share Convention (SiDS): how a frame heard is told to a telemetry
// server (SatNOGS DB's above all): one HTTP POST of a form per frame. Pure functions.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "station_settings.h"
#include "telemetry_format.h"

namespace tarnevo5::share {

/// "2026-12-13T10:56:02.800Z": ISO 8601 in UTC with milliseconds.
std::string SidsTimestamp(std::int64_t milliseconds);
/// Degrees with three decimals and a hemisphere letter: "11.568E", "48.137N".
std::string HemisphereDegrees(double degrees, char positive, char negative);
/// Upper-case hexadecimal of bytes, no separators.
std::string UpperHex(std::span<const std::uint8_t> bytes);
/// Text as a value of an application/x-www-form-urlencoded form.
std::string FormEncoded(std::string_view text);

/// The form of one frame (the AX.25 frame without its FCS, from its destination address
/// on), received at receivedMs, from a station whose settings allow sharing.
std::string SidsForm(std::span<const std::uint8_t> ax25Frame, std::int64_t receivedMs,
                     const StationSettings& station, std::string_view version);

/// Whether a frame (its unescaped bytes, KISS command byte first) is a data frame of the
/// satellite: its source is the format's source call, whatever its SSID.
bool FromSatellite(std::span<const std::uint8_t> frame, const TelemetryFormat& format);

}  // namespace tarnevo5::share
