// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Go > Go to Record: asks for a record number. Any number may be typed; one that names
// no record is refused with a word instead of being cut to fit.

#include <optional>

class QWidget;

namespace tarnevo5::gui {

/// Asks for a record number in 1..count, offering current; nothing when cancelled.
std::optional<int> AskRecordNumber(QWidget* parent, int current, int count);

}  // namespace tarnevo5::gui
