// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds KISS logs: the sample log, the logs of the tests and the benchmarks.

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tarnevo5::loggen {

using Bytes = std::vector<std::uint8_t>;
using Payload = std::array<std::uint8_t, 7>;

/// A 7-byte AX.25 address field: six callsign characters shifted left, then the SSID byte.
Bytes EncodeAddress(std::string_view call, int ssid, bool last);

/// An unescaped KISS frame: command byte, destination, source, control 0x03, PID 0xF0, info.
Bytes Frame(std::uint8_t command, std::string_view destination, int destinationSsid, std::string_view source,
            int sourceSsid, const Bytes& info);

/// A telemetry frame of the satellite carrying this payload.
Bytes TelemetryFrame(const Payload& payload);

/// "RCVD " and the 27-character time "Www DD Mon YYYY HH:MM:SS UT" of t in UTC: 32 bytes.
std::string StampTextFor(std::time_t t);

/// A stamp frame of the satellite's logger holding this text.
Bytes StampFrame(std::string_view text);

/// FEND, the frame with FEND and FESC escaped, FEND.
void AppendKiss(Bytes& out, const Bytes& frame);

/// A deterministic pseudo-random source (xorshift), so every generated log is reproducible.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() >> 32); }

 private:
  std::uint64_t state_;
};

/// The sample log: a pass of 57 telemetry frames with stamps, frames of other
/// stations, a satellite frame that is not telemetry, and escaped bytes.
Bytes SampleLog();

/// Telemetry-dense: a stamp frame before every tenth telemetry frame, random payloads.
Bytes DenseLog(std::size_t telemetryFrames, std::uint64_t seed);

/// A busy channel: one frame in twenty is telemetry, the rest other stations' traffic.
Bytes BusyLog(std::size_t frames, std::uint64_t seed);

/// Writes bytes to a file; false on failure.
bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace tarnevo5::loggen
