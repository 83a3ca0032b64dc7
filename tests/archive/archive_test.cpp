// SPDX-License-Identifier: GPL-3.0-or-later
// The station's archive with a real SQLite database: what goes in comes out once, with
// the values of the format in columns; logs without stamps; live frames and their day
// log; rollups that draw what the records draw; a field added to the format.
#include "archive.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>
#include <map>

#include "archive_sink.h"
#include "import.h"
#include "log_reader.h"
#include "loggen.h"
#include "receiving_session.h"
#include "stamp.h"
#include "test_files.h"

namespace tarnevo5::archive {
namespace {

using loggen::Bytes;
namespace fs = std::filesystem;

// Milliseconds since the Unix epoch; every log and live feed in these tests is laid out from this
// instant.
constexpr std::uint64_t kStart = 1765620000000;  // Sat 13 Dec 2025 10:00:00 UTC

/// A log of n telemetry frames, one every `everySeconds`, each after its stamp frame, with
/// a frame of another station after every third.
Bytes PassLog(int n, std::uint64_t startMs, int everySeconds = 20) {
  // Stamp frames are not counted as frames by the import. So n = 30 gives 30 telemetry frames plus
  // 10 frames of the other station: the 40 frames the first test expects.
  Bytes log;
  for (int i = 0; i < n; ++i) {
    // The stamp of frame i is startMs + i·everySeconds·1000. For example, i = 3 every 20 s gives
    // startMs + 60 000. The cast to 64 bits comes before the product, so long runs (2880 frames
    // every 600 s) never multiply in int.
    loggen::AppendKiss(log, loggen::StampFrame(StampFrameText(startMs + static_cast<std::uint64_t>(i) * everySeconds * 1000)));
    // The payload varies with i: the second byte cycles through 0x10..0x13, the third and fourth
    // are i·7 and i·3 cut to a byte, the fifth is always 0x01, and the last two hold i big-endian.
    loggen::AppendKiss(log, loggen::TelemetryFrame({0xD0, static_cast<std::uint8_t>(0x10 + i % 4),
                                                    static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 3),
                                                    0x01, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}));
    // After every third telemetry frame (i = 2, 5, 8, …) comes a frame of another station. Its
    // payload ends in a C0, a byte that KISS must escape.
    if (i % 3 == 2) loggen::AppendKiss(log, loggen::Frame(0, "APRS", 0, "DL1ABC", 7, Bytes{'h', 'i', 0xC0}));
  }
  return log;
}

// Returns the archive, or null after a non-fatal expectation that carries the refusal's message.
// The format defaults to kTarnevo5, as every test uses unless it widens it.
std::unique_ptr<Archive> OpenOrFail(const std::string& path, const TelemetryFormat& format = kTarnevo5) {
  MaybeFailure failure;
  std::unique_ptr<Archive> archive = Archive::Open(path, format, failure);
  EXPECT_TRUE(archive) << (failure ? failure->Message() : "");
  return archive;
}

/// "stamp monitor-line" of every record of a log as a read of it shows them.
std::vector<std::string> LinesOfLog(const std::string& log) {
  // A log that fails to read is only a non-fatal expectation here, so the caller still compares
  // whatever lines were decoded.
  TelemetryDecoder decoder;
  EXPECT_TRUE(decoder.ReadLogFile(log).ok());
  std::vector<std::string> lines;
  for (const RecordView r : decoder.Records()) lines.push_back(r.Stamp().str() + " " + r.MonitorLine().str());
  return lines;
}

// The default range, 0 to 2^50 ms, takes in every stamp these tests use. Each row is rebuilt into
// a record from the format's PayloadSize bytes of its payload. It is then stamped from ReceivedMs,
// so its line matches what LinesOfLog gives for the same frame.
std::vector<std::string> LinesOfArchive(const Archive& archive, std::int64_t from = 0,
                                        std::int64_t to = std::int64_t{1} << 50) {
  std::vector<std::string> lines;
  // ForEachRecord returns an empty failure on success, hence EXPECT_FALSE. The callback's true
  // asks for the next row.
  EXPECT_FALSE(archive.ForEachRecord(from, to, [&](const ArchivedRecord& record) {
    const TelemetryRecord r = MakeRecord({record.Payload.data(), archive.Format().PayloadSize});
    const ReceptionStamp stamp{StampText(StampTimeText(static_cast<std::uint64_t>(record.ReceivedMs))), 0};
    lines.push_back(stamp.Text.str() + " " + RecordView(archive.Format(), r, stamp).MonitorLine().str());
    return true;
  }));
  return lines;
}

// Each test gets a fresh temporary folder. Write puts a log into it and returns its path; Path is
// where the archive file lives in that folder.
class ArchiveTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    EXPECT_TRUE(loggen::WriteFile(dir_ / name, bytes));
    return dir_ / name;
  }
  std::string Path() const { return dir_ / kFileName; }
  testing::TempDir dir_;
};

