// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_cases.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "ax25.h"
#include "frame.h"
#include "kiss_writer.h"
#include "log_reader.h"
#include "manual_entry.h"
#include "receiving_session.h"
#include "report.h"
#include "report_session.h"
#include "stamp.h"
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
// The chunk size is picked by the top two bits, shifted down to an index 0..3 into kChunkSizes;
// for example, control 0x80 gives index 2, so the second feed goes in pieces of 512 bytes.
constexpr std::uint8_t kChunkMask = 0xC0;     // 0b1100'0000: chunk size of the second feed

// Indexed by control & kNameMask, which is always 0..3, so every control byte picks one of these
// four names.
constexpr const char* kLogNames[] = {"log.kss", "log.tlm", "LOG.TLM", "log"};
// The last size, 1 << 20 bytes, hands any log shorter than that to the second feed in a single
// piece.
constexpr std::size_t kChunkSizes[] = {1, 7, 512, 1 << 20};

// Reads the file's bytes unchanged, in binary mode; a file that cannot be opened reads as an empty
// string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Flips the report option as a person might during a read: at the start it is `first`,
/// and with `alternate` it changes before every record.
class OptionFlipper : public RecordSink {
 public:
  // The option is set in the constructor, so it already holds its first value before the read
  // stores any record.
  OptionFlipper(ReportSession& report, bool first, bool alternate)
      : report_(report), first_(first), alternate_(alternate) {
    report_.SetEnabled(first);
  }
  void Stored(const RecordTable& /*table*/, std::size_t index) override {
    // With alternate, even indexes get the opposite of first and odd ones get first. For example,
    // with first true, records 0, 2 and 4 are stored with the option off, and records 1 and 3 with
    // it on.
    if (alternate_) report_.SetEnabled(index % 2 == 0 ? !first_ : first_);
  }

 private:
  ReportSession& report_;
  bool first_;
  bool alternate_;
};

/// The same record: every field of the format and the stamp, so a field added to the
/// format is compared too.
bool SameRecord(const RecordView& a, const RecordView& b, bool stamp = true) {
  // The channel and status counts come from a's format only, so b is expected to share that
  // format.
  const TelemetryFormat& format = a.Format();
  for (std::size_t i = 0; i < format.Channels.size(); ++i) {
    // Bit-for-bit: both reads run the same formulas on the same bytes.
    const double x = a.Value(i), y = b.Value(i);
    // memcmp compares the bit patterns, unlike ==. Two NaNs with the same bits count as equal, and
    // 0.0 and -0.0 count as different.
    if (std::memcmp(&x, &y, sizeof x) != 0) return false;
  }
  for (std::size_t i = 0; i < format.StatusFields.size(); ++i)
    if (a.StatusText(i) != b.StatusText(i)) return false;
  // The raw status byte and the monitor line are compared as well as the decoded fields.
  if (a.Status() != b.Status() || a.MonitorLine().view() != b.MonitorLine().view()) return false;
  // The stamp's text: a saved log's stamp frames carry whole seconds only.
  return !stamp || a.Stamp().view() == b.Stamp().view();
}

// Compares these seven counters and no others.
bool SameStats(const ReadStats& a, const ReadStats& b) {
  return a.Frames == b.Frames && a.TelemetryRecords == b.TelemetryRecords && a.StampFrames == b.StampFrames &&
         a.OtherFrames == b.OtherFrames && a.MalformedFrames == b.MalformedFrames &&
         a.CutOffFrames == b.CutOffFrames && a.BytesOutsideFrames == b.BytesOutsideFrames;
}

// Wraps a bare record in the TARNEVO-5 format with no reception stamp. Records from the manual
// entry are compared this way.
RecordView View(const TelemetryRecord& record) { return {kTarnevo5, record, kNoReceptionStamp}; }

