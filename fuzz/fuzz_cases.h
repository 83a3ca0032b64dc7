// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one fuzz input does. Each returns the broken invariant, or "". The same code runs
// under libFuzzer (clang) and as plain replay programs (any compiler) that CTest runs on
// every input kept in fuzz/regressions/.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tarnevo5::fuzz {

/// Byte 0 picks the log's name, the report option and how the log is fed a second
/// time; the remaining bytes are the log, written to a file in dir (an empty folder).
std::string RunLogReaderCase(std::span<const std::uint8_t> input, const std::filesystem::path& dir);

/// Decodes typed text through the window's manual entry and checks ParseHexField on it.
std::string RunManualEntryCase(std::string_view typed);

/// Byte 0 says whether the frame comes with a reception time; the rest is one frame
/// handed to the frame entry, which must agree with the same frame read from a log.
std::string RunFrameEntryCase(std::span<const std::uint8_t> input, const std::filesystem::path& dir);

/// Bytes 0..1 pick the sizes of the pieces and where the connection breaks; the rest is a
/// TNC's stream fed to a receiving session that saves it in dir (an empty folder).
std::string RunReceivingCase(std::span<const std::uint8_t> input, const std::filesystem::path& dir);

/// The first bytes describe a telemetry format (payload size, channels with their offsets,
/// widths and conversions, status fields with their masks), the rest is payloads: a format
/// the check accepts must decode any payload to finite values, texts of its own and a
/// report block within its bound, the same from a frame, a log and a record.
std::string RunFormatCase(std::span<const std::uint8_t> input, const std::filesystem::path& dir);

}  // namespace tarnevo5::fuzz