TEST_F(ArchiveTest, ALogImportedTwiceIsKeptOnceAndReadsBackAsTheLogDoes) {
  const std::string log = Write("pass.kss", PassLog(30, kStart));
  auto archive = OpenOrFail(Path());
  const ImportResult first = Import(log, *archive);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.Added.Frames, 40u);
  EXPECT_EQ(first.Added.Added, 40u);
  EXPECT_EQ(first.Added.Telemetry, 30u);
  // Importing the same log again must recognise each of the 40 frames and add none.
  const ImportResult again = Import(log, *archive);
  EXPECT_EQ(again.Added.Added, 0u);
  EXPECT_EQ(again.Added.AlreadyThere, 40u);

  std::uint64_t records = 0, frames = 0, untimed = 0;
  // Count gives telemetry records, all frames kept, and frames without a time, returning an empty
  // failure when it worked.
  ASSERT_FALSE(archive->Count(records, frames, untimed));
  EXPECT_EQ(records, 30u);
  EXPECT_EQ(frames, 40u);
  EXPECT_EQ(untimed, 0u);
  // The archive's records, rebuilt and stamped from their milliseconds, must read exactly as the
  // log itself does, in the same order.
  EXPECT_EQ(LinesOfArchive(*archive), LinesOfLog(log));
  // A time range: the records of the first ten minutes, the end not included.
  EXPECT_EQ(LinesOfArchive(*archive, kStart, kStart + 10 * 60 * 1000).size(), 30u);
  // Records sit at 0, 20, 40 … s after kStart. The half-open range from 20 s to 100 s holds those
  // at 20, 40, 60 and 80: four records, and the one at 100 is left out.
  EXPECT_EQ(LinesOfArchive(*archive, kStart + 20 * 1000, kStart + 100 * 1000).size(), 4u);
  std::optional<std::pair<std::int64_t, std::int64_t>> extent;
  ASSERT_FALSE(archive->Extent(extent));
  ASSERT_TRUE(extent);
  // The extent runs from the first to the last reception time. The last is record 29 at 29·20 s =
  // 580 000 ms after kStart.
  EXPECT_EQ(extent->first, static_cast<std::int64_t>(kStart));
  EXPECT_EQ(extent->second, static_cast<std::int64_t>(kStart + 29 * 20 * 1000));
  EXPECT_EQ(archive->IntegrityCheck(), "ok");
}

TEST_F(ArchiveTest, FramesOfALogWithoutStampsAreKeptUnderItOnNoTimeAxis) {
  Bytes log;
  // Telemetry frames with no stamp frame anywhere in the log, so none of them has a reception
  // time.
  for (int i = 0; i < 5; ++i) loggen::AppendKiss(log, loggen::TelemetryFrame({0xD0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(i)}));
  const std::string path = Write("plain.kss", log);
  auto archive = OpenOrFail(Path());
  // All five are counted as untimed.
  EXPECT_EQ(Import(path, *archive).Added.Untimed, 5u);
  EXPECT_EQ(Import(path, *archive).Added.Added, 0u) << "the same log again: the same positions";
  std::uint64_t records = 0, frames = 0, untimed = 0;
  ASSERT_FALSE(archive->Count(records, frames, untimed));
  // Untimed frames are kept but are not records. So no time-range read returns them, and the list
  // of lines is empty.
  EXPECT_EQ(untimed, 5u);
  EXPECT_EQ(records, 0u);
  EXPECT_TRUE(LinesOfArchive(*archive).empty());
}

