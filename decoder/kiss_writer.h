// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing KISS: the inverse of the deframer.

#include <cstdint>
#include <span>
#include <string>

namespace tarnevo5 {

/// Appends FEND, the frame with FEND and FESC escaped, FEND.
void AppendKissFrame(std::string& out, std::span<const std::uint8_t> frame);

}  // namespace tarnevo5
