// SPDX-License-Identifier: GPL-3.0-or-later
#include "output.h"

#include <nlohmann/json.hpp>

#include "cp1252.h"
#include "report.h"

namespace tarnevo5::cli {
namespace {

constexpr const char* kStatusKeys[kStatusFieldCount] = {"apd_status",      "hv_status", "temp_corr",
                                                        "data_mode",       "active_detector", "apd_gain",
                                                        "detector_threshold"};

}  // namespace

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

RecordPrinter::RecordPrinter(std::FILE* out, Format format, char decimalSeparator)
    : out_(out), format_(format), decimalSeparator_(decimalSeparator) {}

void RecordPrinter::Begin() {
  if (format_ != Format::Csv) return;
  std::string header = "log,record,stamp,status,temperature,high_voltage,counter";
  for (const char* key : kStatusKeys) header += std::string(",") + key;
  header += ",monitor_line\n";
  std::fputs(header.c_str(), out_);
}

void RecordPrinter::Print(const std::string& log, std::size_t number, const TelemetryRecord& record) {
  line_.clear();
  switch (format_) {
    case Format::None:
      return;
    case Format::Text:
      AppendRecordBlockText(line_, record, decimalSeparator_, "\n");
      line_ = Cp1252ToUtf8(line_);
      break;
    case Format::Csv:
      line_ += CsvField(log);
      line_ += ',' + std::to_string(number);
      line_ += ',' + CsvField(Cp1252ToUtf8(record.Stamp));
      line_ += ',' + std::to_string(record.Status);
      line_ += ',' + FormatShortest(record.Temperature);
      line_ += ',' + FormatShortest(record.HighVoltage);
      line_ += ',' + std::to_string(record.Counter);
      for (int i = 0; i < static_cast<int>(kStatusFieldCount); ++i)
        line_ += ',' + CsvField(StatusFieldText(record.Status, i));
      line_ += ',' + CsvField(Cp1252ToUtf8(record.MonitorLine));
      line_ += '\n';
      break;
    case Format::Json: {
      nlohmann::ordered_json object;
      object["log"] = log;
      object["record"] = number;
      object["stamp"] = Cp1252ToUtf8(record.Stamp);
      object["status"] = record.Status;
      object["temperature"] = record.Temperature;
      object["high_voltage"] = record.HighVoltage;
      object["counter"] = record.Counter;
      for (int i = 0; i < static_cast<int>(kStatusFieldCount); ++i)
        object[kStatusKeys[i]] = std::string(StatusFieldText(record.Status, i));
      object["monitor_line"] = Cp1252ToUtf8(record.MonitorLine);
      line_ = object.dump();
      line_ += '\n';
      break;
    }
  }
  std::fwrite(line_.data(), 1, line_.size(), out_);
}

void PrintingHost::RecordStored(const TelemetryRecord& record, std::size_t index) {
  if (printing_) printer_.Print(log_, index + 1, record);
}

void PrintingHost::FrameDropped(DroppedFrame why, std::uint64_t offset) {
  if (!verbose_) return;
  std::fprintf(stderr, "%s: %s at byte %llu\n", log_.c_str(),
               why == DroppedFrame::Malformed ? "malformed frame (bad escape)" : "frame cut off by the end",
               static_cast<unsigned long long>(hasOverride_ ? offsetOverride_ : offset));
}

std::string SummaryLine(const std::string& log, const ReadStats& s) {
  auto n = [](std::uint64_t v) { return std::to_string(v); };
  return log + ": " + n(s.Frames) + " frames: " + n(s.TelemetryRecords) + " telemetry, " + n(s.StampFrames) +
         " stamp, " + n(s.OtherFrames) + " other, " + n(s.MalformedFrames) + " malformed; " + n(s.CutOffFrames) +
         " cut off at the end; " + n(s.BytesOutsideFrames) + " bytes outside frames\n";
}

}  // namespace tarnevo5::cli
