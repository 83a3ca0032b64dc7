// SPDX-License-Identifier: GPL-3.0-or-later
#include "exclusive_lock.h"

namespace tarnevo5 {

// Systems without flock write unlocked.
LockResult LockFileExclusively(std::FILE*) { return LockResult::Unsupported; }

// Elsewhere the core finds an open file's size by its path, and a write the disk could
// not take is left cut off (the next logger closes the fragment).
std::optional<std::uint64_t> SizeOfOpenFile(std::FILE*) { return std::nullopt; }
bool CutOpenFileTo(std::FILE*, std::uint64_t) { return false; }

}  // namespace tarnevo5
