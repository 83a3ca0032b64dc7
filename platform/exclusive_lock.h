// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's exclusive file lock, for the core's SetFileLocker, and its calls on open
// files, for the core's SetOpenFileCalls.

#include "file_lock.h"  // the core's

namespace tarnevo5 {

/// An exclusive lock on the whole file, tied to this open file: another program that
/// asks for it is refused until the file is closed (also when this program dies).
LockResult LockFileExclusively(std::FILE* file);

/// The size of an open file as the file system has it now (fstat); nothing where that fails.
std::optional<std::uint64_t> SizeOfOpenFile(std::FILE* file);
/// Cuts an open file to `size` bytes (ftruncate): the file written to, even when its
/// path now names another one (a rotated log).
bool CutOpenFileTo(std::FILE* file, std::uint64_t size);
/// The calls above, for the core's SetOpenFileCalls.
inline constexpr OpenFileCalls kSystemOpenFileCalls{SizeOfOpenFile, CutOpenFileTo};

}  // namespace tarnevo5
