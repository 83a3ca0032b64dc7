// SPDX-License-Identifier: GPL-3.0-or-later
// The report session on its own: which file the blocks go to, and the summary at the end.
#include "report_session.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace tarnevo5 {
namespace {

TelemetryRecord RecordWithStatus(int status) {
  TelemetryRecord record;
  record.Status = status;
  record.Temperature = -3.6121;
  record.HighVoltage = 7.7745;
  record.Counter = 504;
  record.Stamp = "Tue 10 Mar 2009 14:22:07 UT";
  record.MonitorLine = "QR9SAT>QR9GND:  D0 14 7D 05 03 00 3F ";
  return record;
}

std::string Block(const TelemetryRecord& record, char separator = '.') {
  std::string text;
  AppendRecordBlockText(text, record, separator);
  return text;
}

std::string Summary(int status) {
  std::string text(kReportLineEnd);
  AppendStatusLinesText(text, status);
  return text;
}

class Session : public ::testing::Test {
 protected:
  /// The record table of a read whose records have these statuses.
  const RecordTable& Table(std::initializer_list<int> statuses) {
    table_.clear();
    for (const int status : statuses) table_.emplace_back() = RecordWithStatus(status);
    return table_;
  }
  RecordTable table_;
  testing::TempDir dir_;
};

TEST_F(Session, HeaderBlocksAndSummaryInOrder) {
  ReportSession report(',');
  ASSERT_FALSE(report.Start(dir_ / "pass.kss"));
  EXPECT_EQ(report.TlmPath(), dir_ / "pass.tlm");
  ASSERT_FALSE(report.Append(RecordWithStatus(0x14)));
  ASSERT_FALSE(report.Append(RecordWithStatus(0x84)));
  ASSERT_FALSE(report.Close());
  ASSERT_FALSE(report.AppendClosingSummary(Table({0x14, 0x84})));
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "pass.tlm"), ReportHeaderText() + Block(RecordWithStatus(0x14), ',') +
                                                           Block(RecordWithStatus(0x84), ',') + Summary(0x84));
}

TEST_F(Session, BlocksReachTheFileOnFlushAndAfterACloseReopenIt) {
  ReportSession report;
  ASSERT_FALSE(report.Start(dir_ / "a.kss"));
  ASSERT_FALSE(report.Append(RecordWithStatus(1)));
  ASSERT_FALSE(report.Flush());
  const std::string once = ReportHeaderText() + Block(RecordWithStatus(1));
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "a.tlm"), once);
  ASSERT_FALSE(report.Close());
  ASSERT_FALSE(report.Append(RecordWithStatus(2)));  // a later block is appended, never truncating
  ASSERT_FALSE(report.Close());
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "a.tlm"), once + Block(RecordWithStatus(2)));
}

TEST_F(Session, NothingIsWrittenBeforeAReportIsStarted) {
  ReportSession report;
  EXPECT_FALSE(report.Append(RecordWithStatus(1)));
  EXPECT_FALSE(report.AppendClosingSummary(Table({1})));
  const MaybeFailure failure = report.AppendStatusSummary(1);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Reason, "no report was started");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(Session, NoSummaryWithoutRecordsOrAfterAReportThatFailed) {
  ReportSession report;
  ASSERT_FALSE(report.Start(dir_ / "a.kss"));
  ASSERT_FALSE(report.Close());
  EXPECT_FALSE(report.AppendClosingSummary(Table({})));
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "a.tlm"), ReportHeaderText());

  std::filesystem::create_directory(dir_ / "b.tlm");
  const MaybeFailure failure = report.Start(dir_ / "b.kss");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Message(), dir_ / "b.tlm" + ": cannot write report: Is a directory");
  EXPECT_FALSE(report.AppendClosingSummary(Table({1})));
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "a.tlm"), ReportHeaderText()) << "the earlier report is left alone";
}

}  // namespace
}  // namespace tarnevo5
