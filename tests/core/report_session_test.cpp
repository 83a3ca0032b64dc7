// SPDX-License-Identifier: GPL-3.0-or-later
// The report session on its own: which file the blocks go to, and the summary at the end.
#include "report_session.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace tarnevo5 {
namespace {

// Every record here carries this one stamp text and no milliseconds, so the blocks differ only by
// their status byte.
const ReceptionStamp kStamp{"Tue 10 Mar 2009 14:22:07 UT", kNoMilliseconds};

/// The record of payload D0 ss 7D 05 03 00 3F: -3.61 degrees, 7.77 V, counter 504.
TelemetryRecord RecordWithStatus(int status) {
  // Only byte 1, the status, varies; the other six bytes are the example payload described above.
  const std::array<std::uint8_t, 7> payload{0xD0, static_cast<std::uint8_t>(status), 0x7D, 0x05, 0x03, 0x00, 0x3F};
  return MakeRecord(payload);
}

RecordView View(const TelemetryRecord& record) { return {kTarnevo5, record, kStamp}; }

// Builds the expected text of one block. The default '.' matches a session made without a
// separator, which is what the second test compares against.
std::string Block(const TelemetryRecord& record, char separator = '.') {
  std::string text;
  AppendRecordBlockText(text, View(record), separator);
  return text;
}

// The expected summary is a line end followed by the status lines of one record; the tests pass
// the status of the table's last record.
std::string Summary(int status) {
  std::string text(kReportLineEnd);
  AppendStatusLinesText(text, View(RecordWithStatus(status)));
  return text;
}

class Session : public ::testing::Test {
 protected:
  /// The record table of a read whose records have these statuses.
  const RecordTable& Table(std::initializer_list<int> statuses) {
    table_.clear();
    for (const int status : statuses) table_.Append(PayloadOf(status), kStamp, false);
    return table_;
  }
  // The record is static so the returned span still points at live bytes after the return. Each
  // call overwrites it, so a span is good only until the next call, and Table appends each payload
  // before asking for another.
  static std::span<const std::uint8_t> PayloadOf(int status) {
    static TelemetryRecord record;
    record = RecordWithStatus(status);
    return {record.Payload.data(), kTarnevo5.PayloadSize};
  }
  RecordTable table_;
  testing::TempDir dir_;
};

// Start takes the log path and derives the .tlm beside it. The ',' given to the session shows up
// in every block. The summary is appended after Close, so it lands after both blocks.
TEST_F(Session, HeaderBlocksAndSummaryInOrder) {
  ReportSession report(',');
  ASSERT_FALSE(report.Start(dir_ / "pass.kss"));
  EXPECT_EQ(report.TlmPath(), dir_ / "pass.tlm");
  ASSERT_FALSE(report.Append(View(RecordWithStatus(0x14))));
  ASSERT_FALSE(report.Append(View(RecordWithStatus(0x84))));
  ASSERT_FALSE(report.Close());
  ASSERT_FALSE(report.AppendClosingSummary(Table({0x14, 0x84})));
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "pass.tlm"), ReportHeaderText() + Block(RecordWithStatus(0x14), ',') +
                                                           Block(RecordWithStatus(0x84), ',') + Summary(0x84));
}

// Flush returns nothing; whatever went wrong is collected afterwards through TakeFailure.
TEST_F(Session, BlocksReachTheFileOnFlushAndAfterACloseReopenIt) {
  ReportSession report;
  ASSERT_FALSE(report.Start(dir_ / "a.kss"));
  ASSERT_FALSE(report.Append(View(RecordWithStatus(1))));
  report.Flush();
  ASSERT_FALSE(report.TakeFailure());
  const std::string once = ReportHeaderText() + Block(RecordWithStatus(1));
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "a.tlm"), once);
  ASSERT_FALSE(report.Close());
  ASSERT_FALSE(report.Append(View(RecordWithStatus(2))));  // a later block is appended, never truncating
  ASSERT_FALSE(report.Close());
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "a.tlm"), once + Block(RecordWithStatus(2)));
}

// Without Start, Append and AppendClosingSummary do nothing and return no failure, while
// AppendStatusSummary does return one; no file is created either way.
TEST_F(Session, NothingIsWrittenBeforeAReportIsStarted) {
  ReportSession report;
  EXPECT_FALSE(report.Append(View(RecordWithStatus(1))));
  EXPECT_FALSE(report.AppendClosingSummary(Table({1})));
  const MaybeFailure failure = report.AppendStatusSummary(View(RecordWithStatus(1)));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Reason, "no report was started");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// An empty table gives no summary, so a.tlm keeps only its header. A failed Start for b must then
// neither write a summary nor touch the earlier a.tlm.
TEST_F(Session, NoSummaryWithoutRecordsOrAfterAReportThatFailed) {
  ReportSession report;
  ASSERT_FALSE(report.Start(dir_ / "a.kss"));
  ASSERT_FALSE(report.Close());
  EXPECT_FALSE(report.AppendClosingSummary(Table({})));
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "a.tlm"), ReportHeaderText());

  // A directory standing where the report should be makes opening it for writing fail.
  std::filesystem::create_directory(dir_ / "b.tlm");
  const MaybeFailure failure = report.Start(dir_ / "b.kss");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Message(), dir_ / "b.tlm" + ": cannot write report: Is a directory");
  EXPECT_FALSE(report.AppendClosingSummary(Table({1})));
  EXPECT_EQ(testing::ReadWholeFile(dir_ / "a.tlm"), ReportHeaderText()) << "the earlier report is left alone";
}

}  // namespace
}  // namespace tarnevo5
