// SPDX-License-Identifier: GPL-3.0-or-later
// tarnevo5-decode: decodes TARNEVO-5 telemetry from KISS logs without a window.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive.h"
#include "archive_commands.h"
#include "archive_sink.h"
#include "exclusive_lock.h"
#include "frame_logger.h"
#include "input_hints.h"
#include "kiss_sources.h"
#include "large_pages.h"
#include "live.h"
#include "log_reader.h"
#include "options.h"
#include "output.h"
#include "recording.h"
#include "recording_time.h"
#include "report_session.h"
#include "share_run.h"
#include "station_settings.h"
#include "version.h"

namespace {

using namespace tarnevo5;

constexpr const char* kProgram = "tarnevo5-decode";

/// The command line as given.
struct Options {
  std::vector<std::string> Logs;
  std::string FormatName = "text";
  bool Report = false;
  bool Summary = false;
  bool Verbose = false;
  std::string KissTcp;
  std::string KissSerial;
  int KissPort = 0;
  std::string SaveLog;
  std::vector<std::string> Audio;
  int Rate = 0;
  int Channel = 1;
  int Channels = 1;
  std::string StartTime;
  bool FixBits = false;
  bool ToArchive = false;
  std::string RebuildFolder;
  bool FromArchive = false;
  std::string Since;
  std::string Until;
  bool NoArchive = false;
  std::string DataFolder;
  bool Share = false;
  cli::StationOverrides Overrides;

