// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line's live mode: KISS bytes from a source (a TNC over TCP, a serial TNC,
// standard input) into a receiving session, with what happens told on standard error.

#include <functional>
#include <string>
#include <vector>

#include "frame_pipeline.h"
#include "log_reader.h"
#include "output.h"
#include "report_session.h"
#include "source.h"

namespace tarnevo5::cli {

/// A sink after the decoder (the archive, the sharer): its failure costs it frames, not the
/// log, and reception goes on.
struct Follower {
  FrameSink* Sink = nullptr;
  std::function<MaybeFailure()> TakeFailure;
};

struct LiveOptions {
  std::string SaveLog;  ///< empty: nothing saved
  bool Report = false;  ///< keep SaveLog's report up to date
  bool Summary = false;
  bool Verbose = false;  ///< also tell a system clock stepped back
  std::vector<Follower> Followers;  ///< every frame received goes to them too, in order
};

/// Receives on the loop until SIGINT, SIGTERM or SIGHUP, until the output is gone or a
/// save fails, or until a source that is not reopened ends. Every frame is saved before
/// anything is printed about it. Returns the exit status: 0, or 1 when the log, the
/// report or the output could not be written.
int RunLive(sources::Loop& loop, sources::Source& source, const LiveOptions& options, TelemetryDecoder& decoder,
            ReportSession& report, PrintingHost& host, RecordPrinter& printer);

/// Reads a log from a stream that goes on (standard input, a FIFO, a terminal) as its
/// bytes arrive, printing each record at once; reportLogPath as for BeginRead, reporting
/// whether a report is written. Ends at the end of the input or a stop request, or when
/// the output is gone and no report is left to write.
ReadResult ReadLive(sources::Loop& loop, sources::Source& source, const std::string& reportLogPath, bool reporting,
                    TelemetryDecoder& decoder, RecordPrinter& printer);

}  // namespace tarnevo5::cli
