// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_io.h"

#include <filesystem>
#include <system_error>

namespace tarnevo5 {

// Opens files by path for reading: InputFile::Open keeps the stream, path and failure wording so
// each Read can report an error against them; FirstBytes peeks at a file's start and closes it.
std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

MaybeFailure InputFile::Open(const std::string& path, const std::string& doing) {
  path_ = path;
  doing_ = doing;
  file_.reset(OpenFile(path, "rb"));
  if (!file_) return FailureFromErrno(path, doing);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // An unknown size (a pipe) becomes 0 instead of failing Open.
  size_ = ec ? 0 : size;
  return std::nullopt;
}

std::size_t InputFile::Read(std::span<std::uint8_t> into, MaybeFailure& failure) {
  const std::size_t n = std::fread(into.data(), 1, into.size(), file_.get());
  // A short count is the end unless ferror says otherwise.
  if (n < into.size() && std::ferror(file_.get()) != 0) failure = FailureFromErrno(path_, doing_);
  return n;
}

std::string FirstBytes(const std::string& path, std::size_t n) {
  std::string bytes(n, '\0');
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return {};
  bytes.resize(std::fread(bytes.data(), 1, n, file));
  std::fclose(file);
  return bytes;
}

}  // namespace tarnevo5
