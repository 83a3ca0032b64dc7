// SPDX-License-Identifier: GPL-3.0-or-later
#include "failure.h"

#include <filesystem>
#include <system_error>

namespace tarnevo5 {

Failure FailureFromErrno(const std::string& file, const std::string& doing) {
  // errno is read first, before building strings can change it.
  const int error = errno;
  const std::string reason = std::generic_category().message(error);
  return {file, doing.empty() ? reason : doing + ": " + reason, error};
}

MaybeFailure RefuseDirectory(const std::string& path, const std::string& doing) {
  std::error_code ec;
  // The error_code form gives false rather than throwing when the path is missing or cannot be
  // looked at, so then nothing is refused.
  if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
  return Failure{path, doing + ": " + std::make_error_code(std::errc::is_a_directory).message(), EISDIR};
}

MaybeFailure RefuseSpecialFile(const std::string& path, const std::string& doing) {
  if (auto failure = RefuseDirectory(path, doing)) return failure;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_type type = fs::status(path, ec).type();
  // A path whose status cannot be read, a regular file, or a path not there yet is let through.
  if (ec || type == fs::file_type::regular || type == fs::file_type::not_found) return std::nullopt;
  const char* kind = type == fs::file_type::fifo        ? " (a FIFO)"
                     : type == fs::file_type::character ? " (a device)"
                     : type == fs::file_type::block     ? " (a device)"
                     : type == fs::file_type::socket    ? " (a socket)"
                                                        : "";
  // Errno stays 0 here, so FolderNotWritable is false for this failure.
  return Failure{path, doing + ": not a regular file" + kind};
}

}  // namespace tarnevo5
