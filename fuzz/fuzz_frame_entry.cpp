// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: arbitrary bytes handed to the frame entry as one frame.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_cases.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = tarnevo5::fuzz::RunFrameEntryCase({data, size}, tarnevo5::fuzz::EmptyScratchDir());
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
