// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "file_lock.h"

namespace tarnevo5 {

Failure FailureFromErrno(const std::string& file, const std::string& doing) {
  const int error = errno;
  const std::string reason = std::generic_category().message(error);
  return {file, doing.empty() ? reason : doing + ": " + reason, error};
}

MaybeFailure RefuseDirectory(const std::string& path, const std::string& doing) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
  return Failure{path, doing + ": " + std::make_error_code(std::errc::is_a_directory).message(), EISDIR};
}

MaybeFailure RefuseSpecialFile(const std::string& path, const std::string& doing) {
  if (auto failure = RefuseDirectory(path, doing)) return failure;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_type type = fs::status(path, ec).type();
  if (ec || type == fs::file_type::regular || type == fs::file_type::not_found) return std::nullopt;
  const char* kind = type == fs::file_type::fifo        ? " (a FIFO)"
                     : type == fs::file_type::character ? " (a device)"
                     : type == fs::file_type::block     ? " (a device)"
                     : type == fs::file_type::socket    ? " (a socket)"
                                                        : "";
  return Failure{path, doing + ": not a regular file" + kind};
}

std::string TlmPathFor(const std::string& logPath) {
  if (logPath.empty()) return {};
  std::filesystem::path path(logPath);
  std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot != 0;
  std::string extension = hasExtension ? name.substr(dot) : std::string{};
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Replacing ".tlm" would make the report overwrite the log itself.
  if (hasExtension && extension != ".tlm") name.erase(dot);
  path.replace_filename(name + ".tlm");
  return path.string();
}

std::string ReportHeaderText(std::string_view eol) {
  std::string text(kProgramTitle);
  text += eol;
  text.append(65, '=');
  text += eol;
  text += eol;
  return text;
}

namespace {

// kMaxRecordBlockBytes holds for these channels.
static_assert(std::all_of(Channels.begin(), Channels.end(),
                          [](const ChannelInfo& c) { return c.Name.size() == 16 && c.Unit.size() <= 8; }));

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

char* WriteRecordBlock(char* out, const TelemetryRecord& record, char decimalSeparator, std::string_view eol) {
  out = Put(out, record.Stamp.view());
  out = Put(out, "  ");
  out = Put(out, record.MonitorLine.view());
  out = Put(out, eol);
  for (const ChannelInfo& channel : Channels) {
    out = Put(out, channel.Name);
    out = Put(out, ": ");
    out = WriteChannelValue(out, channel, record, decimalSeparator);
    *out++ = ' ';
    out = Put(out, channel.Unit);
    out = Put(out, eol);
  }
  return Put(out, eol);
}

void AppendRecordBlockText(std::string& out, const TelemetryRecord& record, char decimalSeparator,
                           std::string_view eol) {
  char block[kMaxRecordBlockBytes];
  out.append(block, WriteRecordBlock(block, record, decimalSeparator, eol));
}

void AppendStatusLinesText(std::string& out, int status, std::string_view eol) {
  for (std::size_t i = 0; i < StatusFields.size(); ++i) {
    out += StatusFields[i].Caption;
    out += ": ";
    out += StatusFieldText(status, static_cast<int>(i));
    out += eol;
  }
}

MaybeFailure ReportFile::Open(const std::string& path, const char* mode) {
  Close();
  if (auto failure = RefuseSpecialFile(path, "cannot write report")) return failure;
  file_ = std::fopen(path.c_str(), mode);
  if (file_ == nullptr) return FailureFromErrno(path, "cannot write report");
  if (LockFile(file_) == LockResult::HeldElsewhere) {
    std::fclose(file_);
    file_ = nullptr;
    return Failure{path, "cannot write report: another program is writing it", EWOULDBLOCK};
  }
  // Blocks are small; write in big pieces. The buffer is given, because without one the
  // C library ignores the size asked for and writes 4 KiB at a time.
  constexpr std::size_t kBufferSize = std::size_t{1} << 16;
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
  path_ = path;
  return std::nullopt;
}

MaybeFailure ReportFile::Create(const std::string& path) {
  // Opened without emptying it, so that nothing is lost before the lock is ours and the
  // file is known to be a report.
  if (auto failure = Open(path, "a+b")) return failure;
  std::string start(kProgramTitle.size(), '\0');
  std::rewind(file_);
  start.resize(std::fread(start.data(), 1, start.size(), file_));
  if (!start.empty() && start != kProgramTitle) {
    std::fclose(file_);
    file_ = nullptr;
    return Failure{path, "not a report of this program (it does not begin with \"" + std::string(kProgramTitle) +
                             "\"): it is left as it is"};
  }
  std::error_code ec;
  std::filesystem::resize_file(path, 0, ec);
  if (ec) {
    errno = ec.value();
    MaybeFailure failure = FailureFromErrno(path, "cannot write report");
    Close();
    return failure;
  }
  std::fseek(file_, 0, SEEK_END);  // a write may not follow a read without one
  return std::nullopt;
}

MaybeFailure ReportFile::Write(std::string_view bytes) {
  if (file_ == nullptr) return Failure{path_, "cannot write report: not open"};
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    return FailureFromErrno(path_, "cannot write report");
  return std::nullopt;
}

MaybeFailure ReportFile::Flush() {
  if (file_ != nullptr && std::fflush(file_) != 0) return FailureFromErrno(path_, "cannot write report");
  return std::nullopt;
}

MaybeFailure ReportFile::Close() {
  if (file_ == nullptr) return std::nullopt;
  const bool failed = std::ferror(file_) != 0;
  const bool closeFailed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (closeFailed || failed) return FailureFromErrno(path_, "cannot write report");
  return std::nullopt;
}

MaybeFailure WriteStatusSummary(ReportFile& report, int status) {
  std::string text;
  AppendStatusLinesText(text, status);
  return report.Write(text);
}

}  // namespace tarnevo5
