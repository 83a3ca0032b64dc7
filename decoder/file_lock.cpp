// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_lock.h"

#include <atomic>

namespace tarnevo5 {
namespace {
std::atomic<FileLocker> fileLocker{nullptr};
}  // namespace

void SetFileLocker(FileLocker locker) { fileLocker.store(locker); }

LockResult LockFile(std::FILE* file) {
  const FileLocker locker = fileLocker.load();
  return locker != nullptr ? locker(file) : LockResult::Unsupported;
}

}  // namespace tarnevo5