  bool KissLive() const { return !KissTcp.empty() || !KissSerial.empty(); }
  bool SamplesFromStdin() const { return std::find(Audio.begin(), Audio.end(), "-") != Audio.end(); }
  /// Bytes from standard input saved as they arrive: a receiver, as from a TNC.
  bool SavingStdin() const { return Logs.size() == 1 && Logs[0] == "-" && !SaveLog.empty(); }
  bool ArchiveWork() const { return ToArchive || !RebuildFolder.empty() || FromArchive; }
  /// Input received as it comes, archived as such.
  bool LiveInput() const { return KissLive() || (!SaveLog.empty() && Audio.empty()) || SamplesFromStdin(); }
};

char LocaleDecimalSeparator() {
  const char* point = std::localeconv()->decimal_point;
  return point != nullptr && point[0] != '\0' && point[1] == '\0' ? point[0] : '.';
}

void PrintFailure(const Failure& failure) { std::fprintf(stderr, "%s: %s\n", kProgram, failure.Message().c_str()); }

/// A log that is a known kind of file (a recording) is refused before it is read: any
/// 0xC0 byte in its sound would make frames.
MaybeFailure RefuseKnownFileType(const std::string& log) {
  std::uint8_t first[kFileTypeBytes] = {};
  std::size_t got = 0;
  if (std::FILE* file = std::fopen(log.c_str(), "rb")) {
    got = std::fread(first, 1, sizeof first, file);
    std::fclose(file);
  }
  if (const std::optional<FileType> type = KnownFileType({first, got})) return NotKissFailure(log, *type);
  return std::nullopt;
}

/// After a log was read: no frame in it at all, though it was not empty, is told, with
/// what it looks like.
void TellIfNoKiss(const std::string& log, const ReadStats& stats) {
  if (stats.BytesOutsideFrames == 0 || !NoKissFound(stats)) return;
  std::uint8_t first[16] = {};
  std::size_t got = 0;
  if (std::FILE* file = std::fopen(log.c_str(), "rb")) {
    got = std::fread(first, 1, sizeof first, file);
    std::fclose(file);
  }
  std::fprintf(stderr, "%s: %s\n", kProgram, NoKissLine(log, LooksLike({first, got})).c_str());
}

// ---- the options

void CheckArchiveOptions(const Options& o) {
  if ((o.ToArchive ? 1 : 0) + (!o.RebuildFolder.empty() ? 1 : 0) + (o.FromArchive ? 1 : 0) > 1)
    throw CLI::ValidationError("--archive, --rebuild-archive and --from-archive", "go one at a time");
  if (o.ArchiveWork() && (o.KissLive() || !o.Audio.empty() || !o.SaveLog.empty() || o.Report))
    throw CLI::ValidationError(o.ToArchive                 ? "--archive"
                               : !o.RebuildFolder.empty() ? "--rebuild-archive"
                                                           : "--from-archive",
                               "cannot be combined with live input, --audio, --save or --report");
  if (o.ToArchive && o.Logs.empty()) throw CLI::RequiredError("LOG");
  if ((!o.RebuildFolder.empty() || o.FromArchive) && !o.Logs.empty())
    throw CLI::ValidationError(o.FromArchive ? "--from-archive" : "--rebuild-archive", "reads no LOG");
  if ((!o.Since.empty() || !o.Until.empty()) && !o.FromArchive)
    throw CLI::ValidationError("--since and --until", "are for --from-archive");
  if (!o.Since.empty() && !cli::ParseTimeArgument(o.Since, 0))
    throw CLI::ValidationError("--since",
                               o.Since + " is not a UTC time (2026-12-13T10:15:00Z) or a time back (24h, 7d)");
  if (!o.Until.empty() && !cli::ParseTimeArgument(o.Until, 0))
    throw CLI::ValidationError("--until",
                               o.Until + " is not a UTC time (2026-12-13T10:15:00Z) or a time back (24h, 7d)");
}

void CheckInputOptions(const Options& o) {
  const bool live = o.KissLive();
  const char* liveOption = !o.KissTcp.empty() ? "--kiss-tcp" : "--kiss-serial";
  // --share alone sends what is left queued.
  if (!live && o.Logs.empty() && o.Audio.empty() && !o.ArchiveWork() && !o.Share) throw CLI::RequiredError("LOG");
  if (!o.KissTcp.empty() && !o.KissSerial.empty())
    throw CLI::ValidationError("--kiss-tcp", "cannot be combined with --kiss-serial");
  if (live && !o.Logs.empty()) throw CLI::ValidationError(liveOption, "reads no LOG");
  if (live && !o.Audio.empty()) throw CLI::ValidationError(liveOption, "cannot be combined with --audio");
  if (!o.SaveLog.empty() && !live && o.Audio.empty() && !o.SavingStdin())
    throw CLI::ValidationError("--save", "needs --kiss-tcp, --kiss-serial, --audio or the one LOG -");
  if ((live || o.SavingStdin()) && o.Report && o.SaveLog.empty())
    throw CLI::ValidationError("--report", "needs --save when live");
  if (!o.KissTcp.empty() && !sources::ParseEndpoint(o.KissTcp))
    throw CLI::ValidationError("--kiss-tcp", o.KissTcp + " is not [HOST:]PORT");
  if (!o.KissSerial.empty() && !sources::ParseSerialPort(o.KissSerial))
    throw CLI::ValidationError("--kiss-serial", o.KissSerial + " is not DEVICE[:BAUD] with BAUD 1200 to 230400");
  if (o.KissPort < 0 || o.KissPort >= kKissPortCount)
    throw CLI::ValidationError("--kiss-port", std::to_string(o.KissPort) + " is not 0 to 15");
  for (const std::string& log : o.Logs)
    if (o.Report && log == "-" && !o.SavingStdin())
      throw CLI::ValidationError("--report", "standard input has no place for a report");
}

void CheckAudioOptions(const Options& o) {
  const bool samplesFromStdin = o.SamplesFromStdin();
  if (o.Report && samplesFromStdin) throw CLI::ValidationError("--report", "standard input has no place for a report");
  if (samplesFromStdin && o.Rate == 0) throw CLI::ValidationError("--rate", "is needed to read samples from --audio -");
  if (o.Rate != 0 && !samplesFromStdin) throw CLI::ValidationError("--rate", "is only for --audio -");
  if (o.Rate != 0 && !modem::SampleRateAccepted(o.Rate))
    throw CLI::ValidationError("--rate", std::to_string(o.Rate) + " is not 8000 to 192000");
  if (o.Channel < 1) throw CLI::ValidationError("--channel", "counts from 1");
  if (o.Channels < 1 || o.Channels > cli::kMaxRawChannels)
    throw CLI::ValidationError("--channels", std::to_string(o.Channels) + " is not 1 to " +
                                                 std::to_string(cli::kMaxRawChannels));
  if (o.Channels != 1 && !samplesFromStdin) throw CLI::ValidationError("--channels", "is only for --audio -");
  if (samplesFromStdin && o.Channel > o.Channels)
    throw CLI::ValidationError("--channel", std::to_string(o.Channel) +
                                                " is more than the raw samples have (--channels says how many "
                                                "they interleave)");
  if (!o.StartTime.empty() && !ParseUtcTime(o.StartTime))
    throw CLI::ValidationError("--start-time", o.StartTime + " is not YYYY-MM-DDTHH:MM:SSZ");
  if (o.Audio.empty() && (o.Channel != 1 || !o.StartTime.empty() || o.FixBits))
    throw CLI::ValidationError("--channel, --start-time and --fix-bits", "are for --audio");
}

void CheckShareOptions(const Options& o) {
  if (o.Share && o.ArchiveWork())
    throw CLI::ValidationError("--share", "cannot be combined with --archive, --rebuild-archive or --from-archive");
  if (o.Overrides.Any() && !o.Share && !o.LiveInput())
    throw CLI::ValidationError("--share-to, --station, --location and --norad", "are for --share or live input");
  if (const cli::OverrideProblem problem = cli::CheckStationOverrides(o.Overrides); !problem.Option.empty())
    throw CLI::ValidationError(problem.Option, problem.Why);
}

/// Reads the command line into options and checks them against each other; the exit
/// status when the program ends here: 0 after --help or --version, 2 for bad usage.
std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
  CLI::App app{"Decodes the telemetry of the satellite TARNEVO-5 from KISS logs of received AX.25 frames.",
               kProgram};
  // --help prints the option table (cli/options.h), as the man page does.
  app.set_help_flag();
  bool help = false;
  app.add_flag(cli::ParserNames(cli::kHelp), help);
  app.add_option("LOG", o.Logs);
  app.add_option(cli::ParserNames(cli::kFormat), o.FormatName)->check(CLI::IsMember({"text", "csv", "json", "none"}));
  app.add_flag(cli::ParserNames(cli::kReport), o.Report);
  app.add_option(cli::ParserNames(cli::kKissTcp), o.KissTcp);
  app.add_option(cli::ParserNames(cli::kKissSerial), o.KissSerial);
  app.add_option(cli::ParserNames(cli::kKissPort), o.KissPort);
  app.add_option(cli::ParserNames(cli::kSave), o.SaveLog);
  app.add_option(cli::ParserNames(cli::kAudio), o.Audio);
  app.add_option(cli::ParserNames(cli::kRate), o.Rate);
  app.add_option(cli::ParserNames(cli::kChannel), o.Channel);
  app.add_option(cli::ParserNames(cli::kChannels), o.Channels);
  app.add_option(cli::ParserNames(cli::kStartTime), o.StartTime);
  app.add_flag(cli::ParserNames(cli::kFixBits), o.FixBits);
  app.add_flag(cli::ParserNames(cli::kArchive), o.ToArchive);
  app.add_option(cli::ParserNames(cli::kRebuildArchive), o.RebuildFolder);
  app.add_flag(cli::ParserNames(cli::kFromArchive), o.FromArchive);
  app.add_option(cli::ParserNames(cli::kSince), o.Since);
  app.add_option(cli::ParserNames(cli::kUntil), o.Until);
  app.add_flag(cli::ParserNames(cli::kNoArchive), o.NoArchive);
  app.add_option(cli::ParserNames(cli::kDataFolder), o.DataFolder);
  app.add_flag(cli::ParserNames(cli::kShare), o.Share);
  app.add_option(cli::ParserNames(cli::kShareTo), o.Overrides.ShareTo);
  app.add_option(cli::ParserNames(cli::kStation), o.Overrides.Station);
  app.add_option(cli::ParserNames(cli::kLocation), o.Overrides.Location);
  app.add_option(cli::ParserNames(cli::kNorad), o.Overrides.Norad);
  app.add_flag(cli::ParserNames(cli::kSummary), o.Summary);
  app.add_flag(cli::ParserNames(cli::kVerbose), o.Verbose);
  std::string version = std::string(kProgram) + " " TARNEVO5_VERSION "\n" TARNEVO5_LICENCE_NOTICE;
  version.pop_back();  // the parser ends the text with its own line feed
  app.set_version_flag(cli::ParserNames(cli::kVersion), version);
  try {
    app.parse(argc, argv);
    if (help) {
      std::fputs(cli::HelpText().c_str(), stdout);
      return 0;
    }
    CheckArchiveOptions(o);
    CheckInputOptions(o);
    CheckAudioOptions(o);
    CheckShareOptions(o);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", kProgram, e.what());
    return 2;
  }
  return std::nullopt;
}

