// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When a recording began: from the name SDR programs give their recordings, or from a
// time the user writes. A frame heard in it was received at that start plus its position.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnevo5 {

/// The start (milliseconds since 1970, UTC) that a recording's file name gives, as gqrx
/// ("gqrx_20230812_143215_145800000.wav") and SDR++ ("audio_145800000Hz_14-32-15_12-08-2023.wav")
/// write them; both are taken as UTC. Nothing for other names or impossible dates.
std::optional<std::uint64_t> RecordingStartFromName(std::string_view fileName);

/// "YYYY-MM-DDTHH:MM:SS" in UTC, a space allowed for the T, a "Z" and fractions of a
/// second after the seconds: milliseconds since 1970. Nothing for anything else.
std::optional<std::uint64_t> ParseUtcTime(std::string_view text);

}  // namespace tarnevo5