// Maps only the bytes a..z, so Windows-1252 or UTF-8 bytes pass through unchanged, whatever the
// locale.
std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// What was typed without what people put between a payload's bytes: white space and
// colons anywhere, then every leading 0x.
std::string WithoutSeparators(std::string_view typed) {
  // For example, " 0x0xD0:01" loses its space and colon to become "0x0xD001", and the loop then
  // strips both leading 0x pairs, leaving "D001".
  std::string kept;
  for (const char c : typed)
    if (c != ':' && !std::isspace(static_cast<unsigned char>(c))) kept += c;
  while (AsciiUpper(kept.substr(0, 2)) == "0X") kept.erase(0, 2);
  return kept;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For example, "°C" is the
// bytes C2 B0 43 and counts as 2.
std::size_t CharacterCount(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Accepts only text with a dot that is not first and exactly two characters after it. "12.345"
// fails because 6 - 2 = 4, and "-0.00" is refused so that a negative value rounding to zero must
// be shown without its sign.
std::string CheckNumberText(const std::string& text) {
  if (text.empty() || text == "-0.00") return "FormatFixed2 gave \"" + text + "\"";
  const auto dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || text.size() - dot != 3) return "FormatFixed2 gave \"" + text + "\"";
  return {};
}

}  // namespace

std::string RunLogReaderCase(std::span<const std::uint8_t> input, const fs::path& dir) {
  // Without a control byte there is nothing to pick, so an empty input passes.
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
  // This is the report's path as derived from the log's path; it is checked below to differ from
  // the log itself.
  const fs::path reportPath = TlmPathFor(logPath.string());
  // A directory placed at the report path makes any attempt to write the report there fail; that
  // failure is checked below.
  if (control & kReportFolder) fs::create_directory(reportPath);

  const bool reportOn = (control & kReportOn) != 0;
  const bool alternate = (control & kAlternate) != 0;
  ReportSession report;
  OptionFlipper flipper(report, reportOn, alternate);
  TelemetryDecoder decoder;
  // The flipper is added before the report, so both receive every record stored by the read.
  decoder.AddRecordSink(flipper);
  decoder.AddRecordSink(report);
  const ReadResult result = decoder.ReadLogFile(logPath.string());
  MaybeFailure summaryFailure;
  // The closing summary is appended after the read, from all of the decoder's records.
  if (control & kSummary) summaryFailure = report.AppendClosingSummary(decoder.Records());

  // Any sequence of bytes written here must read without a log failure; the bytes that are not
  // frames are only counted.
  if (result.LogFailure) return "a readable log failed: " + result.LogFailure->Message();
  if (ReadAll(logPath) != logBytes) return "the log was changed";
  if (reportPath == logPath) return "the report is the log";
  const ReadStats& s = result.Stats;
  // Each telemetry frame must yield exactly one record, and the four kinds of frame must add up to
  // the total with no frame left over.
  if (decoder.RecordCount() != s.TelemetryRecords) return "records and telemetry count differ";
  if (s.Frames != s.TelemetryRecords + s.StampFrames + s.OtherFrames + s.MalformedFrames)
    return "frame counts do not add up";
  if (s.CutOffFrames > 1) return "more than one frame cut off";

  // The same bytes fed piece by piece give the same records.
  TelemetryDecoder pieces;
  // A second decoder is fed the same bytes in chunks. The last chunk is whatever remains: for
  // example, 20 bytes in chunks of 7 go as 7, 7 and 6.
  pieces.BeginRead({}, log.size());
  const std::size_t chunk = kChunkSizes[(control & kChunkMask) >> 6];
  for (std::size_t at = 0; at < log.size(); at += chunk) pieces.FeedBytes(log.subspan(at, std::min(chunk, log.size() - at)));
  const ReadResult piecesResult = pieces.EndRead();
  if (!SameStats(piecesResult.Stats, s)) return "a fed read counts differently";
  if (pieces.RecordCount() != decoder.RecordCount()) return "a fed read holds other records";
  for (std::size_t i = 0; i < decoder.RecordCount(); ++i)
    if (!SameRecord(pieces.Records()[i], decoder.Records()[i])) return "a fed read holds other records";

  // Each Fixed2 channel's text must pass CheckNumberText, and an Integer channel must never be
  // negative.
  for (const RecordView r : decoder.Records()) {
    for (std::size_t i = 0; i < r.Format().Channels.size(); ++i) {
      if (r.Format().Channels[i].Format == ValueFormat::Fixed2) {
        if (auto bad = CheckNumberText(ChannelValueText(r, i, '.')); !bad.empty()) return bad;
      } else if (r.Value(i) < 0) {
        return "negative counter";
      }
    }
  }

  if (control & kReportFolder) {
    // With the option on, writing to a folder must report a failure, and the folder must still be
    // there afterwards.
    if (reportOn && !result.ReportFailure) return "a report that is a folder did not fail";
    if (!fs::is_directory(reportPath)) return "the report folder was replaced";
  } else if (reportOn && !alternate) {
    // The option held all the way: the report is exactly the header and every block.
    if (!result.ok()) return "report failed: " + result.ReportFailure->Message();
    // The expected report is built from the same text helpers the report uses: the header, one
    // block per record, then, when a summary was asked for and records exist, a line end and the
    // status lines of the last record.
    std::string expected = ReportHeaderText();
    for (const RecordView r : decoder.Records()) AppendRecordBlockText(expected, r, '.');
    if ((control & kSummary) && decoder.RecordCount() > 0) {
      if (summaryFailure) return "summary failed: " + summaryFailure->Message();
      expected += kReportLineEnd;
      AppendStatusLinesText(expected, decoder.Records().back());
    }
    if (ReadAll(reportPath) != expected) return "the report differs from its records";
  } else if (!reportOn && fs::exists(reportPath)) {
    return "a report was written with the option off";
  }
  return {};
}

