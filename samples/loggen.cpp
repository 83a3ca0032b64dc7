// SPDX-License-Identifier: GPL-3.0-or-later
#include "loggen.h"

#include <cstdio>
#include <memory>

#include "ax25.h"
#include "kiss_writer.h"
#include "stamp.h"

namespace tarnevo5::loggen {
namespace {

// The first stamp of SampleLog, and the base from which DenseLog's stamps count.
constexpr std::time_t kPassStart = 1236694927;  // Tue 10 Mar 2009 14:22:07 UT

Bytes Info(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace

Bytes EncodeAddress(std::string_view call, int ssid, bool last) {
  const auto field = tarnevo5::EncodeAddress(call, ssid, last);
  return Bytes(field.begin(), field.end());
}

// The source is the last address, so only its field carries the end bit.
Bytes Frame(std::uint8_t command, std::string_view destination, int destinationSsid, std::string_view source,
            int sourceSsid, const Bytes& info) {
  Bytes frame{command};
  const Bytes d = EncodeAddress(destination, destinationSsid, false);
  const Bytes s = EncodeAddress(source, sourceSsid, true);
  frame.insert(frame.end(), d.begin(), d.end());
  frame.insert(frame.end(), s.begin(), s.end());
  frame.push_back(0x03);
  frame.push_back(0xF0);
  frame.insert(frame.end(), info.begin(), info.end());
  return frame;
}

// Telemetry always goes from QR9SAT to QR9GND, both with SSID 0, on KISS command 0, with all seven
// payload bytes as info.
Bytes TelemetryFrame(const Payload& payload) {
  return Frame(0, "QR9GND", 0, "QR9SAT", 0, Bytes(payload.begin(), payload.end()));
}

// StampFrameText takes milliseconds, so whole seconds are multiplied by 1000.
std::string StampTextFor(std::time_t t) { return StampFrameText(static_cast<std::uint64_t>(t) * 1000); }

// Stamps use the same addresses as telemetry and differ in command 9 and their text.
Bytes StampFrame(std::string_view text) { return Frame(9, "QR9GND", 0, "QR9SAT", 0, Info(text)); }

// AppendKissFrame builds into a string, whose bytes are then copied onto the log.
void AppendKiss(Bytes& out, const Bytes& frame) {
  std::string kiss;
  AppendKissFrame(kiss, frame);
  out.insert(out.end(), kiss.begin(), kiss.end());
}

Bytes SampleLog() {
  Bytes log;
  AppendKiss(log, Frame(0, "APRS", 0, "DL1ABC", 7, Info("!4807.38N/01131.66E-Listening for TARNEVO-5")));
  // Stamps step by 20 s, so the last, i = 56, falls 1120 s after kPassStart.
  for (int i = 0; i < 57; ++i) {
    const std::time_t t = kPassStart + i * 20;
    AppendKiss(log, StampFrame(StampTextFor(t)));
    // A pass: the detector warms up, the high voltage ramps and settles, counts rise and fall.
    const int temperature = 118 + i / 3;
    // High voltage climbs 120, 140 … 220 over i = 0..5, then cycles through 226, 227, 228.
    const int highVoltage = i < 6 ? 120 + i * 20 : 226 + (i % 3);
    // Counts rise by 37 a frame to 400 + 1036 = 1436 at i = 28, then fall back to 400 at i = 56.
    const int mantissa = 400 + (i < 28 ? i * 37 : (56 - i) * 37);
    // The first five frames carry 0x84; after that 0x14, plus 0x08 from i = 40, plus 0x02 when i
    // is a multiple of 19 (19, 38) and 0x01 otherwise.
    std::uint8_t status = i < 5 ? 0x84 : 0x14 | (i >= 40 ? 0x08 : 0) | (i % 19 == 0 ? 0x02 : 0x01);
    Payload payload{0xD0,
                    status,
                    static_cast<std::uint8_t>(temperature),
                    static_cast<std::uint8_t>(highVoltage),
                    3,
                    static_cast<std::uint8_t>(mantissa >> 8),
                    static_cast<std::uint8_t>(mantissa & 0xFF)};
    if (i == 12) payload[6] = 0xC0;  // escaped on the air as DB DC
    if (i == 13) payload[6] = 0xDB;  // escaped as DB DD
    AppendKiss(log, TelemetryFrame(payload));
    if (i == 20) AppendKiss(log, Frame(0, "QR9GND", 0, "QR9SAT", 0, Info("Hello from TARNEVO-5")));
    // The same payload with source SSID 1 instead of telemetry's 0.
    if (i == 30) AppendKiss(log, Frame(0, "QR9GND", 0, "QR9SAT", 1, Bytes(payload.begin(), payload.end())));
    if (i == 44) AppendKiss(log, Frame(0, "BEACON", 0, "OK2XYZ", 0, Info("TNC on 145.825")));
  }
  return log;
}

Bytes DenseLog(std::size_t telemetryFrames, std::uint64_t seed) {
  Random random(seed);
  Bytes log;
  // A telemetry frame is 26 bytes with its FENDs and a stamp frame 51, so 32 per telemetry frame
  // covers one stamp in ten before escapes.
  log.reserve(telemetryFrames * 32);
  for (std::size_t i = 0; i < telemetryFrames; ++i) {
    // The stamp before frame i reads kPassStart + i seconds, one second per telemetry frame.
    if (i % 10 == 0) AppendKiss(log, StampFrame(StampTextFor(kPassStart + static_cast<std::time_t>(i))));
    // The array is zero-filled after 0xD0, then the six other bytes are replaced by random ones.
    Payload payload{0xD0};
    for (std::size_t k = 1; k < payload.size(); ++k) payload[k] = random.Byte();
    AppendKiss(log, TelemetryFrame(payload));
  }
  return log;
}

Bytes BusyLog(std::size_t frames, std::uint64_t seed) {
  Random random(seed);
  Bytes log;
  // Built once and appended for every frame but i = 0, 20, 40 …, which are telemetry.
  const Bytes beacon = Frame(0, "APRS", 0, "DL1ABC", 9, Info("!4807.38N/01131.66E-Digipeater on the busy channel"));
  for (std::size_t i = 0; i < frames; ++i) {
    if (i % 20 == 0) {
      Payload payload{0xD0};
      for (std::size_t k = 1; k < payload.size(); ++k) payload[k] = random.Byte();
      AppendKiss(log, TelemetryFrame(payload));
    } else {
      AppendKiss(log, beacon);
    }
  }
  return log;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!out) return false;
  // An empty vector's data() may be null, which fwrite must not get.
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
  // The file is closed even when fwrite fell short, and a failing close also counts as failure,
  // since it can report buffered bytes that were never written.
  return std::fclose(out.release()) == 0 && written;
}

}  // namespace tarnevo5::loggen
