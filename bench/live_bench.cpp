// SPDX-License-Identifier: GPL-3.0-or-later
// tarnevo5-bench-live DECODE [RUNS]: live input as fast as a TNC on this machine can send
// it. A server on loopback sends a log of N frames in one go to `DECODE --kiss-tcp PORT
// --save LOG --format none` (and again with --report); the clock runs from the connection
// until every frame is in the saved log. Prints the rate and the decoder's peak memory,
// for 100 000 and for 1 000 000 frames, so that memory that grows with the session shows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kiss_deframer.h"
#include "kiss_server.h"
#include "kiss_writer.h"
#include "log_reader.h"
#include "loggen.h"
#include "run_program.h"
#include "stamp.h"
#include "test_files.h"

namespace {

using namespace tarnevo5;
using Clock = std::chrono::steady_clock;

struct Run {
  double Seconds = 0;
  double PeakMiB = 0;
  bool Complete = false;
};

/// Bytes the saved log must hold once every frame of the stream is in: each frame as it
/// was sent, after a stamp frame.
std::uint64_t SavedSize(const loggen::Bytes& stream) {
  std::string stamp;
  AppendKissFrame(stamp, MakeStampFrame(1700000000000));
  KissDeframer deframer;
  deframer.CaptureRaw(true);
  std::uint64_t size = 0;
  deframer.Feed(stream, [&](const KissFrame& frame) {
    size += stamp.size() + frame.Raw.size() + 2;
    return true;
  });
  return size;
}

double PeakMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

Run Once(const std::string& decode, const loggen::Bytes& stream, std::uint64_t savedSize, bool report) {
  testing::TempDir dir;
  const std::string saved = dir / "live.kss";
  testing::KissServer tnc;
  std::vector<std::string> args{"--kiss-tcp", tnc.Port(), "--save", saved, "-f", "none"};
  if (report) args.push_back("--report");
  testing::StartedProgram decoder(decode, args);

  Run run;
  if (tnc.Accept()) {
    const auto start = Clock::now();
    tnc.Send(stream);
    std::error_code ec;
    run.Complete = testing::WaitUntil(60, [&] { return std::filesystem::file_size(saved, ec) >= savedSize && !ec; });
    run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.PeakMiB = PeakMiB(decoder.Pid());
  }
  decoder.Signal(SIGINT);
  decoder.WaitFor(30);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tarnevo5-bench-live DECODE [RUNS]\n");
    return 2;
  }
  const std::string decode = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::printf("%-8s %-8s %9s %12s %12s %14s\n", "frames", "report", "MB sent", "median ms", "median MB/s",
              "peak memory MiB");
  for (const std::size_t frames : {std::size_t{100'000}, std::size_t{1'000'000}}) {
    const loggen::Bytes stream = loggen::DenseLog(frames, 5);
    const std::uint64_t savedSize = SavedSize(stream);
    for (const bool report : {false, true}) {
      std::vector<double> seconds;
      double peak = 0;
      for (int i = 0; i < runs; ++i) {
        const Run run = Once(decode, stream, savedSize, report);
        if (!run.Complete) {
          std::fprintf(stderr, "the saved log did not reach %llu bytes\n", static_cast<unsigned long long>(savedSize));
          return 1;
        }
        seconds.push_back(run.Seconds);
        peak = std::max(peak, run.PeakMiB);
      }
      std::sort(seconds.begin(), seconds.end());
      const double median = seconds[seconds.size() / 2];
      const double mb = static_cast<double>(stream.size()) / 1e6;
      std::printf("%-8zu %-8s %9.1f %12.1f %12.1f %14.1f\n", frames, report ? "on" : "off", mb, median * 1e3,
                  mb / median, peak);
      std::fflush(stdout);
    }
  }
  return 0;
}