std::string RunManualEntryCase(std::string_view typed) {
  // Case does not matter to ParseHexField, whatever the text.
  if (ParseHexField(AsciiLower(typed)) != ParseHexField(AsciiUpper(typed))) return "ParseHexField depends on case";

  // The box text is checked against what was kept of the typing: its count, case and content, and
  // whether a record was decoded.
  const ManualEntry entry = DecodeManualEntry(typed);
  const std::string& text = entry.Text;
  const std::string kept = WithoutSeparators(typed);
  const std::size_t length = ManualEntryLength(kTarnevo5);
  if (CharacterCount(text) > length) return "the box shows more than 14 characters";
  // The box shows as many characters as were kept, capped at the entry length. For example, "d0 01
  // 02" keeps "d00102" and must show 6 characters.
  if (CharacterCount(text) != std::min(length, CharacterCount(kept))) return "the box drops characters";
  if (AsciiUpper(text) != text) return "the box shows lower case";
  // The box text must be the upper-cased prefix of the kept text, byte for byte.
  if (text != AsciiUpper(kept.substr(0, text.size()))) return "the box shows something else than was typed";
  // rfind with position 0 tests whether the text starts with D0; a record must exist exactly when
  // it does.
  if (entry.Record.has_value() != (text.rfind("D0", 0) == 0)) return "decoded without D0, or D0 not decoded";

  // What the box shows decodes to the same, and so does the text in other case.
  for (const std::string& again : {text, AsciiLower(typed)}) {
    const ManualEntry other = DecodeManualEntry(again);
    if (other.Text != text || other.Record.has_value() != entry.Record.has_value()) return "decoding again differs";
    if (entry.Record && !SameRecord(View(*other.Record), View(*entry.Record))) return "decoding again differs";
  }
  // Without a record there are no values to check.
  if (!entry.Record) return {};

  const RecordView r = View(*entry.Record);
  for (std::size_t i = 0; i < kTarnevo5.StatusFields.size(); ++i)
    if (r.StatusText(i).empty()) return "empty status text";
  // Each analogue value is the conversion of one raw byte.
  const auto raw = [](double value, double scale, double offset) {
    // Inverts the conversion and rounds to the nearest byte. For example, 43.143 °C gives (43.143
    // + 48.569) / 91.712 * 255 = 255.
    return static_cast<int>(std::lround((value - offset) / scale * 255.0));
  };
  // Converting the recovered byte again must give exactly the shown value, since both go through
  // the same formula.
  if (TemperatureFromRaw(raw(r.Value(0), 91.712, -48.569)) != r.Value(0)) return "temperature of no byte";
  if (HighVoltageFromRaw(raw(r.Value(1), 396.5, 0)) != r.Value(1)) return "high voltage of no byte";
  if (r.Value(2) < 0) return "negative counter";
  for (std::size_t i = 0; i < kTarnevo5.Channels.size(); ++i) {
    if (kTarnevo5.Channels[i].Format != ValueFormat::Fixed2) continue;
    const std::string shown = ChannelValueText(r, i, '.');
    if (auto bad = CheckNumberText(shown); !bad.empty()) return bad;
    std::string withComma = shown;
    // find('.') always finds the dot here, because CheckNumberText has already required one.
    withComma[withComma.find('.')] = ',';
    // The comma form must differ from the dot form only in that one character.
    if (ChannelValueText(r, i, ',') != withComma) return "the separator changes more than itself";
  }
  return {};
}

