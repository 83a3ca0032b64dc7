// SPDX-License-Identifier: GPL-3.0-or-later
// tarnevo5-decode: decodes TARNEVO-5 telemetry from KISS logs without a window.
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive.h"
#include "archive_commands.h"
#include "archive_sink.h"
#include "exclusive_lock.h"
#include "log_reader.h"
#include "large_pages.h"
#include "frame_logger.h"
#include "input_hints.h"
#include "live.h"
#include "serial_source.h"
#include "tcp_source.h"
#include "recording_reader.h"
#include "recording_time.h"
#include "options.h"
#include "output.h"
#include "report_session.h"
#include "station_settings.h"
#include "version.h"

namespace {

using namespace tarnevo5;

constexpr const char* kProgram = "tarnevo5-decode";

char LocaleDecimalSeparator() {
  const char* point = std::localeconv()->decimal_point;
  return point != nullptr && point[0] != '\0' && point[1] == '\0' ? point[0] : '.';
}

void PrintFailure(const Failure& failure) { std::fprintf(stderr, "%s: %s\n", kProgram, failure.Message().c_str()); }

/// A log that goes on as it is read (a FIFO, a terminal), not a file with an end.
bool IsStream(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  return S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode);
}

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

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");

  CLI::App app{"Decodes the telemetry of the satellite TARNEVO-5 from KISS logs of received AX.25 frames.",
               kProgram};
  // --help prints the option table (cli/options.h), as the man page does.
  app.set_help_flag();
  bool help = false;
  app.add_flag(cli::ParserNames(cli::kHelp), help);
  std::vector<std::string> logs;
  std::string formatName = "text";
  bool report = false;
  bool summary = false;
  bool verbose = false;
  const std::map<std::string, cli::Format> formats{
      {"text", cli::Format::Text}, {"csv", cli::Format::Csv}, {"json", cli::Format::Json}, {"none", cli::Format::None}};
  std::string kissTcp;
  std::string kissSerial;
  int kissPort = 0;
  std::string saveLog;
  std::vector<std::string> audio;
  int rate = 0;
  int channel = 1;
  int channels = 1;
  std::string startTime;
  bool fixBits = false;
  bool toArchive = false;
  std::string rebuildFolder;
  bool fromArchive = false;
  std::string since;
  std::string until;
  bool noArchive = false;
  std::string dataFolder;
  app.add_option("LOG", logs);
  app.add_option(cli::ParserNames(cli::kFormat), formatName)->check(CLI::IsMember({"text", "csv", "json", "none"}));
  app.add_flag(cli::ParserNames(cli::kReport), report);
  app.add_option(cli::ParserNames(cli::kKissTcp), kissTcp);
  app.add_option(cli::ParserNames(cli::kKissSerial), kissSerial);
  app.add_option(cli::ParserNames(cli::kKissPort), kissPort);
  app.add_option(cli::ParserNames(cli::kSave), saveLog);
  app.add_option(cli::ParserNames(cli::kAudio), audio);
  app.add_option(cli::ParserNames(cli::kRate), rate);
  app.add_option(cli::ParserNames(cli::kChannel), channel);
  app.add_option(cli::ParserNames(cli::kChannels), channels);
  app.add_option(cli::ParserNames(cli::kStartTime), startTime);
  app.add_flag(cli::ParserNames(cli::kFixBits), fixBits);
  app.add_flag(cli::ParserNames(cli::kArchive), toArchive);
  app.add_option(cli::ParserNames(cli::kRebuildArchive), rebuildFolder);
  app.add_flag(cli::ParserNames(cli::kFromArchive), fromArchive);
  app.add_option(cli::ParserNames(cli::kSince), since);
  app.add_option(cli::ParserNames(cli::kUntil), until);
  app.add_flag(cli::ParserNames(cli::kNoArchive), noArchive);
  app.add_option(cli::ParserNames(cli::kDataFolder), dataFolder);
  app.add_flag(cli::ParserNames(cli::kSummary), summary);
  app.add_flag(cli::ParserNames(cli::kVerbose), verbose);
  std::string version = std::string(kProgram) + " " TARNEVO5_VERSION "\n" TARNEVO5_LICENCE_NOTICE;
  version.pop_back();  // the parser ends the text with its own line feed
  app.set_version_flag(cli::ParserNames(cli::kVersion), version);
  try {
    app.parse(argc, argv);
    if (help) {
      std::fputs(cli::HelpText().c_str(), stdout);
      return 0;
    }
    const bool archiveWork = toArchive || !rebuildFolder.empty() || fromArchive;
    if ((toArchive ? 1 : 0) + (!rebuildFolder.empty() ? 1 : 0) + (fromArchive ? 1 : 0) > 1)
      throw CLI::ValidationError("--archive, --rebuild-archive and --from-archive", "go one at a time");
    if (archiveWork && (!kissTcp.empty() || !kissSerial.empty() || !audio.empty() || !saveLog.empty() || report))
      throw CLI::ValidationError(toArchive ? "--archive" : !rebuildFolder.empty() ? "--rebuild-archive" : "--from-archive",
                                 "cannot be combined with live input, --audio, --save or --report");
    if (toArchive && logs.empty()) throw CLI::RequiredError("LOG");
    if ((!rebuildFolder.empty() || fromArchive) && !logs.empty())
      throw CLI::ValidationError(fromArchive ? "--from-archive" : "--rebuild-archive", "reads no LOG");
    if ((!since.empty() || !until.empty()) && !fromArchive)
      throw CLI::ValidationError("--since and --until", "are for --from-archive");
    if (!since.empty() && !cli::ParseTimeArgument(since, 0))
      throw CLI::ValidationError("--since", since + " is not a UTC time (2026-12-13T10:15:00Z) or a time back (24h, 7d)");
    if (!until.empty() && !cli::ParseTimeArgument(until, 0))
      throw CLI::ValidationError("--until", until + " is not a UTC time (2026-12-13T10:15:00Z) or a time back (24h, 7d)");
    const bool live = !kissTcp.empty() || !kissSerial.empty();
    const char* liveOption = !kissTcp.empty() ? "--kiss-tcp" : "--kiss-serial";
    const bool samplesFromStdin = std::find(audio.begin(), audio.end(), "-") != audio.end();
    // Bytes from standard input saved as they arrive: a receiver, as from a TNC.
    const bool savingStdin = logs.size() == 1 && logs[0] == "-" && !saveLog.empty();
    if (!live && logs.empty() && audio.empty() && !archiveWork) throw CLI::RequiredError("LOG");
    if (!kissTcp.empty() && !kissSerial.empty())
      throw CLI::ValidationError("--kiss-tcp", "cannot be combined with --kiss-serial");
    if (live && !logs.empty()) throw CLI::ValidationError(liveOption, "reads no LOG");
    if (live && !audio.empty()) throw CLI::ValidationError(liveOption, "cannot be combined with --audio");
    if (!saveLog.empty() && !live && audio.empty() && !savingStdin)
      throw CLI::ValidationError("--save", "needs --kiss-tcp, --kiss-serial, --audio or the one LOG -");
    if ((live || savingStdin) && report && saveLog.empty())
      throw CLI::ValidationError("--report", "needs --save when live");
    if (!kissTcp.empty() && !cli::ParseEndpoint(kissTcp))
      throw CLI::ValidationError("--kiss-tcp", kissTcp + " is not [HOST:]PORT");
    if (!kissSerial.empty() && !cli::ParseSerialPort(kissSerial))
      throw CLI::ValidationError("--kiss-serial", kissSerial + " is not DEVICE[:BAUD] with BAUD 1200 to 230400");
    if (kissPort < 0 || kissPort >= kKissPortCount)
      throw CLI::ValidationError("--kiss-port", std::to_string(kissPort) + " is not 0 to 15");
    for (const std::string& log : logs)
      if (report && log == "-" && !savingStdin)
        throw CLI::ValidationError("--report", "standard input has no place for a report");
    if (report && samplesFromStdin) throw CLI::ValidationError("--report", "standard input has no place for a report");
    if (samplesFromStdin && rate == 0) throw CLI::ValidationError("--rate", "is needed to read samples from --audio -");
    if (rate != 0 && !samplesFromStdin) throw CLI::ValidationError("--rate", "is only for --audio -");
    if (rate != 0 && (rate < modem::kMinSampleRate || rate > modem::kMaxSampleRate))
      throw CLI::ValidationError("--rate", std::to_string(rate) + " is not 8000 to 192000");
    if (channel < 1) throw CLI::ValidationError("--channel", "counts from 1");
    if (channels < 1 || channels > cli::kMaxRawChannels)
      throw CLI::ValidationError("--channels", std::to_string(channels) + " is not 1 to " +
                                                   std::to_string(cli::kMaxRawChannels));
    if (channels != 1 && !samplesFromStdin) throw CLI::ValidationError("--channels", "is only for --audio -");
    if (samplesFromStdin && channel > channels)
      throw CLI::ValidationError("--channel", std::to_string(channel) +
                                                  " is more than the raw samples have (--channels says how many "
                                                  "they interleave)");
    if (!startTime.empty() && !ParseUtcTime(startTime))
      throw CLI::ValidationError("--start-time", startTime + " is not YYYY-MM-DDTHH:MM:SSZ");
    if (audio.empty() && (channel != 1 || !startTime.empty() || fixBits))
      throw CLI::ValidationError("--channel, --start-time and --fix-bits", "are for --audio");
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", kProgram, e.what());
    return 2;
  }
  const cli::Format format = formats.at(formatName);
  // A closed output is told and ends live input, instead of killing us before the frame
  // just received is saved; a file grown past its limit is a failed write, told as one.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // One saver for a log, one writer for a report; the log's real size, whatever others do to it.
  SetFileLocker(LockFileExclusively);
  SetOpenFileCalls(kSystemOpenFileCalls);

  static char outputBuffer[1 << 16];
  std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  cli::RecordPrinter printer(stdout, format, LocaleDecimalSeparator());
  cli::PrintingHost host(printer, verbose);
  ReportSession reportSession(LocaleDecimalSeparator());
  reportSession.SetEnabled(report);
  TelemetryDecoder decoder;
  decoder.AddRecordSink(reportSession);
  decoder.AddRecordSink(host);
  decoder.SetTableGrowthHint(AdviseLargePages);
  (void)decoder.SetKissPort(kissPort);  // checked above

  // The station's settings: where its archive is, and whether live input goes into it.
  StationSettings station;
  if (const MaybeFailure failure = LoadStationSettings(StationSettingsPath(), station)) {
    PrintFailure(*failure);
    return 1;
  }
  const std::string archivePath = archive::ArchivePath(dataFolder.empty() ? station.Folder() : dataFolder);
  if (toArchive) return cli::ImportFiles(logs, archivePath);
  if (!rebuildFolder.empty()) return cli::RebuildFromDayLogs(rebuildFolder, archivePath);
  const std::int64_t now = static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  if (fromArchive) {
    printer.Begin();
    const std::int64_t from = since.empty() ? std::numeric_limits<std::int64_t>::min() / 2 : *cli::ParseTimeArgument(since, now);
    const std::int64_t to = until.empty() ? std::numeric_limits<std::int64_t>::max() / 2 : *cli::ParseTimeArgument(until, now);
    const int status = cli::PrintFromArchive(archivePath, from, to, printer);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "%s: cannot write standard output\n", kProgram);
      return 1;
    }
    return status;
  }

  printer.Begin();
  // Live input goes into the archive too, unless told not to; an archive that cannot be
  // opened is told, and reception goes on without it (the log keeps every frame).
  std::unique_ptr<archive::Archive> liveArchive;
  std::unique_ptr<archive::ArchiveSink> archiveSink;
  const bool samplesLive = std::find(audio.begin(), audio.end(), "-") != audio.end();
  const bool liveInput = !kissTcp.empty() || !kissSerial.empty() || (!saveLog.empty() && audio.empty()) || samplesLive;
  if (liveInput && station.Archive && !noArchive) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(archivePath).parent_path(), ec);
    MaybeFailure failure;
    liveArchive = archive::Archive::Open(archivePath, kTarnevo5, failure);
    if (liveArchive)
      archiveSink = std::make_unique<archive::ArchiveSink>(*liveArchive);
    else
      std::fprintf(stderr, "%s: %s; receiving without the archive\n", kProgram, failure->Message().c_str());
  }
  const cli::LiveOptions liveOptions{saveLog, report, summary, verbose, archiveSink.get()};
  if (!kissTcp.empty()) {
    cli::TcpSource source(*cli::ParseEndpoint(kissTcp));
    return cli::RunLive(source, liveOptions, decoder, reportSession, host, printer);
  }
  if (!kissSerial.empty()) {
    cli::SerialSource source(*cli::ParseSerialPort(kissSerial));
    return cli::RunLive(source, liveOptions, decoder, reportSession, host, printer);
  }
  if (!saveLog.empty() && audio.empty()) {
    cli::StandardInput source;
    return cli::RunLive(source, liveOptions, decoder, reportSession, host, printer);
  }
  int status = 0;
  for (const std::string& log : logs) {
    host.StartLog(log);
    ReadResult result;
    if (log == "-") {
      cli::StandardInput source;
      result = cli::ReadLive(source, {}, false, decoder, printer);
    } else if (IsStream(log)) {
      cli::PathInput source(log);
      result = cli::ReadLive(source, log, report, decoder, printer);
    } else if (MaybeFailure refusal = RefuseKnownFileType(log)) {
      result.LogFailure = std::move(refusal);
    } else {
      result = decoder.ReadLogFile(log);
      if (!result.LogFailure) TellIfNoKiss(log, result.Stats);
    }
    std::fflush(stdout);
    if (result.LogFailure) {
      // The table may still hold the previous log's records: no summary of them here.
      PrintFailure(*result.LogFailure);
      status = 1;
      continue;
    }
    if (result.ReportFailure) {
      PrintFailure(*result.ReportFailure);
      status = 1;
    } else if (report) {
      if (const MaybeFailure failure = reportSession.AppendClosingSummary(decoder.Records())) {
        PrintFailure(*failure);
        status = 1;
      }
    }
    if (summary) std::fputs(cli::SummaryLine(log, result.Stats).c_str(), stderr);
  }

  FrameLogger logger;
  if (!audio.empty() && !saveLog.empty()) {
    if (const MaybeFailure failure = logger.Open(saveLog)) {
      PrintFailure(*failure);
      return 1;
    }
  }
  audio::RecordingOptions recording;
  recording.Channel = channel;
  recording.Channels = channels;
  if (!startTime.empty()) recording.StartMs = ParseUtcTime(startTime);
  recording.Receiver.FixSingleBits = fixBits;
  recording.Logger = logger.IsOpen() ? &logger : nullptr;
  recording.Control.Cancelled = [&host] { return !host.GoOn(); };
  // Samples from standard input are live reception: into the archive, as from a TNC.
  if (samplesLive && archiveSink) decoder.AddFrameFollower(*archiveSink);
  for (const std::string& file : audio) {
    const bool fromStdin = file == "-";
    host.StartLog(file);
    // Samples from a pipe go on as a TNC's bytes do: each record is printed as it is
    // heard, and a stop request ends the read with the summary.
    if (fromStdin) cli::InstallStopHandlers();
    host.SetLive(fromStdin);
    const audio::RecordingResult result = fromStdin
                                              ? audio::ReadSampleStream(stdin, "standard input", rate, decoder, recording)
                                              : audio::ReadRecording(file, decoder, recording);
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
    if (result.Read.ReportFailure) {
      PrintFailure(*result.Read.ReportFailure);
      status = 1;
    } else if (report) {
      if (const MaybeFailure failure = reportSession.AppendClosingSummary(decoder.Records())) {
        PrintFailure(*failure);
        status = 1;
      }
    }
    if (summary) std::fputs(cli::RecordingSummary(file, result).c_str(), stderr);
  }
  if (const MaybeFailure failure = logger.Close(); failure && status == 0) {
    PrintFailure(*failure);
    status = 1;
  }
  // A stop requested while the output waited is no failure of it.
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && cli::StopRequested()) std::clearerr(stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write standard output\n", kProgram);
    return 1;
  }
  return status;
}