// ---- the modes

/// What every mode prints and decodes with.
struct Decoding {
  explicit Decoding(const Options& o)
      : printer(stdout, FormatOf(o.FormatName), LocaleDecimalSeparator()),
        host(printer, o.Verbose),
        report(LocaleDecimalSeparator()) {
    report.SetEnabled(o.Report);
    decoder.AddRecordSink(report);
    decoder.AddRecordSink(host);
    decoder.SetTableGrowthHint(AdviseLargePages);
    (void)decoder.SetKissPort(o.KissPort);  // checked with the options
  }
  static cli::Format FormatOf(const std::string& name) {
    static const std::map<std::string, cli::Format> formats{
        {"text", cli::Format::Text}, {"csv", cli::Format::Csv}, {"json", cli::Format::Json}, {"none", cli::Format::None}};
    return formats.at(name);
  }

  cli::RecordPrinter printer;
  cli::PrintingHost host;
  ReportSession report;
  TelemetryDecoder decoder;
};

/// --from-archive: the archive's records of a time range.
int PrintArchiveRange(const Options& o, const std::string& archivePath, cli::RecordPrinter& printer) {
  const std::int64_t now = static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  printer.Begin();
  const std::int64_t from =
      o.Since.empty() ? std::numeric_limits<std::int64_t>::min() / 2 : *cli::ParseTimeArgument(o.Since, now);
  const std::int64_t to =
      o.Until.empty() ? std::numeric_limits<std::int64_t>::max() / 2 : *cli::ParseTimeArgument(o.Until, now);
  const int status = cli::PrintFromArchive(archivePath, from, to, printer);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write standard output\n", kProgram);
    return 1;
  }
  return status;
}

