// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files that only one program may write at a time: a log being saved to and its report.
// Two loggers appending to one log would interleave their frames. The standard library
// has no file locks, so the programs hand the core the system's (platform/), as they hand
// it the large-page hint; without one, files are written unlocked.

#include <cstdio>

namespace tarnevo5 {

enum class LockResult {
  Locked,         ///< ours until the file is closed
  HeldElsewhere,  ///< another program holds it
  Unsupported,    ///< the system or the file system has no such lock: written unlocked
};

/// Takes an exclusive lock on an open file, without waiting, for as long as it stays open.
using FileLocker = LockResult (*)(std::FILE* file);

/// The lock the core takes on files it writes; nullptr: none.
void SetFileLocker(FileLocker locker);
/// Locks a file with the lock handed over, if any.
LockResult LockFile(std::FILE* file);

}  // namespace tarnevo5