TEST_F(ArchiveTest, LiveFramesAndTheirDayLogAreTheSameFrames) {
  // The live path under test is the session, which feeds both the report and the archive sink.
  // Each frame it receives goes to the sink with the session's reception time and the Origin as
  // its source.
  auto archive = OpenOrFail(Path());
  ArchiveSink sink(*archive);
  ReportSession report;
  TelemetryDecoder decoder;
  decoder.AddRecordSink(report);
  ReceivingOptions options;
  // The session writes its day log into the test's folder; the import at the end reads it back
  // from there.
  options.SaveFolder = dir_.path().string();
  options.Origin = {SourceKind::Tnc, "127.0.0.1:8001"};
  ReceivingSession session(decoder, report, options);
  session.AddFrameSink(sink);
  // Start returns an empty failure when the session opened.
  ASSERT_FALSE(session.Start(kStart));
  const Bytes stream = PassLog(12, kStart);
  // As a TNC sends it: the stamps are in the stream too here, and are frames like any other
  // to the session; the reception time is what the session gives.
  for (int i = 0; i < 12; ++i) {
    Bytes one;
    // Only telemetry frames are fed, one per call. Frame i arrives at kStart + i·20 000 + 250 ms,
    // so the archive must keep the milliseconds and not round them to the second.
    loggen::AppendKiss(one, loggen::TelemetryFrame({0xD0, 1, 2, 3, 4, 5, static_cast<std::uint8_t>(i)}));
    session.FeedKiss(one, kStart + static_cast<std::uint64_t>(i) * 20'000 + 250);
    // Each frame is flushed right after it is fed, so it has reached the sink before the next
    // arrives.
    ASSERT_FALSE(session.Flush());
  }
  ASSERT_TRUE(session.Finish().ok());
  // The sink keeps a failure for the caller to take, and a live write that failed would show here.
  ASSERT_FALSE(sink.TakeFailure());
  EXPECT_EQ(sink.Counts().Added, 12u);
  // Each frame kept with its milliseconds, under the TNC.
  std::vector<std::int64_t> times;
  std::vector<std::string> sources;
  ASSERT_FALSE(archive->ForEachRecord(0, std::int64_t{1} << 50, [&](const ArchivedRecord& r) {
    times.push_back(r.ReceivedMs);
    sources.push_back(r.Source);
    return true;
  }));
  ASSERT_EQ(times.size(), 12u);
  // Frame 3 arrived at kStart + 3·20 000 + 250 = kStart + 60 250.
  EXPECT_EQ(times[3], static_cast<std::int64_t>(kStart + 60'250));
  // The source stored is the Origin's address given in the options.
  EXPECT_EQ(sources[0], "127.0.0.1:8001");
  // The day log, imported later, holds the same frames at the same seconds.
  const ImportResult dayLog = Import(DailyLogPath(dir_.path().string(), kStart), *archive);
  EXPECT_EQ(dayLog.Added.Frames, 12u);
  EXPECT_EQ(dayLog.Added.AlreadyThere, 12u);
}

TEST_F(ArchiveTest, TheTelemetryViewHasTheFormatsValuesAndTexts) {
  const std::string log = Write("pass.kss", PassLog(8, kStart));
  auto archive = OpenOrFail(Path());
  ASSERT_TRUE(Import(log, *archive).ok());
  TelemetryDecoder decoder;
  ASSERT_TRUE(decoder.ReadLogFile(log).ok());
  // The archive is closed before the file is opened on its own, so the query sees the database as
  // another program would, with no connection of the archive left.
  archive.reset();

  // As a person would query it, with SQLite alone.
  SQLite::Database db(Path(), SQLite::OPEN_READONLY);
  // The rows are ordered by reception time, which here is also the order of the log's records, so
  // row i pairs with record i.
  SQLite::Statement query(db, "SELECT time, temperature, high_voltage, counter, status, apd_status, "
                              "detector_threshold FROM telemetry ORDER BY received_ms");
  std::size_t i = 0;
  while (query.executeStep()) {
    // This guards the index against a view with more rows than the log has records. The check
    // after the loop catches a view with fewer.
    ASSERT_LT(i, decoder.RecordCount());
    const RecordView r = decoder.Records()[i++];
    // The time column is the ISO text of the record's stamp. Temperature and high voltage are
    // channel values 0 and 1, and the counter is channel 2 as an integer.
    EXPECT_EQ(query.getColumn(0).getString(), StampIsoTime(r.Stamp(), 0));
    EXPECT_EQ(query.getColumn(1).getDouble(), r.Value(0));
    EXPECT_EQ(query.getColumn(2).getDouble(), r.Value(1));
    EXPECT_EQ(query.getColumn(3).getInt64(), static_cast<std::int64_t>(r.Value(2)));
    EXPECT_EQ(query.getColumn(4).getInt(), r.Status());
    // The raw status byte is compared alongside the texts the format gives for status fields 0 and
    // 6.
    EXPECT_EQ(query.getColumn(5).getString(), r.StatusText(0));
    EXPECT_EQ(query.getColumn(6).getString(), r.StatusText(6));
  }
  EXPECT_EQ(i, decoder.RecordCount());
}

TEST_F(ArchiveTest, OutlinesFromRollupsAndFromRecordsAgree) {
  // A record every ten minutes for twenty days: hour and day rollups hold them.
  constexpr int kRecords = 20 * 24 * 6;
  // 20·24·6 = 2880 records, one every 600 s, running from 10:00 on the first day into the
  // twentieth.
  const std::string log = Write("weeks.kss", PassLog(kRecords, kStart, 600));
  auto archive = OpenOrFail(Path());
  ASSERT_TRUE(Import(log, *archive).ok());
  TelemetryDecoder decoder;
  ASSERT_TRUE(decoder.ReadLogFile(log).ok());

  // From midnight: columns of a day or an hour are the rollups' own.
  const std::int64_t from = static_cast<std::int64_t>(kStart / 86'400'000 * 86'400'000);
  const std::int64_t to = from + std::int64_t{21} * 86'400'000;
  // 5000 columns are 21·86 400 000 / 5000 = 362 880 ms wide. That is narrower than an hour and
  // narrower than the 600 s between records, so each column holds one record at most and the
  // outline must come from the records themselves.
  for (const auto& [columns, series] : std::vector<std::pair<int, Series>>{
           {21, {Series::Kind::Channel, 0}},     // a day a column: day rollups
           {504, {Series::Kind::Channel, 1}},    // an hour a column: hour rollups
           {21, {Series::Kind::StatusField, 6}},
           {5000, {Series::Kind::Channel, 2}}}) {  // narrower than an hour: the records
    std::vector<Span> spans;
    // Outline fills one span per column that has data, returning an empty failure when it worked.
    ASSERT_FALSE(archive->Outline(series, from, to, columns, spans));
    // What the records themselves give, column by column.
    std::map<int, std::pair<double, double>> expected;
    const double width = static_cast<double>(to - from) / columns;
    for (const RecordView r : decoder.Records()) {
      const auto ms = static_cast<std::int64_t>(*StampTimeMs(r.Stamp()));
      // Each record's expected column is floor((ms − from) / width). A record 36 h after midnight
      // falls in column 1 of 21, or column 36 of 504.
      const int c = static_cast<int>(static_cast<double>(ms - from) / width);
      // A status series is compared as the two low bits of the record's status byte.
      const double v = series.Type == Series::Kind::Channel
                           ? r.Value(series.Index)
                           : static_cast<double>((r.Status() & 0x03));
      // The first value seeds both ends of a column; later ones only widen it.
      auto [it, made] = expected.try_emplace(c, v, v);
      it->second = {std::min(it->second.first, v), std::max(it->second.second, v)};
    }
    // Columns without records give no span, so the counts of spans and expected columns must
    // match.
    ASSERT_EQ(spans.size(), expected.size()) << columns << " columns";
    for (const Span& s : spans) {
      // A span's start is turned back into its column by rounding rather than truncating, so a
      // start that lands just short of its boundary still maps to the right column.
      const int c = static_cast<int>(std::lround(static_cast<double>(s.FromMs - from) / width));
      ASSERT_TRUE(expected.count(c)) << c;
      EXPECT_EQ(s.Min, expected[c].first) << "column " << c << " of " << columns;
      EXPECT_EQ(s.Max, expected[c].second) << "column " << c << " of " << columns;
    }
  }
}

// A channel more in a copy of the format: one row, and the archive has its column, filled in.
constexpr ChannelField kExponent{"Exponent        ", "", "exponent", 4, 1, {ConversionKind::Unsigned}, ValueFormat::Integer};

TEST_F(ArchiveTest, AChannelAddedToTheFormatGetsItsColumnFilledIn) {
  const std::string log = Write("pass.kss", PassLog(6, kStart));
  {
    auto archive = OpenOrFail(Path());
    ASSERT_TRUE(Import(log, *archive).ok());
  }
  // The widened format keeps every channel of kTarnevo5 and appends kExponent after them.
  std::vector<ChannelField> channels(kTarnevo5.Channels.begin(), kTarnevo5.Channels.end());
  channels.push_back(kExponent);
  TelemetryFormat wider = kTarnevo5;
  wider.Channels = channels;
  // CheckFormat gives an empty text for a format it accepts.
  ASSERT_EQ(CheckFormat(wider), "");
  {
    // Reopening the archive of six records with the widened format must add the new column and
    // fill it from the payloads already kept. Channel 3 is read here as that column, and over the
    // first hour it has the value 1 in every record.
    auto archive = OpenOrFail(Path(), wider);
    std::vector<Span> spans;
    ASSERT_FALSE(archive->Outline({Series::Kind::Channel, 3}, kStart, kStart + 3'600'000, 10, spans));
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.front().Min, 1.0);
    EXPECT_EQ(spans.front().Max, 1.0);
  }
  SQLite::Database db(Path(), SQLite::OPEN_READONLY);
  // Every one of the six rows has the new column filled in, not just the rows the outline touched.
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM telemetry WHERE exponent = 1").getInt(), 6);
}

// ---- Faults, each with a real database file

struct FileFault {
  // This name also becomes the test's name.
  const char* name;
  // Makes the faulty file at the given path.
  std::function<void(const std::string& path)> make;
  std::string reason;  // what the refusal says after "PATH: "
};

// Each fault is a parameter; a row makes its file, and the one test checks the refusal.
class RefusedFile : public ::testing::TestWithParam<FileFault> {};

// Opens a real archive, which closes at the end of the inner scope. It then marks the file with a
// schema seven above the one this build writes.
void MakeNewerArchive(const std::string& path) {
  {
    MaybeFailure failure;
    auto archive = Archive::Open(path, kTarnevo5, failure);
  }
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  // user_version is where the archive's schema number is kept, as the refusal's text shows.
  db.exec("PRAGMA user_version=" + std::to_string(kSchemaVersion + 7));
}

// The closing words of every refusal that can be rebuilt. The newer-version refusal does not end
// with them.
const std::string kRebuild =
    "move it away, and tarnevo5-decode --rebuild-archive FOLDER makes a new one from the day logs in FOLDER";

// A refused file must come back word for word as named, stay byte for byte as it was, and gain no
// WAL file. Opening must therefore stop before writing anything.
TEST_P(RefusedFile, IsNamedLeftAsItIsAndSaysHowToRebuild) {
  testing::TempDir dir;
  const std::string path = dir / kFileName;
  GetParam().make(path);
  // Read before the open, so the file can be compared byte for byte afterwards.
  const std::string before = testing::ReadWholeFile(path);
  MaybeFailure failure;
  EXPECT_FALSE(Archive::Open(path, kTarnevo5, failure));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Message(), path + ": " + GetParam().reason);
  EXPECT_EQ(testing::ReadWholeFile(path), before) << "the file was changed";
  // The -wal file appears only once SQLite writes in WAL mode, so its absence shows nothing was
  // written.
  EXPECT_FALSE(fs::exists(path + "-wal"));
}

// The test names come from the rows' name fields.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedFile,
    ::testing::Values(
        FileFault{"TextFile", [](const std::string& p) { testing::WriteWholeFile(p, "my notes about passes\n"); },
                  "not an archive of this program (it is no SQLite database): it is left as it is; " + kRebuild},
        FileFault{"OtherProgramsDatabase",
                  [](const std::string& p) {
                    // A sound SQLite database whose only table is one no archive has.
                    SQLite::Database db(p, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                    db.exec("CREATE TABLE contacts(call TEXT)");
                  },
                  "not an archive of this program (an SQLite database of another program): it is left as it is; " +
                      kRebuild},
        FileFault{"Damaged",
                  [](const std::string& p) {
                    // The 16-byte header SQLite files begin with, NUL included, followed by three
                    // 4096-byte blocks of filler. SQLite takes the file as its own and then finds
                    // it unreadable, giving its "file is not a database".
                    std::string bytes("SQLite format 3\0", 16);
                    bytes += std::string(4096 * 3, '\x5A');
                    testing::WriteWholeFile(p, bytes);
                  },
                  "the archive is damaged (file is not a database): " + kRebuild},
        FileFault{"NewerVersion", MakeNewerArchive,
                  "written by a newer version of this program (archive schema " + std::to_string(kSchemaVersion + 7) +
                      "; this one reads schema " + std::to_string(kSchemaVersion) + " and older): it is left as it is"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArchiveTest, AnArchiveOfTheSchemaBeforeIsMigratedInPlaceWithItsFrames) {
  const std::string log = Write("pass.kss", PassLog(25, kStart));
  std::vector<Span> before;
  {
    auto archive = OpenOrFail(Path());
    ASSERT_TRUE(Import(log, *archive).ok());
    // The outline before the downgrade: one day in five columns, taken as the reference for after
    // the migration.
    ASSERT_FALSE(archive->Outline({Series::Kind::Channel, 0}, kStart, kStart + 86'400'000, 5, before));
  }
  {
    // What schema 1 had: no rollups, no view, no queue of frames to share.
    SQLite::Database db(Path(), SQLite::OPEN_READWRITE);
    // This takes away what came after schema 1 and sets the version back to 1, so the next open
    // must migrate this file.
    db.exec("DROP VIEW telemetry; DROP TABLE rollups; DROP TABLE share_queue; DROP TABLE share_servers;"
            " PRAGMA user_version=1");
  }
  auto archive = OpenOrFail(Path());
  SQLite::Database db(Path(), SQLite::OPEN_READONLY);
  // Opening the file migrated it in place to the current schema.
  EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), kSchemaVersion);
  EXPECT_EQ(LinesOfArchive(*archive), LinesOfLog(log));
  std::vector<Span> after;
  // The rollups rebuilt by the migration must give the same minimum, maximum and record count in
  // every column.
  ASSERT_FALSE(archive->Outline({Series::Kind::Channel, 0}, kStart, kStart + 86'400'000, 5, after));
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].Min, before[i].Min);
    EXPECT_EQ(after[i].Max, before[i].Max);
    EXPECT_EQ(after[i].Records, before[i].Records);
  }
  EXPECT_EQ(archive->IntegrityCheck(), "ok");
}