/// Whether this run shares: asked for, or turned on in the settings for live input.
bool WantsSharing(const Options& o, const StationSettings& station) {
  return o.Share || (o.LiveInput() && station.Sharing);
}

/// The archive live input goes into, unless told not to, and where the frames to share
/// are queued. An archive that cannot be opened is told, and reception goes on without it
/// (the log keeps every frame).
struct StationArchive {
  StationArchive(const Options& o, const StationSettings& station, const std::string& archivePath) {
    const bool archiving = o.LiveInput() && station.Archive && !o.NoArchive;
    if (!archiving && !WantsSharing(o, station)) return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(archivePath).parent_path(), ec);
    archive = archive::Archive::Open(archivePath, kTarnevo5, failure);
    if (archive && archiving)
      sink = std::make_unique<archive::ArchiveSink>(*archive);
    else if (!archive && archiving)
      std::fprintf(stderr, "%s: %s; receiving without the archive\n", kProgram, failure->Message().c_str());
  }
  std::unique_ptr<archive::Archive> archive;
  std::unique_ptr<archive::ArchiveSink> sink;
  MaybeFailure failure;
};

/// Starts sharing when this run shares; the exit status when it cannot. Asked for with
/// --share, a setting that is missing ends the run before anything is read; turned on in
/// the settings, reception goes on without sharing.
int StartSharing(const Options& o, const StationSettings& station, StationArchive& store,
                 const std::string& archivePath, std::unique_ptr<cli::ShareRun>& run) {
  if (!WantsSharing(o, station)) return 0;
  std::string why = SharingBlocker(station);
  if (!why.empty())
    why += " (set it in " + StationSettingsPath() + ", or for this run with --station, --location, --norad)";
  else if (!store.archive)
    why = store.failure->Message();
  if (!why.empty()) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, o.Share ? "cannot share" : "not sharing", why.c_str());
    return o.Share ? 1 : 0;
  }
  run = std::make_unique<cli::ShareRun>(*store.archive, archivePath, station, TARNEVO5_VERSION);
  if (const MaybeFailure failure = run->Start()) {
    run.reset();
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, o.Share ? "cannot share" : "not sharing",
                 failure->Message().c_str());
    return o.Share ? 1 : 0;
  }
  return 0;
}

/// The followers of live input: the archive, then the sharer.
std::vector<cli::Follower> LiveFollowers(const StationArchive& store, cli::ShareRun* sharing) {
  std::vector<cli::Follower> followers;
  if (store.sink) followers.push_back({store.sink.get(), [sink = store.sink.get()] { return sink->TakeFailure(); }});
  if (sharing != nullptr)
    followers.push_back({&sharing->Sink(), [sink = &sharing->Sink()] { return sink->TakeFailure(); }});
  return followers;
}

