// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plain-text .tlm report: its path, its text, and the one file handle that writes it.
// The text is Windows-1252 with CR LF line ends.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "failure.h"
#include "telemetry.h"

namespace tarnevo5 {

inline constexpr std::string_view kProgramTitle = "TARNEVO-5 AFSK Telemetry Decoder";
inline constexpr std::string_view kReportLineEnd = "\r\n";

/// The report beside a log: the file name's last extension replaced by ".tlm"
/// (appended when there is none, when the name's only dot is its first character,
/// or when the extension already is ".tlm" in any case); folders are untouched.
/// Empty for an empty path.
std::string TlmPathFor(const std::string& logPath);

/// The three header lines.
std::string ReportHeaderText(std::string_view eol = kReportLineEnd);
/// Appends a record's block: its stamp and monitor line, then a line for each channel.
void AppendRecordBlockText(std::string& out, const RecordView& record, char decimalSeparator,
                           std::string_view eol = kReportLineEnd);
/// Most bytes a record's block can take in a format (with line ends of at most two bytes).
constexpr std::size_t MaxRecordBlockBytes(const TelemetryFormat& format) {
  return kStampLength + 2 + kMaxMonitorLine + 2 + format.Channels.size() * (16 + 2 + kMaxFixed2Chars + 1 + 8 + 2) + 2;
}
/// The block written to out, which has room for MaxRecordBlockBytes; returns its end.
char* WriteRecordBlock(char* out, const RecordView& record, char decimalSeparator,
                       std::string_view eol = kReportLineEnd);
/// Appends the status lines of a record.
void AppendStatusLinesText(std::string& out, const RecordView& record, std::string_view eol = kReportLineEnd);

/// One open report file, locked against other programs while it is open (file_lock.h).
/// Closing is also done by the destructor.
class ReportFile {
 public:
  ReportFile() = default;
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile() { static_cast<void>(Close()); }  // a caller who cares closes first

  /// Creates the file, or empties it when it exists and is a report of ours (it begins with
  /// the title line); any other file is left as it is, with a failure.
  [[nodiscard]] MaybeFailure Create(const std::string& path);
  /// Opens the file for appending, creating it when it is missing.
  [[nodiscard]] MaybeFailure OpenForAppend(const std::string& path) { return Open(path, "ab"); }
  [[nodiscard]] MaybeFailure Write(std::string_view bytes);
  [[nodiscard]] MaybeFailure Flush();
  /// Flushes and closes; reports a failure of the last writes.
  [[nodiscard]] MaybeFailure Close();
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }

 private:
  [[nodiscard]] MaybeFailure Open(const std::string& path, const char* mode);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::unique_ptr<char[]> buffer_;  // outlives every file it serves: destroyed after Close
};

/// Writes the status lines of a record to an open report.
[[nodiscard]] MaybeFailure WriteStatusSummary(ReportFile& report, const RecordView& record);

}  // namespace tarnevo5
