#pragma once
// How the command line prints records: text blocks, csv rows, json lines, or nothing.

#include <cstdio>
#include <string>

#include "telemetry.h"

namespace tarnevo5::cli {

enum class Format { Text, Csv, Json, None };

/// Writes records to a stream in one format; texts from frames become UTF-8.
class RecordPrinter {
 public:
  /// decimalSeparator applies to the text format only; csv and json always use a point.
  RecordPrinter(std::FILE* out, Format format, char decimalSeparator);

  /// Once per run, before any record: the csv header.
  void Begin();
  /// One record; number counts from 1 within its log.
  void Print(const std::string& log, std::size_t number, const TelemetryRecord& record);

 private:
  std::FILE* out_;
  Format format_;
  char decimalSeparator_;
  std::string line_;  // reused for every record
};

/// A csv field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);

}  // namespace tarnevo5::cli