/// After the frames of a read were queued: waits until they are sent, or until a stop
/// signal leaves them queued. The exit status so far, 1 when a server refused frames.
int FinishSharing(const Options& o, sources::Loop& loop, cli::ShareRun& sharing, bool drain, int status) {
  if (const MaybeFailure failure = sharing.Sink().TakeFailure()) {
    PrintFailure(*failure);
    status = 1;
  }
  loop.StopOnSignals();
  const bool drained = drain && sharing.Drain(loop);
  sharing.Stop();
  const share::ShareStatus shared = sharing.Status();
  if (o.Summary) std::fprintf(stderr, "%s: %s\n", kProgram, cli::ShareCountsLine(shared).c_str());
  if (!drained && shared.Queued > 0)
    std::fprintf(stderr, "%s: %llu frame%s left queued for the next run\n", kProgram,
                 static_cast<unsigned long long>(shared.Queued), shared.Queued == 1 ? "" : "s");
  if (shared.Refused > 0) {
    std::fprintf(stderr, "%s: %llu frame%s refused by the server%s\n", kProgram,
                 static_cast<unsigned long long>(shared.Refused), shared.Refused == 1 ? "" : "s",
                 shared.LastRefusal.empty() ? "" : (": " + shared.LastRefusal).c_str());
    status = 1;
  }
  return status;
}

/// --kiss-tcp, --kiss-serial, or standard input saved as it arrives: until stopped.
int ReceiveKiss(const Options& o, sources::Loop& loop, Decoding& d, std::vector<cli::Follower> followers) {
  const cli::LiveOptions live{o.SaveLog, o.Report, o.Summary, o.Verbose, std::move(followers)};
  std::unique_ptr<sources::Source> source;
  if (!o.KissTcp.empty())
    source = sources::MakeTcpSource(loop, *sources::ParseEndpoint(o.KissTcp));
  else if (!o.KissSerial.empty())
    source = sources::MakeSerialSource(loop, *sources::ParseSerialPort(o.KissSerial));
  else
    source = sources::MakeStandardInput(loop);
  return cli::RunLive(loop, *source, live, d.decoder, d.report, d.host, d.printer);
}

/// The closing summary of a log's report when it was written; a failure makes the status 1.
void AppendSummary(const Options& o, Decoding& d, const ReadResult& result, int& status) {
  if (result.ReportFailure) {
    PrintFailure(*result.ReportFailure);
    status = 1;
  } else if (o.Report) {
    if (const MaybeFailure failure = d.report.AppendClosingSummary(d.decoder.Records())) {
      PrintFailure(*failure);
      status = 1;
    }
  }
}

/// Every LOG in turn: files read whole, streams (standard input, a FIFO, a terminal) as
/// their bytes arrive. The exit status so far.
int ReadLogs(const Options& o, sources::Loop& loop, Decoding& d) {
  int status = 0;
  for (const std::string& log : o.Logs) {
    d.host.StartLog(log);
    ReadResult result;
    if (log == "-") {
      const std::unique_ptr<sources::Source> source = sources::MakeStandardInput(loop);
      result = cli::ReadLive(loop, *source, {}, false, d.decoder, d.printer);
    } else if (sources::IsStreamPath(log)) {
      const std::unique_ptr<sources::Source> source = sources::MakeStreamPath(loop, log);
      result = cli::ReadLive(loop, *source, log, o.Report, d.decoder, d.printer);
    } else if (MaybeFailure refusal = RefuseKnownFileType(log)) {
      result.LogFailure = std::move(refusal);
    } else {
      result = d.decoder.ReadLogFile(log);
      if (!result.LogFailure) TellIfNoKiss(log, result.Stats);
    }
    std::fflush(stdout);
    if (result.LogFailure) {
      // The table may still hold the previous log's records: no summary of them here.
      PrintFailure(*result.LogFailure);
      status = 1;
      continue;
    }
    AppendSummary(o, d, result, status);
    if (o.Summary) std::fputs(cli::SummaryLine(log, result.Stats).c_str(), stderr);
  }
  return status;
}