std::string RunFrameEntryCase(std::span<const std::uint8_t> input, const fs::path& dir) {
  if (input.empty()) return {};
  // Bit 0 of the first byte says whether the frame comes with a reception time.
  const bool timed = (input[0] & 0x01) != 0;
  // Each first byte gives its own time, 997 ms apart; for example, byte 3 gives the base plus
  // 2991.
  const std::uint64_t received = 1236694927000 + input[0] * 997ull;
  const std::span<const std::uint8_t> frame = input.subspan(1);

  TelemetryDecoder entry;
  entry.BeginRead({});
  entry.FeedFrame(frame, timed ? std::optional(received) : std::nullopt);
  const ReadResult result = entry.EndRead();
  const ReadStats& s = result.Stats;
  // A frame handed over alone counts once and is never malformed or cut off.
  if (s.Frames != 1 || s.MalformedFrames != 0 || s.CutOffFrames != 0) return "one frame is not counted as one";
  const FrameKind kind = ClassifyFrame(frame);
  // There must be one record exactly when ClassifyFrame calls the frame telemetry, and never more
  // than one.
  if ((kind == FrameKind::Telemetry) != (entry.RecordCount() == 1) || entry.RecordCount() > 1)
    return "a record without telemetry, or telemetry without a record";
  // A data frame on a port not read is one of the other frames, and counted on its port too.
  const bool stamp = kind == FrameKind::Stamp || kind == FrameKind::TimeStamp;
  const bool unread = kind == FrameKind::DataOnUnreadPort;
  const bool other = kind == FrameKind::Other || unread;
  // Stamp frames and other frames, including data frames on a port not read, must each be counted
  // once under their own counter.
  if (s.StampFrames != (stamp ? 1u : 0u) || s.OtherFrames != (other ? 1u : 0u))
    return "counted as another kind than it is";
  if (s.UnreadPortFramesTotal() != (unread ? 1u : 0u) ||
      (unread && s.UnreadPortFrames[static_cast<std::size_t>(KissPortOf(frame[0]))] != 1))
    return "a data frame on a port not read is not counted on its port";
  if (entry.RecordCount() == 1) {
    const RecordView r = entry.Records()[0];
    // A timed record's stamp is the first kStampLength characters of the reception time's text; an
    // untimed record's stamp is empty.
    if (r.Stamp().view() != (timed ? StampTimeText(received).substr(0, kStampLength) : std::string()))
      return "the reception time is not the stamp";
    // The record's payload must match the payload the frame carries.
    if (!std::equal(r.Payload().begin(), r.Payload().end(), PayloadOf(frame).begin()))
      return "the record holds another payload than the frame";
  }

  // The same frame in a log: KISS cannot carry an empty frame, every other one reads the same.
  if (frame.empty()) return {};
  std::string log;
  // Wraps the frame as one KISS frame, which becomes the whole log file.
  AppendKissFrame(log, frame);
  const fs::path path = dir / "frame.kss";
  {
    std::ofstream out(path, std::ios::binary);
    out << log;
    if (!out) return "cannot write the log to " + path.string();
  }
  TelemetryDecoder file;
  const ReadResult fromFile = file.ReadLogFile(path.string());
  if (!SameStats(fromFile.Stats, s)) return "the frame entry and the log count differently";
  if (file.RecordCount() != entry.RecordCount()) return "the frame entry and the log differ";
  // Stamps are left out of the comparison: the log holds no stamp frame, while the entry may carry
  // a reception time.
  if (file.RecordCount() == 1 && !SameRecord(file.Records()[0], entry.Records()[0], false))
    return "the frame entry and the log differ";
  return {};
}

