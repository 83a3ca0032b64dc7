// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Live input: frames from a KISS TNC over TCP, decoded as they arrive.

#include <optional>
#include <string>
#include <string_view>

#include "log_reader.h"
#include "output.h"

namespace tarnevo5::cli {

struct Endpoint {
  std::string Host = "127.0.0.1";
  std::string Port;
};

/// "HOST:PORT", "[IPv6]:PORT", ":PORT" or "PORT" (host 127.0.0.1); nothing for a
/// missing or bad port.
std::optional<Endpoint> ParseEndpoint(std::string_view text);

struct LiveOptions {
  Endpoint Tnc;
  std::string SaveLog;  ///< empty: nothing saved
  bool Report = false;  ///< keep SaveLog's report up to date
  bool Summary = false;
};

/// Runs until SIGINT or SIGTERM, reconnecting whenever the connection is lost.
/// Returns the exit status: 0, or 1 when the log or the report could not be written.
int RunLive(const LiveOptions& options, TelemetryDecoder& decoder, PrintingHost& host);

}  // namespace tarnevo5::cli
