// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_lock.h"

#include <atomic>
#include <filesystem>
#include <system_error>

namespace tarnevo5 {
namespace {
// Holds the calls handed over by the programs in atomics, so any thread may read them: LockFile
// uses the locker or reports Unsupported, OpenFileSize asks the sizer and falls back to the path,
// and CutOpenFile checks the current size before cutting through the cutter or by path.
std::atomic<FileLocker> fileLocker{nullptr};
std::atomic<std::optional<std::uint64_t> (*)(std::FILE*)> fileSizer{nullptr};
std::atomic<bool (*)(std::FILE*, std::uint64_t)> fileCutter{nullptr};
}  // namespace

void SetOpenFileCalls(OpenFileCalls calls) {
  fileSizer.store(calls.Size);
  fileCutter.store(calls.CutTo);
}

std::optional<std::uint64_t> OpenFileSize(std::FILE* file, const std::string& path) {
  if (const auto sizer = fileSizer.load())
    if (const std::optional<std::uint64_t> size = sizer(file)) return size;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

bool CutOpenFile(std::FILE* file, const std::string& path, std::uint64_t size) {
  const std::optional<std::uint64_t> now = OpenFileSize(file, path);
  // Never lengthens: asking for 100 bytes of a 100-byte file, or more, cuts nothing and returns
  // false.
  if (!now || size >= *now) return false;
  if (const auto cutter = fileCutter.load()) return cutter(file, size);
  std::error_code ec;
  std::filesystem::resize_file(path, size, ec);
  return !ec;
}

void SetFileLocker(FileLocker locker) { fileLocker.store(locker); }

LockResult LockFile(std::FILE* file) {
  const FileLocker locker = fileLocker.load();
  return locker != nullptr ? locker(file) : LockResult::Unsupported;
}

}  // namespace tarnevo5