TEST_F(ArchiveTest, RebuildMovesTheOldArchiveAsideAndImportsEveryDayLog) {
  const std::string folder = (dir_.path() / "logs").string();
  fs::create_directories(folder);
  ASSERT_TRUE(loggen::WriteFile(DailyLogPath(folder, kStart), PassLog(10, kStart)));
  // Two day logs, of 10 and 7 records, one day apart. notes.kss beside them is a log but not named
  // as a day log.
  ASSERT_TRUE(loggen::WriteFile(DailyLogPath(folder, kStart + 86'400'000), PassLog(7, kStart + 86'400'000)));
  ASSERT_TRUE(loggen::WriteFile((fs::path(folder) / "notes.kss").string(), PassLog(3, kStart)));
  // The existing archive is not even a database.
  testing::WriteWholeFile(Path(), "an archive that went bad");
  std::string movedTo;
  std::vector<std::pair<std::string, ImportResult>> imported;
  // Rebuild returns an empty failure on success. It sets movedTo to where the old file went, and
  // lists each log it imported with its result.
  ASSERT_FALSE(Rebuild(folder, Path(), kTarnevo5, movedTo, imported));
  ASSERT_FALSE(movedTo.empty());
  EXPECT_EQ(testing::ReadWholeFile(movedTo), "an archive that went bad") << "moved, never deleted";
  ASSERT_EQ(imported.size(), 2u) << "day logs only";
  auto archive = OpenOrFail(Path());
  // 10 + 7 records from the day logs; the 3 in notes.kss are not among them.
  EXPECT_EQ(LinesOfArchive(*archive).size(), 17u);
}

}  // namespace
}  // namespace tarnevo5::archive
