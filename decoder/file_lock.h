// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files that only one program may write at a time: a log being saved to and its report.
// Two loggers appending to one log would interleave their frames. The standard library
// has no file locks, so the programs hand the core the system's (platform/), as they hand
// it the large-page hint; without one, files are written unlocked.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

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

/// What the standard library cannot do with an open file: tell its size as the file system
/// has it now (another program may have appended to it or cut it, a log rotation among
/// them), and cut it back. Handed over by the programs as the lock is; without them the
/// file is found by its path.
struct OpenFileCalls {
  std::optional<std::uint64_t> (*Size)(std::FILE* file) = nullptr;
  bool (*CutTo)(std::FILE* file, std::uint64_t size) = nullptr;  ///< false when that failed
};
void SetOpenFileCalls(OpenFileCalls calls);
/// The size of an open file, 64-bit; nothing when it cannot be told.
std::optional<std::uint64_t> OpenFileSize(std::FILE* file, const std::string& path);
/// Cuts an open file back to `size` bytes, never lengthening it; false when nothing was cut.
bool CutOpenFile(std::FILE* file, const std::string& path, std::uint64_t size);

}  // namespace tarnevo5
