// SPDX-License-Identifier: GPL-3.0-or-later
// The .tlm report: its path, its bytes, and what happens when it cannot be written.
#include "report.h"

#include <gtest/gtest.h>

#include "exclusive_lock.h"
#include "file_lock.h"
#include "log_reader.h"
#include "loggen.h"
#include "report_session.h"
#include "test_files.h"

namespace tarnevo5 {
namespace {

using loggen::Bytes;

// A log path and the report path TlmPathFor must give for it.
struct PathCase {
  const char* name;
  const char* log;
  const char* report;
};

class ReportPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ReportPath, SitsBesideTheLog) { EXPECT_EQ(TlmPathFor(GetParam().log), GetParam().report); }

// Only the extension of the last name is replaced. A name with no extension, or whose only dot
// leads it, gets .tlm appended. A log already ending in .tlm, in any letter case, gets a second
// .tlm, so the report path never equals the log path. An empty path stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportPath,
    ::testing::Values(PathCase{"ExtensionReplaced", "/logs/pass12.kss", "/logs/pass12.tlm"},
                      PathCase{"OnlyLastExtensionReplaced", "/logs/pass.2009.txt", "/logs/pass.2009.tlm"},
                      PathCase{"DotsInFoldersUntouched", "/data.old/pass.kss", "/data.old/pass.tlm"},
                      PathCase{"NoExtensionAppends", "/data.old/pass", "/data.old/pass.tlm"},
                      PathCase{"RelativeName", "pass.kss", "pass.tlm"},
                      PathCase{"LeadingDotIsNoExtension", "/logs/.kss", "/logs/.kss.tlm"},
                      PathCase{"TlmLogGetsAnotherTlm", "/logs/a.tlm", "/logs/a.tlm.tlm"},
                      PathCase{"TlmInAnyCase", "/logs/A.TLM", "/logs/A.TLM.tlm"}, PathCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportText, BlockWithEmptyStampStartsWithTwoSpacesAndUsesTheSeparator) {
  const std::array<std::uint8_t, 7> payload{0xD0, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x07};
  const TelemetryRecord record = MakeRecord(payload);
  std::string text;
  AppendRecordBlockText(text, RecordView(kTarnevo5, record, kNoReceptionStamp), ',');
  // With no stamp the block still opens with two spaces, then the monitor line. Raw 0xFF on both
  // analogue channels gives their top values, 43.14 and 396.50, written with the comma. Counter
  // bytes 00 00 07 give exponent 0 and mantissa 7. Lines end in CR LF, and an empty line closes
  // the block.
  EXPECT_EQ(text,
            "  QR9SAT>QR9GND:  D0 00 FF FF 00 00 07 \r\nAPD Temperature : 43,14 \xB0"
            "C\r\n"
            "High Voltage    : 396,50 V\r\nCounter         : 7 \r\n\r\n");
}

// Sets the report option from a script at the start of each read and before each record,
// the last answer repeating: the option as a user toggles it during a read.
struct OptionScript : RecordSink {
  explicit OptionScript(ReportSession& report) : report(report) {}
  void ReadBegins(const std::string& /*logPath*/) override { report.SetEnabled(Next()); }
  void Stored(const RecordTable& /*table*/, std::size_t /*index*/) override { report.SetEnabled(Next()); }
  // Once the script runs out, its last answer repeats; every script given here has at least one
  // answer, since back() is read then.
  bool Next() { return next < answers.size() ? answers[next++] : answers.back(); }
  void Script(std::vector<bool> script) {
    answers = std::move(script);
    next = 0;
  }
  ReportSession& report;
  // By default every step answers true, so fixtures that never call Script write a full report.
  std::vector<bool> answers{true};
  std::size_t next = 0;
};

class Report : public ::testing::Test {
 protected:
  // Writes the given frames as one KISS log in the temporary folder and returns its path.
  std::string Write(const std::string& name, std::initializer_list<Bytes> frames) {
    Bytes log;
    for (const Bytes& frame : frames) loggen::AppendKiss(log, frame);
    const std::string path = dir_ / name;
    EXPECT_TRUE(loggen::WriteFile(path, log));
    return path;
  }
  void SetUp() override {
    // host_ must come before report_. In OptionIsAskedForEveryRecord the second record is left out
    // only if the option is set before the session handles that same record.
    decoder_.AddRecordSink(host_);
    decoder_.AddRecordSink(report_);
  }
  testing::TempDir dir_;
  ReportSession report_;
  // Declared after report_, which it holds by reference, so report_ is already constructed when
  // host_ binds to it.
  OptionScript host_{report_};
  TelemetryDecoder decoder_;
};

// Status 0x14, then raw 0x7D, 0x05 and counter 03 00 3F: -3.61, 7.77 and 504.
const loggen::Payload kExample{0xD0, 0x14, 0x7D, 0x05, 0x03, 0x00, 0x3F};
const std::string kHeader = ReportHeaderText();

// The stamp frame before the telemetry frame gives the record its reception time; the whole file,
// header, block and summary, must equal the stored example.tlm.
TEST_F(Report, ExampleReportComesOutByteForByte) {
  const std::string log =
      Write("pass12.kss", {loggen::StampFrame("RCVD Tue 10 Mar 2009 14:22:07 UT"), loggen::TelemetryFrame(kExample)});
  ASSERT_TRUE(decoder_.ReadLogFile(log).ok());
  ASSERT_FALSE(report_.AppendClosingSummary(decoder_.Records()));
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "pass12.tlm"), testing::ReadWholeFile(TARNEVO5_TEST_DATA "/example.tlm"));
}

