// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the command line prints records: text blocks, csv rows, json lines, or nothing.

#include <cstdio>
#include <string>

#include "log_reader.h"
#include "recording.h"
#include "source.h"
#include "telemetry.h"

namespace tarnevo5::cli {

enum class Format { Text, Csv, Json, None };

/// Writes records to a stream in one format; texts from frames become UTF-8.
class RecordPrinter {
 public:
  /// decimalSeparator applies to the text format only; csv and json always use a point.
  RecordPrinter(std::FILE* out, Format format, char decimalSeparator, const TelemetryFormat& telemetry = kTarnevo5);

  /// Once per run, before any record: the csv header.
  void Begin();
  /// One record; number counts from 1 within its log.
  void Print(const std::string& log, std::size_t number, const RecordView& record);
  /// Whether writing to the stream failed (a closed pipe, a full disk).
  bool Failed() const;
  /// Whether records are printed at all (not --format none).
  bool PrintsRecords() const { return format_ != Format::None; }

 private:
  std::FILE* out_;
  Format format_;
  char decimalSeparator_;
  const TelemetryFormat& telemetry_;  // whose fields the csv header names
  std::string line_;                  // reused for every record
};

/// The command line's record sink: each record printed as soon as it is stored, dropped
/// frames named when verbose (and a frame cut off by a lost connection always).
class PrintingHost : public RecordSink {
 public:
  PrintingHost(RecordPrinter& printer, bool verbose) : printer_(printer), verbose_(verbose) {}

  /// Names the log that records and messages belong to.
  void StartLog(const std::string& name) { log_ = name; }
  /// Records are printed only while printing is on.
  void SetPrinting(bool printing) { printing_ = printing; }
  /// For input that goes on (samples from a pipe), the loop it runs on; null for a file.
  /// Each record is then pushed out as soon as it is printed, and a stop request (SIGINT,
  /// SIGTERM, SIGHUP) or a closed output ends the read.
  void SetLive(const sources::Loop* loop) { live_ = loop; }

  void ReadBegins(const std::string& /*logPath*/) override { number_ = 0; }
  void Stored(const RecordTable& table, std::size_t index) override;
  void Dropped(DroppedFrame why, std::uint64_t offset) override;
  /// For live input: false once a stop was requested or the output is gone.
  bool GoOn() const;
  /// When verbose, names the KISS ports whose data frames were not read.
  void ReadEnds(const ReadStats& stats) override;

 private:
  RecordPrinter& printer_;
  bool verbose_;
  bool printing_ = true;
  const sources::Loop* live_ = nullptr;
  std::string log_;
  std::size_t number_ = 0;  // of the records of the read, also when the table keeps only the latest
};

/// The line --summary prints for a log.
std::string SummaryLine(const std::string& log, const ReadStats& stats);

/// The lines --summary prints for a recording: the frames heard and what they were, and
/// how many each demodulator found.
std::string RecordingSummary(const std::string& recording, const sources::RecordingResult& result);

/// A csv field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);

}  // namespace tarnevo5::cli
