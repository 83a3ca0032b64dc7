// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The windows' fonts. The design's "MS Sans Serif" is not found on Linux; a sans with
// Arial's widths fits every caption into its box, DejaVu Sans (the usual default) does not.

#include <QFont>

namespace tarnevo5::gui {

/// Liberation Sans (or a metric twin) at the given size; weight set explicitly, so a
/// bold frame does not make the controls inside it bold.
QFont WindowFont(double pointSize = 8.25, bool bold = false);

}  // namespace tarnevo5::gui