// A second read of the same log rebuilds a.tlm from nothing rather than appending, so the bytes
// come out identical.
TEST_F(Report, SecondReadEmptiesAndRewritesTheReport) {
  const std::string log = Write("a.kss", {loggen::TelemetryFrame(kExample)});
  (void)decoder_.ReadLogFile(log);
  const std::string once = testing::ReadWholeFile(dir_ / "a.tlm");
  (void)decoder_.ReadLogFile(log);
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "a.tlm"), once);
}

// A frame that is not telemetry gives no record. The header is written when the read begins, and
// the summary of an empty table adds nothing and returns no failure.
TEST_F(Report, NoTelemetryLeavesOnlyTheHeaderAndNoSummary) {
  const std::string log = Write("a.kss", {loggen::Frame(0, "APRS", 0, "DL1ABC", 0, Bytes(9, 'b'))});
  EXPECT_TRUE(decoder_.ReadLogFile(log).ok());
  EXPECT_FALSE(report_.AppendClosingSummary(decoder_.Records()));
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "a.tlm"), kHeader);
}

TEST_F(Report, OptionIsAskedForEveryRecord) {
  // With the last answer false, the second record's block is left out, so the file is the header
  // plus the first block.
  host_.Script({true, true, false});  // the start of the read, then each record
  const std::string log = Write("a.kss", {loggen::TelemetryFrame(kExample), loggen::TelemetryFrame(kExample)});
  (void)decoder_.ReadLogFile(log);
  std::string expected = kHeader;
  AppendRecordBlockText(expected, decoder_.Records()[0], '.');
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "a.tlm"), expected);
}

TEST_F(Report, AnotherLogsRecordsNeverReachAnEarlierReport) {
  (void)decoder_.ReadLogFile(Write("a.kss", {loggen::TelemetryFrame(kExample)}));
  const std::string report = testing::ReadWholeFile(dir_ / "a.tlm");
  // b.kss is read with the option off at its start, then turned on for its record, then
  // the window closes: neither its block nor its summary belongs in a.tlm.
  host_.Script({false, true});
  (void)decoder_.ReadLogFile(Write("b.kss", {loggen::TelemetryFrame(kExample)}));
  // Both checks are needed: b's summary must not go to the still-started a.tlm, and no b.tlm may
  // appear.
  EXPECT_FALSE(report_.AppendClosingSummary(decoder_.Records()));
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "a.tlm"), report);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.tlm"));
}

