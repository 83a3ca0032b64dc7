// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One scratch folder for a whole fuzzing run, emptied before every input.

#include <filesystem>

namespace tarnevo5::fuzz {

/// The folder, made on first use and emptied on every call.
const std::filesystem::path& EmptyScratchDir();

}  // namespace tarnevo5::fuzz
