// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_cases.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "log_reader.h"
#include "report.h"
#include "telemetry.h"

namespace tarnevo5::fuzz {
namespace {

namespace fs = std::filesystem;

// Control byte of a log-reader input.
constexpr std::uint8_t kNameMask = 0x03;      // 0b0000'0011: log.kss, log.tlm, LOG.TLM, log
constexpr std::uint8_t kReportOn = 0x04;      // 0b0000'0100: the option at the start of the read
constexpr std::uint8_t kAlternate = 0x08;     // 0b0000'1000: the option flips at every later ask
constexpr std::uint8_t kReportFolder = 0x10;  // 0b0001'0000: the report path is a folder
constexpr std::uint8_t kSummary = 0x20;       // 0b0010'0000: append the closing summary
constexpr std::uint8_t kChunkMask = 0xC0;     // 0b1100'0000: chunk size of the second feed

constexpr const char* kLogNames[] = {"log.kss", "log.tlm", "LOG.TLM", "log"};
constexpr std::size_t kChunkSizes[] = {1, 7, 512, 1 << 20};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScriptedHost : public ReaderHost {
 public:
  ScriptedHost(bool first, bool alternate) : first_(first), alternate_(alternate) {}
  bool WriteTlmFile() override { return alternate_ && asks_++ % 2 == 1 ? !first_ : first_; }

 private:
  bool first_;
  bool alternate_;
  unsigned asks_ = 0;
};

bool SameRecord(const TelemetryRecord& a, const TelemetryRecord& b) {
  // Bit-for-bit: both reads run the same formulas on the same bytes.
  return std::memcmp(&a.Temperature, &b.Temperature, sizeof a.Temperature) == 0 &&
         std::memcmp(&a.HighVoltage, &b.HighVoltage, sizeof a.HighVoltage) == 0 && a.Counter == b.Counter &&
         a.Status == b.Status && a.Stamp.view() == b.Stamp.view() && a.MonitorLine.view() == b.MonitorLine.view();
}

bool SameStats(const ReadStats& a, const ReadStats& b) {
  return a.Frames == b.Frames && a.TelemetryRecords == b.TelemetryRecords && a.StampFrames == b.StampFrames &&
         a.OtherFrames == b.OtherFrames && a.MalformedFrames == b.MalformedFrames &&
         a.CutOffFrames == b.CutOffFrames && a.BytesOutsideFrames == b.BytesOutsideFrames;
}

std::string CheckNumberText(const std::string& text) {
  if (text.empty() || text == "-0.00") return "FormatFixed2 gave \"" + text + "\"";
  const auto dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || text.size() - dot != 3) return "FormatFixed2 gave \"" + text + "\"";
  return {};
}

}  // namespace