// With the option off at the read's start no report exists, so the summary returns no failure and
// creates no file.
TEST_F(Report, SummaryNeedsAStartedReport) {
  host_.Script({false});
  (void)decoder_.ReadLogFile(Write("a.kss", {loggen::TelemetryFrame(kExample)}));
  EXPECT_FALSE(report_.AppendClosingSummary(decoder_.Records()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.tlm"));
}

// The report's failure is returned once, in ReportFailure and not LogFailure, and both records
// still land in the table.
TEST_F(Report, ReportThatIsAFolderFailsOnceAndRecordsAreStillRead) {
  std::filesystem::create_directory(dir_ / "a.tlm");
  const std::string log = Write("a.kss", {loggen::TelemetryFrame(kExample), loggen::TelemetryFrame(kExample)});
  const ReadResult result = decoder_.ReadLogFile(log);
  EXPECT_FALSE(result.LogFailure);
  ASSERT_TRUE(result.ReportFailure);
  EXPECT_EQ(result.ReportFailure->Message(), dir_ / "a.tlm" + ": cannot write report: Is a directory");
  EXPECT_EQ(decoder_.RecordCount(), 2u);
  // No report was written, so there is no summary to append (and no second complaint).
  EXPECT_FALSE(report_.AppendClosingSummary(decoder_.Records()));
}

// An existing file is replaced only if it is empty or begins with the whole header. Other text,
// even a header cut short after 10 characters, stays byte for byte, and the read returns why.
TEST_F(Report, OnlyAReportOfOursIsReplaced) {
  struct Case {
    const char* name;
    std::string before;
    bool replaced;
  };
  const std::string log = Write("a.kss", {loggen::TelemetryFrame(kExample)});
  for (const Case& c : std::initializer_list<Case>{
           {"empty", "", true},
           {"ours", kHeader + "  an older block\n", true},
           {"notes", "Pass notes: AOS 14:20, LOS 14:31\n", false},
           {"ours cut before its title ends", kHeader.substr(0, 10), false},
       }) {
    SCOPED_TRACE(c.name);
    testing::WriteWholeFile(dir_ / "a.tlm", c.before);
    const ReadResult result = decoder_.ReadLogFile(log);
    EXPECT_EQ(decoder_.RecordCount(), 1u) << "the records are read whatever the report";
    if (c.replaced) {
      EXPECT_TRUE(result.ok());
      EXPECT_EQ(testing::ReadWholeFile(dir_ / "a.tlm").substr(0, kHeader.size()), kHeader);
      continue;
    }
    ASSERT_TRUE(result.ReportFailure);
    EXPECT_EQ(result.ReportFailure->Message(),
              dir_ / "a.tlm" +
                  ": not a report of this program (it does not begin with \"TARNEVO-5 AFSK Telemetry "
                  "Decoder\"): it is left as it is");
    EXPECT_EQ(testing::ReadWholeFile(dir_ / "a.tlm"), c.before);
  }
}

// While first holds the file, second can neither create it nor append to it; once first closes,
// appending succeeds. The locker is reset to nullptr at the end, so later tests run without
// locking.
TEST_F(Report, OneWriterAtATime) {
  SetFileLocker(LockFileExclusively);
  ReportFile first, second;
  ASSERT_FALSE(first.Create(dir_ / "a.tlm"));
  const MaybeFailure refused = second.Create(dir_ / "a.tlm");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Message(), dir_ / "a.tlm" + ": cannot write report: another program is writing it");
  // EXPECT_TRUE here means a failure was returned.
  EXPECT_TRUE(second.OpenForAppend(dir_ / "a.tlm")) << "nor may it append";
  EXPECT_FALSE(first.Close());
  EXPECT_FALSE(second.OpenForAppend(dir_ / "a.tlm"));
  SetFileLocker(nullptr);
}

TEST_F(Report, WritesAreGatheredIntoLargePieces) {
  // 40 KiB of blocks stay in the report's buffer until it is flushed: a million-record
  // report then costs a few thousand writes, not tens of thousands.
  ReportFile report;
  const std::string path = dir_ / "a.tlm";
  ASSERT_FALSE(report.Create(path));
  const std::string block(160, 'x');
  for (int i = 0; i < 256; ++i) ASSERT_FALSE(report.Write(block));
  // 256 blocks of 160 bytes make 40960 bytes, and the file size is still 0, so the buffer holds at
  // least that much before anything is written.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  ASSERT_FALSE(report.Flush());
  EXPECT_EQ(std::filesystem::file_size(path), 256u * block.size());
}

}  // namespace
}  // namespace tarnevo5
