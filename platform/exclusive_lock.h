// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's exclusive file lock, for the core's SetFileLocker.

#include "file_lock.h"  // the core's

namespace tarnevo5 {

/// An exclusive lock on the whole file, tied to this open file: another program that
/// asks for it is refused until the file is closed (also when this program dies).
LockResult LockFileExclusively(std::FILE* file);

}  // namespace tarnevo5
