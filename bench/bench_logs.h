// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The logs every benchmark reads, made by the project's generator and kept on disk.

#include <cstddef>
#include <string>
#include <vector>

namespace tarnevo5::bench {

/// One generated log.
struct BenchLog {
  std::string Name;   ///< short name for the benchmark's label, e.g. "dense-1M"
  bool Busy;          ///< busy channel (one frame in twenty telemetry) or telemetry-dense
  std::size_t Count;  ///< telemetry frames (dense) or all frames (busy)
};

/// Dense logs of 1 000, 100 000 and 1 000 000 telemetry frames and a busy channel of
/// 1 000 000 frames (50 000 of them telemetry).
const std::vector<BenchLog>& BenchLogs();

/// The folder holding the logs: $TARNEVO5_BENCH_LOG_DIR, else the one set at build time.
std::string BenchLogFolder();

/// Path of the log, written first when it is not there yet; empty (with a message on
/// standard error) when it cannot be written.
std::string EnsureLog(const BenchLog& log);

/// The log of that name from BenchLogs(); throws std::out_of_range for another name.
const BenchLog& FindLog(const std::string& name);

}  // namespace tarnevo5::bench
