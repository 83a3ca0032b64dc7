// SPDX-License-Identifier: GPL-3.0-or-later
#include "exclusive_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace tarnevo5 {

// flock, not fcntl: an fcntl lock is dropped when the process closes any descriptor of
// the file, and reading back the log being saved to would do just that.
LockResult LockFileExclusively(std::FILE* file) {
  if (flock(fileno(file), LOCK_EX | LOCK_NB) == 0) return LockResult::Locked;
  return errno == EWOULDBLOCK ? LockResult::HeldElsewhere : LockResult::Unsupported;
}

}  // namespace tarnevo5
