// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench_logs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "loggen.h"

namespace tarnevo5::bench {
namespace {
// Fixed, so every run and every machine reads the same bytes.
constexpr std::uint64_t kSeed = 5;
}  // namespace

const std::vector<BenchLog>& BenchLogs() {
  static const std::vector<BenchLog> logs{
      {"dense-1k", false, 1'000},
      {"dense-100k", false, 100'000},
      {"dense-1M", false, 1'000'000},
      {"busy-1M", true, 1'000'000},
  };
  return logs;
}

const BenchLog& FindLog(const std::string& name) {
  for (const BenchLog& log : BenchLogs())
    if (log.Name == name) return log;
  throw std::out_of_range("no benchmark log " + name);
}

std::string BenchLogFolder() {
  const char* folder = std::getenv("TARNEVO5_BENCH_LOG_DIR");
  return folder != nullptr && *folder != '\0' ? folder : TARNEVO5_BENCH_LOG_DIR;
}

std::string EnsureLog(const BenchLog& log) {
  namespace fs = std::filesystem;
  const fs::path folder = BenchLogFolder();
  const fs::path path = folder / (log.Name + ".kss");
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return path.string();
  fs::create_directories(folder, ec);
  const loggen::Bytes bytes = log.Busy ? loggen::BusyLog(log.Count, kSeed) : loggen::DenseLog(log.Count, kSeed);
  // Written under another name first, so a run stopped halfway never leaves a short log behind.
  const fs::path partial = path.string() + ".part";
  if (!loggen::WriteFile(partial.string(), bytes) || (fs::rename(partial, path, ec), ec)) {
    std::fprintf(stderr, "cannot write benchmark log %s\n", path.string().c_str());
    return {};
  }
  return path.string();
}

}  // namespace tarnevo5::bench
