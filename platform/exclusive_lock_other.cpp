// SPDX-License-Identifier: GPL-3.0-or-later
#include "exclusive_lock.h"

namespace tarnevo5 {

// Systems without flock write unlocked.
LockResult LockFileExclusively(std::FILE*) { return LockResult::Unsupported; }

}  // namespace tarnevo5
