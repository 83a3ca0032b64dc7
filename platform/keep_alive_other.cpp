// SPDX-License-Identifier: GPL-3.0-or-later
#include "keep_alive.h"

namespace tarnevo5 {

// Elsewhere the system's own keepalive times hold.
bool UseShortKeepAlive(int) { return false; }

}  // namespace tarnevo5
