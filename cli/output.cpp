// SPDX-License-Identifier: GPL-3.0-or-later
#include "output.h"

#include <nlohmann/json.hpp>

#include <cerrno>

#include "cp1252.h"
#include "report.h"
#include "stamp.h"

namespace tarnevo5::cli {
namespace {

/// "; 12 data frames on KISS ports not read", only when there were such frames.
std::string UnreadPortsText(const ReadStats& stats) {
  // Returns an empty string for zero, so summary lines change only when some KISS port had frames
  // that were not read; 12 such frames add "; 12 data frames on KISS ports not read".
  const std::uint64_t unread = stats.UnreadPortFramesTotal();
  return unread == 0 ? std::string() : "; " + std::to_string(unread) + " data frames on KISS ports not read";
}

}  // namespace

// Writes two lines: the frame counts by kind, then the count for each demodulator as a (name,
// count) pair, joined by ", " after the colon. With no demodulators the second line ends at the
// colon.
std::string RecordingSummary(const std::string& recording, const sources::RecordingResult& result) {
  const ReadStats& s = result.Read.Stats;
  auto n = [](std::uint64_t v) { return std::to_string(v); };
  std::string text = recording + ": " + n(s.Frames) + " frames heard: " + n(s.TelemetryRecords) + " telemetry, " +
                     n(s.StampFrames) + " stamp, " + n(s.OtherFrames) + " other" + UnreadPortsText(s) + "\n";
  text += recording + ": frames each demodulator found:";
  for (std::size_t i = 0; i < result.FramesByDemodulator.size(); ++i) {
    text += i == 0 ? " " : ", ";
    text += result.FramesByDemodulator[i].first + " " + n(result.FramesByDemodulator[i].second);
  }
  text += '\n';
  return text;
}

std::string CsvField(std::string_view text) {
  // Quotes as is usual in csv: a field with a comma, a quote, CR or LF is put in quotes with its
  // inner quotes doubled, so a"b becomes "a""b". Any other field is returned unchanged.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

RecordPrinter::RecordPrinter(std::FILE* out, Format format, char decimalSeparator, const TelemetryFormat& telemetry)
    : out_(out), format_(format), decimalSeparator_(decimalSeparator), telemetry_(telemetry) {}

void RecordPrinter::Begin() {
  if (format_ != Format::Csv) return;
  // The column order must match Print's csv branch: log, record, stamp, status, the channel keys,
  // the status field keys, monitor_line, then time.
  std::string header = "log,record,stamp,status";
  for (const ChannelField& channel : telemetry_.Channels) (header += ',') += channel.Key;
  for (const StatusField& field : telemetry_.StatusFields) (header += ',') += field.Key;
  // time last, so that programs reading columns by position find them where they were.
  header += ",monitor_line,time\n";
  std::fputs(header.c_str(), out_);
}

void RecordPrinter::Print(const std::string& log, std::size_t number, const RecordView& record) {
  // Clearing the reused buffer keeps its capacity, so later records need no new allocation.
  line_.clear();
  switch (format_) {
    case Format::None: return;
    case Format::Text:
      AppendRecordBlockText(line_, record, decimalSeparator_, "\n");
      // The block is built in the frames' CP1252 text and converted to UTF-8 as a whole.
      line_ = Cp1252ToUtf8(line_);
      break;
    case Format::Csv:
      line_ += CsvField(log);
      line_ += ',' + std::to_string(number);
      line_ += ',' + CsvField(Cp1252ToUtf8(record.Stamp()));
      line_ += ',' + std::to_string(record.Status());
      for (std::size_t i = 0; i < record.Format().Channels.size(); ++i) {
        line_ += ',';
        // Full precision, with a point whatever the locale: a table is for machines.
        if (record.Format().Channels[i].Format == ValueFormat::Fixed2)
          line_ += FormatShortest(record.Value(i));
        else
          AppendChannelValue(line_, record, i, '.');
      }
      for (std::size_t i = 0; i < record.Format().StatusFields.size(); ++i)
        line_ += ',' + CsvField(Cp1252ToUtf8(record.StatusText(i)));
      line_ += ',' + CsvField(Cp1252ToUtf8(record.MonitorLine()));
      line_ += ',' + StampIsoTime(record.Stamp(), record.StampMilliseconds());
      line_ += '\n';
      break;
    case Format::Json: {
      // ordered_json keeps keys in insertion order, so the json keys come out in the same order as
      // the csv columns. Fixed2 channels are stored as numbers with decimals and the others are
      // cast to int64, so they print as integers.
      nlohmann::ordered_json object;
      object["log"] = log;
      object["record"] = number;
      object["stamp"] = Cp1252ToUtf8(record.Stamp());
      object["status"] = record.Status();
      for (std::size_t i = 0; i < record.Format().Channels.size(); ++i) {
        const ChannelField& channel = record.Format().Channels[i];
        if (channel.Format == ValueFormat::Fixed2)
          object[std::string(channel.Key)] = record.Value(i);
        else
          object[std::string(channel.Key)] = static_cast<std::int64_t>(record.Value(i));
      }
      for (std::size_t i = 0; i < record.Format().StatusFields.size(); ++i)
        object[std::string(record.Format().StatusFields[i].Key)] = Cp1252ToUtf8(record.StatusText(i));
      object["monitor_line"] = Cp1252ToUtf8(record.MonitorLine());
      object["time"] = StampIsoTime(record.Stamp(), record.StampMilliseconds());
      // dump() without an indent produces a single line, one json object per record.
      line_ = object.dump();
      line_ += '\n';
      break;
    }
  }
  // Write errors are not checked here; they stay on the stream and show up through Failed.
  std::fwrite(line_.data(), 1, line_.size(), out_);
}

// The stream's error flag stays set until it is cleared, so once Failed returns true it keeps
// doing so.
bool RecordPrinter::Failed() const { return std::ferror(out_) != 0; }

void PrintingHost::Stored(const RecordTable& table, std::size_t index) {
  // Counted before the checks below, so record numbers count every stored record of the read,
  // including those that are not printed; ReadBegins resets the count to 0.
  ++number_;
  // Once the output is gone (a reader that closed the pipe) nothing more is printed;
  // reading goes on, so that the report and the saved log still get everything.
  if (!printing_ || !printer_.PrintsRecords() || printer_.Failed()) return;
  printer_.Print(log_, number_, table[index]);
  // A stop requested while the output waits is no failure of it.
  if (live_ != nullptr && (std::fflush(stdout) != 0 || std::ferror(stdout)) && live_->StopRequested())
    std::clearerr(stdout);
}

// For a file (live_ null) this is always true. For live input it turns false once a stop is
// requested or the printer's stream has failed.
bool PrintingHost::GoOn() const { return live_ == nullptr || (!live_->StopRequested() && !printer_.Failed()); }

void PrintingHost::ReadEnds(const ReadStats& stats) {
  if (!verbose_) return;
  // Prints one stderr line for each port with a nonzero count; 12 frames on port 3 name port 3 and
  // suggest --kiss-port 3.
  for (std::size_t port = 0; port < stats.UnreadPortFrames.size(); ++port)
    if (const std::uint64_t count = stats.UnreadPortFrames[port])
      std::fprintf(stderr, "%s: %llu data frames on KISS port %zu, which is not read (--kiss-port %zu reads it)\n",
                   log_.c_str(), static_cast<unsigned long long>(count), port, port);
}

void PrintingHost::Dropped(DroppedFrame why, std::uint64_t offset) {
  const auto at = static_cast<unsigned long long>(offset);
  // Malformed and cut-off frames are named only when verbose. A frame lost to a broken connection
  // or an overlong frame is always reported, with the program's name in front.
  switch (why) {
    case DroppedFrame::Malformed:
      if (verbose_) std::fprintf(stderr, "%s: malformed frame (bad escape) at byte %llu\n", log_.c_str(), at);
      break;
    case DroppedFrame::CutOff:
      if (verbose_) std::fprintf(stderr, "%s: frame cut off by the end at byte %llu\n", log_.c_str(), at);
      break;
    case DroppedFrame::Broken:
      std::fprintf(stderr, "tarnevo5-decode: %s: frame cut off by the lost connection at byte %llu\n", log_.c_str(),
                   at);
      break;
    case DroppedFrame::Overlong:
      std::fprintf(stderr,
                   "tarnevo5-decode: %s: frame longer than %zu bytes at byte %llu: cut off there, as malformed\n",
                   log_.c_str(), kMaxRawFrameBytes, at);
      break;
  }
}

// The --summary line for a log: frame counts by kind, malformed and cut-off frames, bytes between
// frames, and any unread KISS port frames.
std::string SummaryLine(const std::string& log, const ReadStats& s) {
  auto n = [](std::uint64_t v) { return std::to_string(v); };
  return log + ": " + n(s.Frames) + " frames: " + n(s.TelemetryRecords) + " telemetry, " + n(s.StampFrames) +
         " stamp, " + n(s.OtherFrames) + " other, " + n(s.MalformedFrames) + " malformed; " + n(s.CutOffFrames) +
         " cut off at the end; " + n(s.BytesOutsideFrames) + " bytes outside frames" + UnreadPortsText(s) + "\n";
}

}  // namespace tarnevo5::cli
