// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "file_io.h"
#include "file_lock.h"

namespace tarnevo5 {

// Only a copy of the extension is lowercased, and only for the comparison; the name keeps its
// case. Worked cases: "logs/pass.LOG" gives "logs/pass.tlm", "pass.TLM" gives "pass.TLM.tlm",
// ".hidden" gives ".hidden.tlm", and "pass" gives "pass.tlm".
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

// Three lines: the title, a rule of 65 '=' signs, and an empty line.
std::string ReportHeaderText(std::string_view eol) {
  std::string text(kProgramTitle);
  text += eol;
  text.append(65, '=');
  text += eol;
  text += eol;
  return text;
}

namespace {

// Copies without a bounds check, so the caller must guarantee the room. It returns the position
// after the copy so that calls chain.
char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

// Channel i of the format is paired with record.Value(i), so the block lists the channels in the
// format's order, each as "Name: value Unit".
char* WriteRecordBlock(char* out, const RecordView& record, char decimalSeparator, std::string_view eol) {
  out = Put(out, record.Stamp().view());
  out = Put(out, "  ");
  out = Put(out, record.MonitorLine().view());
  out = Put(out, eol);
  const auto channels = record.Format().Channels;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const ChannelField& channel = channels[i];
    out = Put(out, channel.Name);
    out = Put(out, ": ");
    out = WriteChannelValue(out, channel, record.Value(i), decimalSeparator);
    *out++ = ' ';
    out = Put(out, channel.Unit);
    out = Put(out, eol);
  }
  return Put(out, eol);
}

// The string grows by the worst case, the block is written in place, and the string is then cut to
// the real end. For example, at 100 with a maximum of 500 and 230 bytes written, the size goes to
// 600 and then to 330.
void AppendRecordBlockText(std::string& out, const RecordView& record, char decimalSeparator,
                           std::string_view eol) {
  const std::size_t at = out.size();
  out.resize(at + MaxRecordBlockBytes(record.Format()));
  // out.data() is read after the first resize, because that resize may move the string's storage.
  out.resize(static_cast<std::size_t>(WriteRecordBlock(out.data() + at, record, decimalSeparator, eol) - out.data()));
}

void AppendStatusLinesText(std::string& out, const RecordView& record, std::string_view eol) {
  const auto fields = record.Format().StatusFields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out += fields[i].Caption;
    out += ": ";
    out += record.StatusText(i);
    out += eol;
  }
}

MaybeFailure ReportFile::Open(const std::string& path, const char* mode) {
  // Closing first keeps an earlier handle from staying open when the object is reused.
  static_cast<void>(Close());  // a report still open is let go; its own close told what failed
  if (auto failure = RefuseSpecialFile(path, "cannot write report")) return failure;
  file_ = OpenFile(path, mode);
  if (file_ == nullptr) return FailureFromErrno(path, "cannot write report");
  // Only a lock held by another program refuses the file. The handle is closed so that the file
  // does not stay open without the lock.
  if (LockFile(file_) == LockResult::HeldElsewhere) {
    std::fclose(file_);
    file_ = nullptr;
    return Failure{path, "cannot write report: another program is writing it", EWOULDBLOCK};
  }
  // Blocks are small; write in big pieces. The buffer is given, because without one the
  // C library ignores the size asked for and writes 4 KiB at a time.
  constexpr std::size_t kBufferSize = std::size_t{1} << 16;
  // The buffer is made once and reused by every later open. setvbuf is given it before anything is
  // written.
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
  path_ = path;
  return std::nullopt;
}

MaybeFailure ReportFile::Create(const std::string& path) {
  // Opened without emptying it, so that nothing is lost before the lock is ours and the
  // file is known to be a report.
  if (auto failure = Open(path, "a+b")) return failure;
  // Reads at most the title's length. An empty result is a new or empty file and is accepted. Any
  // shorter or different start cannot equal the title and is refused.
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
  // The file is emptied by path while this handle still holds the lock. Its append mode keeps
  // later writes at the new end.
  std::filesystem::resize_file(path, 0, ec);
  if (ec) {
    errno = ec.value();
    MaybeFailure failure = FailureFromErrno(path, "cannot write report");
    static_cast<void>(Close());  // the emptying's failure is the one to tell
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
  // The stream's error flag is read before fclose, because writes that failed earlier in the
  // buffer would otherwise go unnoticed. fclose also writes out what is still buffered, and its
  // own failure counts too.
  const bool failed = std::ferror(file_) != 0;
  const bool closeFailed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (closeFailed || failed) return FailureFromErrno(path_, "cannot write report");
  return std::nullopt;
}

// The whole summary is built first and then given to the report in one write.
MaybeFailure WriteStatusSummary(ReportFile& report, const RecordView& record) {
  std::string text;
  AppendStatusLinesText(text, record);
  return report.Write(text);
}

}  // namespace tarnevo5