std::string RunReceivingCase(std::span<const std::uint8_t> input, const fs::path& dir) {
  if (input.size() < 2) return {};
  const std::uint8_t pieces = input[0];
  const std::uint8_t control = input[1];
  // For example, control 0x31 means report on, records kept (bit 1 clear), and a break after every
  // third piece.
  const bool report = (control & 0x01) != 0;
  const bool keepRecords = (control & 0x02) == 0;
  const unsigned breakEvery = control >> 4;  // 0: the connection never breaks
  const std::span<const std::uint8_t> stream = input.subspan(2);
  const fs::path saved = dir / "saved.kss";
  // A fixed reception time; each piece is stamped with it plus the piece's offset in the stream.
  constexpr std::uint64_t kReceived = 1236694927000;

  ReportSession reportSession;
  TelemetryDecoder live;
  live.AddRecordSink(reportSession);
  ReceivingOptions options;
  options.SaveLog = saved.string();
  options.Report = report;
  options.KeepRecords = keepRecords;
  ReceivingSession session(live, reportSession, options);
  if (auto failure = session.Start(kReceived)) return "cannot start: " + failure->Message();
  // Pieces of 1..64 bytes from a tiny generator seeded by the first byte; now and then the
  // connection breaks.
  std::uint32_t state = pieces * 2654435761u + 1;
  unsigned count = 0;
  for (std::size_t at = 0; at < stream.size();) {
    state = state * 1664525u + 1013904223u;
    // The size is clipped to the bytes that remain, so the last piece may be shorter.
    const std::size_t size = std::min<std::size_t>(1 + (state >> 26), stream.size() - at);
    session.FeedKiss(stream.subspan(at, size), kReceived + at);
    at += size;
    // Counts pieces and breaks the connection after every breakEvery-th one.
    if (breakEvery != 0 && ++count % breakEvery == 0) session.BreakStream();
    // Flushing after each piece checks that saving stays possible between pieces.
    if (auto failure = session.Flush()) return "flush failed: " + failure->Message();
  }
  const ReceivingResult result = session.Finish();
  if (!result.ok()) return "the session failed";
  const ReadStats& s = result.Read.Stats;
  if (s.Frames != s.TelemetryRecords + s.StampFrames + s.OtherFrames + s.MalformedFrames)
    return "frame counts do not add up";
  // When records are not kept, the live decoder holds at most one record.
  if (live.RecordCount() != (keepRecords ? s.TelemetryRecords : std::min<std::uint64_t>(s.TelemetryRecords, 1)))
    return "records and telemetry count differ";

  // Every frame received was saved whole after its stamp frame: the log reads back to the
  // same records, with the stamps the session gave them.
  TelemetryDecoder back;
  const ReadResult fromSaved = back.ReadLogFile(saved.string());
  if (fromSaved.LogFailure) return "the saved log cannot be read";
  // Each received frame is saved after its own stamp frame, so the saved log holds twice as many
  // frames.
  if (fromSaved.Stats.Frames != 2 * s.Frames || fromSaved.Stats.MalformedFrames != s.MalformedFrames ||
      fromSaved.Stats.CutOffFrames != 0)
    return "the saved log holds other frames than were received";
  if (back.RecordCount() != s.TelemetryRecords) return "the saved log reads back to other records";
  // The live decoder keeps the latest records, so they are compared with the tail of the records
  // read back.
  const std::size_t skipped = back.RecordCount() - live.RecordCount();  // those the session did not keep
  for (std::size_t i = 0; i < live.RecordCount(); ++i)
    if (!SameRecord(back.Records()[skipped + i], live.Records()[i])) return "the saved log reads back to other records";

  if (report) {
    // The expected report ends with a line end and the last record's status lines whenever any
    // record exists, since Finish ended the session.
    std::string expected = ReportHeaderText();
    for (const RecordView r : back.Records()) AppendRecordBlockText(expected, r, '.');
    if (back.RecordCount() > 0) {
      expected += kReportLineEnd;
      AppendStatusLinesText(expected, back.Records().back());
    }
    if (ReadAll(TlmPathFor(saved.string())) != expected) return "the report differs from the records";
  }

  // Unbroken, the stream reads as the same bytes in a file do (a file keeps a frame longer
  // than live input does whole).
  if (breakEvery == 0 && keepRecords && stream.size() <= kMaxRawFrameBytes) {
    const fs::path file = dir / "stream.kss";
    {
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }
    TelemetryDecoder reader;
    const ReadResult fromFile = reader.ReadLogFile(file.string());
    if (!SameStats(fromFile.Stats, s)) return "live and file count differently";
    if (reader.RecordCount() != live.RecordCount()) return "live and file give other records";
    for (std::size_t i = 0; i < live.RecordCount(); ++i)
      if (!SameRecord(reader.Records()[i], live.Records()[i], false)) return "live and file give other records";
  }
  return {};
}

}  // namespace tarnevo5::fuzz

