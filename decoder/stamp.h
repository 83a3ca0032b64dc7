// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reception stamps: the text a record shows as its time, and the stamp frame a logger writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnevo5 {

/// "Www DD Mon YYYY HH:MM:SS UT" in UTC for milliseconds since 1970-01-01, 27 characters
/// for the years 1000..9999; later years only make the text longer.
std::string StampTimeText(std::uint64_t millisecondsSinceEpoch);

/// The milliseconds of a stamp that has whole seconds only (a stamp frame's text), or of none.
inline constexpr std::uint16_t kNoMilliseconds = 0xFFFF;

/// The ISO 8601 UTC time of a stamp text of the form StampTimeText writes, for tools that
/// read times: "2009-03-10T14:22:07Z", or with milliseconds (0..999) "2009-03-10T14:22:07.250Z";
/// milliseconds above 999 are taken as none. Empty for a text of any other form, and for
/// a date, time or weekday that cannot be (such a text is no reception time).
std::string StampIsoTime(std::string_view stamp, std::uint16_t milliseconds = kNoMilliseconds);

/// The milliseconds since 1970 of a stamp text of the form StampTimeText writes, with its
/// milliseconds (0..999; others are taken as 0); none for any other text, or a time before 1970.
std::optional<std::uint64_t> StampTimeMs(std::string_view stamp, std::uint16_t milliseconds = kNoMilliseconds);

/// The 32-byte text of a logger's stamp frame: "RCVD " and the time text.
std::string StampFrameText(std::uint64_t millisecondsSinceEpoch);

/// An unescaped stamp frame as the logger writes it: command 9, QR9SAT to QR9GND,
/// control 0x03, PID 0xF0, then the text.
std::vector<std::uint8_t> MakeStampFrame(std::uint64_t millisecondsSinceEpoch);

}  // namespace tarnevo5
