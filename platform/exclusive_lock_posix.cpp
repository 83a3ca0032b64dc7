// SPDX-License-Identifier: GPL-3.0-or-later
#include "exclusive_lock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarnevo5 {

// flock, not fcntl: an fcntl lock is dropped when the process closes any descriptor of
// the file, and reading back the log being saved to would do just that.
LockResult LockFileExclusively(std::FILE* file) {
  if (flock(fileno(file), LOCK_EX | LOCK_NB) == 0) return LockResult::Locked;
  return errno == EWOULDBLOCK ? LockResult::HeldElsewhere : LockResult::Unsupported;
}

// Logs of many gigabytes are read and written on 32-bit systems too: the build asks for
// 64-bit file offsets there (CMakeLists.txt).
static_assert(sizeof(off_t) >= 8, "64-bit file offsets: build with _FILE_OFFSET_BITS=64");

std::optional<std::uint64_t> SizeOfOpenFile(std::FILE* file) {
  struct stat status {};
  if (fstat(fileno(file), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

bool CutOpenFileTo(std::FILE* file, std::uint64_t size) {
  return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

}  // namespace tarnevo5
