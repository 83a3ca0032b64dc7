// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening files by a UTF-8 path, in one place. Paths are UTF-8 everywhere in the program;
// on Windows the programs run with UTF-8 as their code page (their manifest says so),
// where the C library's narrow calls take such paths as they are.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "failure.h"

namespace tarnevo5 {

/// Opens a file as std::fopen does; null with errno set when it cannot.
std::FILE* OpenFile(const std::string& path, const char* mode);

/// A file read from start to end in pieces.
class InputFile {
 public:
  /// Opens path for reading; doing names the failure ("cannot read log").
  [[nodiscard]] MaybeFailure Open(const std::string& path, const std::string& doing);
  /// Its size when it was opened, 0 when unknown (a pipe).
  std::uint64_t Size() const { return size_; }
  /// Reads up to into.size() bytes; fewer only at the end or on a failure, which is set then.
  std::size_t Read(std::span<std::uint8_t> into, MaybeFailure& failure);

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::string path_;
  std::string doing_;
  std::uint64_t size_ = 0;
};

/// Up to n of the first bytes of a file (what it looks like); fewer when it is shorter or
/// cannot be read.
std::string FirstBytes(const std::string& path, std::size_t n);

}  // namespace tarnevo5
