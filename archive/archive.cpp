// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <thread>

#include "frame.h"
#include "kiss.h"

namespace tarnevo5::archive {
namespace {

// A frame is kept as the prefix it shares with many others (its KISS command byte,
// addresses, control and PID: kInfoOffset bytes, in a table of their own) and the rest.
constexpr std::size_t kPrefixSize = kInfoOffset;
// Rollup levels: the stretch of time of one row of each.
constexpr std::int64_t kLevelSeconds[] = {3600, 86400};
// Must equal the number of entries in kLevelSeconds: each loop over levels indexes kLevelSeconds
// and buckets_ from 0 to kLevels - 1.
constexpr int kLevels = 2;
// Series numbers in the rollups: channels from 0, status fields from here.
constexpr int kStatusSeriesBase = 100;
// A stretch of records this small is drawn from the records themselves.
constexpr std::uint64_t kRawRecordsAtMost = 50000;
// One budget for three uses: the busy timeout given to SQLite in Open, the deadline of UseWal's
// retries, and the seconds quoted in the busy message of FailureOf (10000 / 1000 = 10 s).
constexpr int kBusyTimeoutMs = 10000;
// Where an empty blob is bound: a null pointer would bind NULL, and rest is part of the key.
constexpr std::uint8_t kEmptyBlob = 0;

// The sixteen bytes every SQLite database file begins with. The explicit length keeps the trailing
// NUL in the compared header.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

// The advice ending every failure that asks the user to replace the archive: a foreign file
// (NotOurs) or a damaged one (FailureOf).
std::string Rebuild() {
  return "move it away, and tarnevo5-decode --rebuild-archive FOLDER makes a new one from the day logs in FOLDER";
}

// The failure for a file Open refuses to touch; why names the reason it was refused.
Failure NotOurs(const std::string& path, const std::string& why) {
  return {path, "not an archive of this program (" + why + "): it is left as it is; " + Rebuild()};
}

// Wraps a channel or status key in double quotes so it can serve as a column name in the generated
// SQL, e.g. temp becomes "temp".
std::string Quoted(std::string_view identifier) {
  std::string quoted(1, '"');
  quoted.append(identifier).push_back('"');
  return quoted;
}

/// The first tables of the archive (schema 1): frames, their sources and prefixes.
std::string SchemaOne(const TelemetryFormat& format) {
  // One column per channel, REAL for Fixed2 values and INTEGER otherwise. This must agree with the
  // ALTER in RebuildDerived and with the binding types in Add.
  std::string channels;
  for (const ChannelField& c : format.Channels)
    channels += ", " + Quoted(c.Key) + (c.Format == ValueFormat::Fixed2 ? " REAL" : " INTEGER");
  // frames has no rowid and is keyed by (second, prefix, rest). The same bytes received twice
  // within one second are one row, whatever their milliseconds, which is what lets INSERT OR
  // IGNORE in Add skip repeats.
  return "CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
         "CREATE TABLE sources(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, name TEXT NOT NULL, UNIQUE(kind, name));"
         "CREATE TABLE prefixes(id INTEGER PRIMARY KEY, bytes BLOB NOT NULL UNIQUE);"
         // second: the reception time in whole seconds since 1970 (UTC), ms its milliseconds;
         // a frame is its prefix's bytes then rest; status and the channels for telemetry.
         "CREATE TABLE frames(second INTEGER NOT NULL, prefix INTEGER NOT NULL, rest BLOB NOT NULL,"
         " ms INTEGER NOT NULL, source INTEGER NOT NULL, status INTEGER" +
         channels +
         ", PRIMARY KEY(second, prefix, rest)) WITHOUT ROWID;"
         "CREATE TABLE untimed_frames(source INTEGER NOT NULL, position INTEGER NOT NULL, bytes BLOB NOT NULL,"
         " PRIMARY KEY(source, position)) WITHOUT ROWID;";
}

/// What schema 2 adds: rollups of every series, and a view of telemetry for people.
constexpr const char* kSchemaTwo =
    "CREATE TABLE rollups(level INTEGER NOT NULL, series INTEGER NOT NULL, bucket INTEGER NOT NULL,"
    " records INTEGER NOT NULL, min REAL NOT NULL, max REAL NOT NULL,"
    " PRIMARY KEY(level, series, bucket)) WITHOUT ROWID;";

/// What schema 3 adds: the queue of frames to share with each server (SiDS). A frame is
/// queued once per server; its state: 0 waiting, 1 sent, 2 refused by the server.
constexpr const char* kSchemaThree =
    "CREATE TABLE share_servers(id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE);"
    "CREATE TABLE share_queue(server INTEGER NOT NULL, second INTEGER NOT NULL, ms INTEGER NOT NULL,"
    " frame BLOB NOT NULL, state INTEGER NOT NULL DEFAULT 0, attempts INTEGER NOT NULL DEFAULT 0,"
    " next_try INTEGER NOT NULL DEFAULT 0, message TEXT, PRIMARY KEY(server, second, frame)) WITHOUT ROWID;"
    "CREATE INDEX share_waiting ON share_queue(server, second, ms) WHERE state = 0;";

/// The view `telemetry`: the records with their time, values and status texts.
std::string TelemetryView(const TelemetryFormat& format) {
  // The view gives each record an ISO time with milliseconds, its time in ms since 1970, and its
  // source name, followed by the channel columns and one text column per status field.
  std::string view =
      "DROP VIEW IF EXISTS telemetry; CREATE VIEW telemetry AS SELECT"
      " strftime('%Y-%m-%dT%H:%M:%S', second, 'unixepoch') || printf('.%03dZ', ms) AS time,"
      " second * 1000 + ms AS received_ms, sources.name AS source, status";
  for (const ChannelField& c : format.Channels) view += ", " + Quoted(c.Key);
  for (const StatusField& f : format.StatusFields) {
    // The field's value is its masked bits shifted down to bit 0. For example, mask 0x30 gives
    // shift 4, so the value lies in 0..3.
    const int shift = std::countr_zero(static_cast<unsigned>(f.Mask));
    // The byte holding the field: the status column, or read from the payload's bytes.
    const std::string byte = f.Offset == format.StatusOffset
                                 ? std::string("status")
                                 : "((instr('0123456789ABCDEF', substr(hex(substr(rest, " +
                                       std::to_string(f.Offset + 1) +
                                       ", 1)), 1, 1)) - 1) * 16 + instr('0123456789ABCDEF', substr(hex(substr(rest, " +
                                       std::to_string(f.Offset + 1) + ", 1)), 2, 1)) - 1)";
    // SQL has no function that reads one byte of a blob as a number. The byte expression above
    // takes one byte with substr (1-based, hence Offset + 1), turns it into two hex digits, and
    // converts each digit with instr. For example, hex A7 gives (11-1)*16 + (8-1) = 167.
    view += ", CASE (" + byte + " & " + std::to_string(f.Mask) + ") >> " + std::to_string(shift);
    // Text v answers field value v. A value with no text matches no WHEN, and a CASE without ELSE
    // yields NULL.
    for (std::size_t v = 0; v < f.Texts.size(); ++v) {
      std::string text(f.Texts[v]);
      std::string escaped;
      // Single quotes are doubled so a text can sit inside an SQL string literal.
      for (const char ch : text) escaped += ch == '\'' ? std::string("''") : std::string(1, ch);
      view += " WHEN " + std::to_string(v) + " THEN '" + escaped + "'";
    }
    view += " END AS " + Quoted(f.Key);
  }
  // Only telemetry rows have a status, so frames of any other kind are left out of the view.
  view += " FROM frames JOIN sources ON sources.id = frames.source WHERE status IS NOT NULL;";
  return view;
}

/// What the format's fields are, for noticing that the archive was made with another.
std::string FormatSignature(const TelemetryFormat& format) {
  // Prepare compares this string with the one stored in meta. Any change to the calls, payload
  // identifier, size, offsets, widths, masks or conversion parameters changes it, and a mismatch
  // makes Prepare rerun RebuildDerived over the whole archive.
  std::string signature = std::string(format.SourceCall) + ">" + std::string(format.DestinationCall) + ":" +
                          std::to_string(format.PayloadIdentifier) + "/" + std::to_string(format.PayloadSize) + "/" +
                          std::to_string(format.StatusOffset);
  for (const ChannelField& c : format.Channels) {
    // %.17g prints a double with enough digits to tell any two different values apart, so even a
    // tiny change to a divisor, factor or offset changes the signature.
    char convert[96];
    std::snprintf(convert, sizeof convert, "%d:%.17g:%.17g:%.17g", static_cast<int>(c.Convert.Kind), c.Convert.Divisor,
                  c.Convert.Factor, c.Convert.Offset);
    signature.append(";").append(c.Key).append("@").append(std::to_string(c.Offset)).append("+");
    signature.append(std::to_string(c.Width)).append(":").append(convert);
  }
  for (const StatusField& f : format.StatusFields) {
    signature.append(";").append(f.Key).append("@").append(std::to_string(f.Offset)).append("&");
    signature.append(std::to_string(f.Mask));
  }
  return signature;
}

// The same extraction the view does in SQL. For example, mask 0x30 on byte 0xB5 gives 0x30 & 0xB5
// = 0x30, shifted right by 4, which is 3.
double StatusFieldValue(const StatusField& field, std::uint8_t byte) {
  return static_cast<double>((byte & field.Mask) >> std::countr_zero(static_cast<unsigned>(field.Mask)));
}

// Division rounding toward minus infinity, where C++ truncates toward zero. For example, -1 / 3600
// gives 0 - 1 = -1, so a second before 1970 falls in hour bucket -1 rather than 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

// The archive's file name, joined to the data folder.
std::string ArchivePath(const std::string& dataFolder) {
  return (std::filesystem::path(dataFolder) / kFileName).string();
}

// Only stores the path and format. db_ stays empty until Open creates the connection, and Prepare
// sets up the rest.
Archive::Archive(std::string path, const TelemetryFormat& format) : path_(std::move(path)), format_(format) {}

// A transaction opened by Begin or Add and never committed is rolled back here. tryExec does not
// throw, so the destructor cannot throw either.
Archive::~Archive() {
  if (inTransaction_ && db_) db_->tryExec("ROLLBACK");
}

// Maps a caught exception to a failure message by its SQLite error code. An exception that is not
// from SQLite gets code 0 and falls through to the generic message.
Failure Archive::FailureOf(const std::exception& e) const {
  const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e);
  const int code = sqlite != nullptr ? sqlite->getErrorCode() : 0;
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
    return {path_, "the archive is damaged (" + std::string(e.what()) + "): " + Rebuild()};
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
    return {path_, "the archive is busy: another program has been writing to it for more than " +
                       std::to_string(kBusyTimeoutMs / 1000) + " s (" + e.what() + ")"};
  return {path_, std::string("cannot use the archive: ") + e.what()};
}

// Checks in order: not a directory, an SQLite header if the file has any bytes, an open
// connection, then Prepare. Each failure sets failure and returns nullptr. On success, failure is
// left empty.
std::unique_ptr<Archive> Archive::Open(const std::string& path, const TelemetryFormat& format, MaybeFailure& failure) {
  failure.reset();
  if ((failure = RefuseDirectory(path, "cannot open the archive"))) return nullptr;
  // A file that is there must be an SQLite database before SQLite may touch it: SQLite
  // would take an empty file as a new database, and anything else must be left alone.
  std::error_code ec;
  // A missing or empty file skips the header check; SQLite then creates the database and Prepare
  // lays out the schema.
  if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) > 0) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      failure = FailureFromErrno(path, "cannot open the archive");
      return nullptr;
    }
    char header[16] = {};
    in.read(header, sizeof header);
    // A file shorter than 16 bytes fails the read and is refused just like a wrong header.
    if (!in || std::string_view(header, sizeof header) != kSqliteHeader) {
      failure = NotOurs(path, "it is no SQLite database");
      return nullptr;
    }
  }
  // The object exists before its connection so that Prepare can use its path_ and format_. If
  // anything below fails, it is destroyed here, which also closes the database.
  std::unique_ptr<Archive> archive(new Archive(path, format));
  // Before SQLite's first use: it need not count every allocation for statistics no one reads.
  static const int kQuiet = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)kQuiet;
  // The static call above runs once per process. Its result is ignored: if SQLite was already
  // initialised, sqlite3_config refuses the call and nothing changes.
  try {
    // Each connection is used by one thread at a time: SQLite need not lock each call.
    archive->db_ = std::make_unique<SQLite::Database>(
        std::filesystem::path(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
        kBusyTimeoutMs);
  } catch (const std::exception& e) {
    failure = Failure{path, std::string("cannot open the archive: ") + e.what()};
    return nullptr;
  }
  // If Prepare fails, the archive built so far is dropped together with its open connection.
  if ((failure = archive->Prepare())) return nullptr;
  return archive;
}

