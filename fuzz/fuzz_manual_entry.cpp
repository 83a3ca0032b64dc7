// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: ParseHexField and the decoding of a payload typed by hand.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken =
      tarnevo5::fuzz::RunManualEntryCase(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
