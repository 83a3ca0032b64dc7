// tarnevo5-decode: decodes TARNEVO-5 telemetry from KISS logs without a window.
#include <CLI/CLI.hpp>

#include <clocale>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "log_reader.h"
#include "output.h"

namespace {

using namespace tarnevo5;

constexpr const char* kProgram = "tarnevo5-decode";

/// The report option of the window, fixed for the whole run, and the printer fed as
/// records are stored.
class CliHost : public ReaderHost {
 public:
  CliHost(bool report, cli::RecordPrinter& printer, bool verbose)
      : report_(report), printer_(printer), verbose_(verbose) {}

  void StartLog(const std::string& name) { log_ = name; }

  bool WriteTlmFile() override { return report_; }
  void RecordStored(const TelemetryRecord& record, std::size_t index) override {
    printer_.Print(log_, index + 1, record);
  }
  void FrameDropped(DroppedFrame why, std::uint64_t offset) override {
    if (!verbose_) return;
    std::fprintf(stderr, "%s: %s at byte %llu\n", log_.c_str(),
                 why == DroppedFrame::Malformed ? "malformed frame (bad escape)" : "frame cut off by the end",
                 static_cast<unsigned long long>(offset));
  }

 private:
  bool report_;
  cli::RecordPrinter& printer_;
  bool verbose_;
  std::string log_;
};

char LocaleDecimalSeparator() {
  const char* point = std::localeconv()->decimal_point;
  return point != nullptr && point[0] != '\0' && point[1] == '\0' ? point[0] : '.';
}

void PrintFailure(const Failure& failure) { std::fprintf(stderr, "%s: %s\n", kProgram, failure.Message().c_str()); }

void PrintSummary(const std::string& log, const ReadStats& s) {
  std::fprintf(stderr,
               "%s: %llu frames: %llu telemetry, %llu stamp, %llu other, %llu malformed; "
               "%llu cut off at the end; %llu bytes outside frames\n",
               log.c_str(), static_cast<unsigned long long>(s.Frames),
               static_cast<unsigned long long>(s.TelemetryRecords), static_cast<unsigned long long>(s.StampFrames),
               static_cast<unsigned long long>(s.OtherFrames), static_cast<unsigned long long>(s.MalformedFrames),
               static_cast<unsigned long long>(s.CutOffFrames),
               static_cast<unsigned long long>(s.BytesOutsideFrames));
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");

  CLI::App app{"Decodes the telemetry of the satellite TARNEVO-5 from KISS logs of received AX.25 frames.",
               kProgram};
  app.get_formatter()->column_width(28);
  std::vector<std::string> logs;
  std::string formatName = "text";
  bool report = false;
  bool summary = false;
  bool verbose = false;
  const std::map<std::string, cli::Format> formats{
      {"text", cli::Format::Text}, {"csv", cli::Format::Csv}, {"json", cli::Format::Json}, {"none", cli::Format::None}};
  app.add_option("LOG", logs, "KISS log file to decode; - reads standard input")->required();
  app.add_option("-f,--format", formatName, "what to print for each record: text (default), csv, json or none")
      ->check(CLI::IsMember({"text", "csv", "json", "none"}))
      ->option_text("FORMAT");
  app.add_flag("-r,--report", report, "also write each log's .tlm report beside it, with its status summary");
  app.add_flag("--summary", summary, "print a line of counts for each log on standard error");
  app.add_flag("--verbose", verbose, "also name each malformed or cut-off frame and its byte offset");
  app.set_version_flag("--version", std::string(kProgram) + " " TARNEVO5_VERSION);
  try {
    app.parse(argc, argv);
    for (const std::string& log : logs)
      if (report && log == "-") throw CLI::ValidationError("--report", "standard input has no place for a report");
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", kProgram, e.what());
    return 2;
  }
  const cli::Format format = formats.at(formatName);

  static char outputBuffer[1 << 16];
  std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  cli::RecordPrinter printer(stdout, format, LocaleDecimalSeparator());
  CliHost host(report, printer, verbose);
  TelemetryDecoder decoder(host, LocaleDecimalSeparator());

  printer.Begin();
  int status = 0;
  for (const std::string& log : logs) {
    const bool fromStdin = log == "-";
    host.StartLog(fromStdin ? "-" : log);
    const ReadResult result = fromStdin ? decoder.ReadLogStream(stdin, "standard input") : decoder.ReadLogFile(log);
    std::fflush(stdout);
    if (result.LogFailure) {
      PrintFailure(*result.LogFailure);
      status = 1;
      if (decoder.RecordCount() == 0 && result.Stats.Frames == 0) continue;
    }
    if (result.ReportFailure) {
      PrintFailure(*result.ReportFailure);
      status = 1;
    } else if (report) {
      if (const MaybeFailure failure = decoder.AppendClosingSummary()) {
        PrintFailure(*failure);
        status = 1;
      }
    }
    if (summary) PrintSummary(fromStdin ? "-" : log, result.Stats);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write standard output\n", kProgram);
    return 1;
  }
  return status;
}