std::string RunLogReaderCase(std::span<const std::uint8_t> input, const fs::path& dir) {
  if (input.empty()) return {};
  const std::uint8_t control = input[0];
  const std::span<const std::uint8_t> log = input.subspan(1);
  const fs::path logPath = dir / kLogNames[control & kNameMask];
  const std::string logBytes(log.begin(), log.end());
  {
    std::ofstream out(logPath, std::ios::binary);
    out << logBytes;
    if (!out) return "cannot write the log to " + logPath.string();
  }
  const fs::path reportPath = TlmPathFor(logPath.string());
  if (control & kReportFolder) fs::create_directory(reportPath);

  const bool reportOn = (control & kReportOn) != 0;
  const bool alternate = (control & kAlternate) != 0;
  ScriptedHost host(reportOn, alternate);
  TelemetryDecoder decoder(host);
  const ReadResult result = decoder.ReadLogFile(logPath.string());
  MaybeFailure summaryFailure;
  if (control & kSummary) summaryFailure = decoder.AppendClosingSummary();

  if (result.LogFailure) return "a readable log failed: " + result.LogFailure->Message();
  if (ReadAll(logPath) != logBytes) return "the log was changed";
  if (reportPath == logPath) return "the report is the log";
  const ReadStats& s = result.Stats;
  if (decoder.RecordCount() != s.TelemetryRecords) return "records and telemetry count differ";
  if (s.Frames != s.TelemetryRecords + s.StampFrames + s.OtherFrames + s.MalformedFrames)
    return "frame counts do not add up";
  if (s.CutOffFrames > 1) return "more than one frame cut off";

  // The same bytes fed piece by piece give the same records.
  TelemetryDecoder pieces;
  pieces.BeginRead({}, log.size());
  const std::size_t chunk = kChunkSizes[(control & kChunkMask) >> 6];
  for (std::size_t at = 0; at < log.size(); at += chunk) pieces.FeedBytes(log.subspan(at, std::min(chunk, log.size() - at)));
  const ReadResult piecesResult = pieces.EndRead();
  if (!SameStats(piecesResult.Stats, s)) return "a fed read counts differently";
  if (pieces.RecordCount() != decoder.RecordCount()) return "a fed read holds other records";
  for (std::size_t i = 0; i < decoder.RecordCount(); ++i)
    if (!SameRecord(pieces.Records()[i], decoder.Records()[i])) return "a fed read holds other records";

  for (const TelemetryRecord& r : decoder.Records()) {
    if (r.Status < 0 || r.Status > 255) return "status out of range";
    if (auto bad = CheckNumberText(FormatFixed2(r.Temperature, '.')); !bad.empty()) return bad;
    if (auto bad = CheckNumberText(FormatFixed2(r.HighVoltage, '.')); !bad.empty()) return bad;
    if (r.Counter < 0) return "negative counter";
  }

  if (control & kReportFolder) {
    if (reportOn && !result.ReportFailure) return "a report that is a folder did not fail";
    if (!fs::is_directory(reportPath)) return "the report folder was replaced";
  } else if (reportOn && !alternate) {
    // The option held all the way: the report is exactly the header and every block.
    if (!result.ok()) return "report failed: " + result.ReportFailure->Message();
    std::string expected = ReportHeaderText();
    for (const TelemetryRecord& r : decoder.Records()) AppendRecordBlockText(expected, r, '.');
    if ((control & kSummary) && decoder.RecordCount() > 0) {
      if (summaryFailure) return "summary failed: " + summaryFailure->Message();
      expected += kReportLineEnd;
      AppendStatusLinesText(expected, decoder.Records().back().Status);
    }
    if (ReadAll(reportPath) != expected) return "the report differs from its records";
  } else if (!reportOn && fs::exists(reportPath)) {
    return "a report was written with the option off";
  }
  return {};
}

std::string RunManualEntryCase(std::string_view typed) {
  // The entry box takes at most 14 characters and shows them in upper case.
  std::string text(typed.substr(0, 14));
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // Case does not matter to ParseHexField, whatever the text.
  std::string lower(typed);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string upper(typed);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ParseHexField(lower) != ParseHexField(upper)) return "ParseHexField depends on case";
  (void)ParseHexField(typed);

  if (text.rfind("D0", 0) != 0) return {};
  int field[7];
  for (std::size_t k = 0; k < 7; ++k) {
    const std::string_view part = 2 * k < text.size() ? std::string_view(text).substr(2 * k, 2) : std::string_view{};
    field[k] = ParseHexField(part);
    if (field[k] < 0 || field[k] > 255) return "a 2-character field outside 0..255";
  }
  for (int i = 0; i < static_cast<int>(kStatusFieldCount); ++i)
    if (StatusFieldText(field[1], i).empty()) return "empty status text";
  const std::string temperature = FormatFixed2(TemperatureFromRaw(field[2]), '.');
  if (auto bad = CheckNumberText(temperature); !bad.empty()) return bad;
  std::string withComma = temperature;
  withComma[withComma.find('.')] = ',';
  if (FormatFixed2(TemperatureFromRaw(field[2]), ',') != withComma) return "the separator changes more than itself";
  if (auto bad = CheckNumberText(FormatFixed2(HighVoltageFromRaw(field[3]), '.')); !bad.empty()) return bad;
  const std::int32_t counter = CounterFromRaw(field[4], field[5], field[6]);
  const double exact = std::ldexp(static_cast<double>(field[5] * 256 + field[6]), field[4]);
  if (counter != (exact > 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(exact)))
    return "CounterFromRaw is not 2^e * mantissa saturated";
  return {};
}

}  // namespace tarnevo5::fuzz
