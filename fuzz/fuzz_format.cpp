// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: a made-up telemetry format and payloads of it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_cases.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = tarnevo5::fuzz::RunFormatCase({data, size}, tarnevo5::fuzz::EmptyScratchDir());
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
