// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Receive > From TNC… and From Sound Card…: where to receive from, and the folder of the
// day logs, offered as last chosen.

#include <optional>

#include "reception.h"

class QWidget;

namespace tarnevo5::gui {

/// Asks for the source of the proposed kind, its fields filled from proposed; nothing
/// when cancelled.
std::optional<ReceiveSource> AskReceiveSource(QWidget* parent, const ReceiveSource& proposed);

}  // namespace tarnevo5::gui
