// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The status line of reception: where from and in what state, then the counts.

#include <QString>

#include <utility>

namespace tarnevo5::gui {

class Reception;

/// "TNC 127.0.0.1:8001: connected" and " — 12 frames heard, 9 telemetry records, 3 on KISS
/// port 1, not read": the head may give up its middle, the counts never.
std::pair<QString, QString> ReceptionStatus(const Reception& reception);

}  // namespace tarnevo5::gui
