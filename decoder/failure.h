// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cerrno>
#include <optional>
#include <string>

namespace tarnevo5 {

/// What went wrong with a file: its path and the operating system's reason.
struct Failure {
  std::string File;
  std::string Reason;
  int Errno = 0;  ///< the operating system's error number, 0 when it gave none

  /// "FILE: REASON", the line shown to a person.
  std::string Message() const { return File + ": " + Reason; }
  /// The file's folder does not let us write there (permissions, a read-only file system):
  /// normal for logs installed with the program or on a read-only medium.
  bool FolderNotWritable() const { return Errno == EACCES || Errno == EPERM || Errno == EROFS; }
  friend bool operator==(const Failure&, const Failure&) = default;
};

/// Failure for the current errno.
Failure FailureFromErrno(const std::string& file, const std::string& doing);

using MaybeFailure = std::optional<Failure>;

/// A failure when path is a folder: some systems open a folder as a stream, which then
/// fails only at its first read or write.
[[nodiscard]] MaybeFailure RefuseDirectory(const std::string& path, const std::string& doing);

/// For a file about to be written: a failure when path is a folder (as above) or anything
/// else that is not a regular file (a FIFO, whose first read would wait forever; a device).
[[nodiscard]] MaybeFailure RefuseSpecialFile(const std::string& path, const std::string& doing);

}  // namespace tarnevo5
