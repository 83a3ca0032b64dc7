// SPDX-License-Identifier: GPL-3.0-or-later
// tarnevo5-loggen: writes the sample log and the logs of the benchmarks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loggen.h"

int main(int argc, char** argv) {
  using namespace tarnevo5::loggen;
  // No argument gives an empty kind, which matches no branch and prints the usage.
  const std::string kind = argc > 1 ? argv[1] : "";
  Bytes log;
  if (kind == "sample" && argc == 3) {
    log = SampleLog();
  } else if ((kind == "dense" || kind == "busy") && (argc == 4 || argc == 5)) {
    // strtoull is not checked: text that is no number gives a count of 0 and an empty log.
    const std::size_t count = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t seed = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1;
    log = kind == "dense" ? DenseLog(count, seed) : BusyLog(count, seed);
  } else {
    std::fprintf(stderr,
                 "usage: tarnevo5-loggen sample OUT\n"
                 "       tarnevo5-loggen dense TELEMETRY_FRAMES OUT [SEED]\n"
                 "       tarnevo5-loggen busy FRAMES OUT [SEED]\n");
    return 2;
  }
  // The output path is argument 3 when a seed follows it, else the last one, so sample OUT and
  // dense N OUT both find it.
  const std::string out = argv[argc == 5 ? 3 : argc - 1];
  if (!WriteFile(out, log)) {
    std::perror(out.c_str());
    return 1;
  }
  return 0;
}
