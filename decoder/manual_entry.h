// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A payload typed by hand: two hexadecimal characters for each payload byte (14 for
// TARNEVO-5's seven), the first two the payload identifier (D0). The window's entry box and the fuzzer both go through
// here. Typed or pasted as people copy payloads ("D0 14 7D 05 03 00 3F", "d0:14:...", "0xD0147D..."), the spaces,
// colons and the leading 0x are left out.

#include <optional>
#include <string>
#include <string_view>

#include "telemetry.h"

namespace tarnevo5 {

/// The entry box holds at most this many characters for a format.
constexpr std::size_t ManualEntryLength(const TelemetryFormat& format) { return 2 * format.PayloadSize; }

struct ManualEntry {
  std::string Text;                       ///< what the box shows for what was typed
  std::optional<TelemetryRecord> Record;  ///< the payload typed, when Text begins with the identifier
  std::string Reason;                     ///< why there is no record
};

/// Decodes what was typed (UTF-8): ASCII white space and colons left out, then a leading
/// "0x" or "0X" (and any that follows it), then ASCII letters in upper case, at most
/// ManualEntryLength characters of what is left, field k being characters 2k+1 and 2k+2
/// read with ParseHexField (a field partly or wholly missing counts what there is,
/// possibly nothing, so 0). Never fails; text not beginning with the identifier gives no
/// record. Text decodes to itself.
ManualEntry DecodeManualEntry(std::string_view typed, const TelemetryFormat& format = kTarnevo5);

}  // namespace tarnevo5
