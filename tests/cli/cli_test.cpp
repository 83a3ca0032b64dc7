// SPDX-License-Identifier: GPL-3.0-or-later
// tarnevo5-decode as a user runs it: formats, reports, exit statuses, messages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "loggen.h"
#include "output.h"
#include "run_program.h"
#include "test_files.h"

namespace tarnevo5 {
namespace {

using testing::ProgramRun;
using testing::ReadWholeFile;
using testing::RunProgram;

const loggen::Payload kExample{0xD0, 0x14, 0x7D, 0x05, 0x03, 0x00, 0x3F};

// Runs the built decoder with standard input read from stdinPath and with the given environment.
// The default of /dev/null means a test that reads no standard input never blocks waiting for it.
// C.UTF-8 is added after the caller's entries, so a caller's own LC_ALL overrides it.
ProgramRun Decode(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null",
                  const std::vector<std::string>& env = {}) {
  std::vector<std::string> fullEnv = env;  // the first of a name wins
  fullEnv.push_back("LC_ALL=C.UTF-8");
  return RunProgram(TARNEVO5_DECODE, args, stdinPath, fullEnv);
}

// Each test gets its own TempDir in dir_, so logs and the reports written beside them (such as
// pass12.tlm) never collide between tests.
class Cli : public ::testing::Test {
 protected:
  // The example frame with its stamp, and a record whose stamp needs csv quoting.
  std::string ExampleLog(const std::string& name = "pass12.kss") {
    // The stamp frame goes in before the telemetry frame, and the record decoded from the
    // telemetry frame carries that stamp text and its parsed time.
    loggen::Bytes log;
    loggen::AppendKiss(log, loggen::StampFrame("RCVD Tue 10 Mar 2009 14:22:07 UT"));
    loggen::AppendKiss(log, loggen::TelemetryFrame(kExample));
    const std::string path = dir_ / name;
    // EXPECT rather than ASSERT because the helper returns a value: a failed write is reported,
    // but the path is still returned.
    EXPECT_TRUE(loggen::WriteFile(path, log));
    return path;
  }
  // A zero-byte log is valid input that yields no records, so it adds no rows and no error.
  std::string EmptyLog() {
    const std::string path = dir_ / "empty.kss";
    testing::WriteWholeFile(path, "");
    return path;
  }
  testing::TempDir dir_;
};

// Text output rounds channel values to two decimals, while CSV and JSON carry full precision
// (-3.61 against -3.612137254901967). The degree sign must come out as UTF-8 under C.UTF-8.
const std::string kTextBlock =
    "Tue 10 Mar 2009 14:22:07 UT  QR9SAT>QR9GND:  D0 14 7D 05 03 00 3F \n"
    "APD Temperature : -3.61 \u00B0C\n"
    "High Voltage    : 7.77 V\n"
    "Counter         : 504 \n"
    "\n";
// Column order is fixed: log and record number first, then the numeric channels, the status
// fields, the monitor line and the ISO time.
const std::string kCsvHeader =
    "log,record,stamp,status,temperature,high_voltage,counter,apd_status,hv_status,temp_corr,data_mode,"
    "active_detector,apd_gain,detector_threshold,monitor_line,time\n";

TEST_F(Cli, TextIsTheReportBlockInUtf8WithLineFeeds) {
  const ProgramRun run = Decode({ExampleLog()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, kTextBlock);
  EXPECT_EQ(run.Err, "");
}

// The same log is given twice with an empty log between them. Record numbers restart at 1 for each
// log, the header appears only once, and the empty log contributes nothing.
TEST_F(Cli, CsvHasOneHeaderAndARowPerRecord) {
  const std::string log = ExampleLog();
  const ProgramRun run = Decode({"--format", "csv", log, EmptyLog(), log});
  EXPECT_EQ(run.Status, 0) << run.Err;
  // The stamp has no comma or quote, so it stays unquoted. The trailing space of the monitor line
  // is kept.
  const std::string row = ",1,Tue 10 Mar 2009 14:22:07 UT,20,-3.612137254901967,7.7745098039215685,504,OPERATION,"
                          "OUTPUT,INACTIVE,VALID,APD A,GAIN 50,219 mV,QR9SAT>QR9GND:  D0 14 7D 05 03 00 3F ,"
                          "2009-03-10T14:22:07Z\n";
  EXPECT_EQ(run.Out, kCsvHeader + log + row + log + row);
}

TEST_F(Cli, CsvHeaderEvenWithoutRecords) {
  const ProgramRun run = Decode({"-f", "csv", EmptyLog()});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, kCsvHeader);
}

// A field is quoted only if it holds a comma, a double quote or a newline. Inner quotes are
// doubled, so say "hi" becomes "say ""hi""".
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(cli::CsvField("plain text"), "plain text");
  EXPECT_EQ(cli::CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(cli::CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(cli::CsvField("two\nlines"), "\"two\nlines\"");
}

// The file name holds a comma and quotes, so the log value only round-trips if JSON escaping is
// applied to it.
TEST_F(Cli, JsonLinesCarryTheSameFieldsWithTheirTypes) {
  const std::string log = ExampleLog("we,ird \"name\".kss");
  const ProgramRun run = Decode({"--format=json", log});
  EXPECT_EQ(run.Status, 0) << run.Err;
  std::istringstream lines(run.Out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  const auto record = nlohmann::json::parse(line);
  EXPECT_EQ(record["log"], log);
  EXPECT_EQ(record["record"], 1);
  EXPECT_EQ(record["stamp"], "Tue 10 Mar 2009 14:22:07 UT");
  EXPECT_EQ(record["status"], 20);
  // The doubles are compared exactly. The decoder must use this same formula in this order to get
  // a bit-identical result. The inputs are 0x7D = 125 and 0x05 = 5 from kExample.
  EXPECT_EQ(record["temperature"].get<double>(), 125.0 / 255.0 * 91.712 - 48.569);
  EXPECT_EQ(record["high_voltage"].get<double>(), 5.0 / 255.0 * 396.5);
  EXPECT_EQ(record["counter"], 504);
  EXPECT_EQ(record["data_mode"], "VALID");
  EXPECT_EQ(record["detector_threshold"], "219 mV");
  EXPECT_EQ(record["monitor_line"], "QR9SAT>QR9GND:  D0 14 7D 05 03 00 3F ");
  EXPECT_EQ(record["time"], "2009-03-10T14:22:07Z");
  EXPECT_FALSE(std::getline(lines, line));
}

TEST_F(Cli, FrameTextsBecomeUtf8) {
  loggen::Bytes log;
  // High stamp bytes must map as the expectation below shows: 0xB0 to U+00B0, 0x80 to U+20AC, and
  // 0x81 kept as U+0081. The quote and comma also test JSON escaping.
  loggen::AppendKiss(log, loggen::StampFrame(std::string("RCVD \xB0\x80\x81\"x,") + std::string(21, ' ')));
  loggen::AppendKiss(log, loggen::TelemetryFrame(kExample));
  ASSERT_TRUE(loggen::WriteFile(dir_ / "odd.kss", log));
  const ProgramRun run = Decode({"-f", "json", dir_ / "odd.kss"});
  // The whole of standard output is parsed as one JSON value, so exactly one record line is
  // expected.
  const auto record = nlohmann::json::parse(run.Out);
  EXPECT_EQ(record["stamp"], std::string("\u00B0\u20AC\u0081\"x,") + std::string(21, ' '));
  EXPECT_EQ(record["time"], "") << "a stamp text that is no time has none";
}

TEST_F(Cli, ReportIsTheWindowsReportWithTheClosingSummary) {
  // With -f none nothing goes to standard output. The report is written next to the log as
  // pass12.tlm and must match the committed example byte for byte.
  const ProgramRun run = Decode({"--report", "-f", "none", ExampleLog()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(ReadWholeFile(dir_ / "pass12.tlm"), ReadWholeFile(TARNEVO5_TEST_DATA "/example.tlm"));
}

TEST_F(Cli, StandardInputIsALog) {
  // "-" reads the log from standard input, which is fed from the example log file.
  const ProgramRun run = Decode({"-"}, ExampleLog());
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, kTextBlock);
}

TEST_F(Cli, SummaryCountsTheFrames) {
  // The summary goes to standard error: 57 telemetry + 57 stamp + 4 other = 118 frames.
  const ProgramRun run = Decode({"--summary", "-f", "none", TARNEVO5_SAMPLE});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, std::string(TARNEVO5_SAMPLE) +
                         ": 118 frames: 57 telemetry, 57 stamp, 4 other, 0 malformed; 0 cut off at the end; "
                         "0 bytes outside frames\n");
}

TEST_F(Cli, VerboseNamesDroppedFrames) {
  // The length is given explicitly because the bytes include 0x00. With KISS FEND 0xC0 and FESC
  // 0xDB, the sequence DB 41 is an invalid escape in the frame starting at byte 0. The C0 at byte
  // 4 closes that frame and opens the next one, which ends without a FEND.
  testing::WriteWholeFile(dir_ / "bad.kss", std::string("\xC0\x00\xDB\x41\xC0\x00\x01", 7));
  const ProgramRun run = Decode({"--verbose", "-f", "none", dir_ / "bad.kss"});
  EXPECT_EQ(run.Err, dir_ / "bad.kss" + ": malformed frame (bad escape) at byte 0\n" + dir_ / "bad.kss" +
                         ": frame cut off by the end at byte 4\n");
}

TEST_F(Cli, LocaleDecimalSeparatorForTextAndReportButNotCsv) {
  // Build a comma locale of our own so the test does not depend on what the system has.
  const std::string locales = dir_ / "locales";
  std::filesystem::create_directory(locales);
  // LOCPATH points glibc at this private locale directory. If localedef fails, the test is skipped
  // rather than failed.
  const ProgramRun made = RunProgram("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"});
  if (made.Status != 0) GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here: " << made.Err;
  const std::vector<std::string> german{"LOCPATH=" + locales, "LC_ALL=de_DE.UTF-8"};
  const std::string log = ExampleLog();
  // -r without -f keeps text output on standard output and also writes the report, so both should
  // show the comma separator.
  const ProgramRun text = Decode({"-r", log}, "/dev/null", german);
  EXPECT_NE(text.Out.find("APD Temperature : -3,61 \u00B0C\n"), std::string::npos) << text.Out;
  EXPECT_NE(ReadWholeFile(dir_ / "pass12.tlm").find("High Voltage    : 7,77 V\r\n"), std::string::npos);
  const ProgramRun csv = Decode({"-f", "csv", log}, "/dev/null", german);
  // CSV keeps the dot whatever the locale, so its numbers never clash with the comma delimiter.
  EXPECT_NE(csv.Out.find(",-3.612137254901967,7.7745098039215685,"), std::string::npos) << csv.Out;
}

struct StatusCase {
  const char* name;
  std::vector<std::string> args;  // "LOG" stands for a good log
  int status;
  const char* errorPart;  // part of standard error
  bool printsRecords;
};

// Inherits Cli so each parameterised case can build the example log in its own directory.
class ExitStatus : public Cli, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatus, SaysWhatWentWrong) {
  const StatusCase& c = GetParam();
  const std::string log = ExampleLog();
  std::vector<std::string> args;
  // Each "LOG" placeholder is replaced by the path of the freshly written example log.
  for (const std::string& a : c.args) args.push_back(a == "LOG" ? log : a);
  const ProgramRun run = Decode(args);
  EXPECT_EQ(run.Status, c.status) << run.Err;
  // An empty errorPart is found at position 0, so for Help only the status and stdout are checked.
  EXPECT_NE(run.Err.find(c.errorPart), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out.find("QR9SAT>QR9GND") != std::string::npos, c.printsRecords) << run.Out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatus,
    ::testing::Values(
        StatusCase{"NoLog", {}, 2, "tarnevo5-decode: LOG is required", false},
        StatusCase{"UnknownOption", {"--colour", "LOG"}, 2, "--colour", false},
        StatusCase{"UnknownFormat", {"-f", "xml", "LOG"}, 2, "--format: xml not in {text,csv,json,none}", false},
        StatusCase{"ReportFromStandardInput", {"--report", "-"}, 2, "standard input has no place for a report", false},
        StatusCase{"Help", {"--help"}, 0, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Help and version go to standard output. Only the first version line is compared exactly; the
// licence line may appear anywhere after it.
TEST_F(Cli, HelpAndVersionGoToStandardOutput) {
  EXPECT_NE(Decode({"--help"}).Out.find("Usage: tarnevo5-decode [OPTIONS] LOG..."), std::string::npos);
  const std::string version = Decode({"--version"}).Out;
  EXPECT_EQ(version.substr(0, version.find('\n') + 1), "tarnevo5-decode 0.3\n");
  EXPECT_NE(version.find("\nLicence GPL-3.0-or-later: "), std::string::npos) << version;
}

}  // namespace
}  // namespace tarnevo5

namespace tarnevo5 {
namespace {

// The committed sample must stay byte-identical to what loggen::SampleLog produces, since the
// summary test counts its frames.
TEST(SampleLog, CommittedSampleIsWhatTheGeneratorMakes) {
  const loggen::Bytes made = loggen::SampleLog();
  EXPECT_EQ(testing::ReadWholeFile(TARNEVO5_SAMPLE), std::string(made.begin(), made.end()))
      << "regenerate it with: tarnevo5-loggen sample samples/pass.kss";
}

}  // namespace
}  // namespace tarnevo5

namespace tarnevo5 {
namespace {

// A channel added to a copy of the format is one row: csv gets its column, json its key.
TEST(Printer, AChannelAddedToTheFormatIsPrintedToo) {
  // The channel list is copied out of kTarnevo5 so the shared format is left unchanged. Only the
  // copy gains the extra channel.
  std::vector<ChannelField> channels(kTarnevo5.Channels.begin(), kTarnevo5.Channels.end());
  channels.push_back({"Exponent        ", "", "exponent", 4, 1, {ConversionKind::Unsigned}, ValueFormat::Integer});
  TelemetryFormat wider = kTarnevo5;
  wider.Channels = channels;
  RecordTable table(wider);
  const std::array<std::uint8_t, 7> payload{0xD0, 0x14, 0x7D, 0x05, 0x03, 0x00, 0x3F};
  table.Append(payload, {StampText("Tue 10 Mar 2009 14:22:07 UT"), kNoMilliseconds}, true);
  for (const auto& [format, expected] : std::vector<std::pair<cli::Format, std::string>>{
           {cli::Format::Csv, "log,record,stamp,status,temperature,high_voltage,counter,exponent,apd_status,"},
           {cli::Format::Csv, ",504,3,OPERATION,"},
           {cli::Format::Json, "\"counter\":504,\"exponent\":3,"}}) {
    // A fresh directory per case means each output file holds only that case's output.
    testing::TempDir dir;
    std::FILE* out = std::fopen((dir / "out").c_str(), "w");
    ASSERT_NE(out, nullptr);
    cli::RecordPrinter printer(out, format, '.', wider);
    // Begin writes whatever comes before records (the CSV header) and must be called before Print.
    printer.Begin();
    printer.Print("pass.kss", 1, table[0]);
    // Closing the file flushes its buffer before the file is read back.
    std::fclose(out);
    EXPECT_NE(testing::ReadWholeFile(dir / "out").find(expected), std::string::npos)
        << testing::ReadWholeFile(dir / "out");
  }
}

}  // namespace
}  // namespace tarnevo5
