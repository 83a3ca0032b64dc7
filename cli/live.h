// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line's live mode: a TNC's KISS stream over TCP into a receiving session,
// with what happens told on standard error.

#include <string>

#include "log_reader.h"
#include "output.h"
#include "report_session.h"
#include "tcp_source.h"

namespace tarnevo5::cli {

struct LiveOptions {
  Endpoint Tnc;
  std::string SaveLog;  ///< empty: nothing saved
  bool Report = false;  ///< keep SaveLog's report up to date
  bool Summary = false;
};

/// Runs until SIGINT or SIGTERM, reconnecting whenever the connection is lost.
/// Returns the exit status: 0, or 1 when the log or the report could not be written.
int RunLive(const LiveOptions& options, TelemetryDecoder& decoder, ReportSession& report, PrintingHost& host);

}  // namespace tarnevo5::cli
