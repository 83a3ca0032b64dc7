#pragma once

#include <optional>
#include <string>

namespace tarnevo5 {

/// What went wrong with a file: its path and the operating system's reason.
struct Failure {
  std::string File;
  std::string Reason;

  /// "FILE: REASON", the line shown to a person.
  std::string Message() const { return File + ": " + Reason; }
  friend bool operator==(const Failure&, const Failure&) = default;
};

/// Failure for the current errno.
Failure FailureFromErrno(const std::string& file, const std::string& doing);

using MaybeFailure = std::optional<Failure>;

/// A failure when path is a folder: some systems open a folder as a stream, which then
/// fails only at its first read or write.
MaybeFailure RefuseDirectory(const std::string& path, const std::string& doing);

}  // namespace tarnevo5
