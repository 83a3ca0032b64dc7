// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading an open stream to its end into a decoder, as the command line reads standard
// input: no log, so no report is started.

#include <array>
#include <cstdio>
#include <string>

#include "log_reader.h"

namespace tarnevo5::testing {

inline ReadResult ReadStream(TelemetryDecoder& decoder, std::FILE* in, const std::string& name) {
  decoder.BeginRead();
  std::array<std::uint8_t, 4096> chunk;
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) decoder.FeedBytes({chunk.data(), n});
  const bool failed = std::ferror(in) != 0;
  ReadResult result = decoder.EndRead();
  if (failed) result.LogFailure = FailureFromErrno(name, "cannot read log");
  return result;
}

}  // namespace tarnevo5::testing
