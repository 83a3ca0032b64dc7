// SPDX-License-Identifier: GPL-3.0-or-later
// The decoding core under Google Benchmark: ReadLogFile over the generated logs with and
// without the report, and the per-record conversions per call.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench_logs.h"
#include "large_pages.h"
#include "log_reader.h"
#include "report.h"
#include "report_session.h"
#include "telemetry.h"

namespace {

using namespace tarnevo5;

enum class Report { Off, NewFile, Overwrite };

// One read of a whole log. A new decoder for each read is what the command line does
// (the record table's memory is new and every page of it is touched anew); a kept
// decoder is what the window does from its second read on (the table's room is reused).
// The report is timed both as a new file and overwriting the one of the read before:
// emptying a big existing file, and the file system's flush of it on close, cost more.
void ReadLog(benchmark::State& state, const std::string& path, Report reportMode, bool keepDecoder) {
  const bool report = reportMode != Report::Off;
  if (path.empty()) {
    state.SkipWithError("no log");
    return;
  }
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
  ReadStats stats;
  ReportSession keptReport;
  // As the programs do: the record table asks for large pages.
  TelemetryDecoder kept;
  if (report) kept.AddRecordSink(keptReport);
  kept.SetTableGrowthHint(AdviseLargePages);
  if (keepDecoder) (void)kept.ReadLogFile(path);
  const std::string tlmPath = TlmPathFor(path);
  std::error_code ec;
  for (auto _ : state) {
    if (reportMode == Report::NewFile) {
      state.PauseTiming();
      std::filesystem::remove(tlmPath, ec);
      state.ResumeTiming();
    }
    ReportSession freshReport;
    TelemetryDecoder fresh;
    if (report) fresh.AddRecordSink(freshReport);
    fresh.SetTableGrowthHint(AdviseLargePages);
    TelemetryDecoder& decoder = keepDecoder ? kept : fresh;
    const ReadResult result = decoder.ReadLogFile(path);
    if (!result.ok()) {
      state.SkipWithError("read failed");
      return;
    }
    stats = result.Stats;
    benchmark::DoNotOptimize(decoder.Records().Stored().data());
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(stats.Frames) * iterations, benchmark::Counter::kIsRate);
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(stats.TelemetryRecords) * iterations, benchmark::Counter::kIsRate);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// Inputs the compiler cannot see through, cycled so every call does real work.
constexpr std::size_t kInputs = 256;

std::array<std::uint8_t, kInputs> RandomBytes(std::uint64_t seed) {
  std::array<std::uint8_t, kInputs> bytes{};
  for (auto& b : bytes) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    b = static_cast<std::uint8_t>(seed >> 32);
  }
  return bytes;
}

void BM_CounterFromRaw(benchmark::State& state) {
  const auto e = RandomBytes(1), hi = RandomBytes(2), lo = RandomBytes(3);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CounterFromRaw(e[i] & 0x3F, hi[i], lo[i]));
    i = (i + 1) % kInputs;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CounterFromRaw);

void BM_StatusFieldText(benchmark::State& state) {
  const auto status = RandomBytes(4);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(StatusFieldText(status[i], static_cast<int>(i % kTarnevo5.StatusFields.size())));
    i = (i + 1) % kInputs;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusFieldText);

std::array<double, kInputs> Temperatures() {
  std::array<double, kInputs> values{};
  const auto raw = RandomBytes(6);
  for (std::size_t i = 0; i < kInputs; ++i) values[i] = TemperatureFromRaw(raw[i]);
  return values;
}

void BM_FormatFixed2(benchmark::State& state) {
  const auto values = Temperatures();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = FormatFixed2(values[i], '.');
    benchmark::DoNotOptimize(text.data());
    i = (i + 1) % kInputs;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatFixed2);

void BM_AppendFixed2(benchmark::State& state) {
  const auto values = Temperatures();
  std::string out;
  out.reserve(64);
  std::size_t i = 0;
  for (auto _ : state) {
    out.clear();
    AppendFixed2(out, values[i], '.');
    benchmark::DoNotOptimize(out.data());
    i = (i + 1) % kInputs;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendFixed2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const bench::BenchLog& log : bench::BenchLogs()) {
    const std::string path = bench::EnsureLog(log);
    for (const bool keep : {false, true}) {
      for (const Report report : {Report::Off, Report::NewFile, Report::Overwrite}) {
        static constexpr const char* kReportNames[] = {"/no-report", "/report-new", "/report-overwrite"};
        const std::string name = "ReadLogFile/" + log.Name + kReportNames[static_cast<int>(report)] +
                                 (keep ? "/kept-decoder" : "/new-decoder");
        benchmark::RegisterBenchmark(name.c_str(), ReadLog, path, report, keep)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
