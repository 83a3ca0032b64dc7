// SPDX-License-Identifier: GPL-3.0-or-later
// The telemetry format as data: a field added to a copy of the table is one row, and the
// decoder, the report and the closing summary all show it.
#include <gtest/gtest.h>

#include <vector>

#include "log_reader.h"
#include "loggen.h"
#include "report_session.h"
#include "test_files.h"

namespace tarnevo5 {
namespace {

// Builds a copy of the TARNEVO-5 format with one more channel and one more status field, and
// checks that CheckFormat accepts it. One logged frame is then decoded with the copy, through a
// decoder that also feeds a report. The new channel's value and the new status text must appear in
// the decoded record, in the channel block of the report and at the end of its closing summary.
// kSpare holds the two texts of the added status bit, for its values 0 and 1.
constexpr std::string_view kSpare[] = {"SPARE OFF", "SPARE ON"};

TEST(Format, AFieldAddedIsOneRowThatEveryOutputShows) {
  std::vector<ChannelField> channels(kTarnevo5.Channels.begin(), kTarnevo5.Channels.end());
  // The test expects 3.0 from this row at channel index 3; byte 4 of the payload below is 0x03.
  channels.push_back({"Exponent        ", "", "exponent", 4, 1, {ConversionKind::Unsigned}, ValueFormat::Integer});
  std::vector<StatusField> fields(kTarnevo5.StatusFields.begin(), kTarnevo5.StatusFields.end());
  // Payload byte 6 is 0x3F, and 0x3F & 0x01 = 1 selects kSpare[1], "SPARE ON", which is read back
  // as status text 7.
  fields.push_back({"Spare Bit           ", "spare", 6, 0x01, kSpare});
  TelemetryFormat wider = kTarnevo5;
  wider.Channels = channels;
  wider.StatusFields = fields;
  ASSERT_EQ(CheckFormat(wider), "");

  testing::TempDir dir;
  loggen::Bytes log;
  loggen::AppendKiss(log, loggen::StampFrame("RCVD Tue 10 Mar 2009 14:22:07 UT"));
  loggen::AppendKiss(log, loggen::TelemetryFrame({0xD0, 0x14, 0x7D, 0x05, 0x03, 0x00, 0x3F}));
  ASSERT_TRUE(loggen::WriteFile(dir / "pass.kss", log));
  ReportSession report;
  TelemetryDecoder decoder(wider);
  decoder.AddRecordSink(report);
  ASSERT_TRUE(decoder.ReadLogFile(dir / "pass.kss").ok());
  ASSERT_EQ(decoder.RecordCount(), 1u);
  EXPECT_EQ(decoder.Records()[0].Value(3), 3.0);
  EXPECT_EQ(decoder.Records()[0].StatusText(7), "SPARE ON");
  // A false result means the summary was written; the report goes to pass.tlm beside the log.
  ASSERT_FALSE(report.AppendClosingSummary(decoder.Records()));
  const std::string text = testing::ReadWholeFile(dir / "pass.tlm");
  // Report lines end in a space and CRLF, and the blank line closes the channel block, so the
  // added channel must come out last in that block, right after Counter.
  EXPECT_NE(text.find("Counter         : 504 \r\nExponent        : 3 \r\n\r\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("Detector Threshold  : 219 mV\r\nSpare Bit           : SPARE ON\r\n")) << text;
}

}  // namespace
}  // namespace tarnevo5