namespace {

/// Turns the archive to WAL. Turning a new archive needs it alone, and SQLite answers busy
/// at once, without waiting, when another program opens the same new archive at that
/// moment: tried again until the busy timeout.
void UseWal(SQLite::Database& db) {
  // The deadline covers the whole wait, not each try.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  while (true) {
    try {
      std::string mode;
      {
        SQLite::Statement pragma(db, "PRAGMA journal_mode=WAL");
        if (pragma.executeStep()) mode = pragma.getColumn(0).getString();
      }
      if (mode == "wal") return;
    } catch (const SQLite::Exception& e) {
      // Errors other than busy, and a busy error past the deadline, reach the caller. Prepare's
      // catch turns them into a failure.
      if (e.getErrorCode() != SQLITE_BUSY || std::chrono::steady_clock::now() > until) throw;
    }
    if (std::chrono::steady_clock::now() > until)
      throw SQLite::Exception("the archive cannot be put in WAL mode", SQLITE_BUSY);
    // 20 ms between tries: at most about 500 tries within the 10 s timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

// Runs once after the connection opens, in this order: read the identity in one snapshot, refuse
// foreign or newer archives, set the page size and WAL, migrate, rebuild derived data when the
// format changed, prepare the insert statements, and load the id caches. Any SQLite error becomes
// a failure through FailureOf.
MaybeFailure Archive::Prepare() {
  try {
    SQLite::Database& db = *db_;
    int application = 0, version = 0, tables = 0;
    {
      // One snapshot: another program may be making this archive at the same moment.
      SQLite::Transaction read(db);
      application = db.execAndGet("PRAGMA application_id").getInt();
      version = db.execAndGet("PRAGMA user_version").getInt();
      tables = db.execAndGet("SELECT count(*) FROM sqlite_schema").getInt();
      read.commit();
    }
    // A database with no tables, freshly created or zero bytes long, has application_id 0 and is
    // taken as new. Only a database that already holds tables must carry this program's id.
    if (tables > 0 && application != kApplicationId) return NotOurs(path_, "an SQLite database of another program");
    if (version > kSchemaVersion)
      return Failure{path_, "written by a newer version of this program (archive schema " + std::to_string(version) +
                                "; this one reads schema " + std::to_string(kSchemaVersion) +
                                " and older): it is left as it is"};
    // Larger pages: fewer of them to split and to write as a time-ordered key grows. Only a
    // new database takes it, before its first table.
    if (tables == 0) db.exec("PRAGMA page_size=16384");
    // WAL: readers never wait for the writer, and a killed writer loses only what it had
    // not committed. NORMAL synchronisation is durable against a killed program.
    UseWal(db);
    // Like the journal mode, these settings belong to the connection and are set again on every
    // open.
    db.exec("PRAGMA synchronous=NORMAL");
    // A negative cache size counts KiB: 16384 KiB, which is 16 MiB of page cache.
    db.exec("PRAGMA cache_size=-16384");
    // Migrate takes its own write transaction and reads the version again inside it.
    if (version < kSchemaVersion) {
      if (auto failure = Migrate(version)) return failure;
    }
    const auto stored = db.execAndGet("SELECT value FROM meta WHERE key = 'format'");
    // A stored signature that differs means the archive was written with another telemetry format.
    // Every frame is then classified and decoded again.
    if (stored.getString() != FormatSignature(format_)) {
      // IMMEDIATE takes the write lock at once, so no other writer changes frames between
      // RebuildDerived's reads and its updates.
      SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
      RebuildDerived();
      transaction.commit();
    }

    // Parameter order for Add: 1 second, 2 prefix id, 3 rest, 4 ms, 5 source, 6 status, then
    // channel i at i + 7.
    std::string columns = "second, prefix, rest, ms, source, status";
    std::string values = "?, ?, ?, ?, ?, ?";
    for (const ChannelField& c : format_.Channels) {
      columns += ", " + Quoted(c.Key);
      values += ", ?";
    }
    // OR IGNORE makes a repeated frame a no-op. Add detects one by getChanges() == 0.
    insertFrame_ =
        std::make_unique<SQLite::Statement>(db, "INSERT OR IGNORE INTO frames(" + columns + ") VALUES(" + values + ")");
    insertUntimed_ = std::make_unique<SQLite::Statement>(
        db, "INSERT OR IGNORE INTO untimed_frames(source, position, bytes) VALUES(?, ?, ?)");
    // Every known source is loaded, keyed by (kind, name), so LookUpSource reaches the database
    // only for new ones.
    SQLite::Statement sources(db, "SELECT id, kind, name FROM sources");
    while (sources.executeStep())
      sources_[{sources.getColumn(1).getInt(), sources.getColumn(2).getString()}] = sources.getColumn(0).getInt64();
    // Prefix bytes are kept as a std::string key, so the lookup compares byte by byte, NUL bytes
    // included.
    SQLite::Statement prefixes(db, "SELECT id, bytes FROM prefixes");
    while (prefixes.executeStep()) {
      const auto* bytes = static_cast<const std::uint8_t*>(prefixes.getColumn(1).getBlob());
      prefixes_[std::string(bytes, bytes + prefixes.getColumn(1).getBytes())] = prefixes.getColumn(0).getInt64();
    }
  } catch (const std::exception& e) {
    return FailureOf(e);
  }
  return std::nullopt;
}

// The version passed in is read again inside the transaction. Each step below runs only for
// archives older than it, so schema 1 gets steps 2 and 3, and a new archive gets all three.
MaybeFailure Archive::Migrate(int from) {
  SQLite::Database& db = *db_;
  // One transaction: an archive is migrated whole or not at all. Another program may have
  // migrated it meanwhile (two started at once on a new archive): the version is read again
  // once the transaction holds the database.
  SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
  from = db.execAndGet("PRAGMA user_version").getInt();
  // Another program finished the migration first; the transaction ends without changes when it
  // goes out of scope.
  if (from >= kSchemaVersion) return std::nullopt;
  // Version 0 is a new database: the first tables, the application id that Prepare checks on later
  // opens, and the format signature.
  if (from < 1) {
    db.exec(SchemaOne(format_));
    db.exec("PRAGMA application_id=" + std::to_string(kApplicationId));
    SQLite::Statement format(db, "INSERT INTO meta(key, value) VALUES('format', ?)");
    format.bind(1, FormatSignature(format_));
    format.exec();
  }
  if (from < 2) {
    db.exec(kSchemaTwo);
    db.exec(TelemetryView(format_));
    if (from >= 1) RebuildDerived();  // an archive of schema 1 has records to roll up
  }
  // Schema 3 adds only empty tables, so there is nothing to backfill.
  if (from < 3) db.exec(kSchemaThree);
  // The version is written last, inside the same transaction, so an interrupted migration leaves
  // the old version and is done again on the next open.
  db.exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
  transaction.commit();
  return std::nullopt;
}

// Adds the columns of new channels, rewrites the status and values of every frame under format_,
// rebuilds all rollups from scratch, and replaces the view and the stored signature. It needs a
// transaction held by the caller: Prepare and Migrate both open one.
void Archive::RebuildDerived() {
  SQLite::Database& db = *db_;
  // Columns of channels the archive does not have yet.
  std::vector<std::string> have;
  // Columns are only ever added here, never dropped: a channel removed from the format keeps its
  // column, which then stays NULL after the update below.
  SQLite::Statement info(db, "SELECT name FROM pragma_table_info('frames')");
  while (info.executeStep()) have.push_back(info.getColumn(0).getString());
  for (const ChannelField& c : format_.Channels)
    if (std::find(have.begin(), have.end(), std::string(c.Key)) == have.end())
      db.exec("ALTER TABLE frames ADD COLUMN " + Quoted(c.Key) +
              (c.Format == ValueFormat::Fixed2 ? " REAL" : " INTEGER"));
  // Every frame read again: which is telemetry of this format, and its values.
  std::string set = "status = ?";
  // Update parameters: status is 1, channel i is i + 2, and the three key parts follow.
  for (const ChannelField& c : format_.Channels) set += ", " + Quoted(c.Key) + " = ?";
  SQLite::Statement update(db, "UPDATE frames SET " + set + " WHERE second = ? AND prefix = ? AND rest = ?");
  // In pieces by the key: rows are not changed under a query still reading them.
  SQLite::Statement piece(db,
                          "SELECT second, prefix, rest, ms, prefixes.bytes FROM frames "
                          "LEFT JOIN prefixes ON prefixes.id = frames.prefix "
                          "WHERE (second, prefix, rest) > (?, ?, ?) ORDER BY second, prefix, rest LIMIT 20000");
  // Rollups are rebuilt only from the frames themselves. Pending in-memory rollups are dropped
  // too, so nothing is counted twice.
  db.exec("DELETE FROM rollups");
  rollups_.clear();
  struct Row {
    std::int64_t Second, Prefix, Ms;
    std::vector<std::uint8_t> Rest, Frame;
  };
  std::vector<Row> rows;
  // The smallest second puts the first piece before every key. Each following piece starts just
  // after the last key of the one before, by row-value comparison.
  Row last{std::numeric_limits<std::int64_t>::min(), 0, 0, {}, {}};
  do {
    rows.clear();
    piece.reset();
    piece.bind(1, last.Second);
    piece.bind(2, last.Prefix);
    // A blob pointer with length 0 binds an empty blob, never NULL, so the comparison holds even
    // for a frame whose rest is empty.
    piece.bind(3, last.Rest.empty() ? &kEmptyBlob : last.Rest.data(), static_cast<int>(last.Rest.size()));
    while (piece.executeStep()) {
      // A frame stored with prefix 0, one shorter than kPrefixSize, has no prefixes row: SQLite's
      // assigned ids start at 1. The joined bytes are then NULL with length 0, and the frame is
      // its rest alone.
      const auto* prefix = static_cast<const std::uint8_t*>(piece.getColumn(4).getBlob());
      const auto* rest = static_cast<const std::uint8_t*>(piece.getColumn(2).getBlob());
      Row row{piece.getColumn(0).getInt64(),
              piece.getColumn(1).getInt64(),
              piece.getColumn(3).getInt64(),
              {rest, rest + piece.getColumn(2).getBytes()},
              {prefix, prefix + piece.getColumn(4).getBytes()}};
      // The whole frame again, prefix bytes then rest, exactly as ForEachFrame assembles it.
      row.Frame.insert(row.Frame.end(), row.Rest.begin(), row.Rest.end());
      rows.push_back(std::move(row));
    }
    for (const Row& row : rows) {
      const std::vector<std::uint8_t>& frame = row.Frame;
      // The KISS port comes from the first byte; an empty frame gets port 0.
      const bool telemetry =
          ClassifyFrame(frame, frame.size(), frame.empty() ? 0 : KissPortOf(frame[0]), format_) == FrameKind::Telemetry;
      update.reset();
      // Cleared bindings are NULL, so a frame that is not telemetry under the current format loses
      // any status and values an older format gave it.
      update.clearBindings();
      if (telemetry) {
        const TelemetryRecord record = MakeRecord(PayloadOf(frame, format_));
        const RecordView view(format_, record, kNoReceptionStamp);
        update.bind(1, view.Status());
        for (std::size_t i = 0; i < format_.Channels.size(); ++i) update.bind(static_cast<int>(i + 2), view.Value(i));
        // Rows come in key order, which is second order. Rows within one second may be out of ms
        // order, but one second always lies inside a single hour and a single day bucket.
        RollUp(row.Second * 1000 + row.Ms, record);
      }
      // For example, with 3 channels, status binds at 1, the channels at 2..4, and second, prefix
      // and rest at 5, 6 and 7.
      const int keyAt = static_cast<int>(format_.Channels.size()) + 2;
      update.bind(keyAt, row.Second);
      update.bind(keyAt + 1, row.Prefix);
      update.bind(keyAt + 2, row.Rest.empty() ? &kEmptyBlob : row.Rest.data(), static_cast<int>(row.Rest.size()));
      update.exec();
    }
    // The last key of this piece bounds the next. An empty piece ends the loop.
    if (!rows.empty()) last = rows.back();
  } while (!rows.empty());
  // Writes the buckets still open after the last row.
  AddRollups();
  // The view is built again, since its channel and status columns follow format_.
  db.exec(TelemetryView(format_));
  // OR REPLACE: meta already holds a format row written by Migrate.
  SQLite::Statement format(db, "INSERT OR REPLACE INTO meta(key, value) VALUES('format', ?)");
  format.bind(1, FormatSignature(format_));
  format.exec();
}

// No nesting: a second Begin before Commit is a no-op. BEGIN IMMEDIATE takes the write lock at
// once, waiting up to the busy timeout if another program holds it.
MaybeFailure Archive::Begin() {
  if (inTransaction_) return std::nullopt;
  try {
    db_->exec("BEGIN IMMEDIATE");
    inTransaction_ = true;
  } catch (const std::exception& e) {
    return FailureOf(e);
  }
  return std::nullopt;
}

// Pending rollups are written inside the same transaction as the frames, so the two always commit
// together. A failed commit rolls back both and clears every cache.
MaybeFailure Archive::Commit() {
  if (!inTransaction_) return std::nullopt;
  try {
    AddRollups();
    db_->exec("COMMIT");
    inTransaction_ = false;
  } catch (const std::exception& e) {
    MaybeFailure failure = FailureOf(e);
    RollBack();
    return failure;
  }
  return std::nullopt;
}

// Adds one telemetry record to the open bucket of each level. values_ is a reused buffer: channels
// first, then status fields, in the order KeepBucket turns into series numbers.
void Archive::RollUp(std::int64_t ms, const TelemetryRecord& record) {
  const RecordView view(format_, record, kNoReceptionStamp);
  values_.clear();
  for (std::size_t i = 0; i < format_.Channels.size(); ++i) values_.push_back(view.Value(i));
  for (const StatusField& f : format_.StatusFields) values_.push_back(StatusFieldValue(f, record.Payload[f.Offset]));
  for (int level = 0; level < kLevels; ++level) {
    // Records come in time order: the bucket of the record before is the one to grow.
    Bucket& current = buckets_[static_cast<std::size_t>(level)];
    // For example, ms = 7,205,000 is second 7205: hour bucket 7205 / 3600 = 2 at level 0, and day
    // bucket 0 at level 1.
    const std::int64_t bucket = FloorDiv(ms / 1000, kLevelSeconds[level]);
    // Empty Rolls means there is no open bucket, after KeepBucket or at start, so the stale Number
    // must not be trusted.
    if (bucket != current.Number || current.Rolls.empty()) {
      KeepBucket(level);
      current.Number = bucket;
      current.Rolls.assign(values_.size(), Roll{0, 0, 0});
    }
    for (std::size_t i = 0; i < values_.size(); ++i) {
      Roll& r = current.Rolls[i];
      // The first record of a bucket sets both extremes; later ones widen them.
      r.Min = r.Records == 0 ? values_[i] : std::min(r.Min, values_[i]);
      r.Max = r.Records == 0 ? values_[i] : std::max(r.Max, values_[i]);
      ++r.Records;
    }
  }
}

// Moves the open bucket of one level into rollups_, keyed by (level, bucket, series). It merges
// with an earlier entry when records return to a bucket already kept, for example out-of-order
// input. Clearing Rolls afterwards marks that no bucket is open.
void Archive::KeepBucket(int level) {
  Bucket& current = buckets_[static_cast<std::size_t>(level)];
  for (std::size_t i = 0; i < current.Rolls.size(); ++i) {
    const Roll& r = current.Rolls[i];
    if (r.Records == 0) continue;
    // Channel i is series i and status field j is series 100 + j. With 3 channels, values_[3] is
    // the first status field and becomes series 100.
    const int series = i < format_.Channels.size() ? static_cast<int>(i)
                                                   : kStatusSeriesBase + static_cast<int>(i - format_.Channels.size());
    // The key tuple is ordered (level, bucket, series), unlike the table's (level, series,
    // bucket). AddRollups unpacks it by position.
    auto [it, made] = rollups_.try_emplace({level, current.Number, series}, r);
    if (!made) {
      it->second.Min = std::min(it->second.Min, r.Min);
      it->second.Max = std::max(it->second.Max, r.Max);
      it->second.Records += r.Records;
    }
  }
  current.Rolls.clear();
}

// Closes the open bucket of every level, then merges rollups_ into the table and empties it. After
// this, a later record in the same hour opens a fresh bucket, and its counts are added to the
// stored row by the upsert.
void Archive::AddRollups() {
  for (int level = 0; level < kLevels; ++level) KeepBucket(level);
  if (rollups_.empty()) return;
  // The upsert merges with a row written by an earlier commit or another program: counts add up,
  // and min and max are SQLite's two-argument scalar functions.
  SQLite::Statement upsert(*db_,
                           "INSERT INTO rollups(level, series, bucket, records, min, max) VALUES(?, ?, ?, ?, ?, ?) "
                           "ON CONFLICT(level, series, bucket) DO UPDATE SET records = records + excluded.records,"
                           " min = min(min, excluded.min), max = max(max, excluded.max)");
  for (const auto& [key, roll] : rollups_) {
    upsert.reset();
    // get<0> is level, get<2> is series, get<1> is bucket.
    upsert.bind(1, std::get<0>(key));
    upsert.bind(2, std::get<2>(key));
    upsert.bind(3, std::get<1>(key));
    upsert.bind(4, static_cast<std::int64_t>(roll.Records));
    upsert.bind(5, roll.Min);
    upsert.bind(6, roll.Max);
    upsert.exec();
  }
  rollups_.clear();
}

// Sources and prefixes are looked up in the database when not known here: another
// program writing to the archive may have added the same one meanwhile.
std::int64_t Archive::SourceId(const FrameOrigin& origin) {
  // Frames come in runs from one source: the last one is looked up first.
  if (lastSource_ && lastSource_->first.first == static_cast<int>(origin.Kind) &&
      lastSource_->first.second == origin.Name)
    return lastSource_->second;
  // Misses go to the map and then to the database. The answer becomes the new last source.
  const std::int64_t id = LookUpSource(origin);
  lastSource_ = {{static_cast<int>(origin.Kind), origin.Name}, id};
  return id;
}

// INSERT OR IGNORE followed by SELECT yields the id whether this call added the row, an earlier
// transaction did, or another program did.
std::int64_t Archive::LookUpSource(const FrameOrigin& origin) {
  const std::pair<int, std::string> key{static_cast<int>(origin.Kind), origin.Name};
  if (const auto found = sources_.find(key); found != sources_.end()) return found->second;
  SQLite::Statement insert(*db_, "INSERT OR IGNORE INTO sources(kind, name) VALUES(?, ?)");
  insert.bind(1, key.first);
  insert.bind(2, key.second);
  insert.exec();
  SQLite::Statement select(*db_, "SELECT id FROM sources WHERE kind = ? AND name = ?");
  select.bind(1, key.first);
  select.bind(2, key.second);
  // The row exists at this point, since the insert above either added it or found it present.
  select.executeStep();
  return sources_[key] = select.getColumn(0).getInt64();
}

// A lastPrefixId_ of -1 means no prefix is remembered, after construction or RollBack.
std::int64_t Archive::PrefixId(std::span<const std::uint8_t> prefix) {
  // Most frames share the prefix of the one before (the satellite's telemetry).
  if (lastPrefixId_ >= 0 && std::equal(prefix.begin(), prefix.end(), lastPrefix_.begin(), lastPrefix_.end()))
    return lastPrefixId_;
  // The remembered bytes are updated before the lookup and the id after it; a throwing lookup is
  // followed by RollBack, which resets the id to -1.
  lastPrefix_.assign(prefix.begin(), prefix.end());
  return lastPrefixId_ = LookUpPrefix(prefix);
}

// Works like LookUpSource: the prefix bytes themselves form the unique key.
std::int64_t Archive::LookUpPrefix(std::span<const std::uint8_t> prefix) {
  std::string key(prefix.begin(), prefix.end());
  if (const auto found = prefixes_.find(key); found != prefixes_.end()) return found->second;
  SQLite::Statement insert(*db_, "INSERT OR IGNORE INTO prefixes(bytes) VALUES(?)");
  insert.bind(1, prefix.data(), static_cast<int>(prefix.size()));
  insert.exec();
  SQLite::Statement select(*db_, "SELECT id FROM prefixes WHERE bytes = ?");
  select.bind(1, prefix.data(), static_cast<int>(prefix.size()));
  select.executeStep();
  return prefixes_[std::move(key)] = select.getColumn(0).getInt64();
}

// tryExec ignores a failing ROLLBACK, for example when no transaction is open. Pending rollups and
// open buckets are dropped because the records counted in them are gone.
void Archive::RollBack() {
  db_->tryExec("ROLLBACK");
  inTransaction_ = false;
  rollups_.clear();
  for (Bucket& b : buckets_) b.Rolls.clear();
  // Ids added in the transaction are gone with it.
  sources_.clear();
  prefixes_.clear();
  lastSource_.reset();
  lastPrefixId_ = -1;
}

// Stores each frame with a reception time in frames and each without one in untimed_frames. If no
// transaction is open, Add opens its own and commits it; otherwise it joins the caller's, which
// the caller must end with Commit. counts is added to only on success.
MaybeFailure Archive::Add(std::span<const ReceivedFrame> frames, std::uint64_t& position, AddCounts* counts) {
  const bool own = !inTransaction_;
  if (own) {
    if (auto failure = Begin()) return failure;
  }
  AddCounts added;
  try {
    for (const ReceivedFrame& frame : frames) {
      ++added.Frames;
      // Frames with no origin share the source of a default FrameOrigin.
      static const FrameOrigin kNowhere;
      const std::int64_t source = SourceId(frame.Origin != nullptr ? *frame.Origin : kNowhere);
      if (!frame.ReceivedMs) {
        insertUntimed_->reset();
        insertUntimed_->bind(1, source);
        // position counts every untimed frame, stored or not, and the caller keeps it across
        // calls. Adding the same log again from the same starting position finds each frame
        // already there.
        insertUntimed_->bind(2, static_cast<std::int64_t>(position++));
        insertUntimed_->bind(3, frame.Bytes.data(), static_cast<int>(frame.Bytes.size()));
        insertUntimed_->exec();
        // getChanges() counts the rows changed by the last statement: 0 after OR IGNORE means this
        // (source, position) was stored before.
        if (db_->getChanges() > 0) {
          ++added.Added;
          ++added.Untimed;
        } else {
          ++added.AlreadyThere;
        }
        continue;
      }
      const auto ms = static_cast<std::int64_t>(*frame.ReceivedMs);
      // A frame shorter than the shared prefix is stored with prefix id 0 and all its bytes as
      // rest.
      const bool hasPrefix = frame.Bytes.size() >= kPrefixSize;
      const std::span<const std::uint8_t> rest = hasPrefix ? frame.Bytes.subspan(kPrefixSize) : frame.Bytes;
      SQLite::Statement& insert = *insertFrame_;
      insert.reset();
      // For example, ms 1,700,000,123,456 is second 1,700,000,123 with ms 456.
      insert.bind(1, ms / 1000);
      insert.bind(2, hasPrefix ? PrefixId(frame.Bytes.first(kPrefixSize)) : std::int64_t{0});
      // An empty rest is an empty blob, never NULL: it is part of the key.
      insert.bind(3, rest.empty() ? &kEmptyBlob : rest.data(), static_cast<int>(rest.size()));
      insert.bind(4, ms % 1000);
      insert.bind(5, source);
      const bool telemetry =
          ClassifyFrame(frame.Bytes, frame.Length, frame.Bytes.empty() ? 0 : KissPortOf(frame.Bytes[0]), format_) ==
          FrameKind::Telemetry;
      std::optional<TelemetryRecord> record;
      if (telemetry) {
        record = MakeRecord(PayloadOf(frame.Bytes, format_));
        const RecordView view(format_, *record, kNoReceptionStamp);
        insert.bind(6, view.Status());
        for (std::size_t i = 0; i < format_.Channels.size(); ++i) {
          // Fixed2 values go into REAL columns. Other values are truncated toward zero into
          // INTEGER.
          if (format_.Channels[i].Format == ValueFormat::Fixed2)
            insert.bind(static_cast<int>(i + 7), view.Value(i));
          else
            insert.bind(static_cast<int>(i + 7), static_cast<std::int64_t>(view.Value(i)));
        }
      } else {
        // Not telemetry: no status, no values (bindings stay from frame to frame).
        for (std::size_t i = 0; i <= format_.Channels.size(); ++i) insert.bind(static_cast<int>(i + 6));
      }
      insert.exec();
      // The same bytes already exist within this second, so the frame is counted but not rolled up
      // a second time.
      if (db_->getChanges() == 0) {
        ++added.AlreadyThere;
        continue;
      }
      ++added.Added;
      if (!record) continue;
      ++added.Telemetry;
      // Only newly stored telemetry reaches the rollups, which keeps their counts equal to the
      // stored records.
      RollUp(ms, *record);
    }
  } catch (const std::exception& e) {
    MaybeFailure failure = FailureOf(e);
    // A failure ends the transaction whether Add opened it or the caller's Begin did, along with
    // every cache.
    if (own || inTransaction_) RollBack();
    return failure;
  }
  if (counts != nullptr) {
    counts->Frames += added.Frames;
    counts->Added += added.Added;
    counts->AlreadyThere += added.AlreadyThere;
    counts->Telemetry += added.Telemetry;
    counts->Untimed += added.Untimed;
  }
  // Only Add's own transaction is committed here; a caller's stays open.
  return own ? Commit() : std::nullopt;
}

// Calls each for every telemetry record received in [fromMs, toMs), oldest first, until each
// returns false. The query selects whole seconds by the key, and the loop filters ms. For example,
// from 1500 to 3000 reads seconds 1..3, then skips 1.200 and 3.000.
MaybeFailure Archive::ForEachRecord(std::int64_t fromMs, std::int64_t toMs,
                                    const std::function<bool(const ArchivedRecord&)>& each) const {
  try {
    // Whole seconds first, by the key; the milliseconds at the range's ends after.
    SQLite::Statement query(
        *db_,
        "SELECT second, ms, rest, sources.name FROM frames JOIN sources ON sources.id = frames.source "
        "WHERE second >= ? AND second <= ? AND status IS NOT NULL ORDER BY second, ms");
    query.bind(1, FloorDiv(fromMs, 1000));
    query.bind(2, FloorDiv(toMs, 1000));
    ArchivedRecord record;
    while (query.executeStep()) {
      record.ReceivedMs = query.getColumn(0).getInt64() * 1000 + query.getColumn(1).getInt64();
      if (record.ReceivedMs < fromMs || record.ReceivedMs >= toMs) continue;
      const auto* rest = static_cast<const std::uint8_t*>(query.getColumn(2).getBlob());
      // The payload is the start of rest: a longer rest is cut to PayloadSize, and a shorter one
      // is padded with zeros by the fill below.
      const std::size_t size =
          std::min<std::size_t>(static_cast<std::size_t>(query.getColumn(2).getBytes()), format_.PayloadSize);
      record.Payload.fill(0);
      std::copy_n(rest, size, record.Payload.begin());
      record.Source = query.getColumn(3).getString();
      if (!each(record)) break;
    }
  } catch (const std::exception& e) {
    return FailureOf(e);
  }
  return std::nullopt;
}

// Like ForEachRecord, but yields every timed frame, telemetry or not, rebuilt from prefix bytes
// and rest, with its source kind and name.
MaybeFailure Archive::ForEachFrame(std::int64_t fromMs, std::int64_t toMs,
                                   const std::function<bool(const ArchivedFrame&)>& each) const {
  try {
    SQLite::Statement query(
        *db_,
        "SELECT second, ms, prefixes.bytes, rest, sources.kind, sources.name FROM frames "
        "JOIN sources ON sources.id = frames.source LEFT JOIN prefixes ON prefixes.id = frames.prefix "
        "WHERE second >= ? AND second <= ? ORDER BY second, ms");
    query.bind(1, FloorDiv(fromMs, 1000));
    query.bind(2, FloorDiv(toMs, 1000));
    ArchivedFrame frame;
    while (query.executeStep()) {
      const std::int64_t ms = query.getColumn(0).getInt64() * 1000 + query.getColumn(1).getInt64();
      if (ms < fromMs || ms >= toMs) continue;
      frame.ReceivedMs = ms;
      const auto* prefix = static_cast<const std::uint8_t*>(query.getColumn(2).getBlob());
      const auto* rest = static_cast<const std::uint8_t*>(query.getColumn(3).getBlob());
      // A NULL prefix, for frames stored with prefix 0, adds no bytes.
      frame.Bytes.assign(prefix, prefix + query.getColumn(2).getBytes());
      frame.Bytes.insert(frame.Bytes.end(), rest, rest + query.getColumn(3).getBytes());
      frame.Kind = static_cast<SourceKind>(query.getColumn(4).getInt());
      frame.Source = query.getColumn(5).getString();
      if (!each(frame)) break;
    }
  } catch (const std::exception& e) {
    return FailureOf(e);
  }
  return std::nullopt;
}

// Splits [fromMs, toMs) into columns of equal width and gives the record count, min and max of one
// series in each. Only columns holding records are returned, so spans may be fewer than columns.
MaybeFailure Archive::Outline(Series series, std::int64_t fromMs, std::int64_t toMs, int columns,
                              std::vector<Span>& spans) const {
  spans.clear();
  // Zero or negative columns, or an empty range, yield no spans and no failure.
  if (columns <= 0 || toMs <= fromMs) return std::nullopt;
  const bool channel = series.Type == Series::Kind::Channel;
  if (channel ? series.Index >= format_.Channels.size() : series.Index >= format_.StatusFields.size())
    return Failure{path_, "no such series"};
  const int seriesNumber = static_cast<int>(series.Index) + (channel ? 0 : kStatusSeriesBase);
  // For example, one day (86,400,000 ms) over 1000 columns gives a width of 86,400 ms.
  const double width = static_cast<double>(toMs - fromMs) / columns;
  std::vector<Span> column(static_cast<std::size_t>(columns));
  // The clamp keeps rounding at the edges inside 0..columns-1.
  const auto columnOf = [&](std::int64_t ms) {
    return std::clamp(static_cast<int>(static_cast<double>(ms - fromMs) / width), 0, columns - 1);
  };
  const auto note = [&](std::size_t c, double lo, double hi, std::uint64_t n) {
    Span& s = column[c];
    if (s.Records == 0) {
      s.Min = lo;
      s.Max = hi;
    } else {
      s.Min = std::min(s.Min, lo);
      s.Max = std::max(s.Max, hi);
    }
    s.Records += n;
  };
  try {
    // The coarsest rollup whose rows are no wider than a column, unless the stretch holds
    // few enough records to draw them all.
    int level = -1;
    // With width 86,400 ms no level fits, since an hour is 3,600,000. Width 2 h picks level 0 and
    // width 2 days picks level 1.
    for (int l = kLevels - 1; l >= 0; --l)
      if (static_cast<double>(kLevelSeconds[l]) * 1000 <= width) {
        level = l;
        break;
      }
    // Below one minute per column, records are always read raw. Otherwise, a stretch with more
    // than kRawRecordsAtMost records uses hourly rollups, even though an hour is wider than a
    // column.
    if (level < 0 && width >= 60'000) {
      SQLite::Statement count(*db_,
                              "SELECT coalesce(sum(records), 0) FROM rollups "
                              "WHERE level = 0 AND series = ? AND bucket >= ? AND bucket <= ?");
      count.bind(1, seriesNumber);
      // Inclusive hour bounds count every hour touching the range, so the count can exceed the
      // records inside it.
      count.bind(2, FloorDiv(fromMs / 1000, kLevelSeconds[0]));
      count.bind(3, FloorDiv(toMs / 1000, kLevelSeconds[0]));
      count.executeStep();
      if (static_cast<std::uint64_t>(count.getColumn(0).getInt64()) > kRawRecordsAtMost) level = 0;
    }
    if (level >= 0) {
      SQLite::Statement query(*db_,
                              "SELECT bucket, records, min, max FROM rollups "
                              "WHERE level = ? AND series = ? AND bucket >= ? AND bucket < ?");
      const std::int64_t seconds = kLevelSeconds[level];
      query.bind(1, level);
      query.bind(2, seriesNumber);
      query.bind(3, FloorDiv(fromMs / 1000, seconds));
      // bucket < last + 1 includes the hour or day holding toMs, or the one just before it.
      query.bind(4, FloorDiv(toMs / 1000, seconds) + 1);
      while (query.executeStep()) {
        const std::int64_t start = query.getColumn(0).getInt64() * seconds * 1000;
        // Buckets not overlapping the range are skipped. An overlapping bucket goes whole into the
        // column of its start, or of fromMs if it starts earlier.
        if (start + seconds * 1000 <= fromMs || start >= toMs) continue;
        note(static_cast<std::size_t>(columnOf(std::max(start, fromMs))), query.getColumn(2).getDouble(),
             query.getColumn(3).getDouble(), static_cast<std::uint64_t>(query.getColumn(1).getInt64()));
      }
    } else {
      // The raw path reads the channel column, or the status column for status fields, plus rest
      // for fields stored elsewhere.
      std::string value = "status";
      const StatusField* field = channel ? nullptr : &format_.StatusFields[series.Index];
      if (channel) value = Quoted(format_.Channels[series.Index].Key);
      SQLite::Statement query(*db_, "SELECT second, ms, " + value +
                                        ", rest FROM frames "
                                        "WHERE second >= ? AND second <= ? AND status IS NOT NULL");
      query.bind(1, FloorDiv(fromMs, 1000));
      query.bind(2, FloorDiv(toMs, 1000));
      while (query.executeStep()) {
        const std::int64_t ms = query.getColumn(0).getInt64() * 1000 + query.getColumn(1).getInt64();
        if (ms < fromMs || ms >= toMs) continue;
        double v = 0;
        if (channel) {
          v = query.getColumn(2).getDouble();
        } else if (field->Offset == format_.StatusOffset) {
          v = StatusFieldValue(*field, static_cast<std::uint8_t>(query.getColumn(2).getInt()));
        } else {
          const auto* rest = static_cast<const std::uint8_t*>(query.getColumn(3).getBlob());
          // A field lying beyond this frame's rest counts as 0.
          v = field->Offset < static_cast<std::size_t>(query.getColumn(3).getBytes())
                  ? StatusFieldValue(*field, rest[field->Offset])
                  : 0;
        }
        // Each raw record adds a span of one value to its column.
        note(static_cast<std::size_t>(columnOf(ms)), v, v, 1);
      }
    }
  } catch (const std::exception& e) {
    return FailureOf(e);
  }
  // Bounds are rounded from the exact width. For example, 0..1000 ms over 3 columns gives column 1
  // as 333..667.
  for (int c = 0; c < columns; ++c) {
    Span& s = column[static_cast<std::size_t>(c)];
    if (s.Records == 0) continue;
    s.FromMs = fromMs + static_cast<std::int64_t>(std::llround(width * c));
    s.ToMs = fromMs + static_cast<std::int64_t>(std::llround(width * (c + 1)));
    spans.push_back(s);
  }
  return std::nullopt;
}

// Gives the times of the first and last telemetry record, or nothing when the archive has none.
// Each query walks the key from one end until it meets a row with a status.
MaybeFailure Archive::Extent(std::optional<std::pair<std::int64_t, std::int64_t>>& extent) const {
  extent.reset();
  try {
    // The ends of the key, then the first and last telemetry from there: cheap however big.
    SQLite::Statement first(*db_,
                            "SELECT second * 1000 + ms FROM frames WHERE status IS NOT NULL "
                            "ORDER BY second, ms LIMIT 1");
    SQLite::Statement last(*db_,
                           "SELECT second * 1000 + ms FROM frames WHERE status IS NOT NULL "
                           "ORDER BY second DESC, ms DESC LIMIT 1");
    if (first.executeStep() && last.executeStep())
      extent = std::pair{first.getColumn(0).getInt64(), last.getColumn(0).getInt64()};
  } catch (const std::exception& e) {
    return FailureOf(e);
  }
  return std::nullopt;
}

// Counts all timed frames, telemetry records and untimed frames. Every record adds once to every
// series of the daily rollup, so series 0, the first channel, counts the records without scanning
// frames.
MaybeFailure Archive::Count(std::uint64_t& records, std::uint64_t& frames, std::uint64_t& untimed) const {
  try {
    frames = static_cast<std::uint64_t>(db_->execAndGet("SELECT count(*) FROM frames").getInt64());
    records = static_cast<std::uint64_t>(
        db_->execAndGet("SELECT coalesce(sum(records), 0) FROM rollups WHERE level = 1 AND series = 0").getInt64());
    // Without channels there is no series 0, so telemetry rows are counted directly.
    if (format_.Channels.empty())
      records = static_cast<std::uint64_t>(
          db_->execAndGet("SELECT count(*) FROM frames WHERE status IS NOT NULL").getInt64());
    untimed = static_cast<std::uint64_t>(db_->execAndGet("SELECT count(*) FROM untimed_frames").getInt64());
  } catch (const std::exception& e) {
    return FailureOf(e);
  }
  return std::nullopt;
}

// Gives SQLite's integrity report, one line per finding: a single ok when the archive is sound. An
// error's text is returned in its place.
std::string Archive::IntegrityCheck() const {
  try {
    std::string result;
    SQLite::Statement check(*db_, "PRAGMA integrity_check");
    while (check.executeStep()) {
      if (!result.empty()) result += '\n';
      result += check.getColumn(0).getString();
    }
    return result;
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace tarnevo5::archive