namespace tarnevo5::fuzz {
namespace {

/// Reads the input a byte at a time; zeros once it is used up.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // Past the end this yields zeros, so even a short input describes a whole format.
  std::uint8_t Next() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  std::span<const std::uint8_t> Rest() const { return bytes_.subspan(std::min(at_, bytes_.size())); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Texts and names for made-up fields, padded as the format asks.
constexpr std::string_view kTexts[] = {"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7",
                                       "T8", "T9", "TA", "TB", "TC", "TD", "TE", "TF"};
// Each name is padded to 16 characters and each caption below to 20, as the format requires.
constexpr std::string_view kNames[] = {"Field A         ", "Field B         ", "Field C         ",
                                       "Field D         ", "Field E         ", "Field F         "};
constexpr std::string_view kKeys[] = {"a", "b", "c", "d", "e", "f"};
constexpr std::string_view kCaptions[] = {"Flag A              ", "Flag B              ", "Flag C              ",
                                          "Flag D              "};

}  // namespace

std::string RunFormatCase(std::span<const std::uint8_t> input, const fs::path& dir) {
  ByteReader in(input);
  // Starts from TARNEVO-5, so the satellite and the calls stay as they are; the payload layout,
  // channels and status fields are replaced.
  TelemetryFormat format = kTarnevo5;
  // A size of 0..18 reaches past the allowed 2..16 at both ends, so CheckFormat must refuse sizes
  // outside that range.
  format.PayloadSize = in.Next() % (kMaxPayloadSize + 3);  // some too long, some too short
  format.PayloadIdentifier = in.Next();
  format.StatusOffset = in.Next() % 18;
  std::vector<ChannelField> channels;
  // Up to six channels, one for each name and key. Offsets 0..17 and widths 0..9 can fall outside
  // the payload, and the kind byte 0..2 covers all three ConversionKind values.
  for (int n = in.Next() % 7, i = 0; i < n; ++i) {
    const std::uint8_t kind = in.Next() % 3;
    // The scales include zero, a negative number and a very large one, to reach divisions by zero
    // and sign flips.
    const double scales[] = {0.0, 1.0, 255.0, 0.001, -7.5, 1e6};
    channels.push_back({kNames[i], "u", kKeys[i], static_cast<std::uint8_t>(in.Next() % 18),
                        static_cast<std::uint8_t>(in.Next() % 10),
                        {static_cast<ConversionKind>(kind), scales[in.Next() % 6], scales[in.Next() % 6],
                         scales[in.Next() % 6]},
                        in.Next() % 2 == 0 ? ValueFormat::Fixed2 : ValueFormat::Integer});
  }
  std::vector<StatusField> fields;
  // Up to four status fields, each with any mask and 0..16 texts, so text counts that do not match
  // the mask are produced too.
  for (int n = in.Next() % 5, i = 0; i < n; ++i) {
    const std::uint8_t mask = in.Next();
    const std::size_t texts = in.Next() % 17;
    fields.push_back({kCaptions[i], kKeys[i], static_cast<std::uint8_t>(in.Next() % 18), mask,
                      std::span<const std::string_view>(kTexts, texts)});
  }
  // The spans point into these local vectors, which live until the case returns.
  format.Channels = channels;
  format.StatusFields = fields;
  if (!CheckFormat(format).empty()) return {};  // refused: nothing more is asked of it

  // Every payload that follows, as a frame of the format in a log.
  std::string log;
  std::vector<std::vector<std::uint8_t>> payloads;
  // At most 64 whole payloads are taken from the remaining bytes; a shorter tail is dropped.
  for (std::span<const std::uint8_t> rest = in.Rest(); rest.size() >= format.PayloadSize && payloads.size() < 64;
       rest = rest.subspan(format.PayloadSize)) {
    std::vector<std::uint8_t> payload(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(format.PayloadSize));
    // The first byte is forced to the identifier, so every frame must decode as telemetry of this
    // format.
    payload[0] = format.PayloadIdentifier;
    // The frame is built as a KISS command byte, the destination and source addresses, the UI
    // control byte, the no-layer-3 PID, then the payload.
    std::vector<std::uint8_t> frame{kCommandData};
    const auto destination = EncodeAddress(format.DestinationCall, 0, false);
    const auto source = EncodeAddress(format.SourceCall, 0, true);
    frame.insert(frame.end(), destination.begin(), destination.end());
    frame.insert(frame.end(), source.begin(), source.end());
    frame.push_back(kControlUi);
    frame.push_back(kPidNoLayer3);
    frame.insert(frame.end(), payload.begin(), payload.end());
    AppendKissFrame(log, frame);
    payloads.push_back(std::move(payload));
  }
  const fs::path path = dir / "format.kss";
  {
    std::ofstream out(path, std::ios::binary);
    out << log;
    if (!out) return "cannot write the log to " + path.string();
  }
  TelemetryDecoder decoder(format);
  ReportSession report;
  decoder.AddRecordSink(report);
  const ReadResult result = decoder.ReadLogFile(path.string());
  // A log made only of this format's frames must read with no failure of the log or the report.
  if (!result.ok()) return "a log of the format cannot be read";
  if (decoder.RecordCount() != payloads.size()) return "a frame of the format is not telemetry of it";
  std::string expected = ReportHeaderText();
  for (std::size_t r = 0; r < payloads.size(); ++r) {
    const RecordView view = decoder.Records()[r];
    if (!std::equal(view.Payload().begin(), view.Payload().end(), payloads[r].begin(), payloads[r].end()))
      return "the record holds another payload";
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const double value = view.Value(i);
      if (std::isnan(value)) return "a channel's value is not a number";
      const ConversionKind kind = channels[i].Convert.Kind;
      // Only Scaled values may be negative; PowerOfTwo values are also capped at the signed 32-bit
      // maximum.
      if (kind != ConversionKind::Scaled && value < 0) return "an unsigned value below zero";
      if (kind == ConversionKind::PowerOfTwo && value > 2147483647.0) return "a power of two past its ceiling";
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (view.StatusText(i).empty()) return "a status field without its text";
    if (view.MonitorLine().size() > kMaxMonitorLine) return "the monitor line is cut";
    std::string block;
    AppendRecordBlockText(block, view, '.');
    // Each block must stay within the bound computed for the format; the blocks are joined to form
    // the expected report.
    if (block.size() > MaxRecordBlockBytes(format)) return "a block past its bound";
    expected += block;
    // The same record made from its payload alone.
    const TelemetryRecord alone = MakeRecord(payloads[r]);
    if (!SameRecord(RecordView(format, alone, kNoReceptionStamp), view, false))
      return "a record differs from the same payload's";
  }
  // The report written during the read must equal the header followed by every block.
  if (ReadAll(TlmPathFor(path.string())) != expected) return "the report differs from its records";
  return {};
}

}  // namespace tarnevo5::fuzz
