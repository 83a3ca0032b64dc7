// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A payload typed by hand: 14 hexadecimal characters, seven 2-character fields, the
// first of which must be D0. The window's entry box and the fuzzer both go through here.
// Typed or pasted as people copy payloads ("D0 14 7D 05 03 00 3F", "d0:14:...",
// "0xD0147D..."), the spaces, colons and the leading 0x are left out.

#include <optional>
#include <string>
#include <string_view>

#include "telemetry.h"

namespace tarnevo5 {

/// The entry box holds at most this many characters.
inline constexpr std::size_t kManualEntryLength = 2 * kPayloadSize;

struct ManualEntry {
  std::string Text;                       ///< what the box shows for what was typed
  std::optional<TelemetryRecord> Record;  ///< the decoded payload, stamped "MAN", when Text begins with D0
  std::string_view Reason;                ///< why there is no record
};

/// Decodes what was typed (UTF-8): ASCII white space and colons left out, then a leading
/// "0x" or "0X" (and any that follows it), then ASCII letters in upper case, at most 14
/// characters of what is left, field k being characters 2k+1 and 2k+2 read with
/// ParseHexField (a field partly or wholly missing counts what there is, possibly nothing,
/// so 0). Never fails; text not beginning with D0 gives no record. Text decodes to itself.
ManualEntry DecodeManualEntry(std::string_view typed);

}  // namespace tarnevo5