/// Every --audio recording in turn, and raw samples from standard input as they arrive;
/// status: the exit status so far.
/// logger: where the frames heard are saved, when it is open.
int ReadRecordings(const Options& o, sources::Loop& loop, Decoding& d, FrameLogger& logger,
                   archive::ArchiveSink* archive, int status) {
  sources::RecordingOptions recording;
  recording.Channel = o.Channel;
  recording.Channels = o.Channels;
  if (!o.StartTime.empty()) recording.StartMs = ParseUtcTime(o.StartTime);
  recording.Receiver.FixSingleBits = o.FixBits;
  recording.Logger = logger.IsOpen() ? &logger : nullptr;
  recording.Control.Cancelled = [&d] { return !d.host.GoOn(); };
  // Samples from standard input are live reception: into the archive, as from a TNC.
  if (o.SamplesFromStdin() && archive != nullptr) d.decoder.AddFrameFollower(*archive);
  for (const std::string& file : o.Audio) {
    const bool fromStdin = file == "-";
    d.host.StartLog(file);
    // Samples from a pipe go on as a TNC's bytes do: each record is printed as it is
    // heard, and a stop request ends the read with the summary.
    if (fromStdin) loop.StopOnSignals();
    d.host.SetLive(fromStdin ? &loop : nullptr);
    const sources::RecordingResult result =
        fromStdin ? sources::ReadSampleStream(loop, "standard input", o.Rate, d.decoder, recording)
                  : sources::ReadRecording(file, d.decoder, recording);
    std::fflush(stdout);
    if (const MaybeFailure failure = logger.TakeFailure()) {
      PrintFailure(*failure);
      status = 1;
    }
    if (result.Read.LogFailure) {
      PrintFailure(*result.Read.LogFailure);
      status = 1;
      if (result.FramesByDemodulator.empty()) continue;  // not opened: nothing was read
    }
    AppendSummary(o, d, result.Read, status);
    if (o.Summary) std::fputs(cli::RecordingSummary(file, result).c_str(), stderr);
  }
  if (const MaybeFailure failure = logger.Close(); failure && status == 0) {
    PrintFailure(*failure);
    status = 1;
  }
  return status;
}

/// What was printed reaches the output, or the status says it did not.
int FinishOutput(const sources::Loop& loop, int status) {
  // A stop requested while the output waited is no failure of it.
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && loop.StopRequested()) std::clearerr(stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write standard output\n", kProgram);
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  Options options;
  if (const std::optional<int> status = ParseOptions(argc, argv, options)) return *status;

  // A closed output is told and ends live input, instead of killing us before the frame
  // just received is saved; a file grown past its limit is a failed write, told as one.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // One saver for a log, one writer for a report; the log's real size, whatever others do to it.
  SetFileLocker(LockFileExclusively);
  SetOpenFileCalls(kSystemOpenFileCalls);

  static char outputBuffer[1 << 16];
  std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  Decoding decoding(options);

  // The station's settings: where its archive is, and whether live input goes into it.
  StationSettings station;
  if (const MaybeFailure failure = LoadStationSettings(StationSettingsPath(), station)) {
    PrintFailure(*failure);
    return 1;
  }
  cli::ApplyStationOverrides(options.Overrides, station);
  const std::string archivePath =
      archive::ArchivePath(options.DataFolder.empty() ? station.Folder() : options.DataFolder);
  if (options.ToArchive) return cli::ImportFiles(options.Logs, archivePath);
  if (!options.RebuildFolder.empty()) return cli::RebuildFromDayLogs(options.RebuildFolder, archivePath);
  if (options.FromArchive) return PrintArchiveRange(options, archivePath, decoding.printer);

  decoding.printer.Begin();
  sources::Loop loop;
  StationArchive archive(options, station, archivePath);
  std::unique_ptr<cli::ShareRun> sharing;
  if (const int status = StartSharing(options, station, archive, archivePath, sharing); status != 0) return status;
  if (options.KissLive() || (!options.SaveLog.empty() && options.Audio.empty())) {
    const int status = ReceiveKiss(options, loop, decoding, LiveFollowers(archive, sharing.get()));
    // Reception was stopped: what is not sent yet waits for the next run.
    return sharing ? FinishSharing(options, loop, *sharing, false, status) : status;
  }
  if (sharing) decoding.decoder.AddFrameFollower(sharing->Sink());
  int status = ReadLogs(options, loop, decoding);
  FrameLogger logger;
  if (!options.Audio.empty() && !options.SaveLog.empty()) {
    if (const MaybeFailure failure = logger.Open(options.SaveLog)) {
      PrintFailure(*failure);
      return 1;
    }
  }
  status = ReadRecordings(options, loop, decoding, logger, archive.sink.get(), status);
  status = FinishOutput(loop, status);
  // A read shares all it read before it ends; reception from standard input was stopped.
  if (sharing) status = FinishSharing(options, loop, *sharing, !options.SamplesFromStdin(), status);
  return status;
}
