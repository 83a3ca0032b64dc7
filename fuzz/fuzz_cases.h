// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one fuzz input does, shared by the fuzz targets and the regression test that
// replays the inputs they once crashed on. Each returns the broken invariant, or "".

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tarnevo5::fuzz {

/// Byte 0 picks the log's name, the report option and how the log is fed a second
/// time; the remaining bytes are the log, written to a file in dir (an empty folder).
std::string RunLogReaderCase(std::span<const std::uint8_t> input, const std::filesystem::path& dir);

/// Decodes typed text as the window's manual entry does (at most 14 characters, upper
/// case, seven 2-character hex fields after "D0") and checks ParseHexField on the text.
std::string RunManualEntryCase(std::string_view typed);

}  // namespace tarnevo5::fuzz
