// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording of the radio read like a log: demodulated, every frame heard handed to the
// decoder's frame entry (as a KISS TNC would hand it: command byte 0, no FCS) with its
// reception time, the recording's start plus the frame's position.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "afsk_receiver.h"
#include "frame_logger.h"
#include "log_reader.h"

namespace tarnevo5::audio {

struct RecordingOptions {
  int Channel = 1;  ///< of a recording with several, counted from 1
  int Channels = 1;  ///< raw samples: how many channels are interleaved in them
  /// When the recording began (milliseconds since 1970, UTC); left out, its file name
  /// tells (gqrx, SDR++), else its modification time less its length.
  std::optional<std::uint64_t> StartMs;
  modem::ReceiverOptions Receiver;
  FrameLogger* Logger = nullptr;  ///< every frame heard is saved there first
  ReadControl Control;            ///< progress (in samples) and cancelling
};

/// Where a recording's start time came from.
enum class StartFrom { Given, FileName, FileTime, Arrival };

struct RecordingResult {
  ReadResult Read;  ///< LogFailure: the recording could not be opened (nothing changed) or read
  std::uint64_t StartMs = 0;
  StartFrom Start = StartFrom::Given;
  /// Frames each demodulator found (several find the same frame; it is decoded once).
  std::vector<std::pair<std::string, std::uint64_t>> FramesByDemodulator;
};

/// Reads a recording into the decoder's record table; the report, when the option is on,
/// is named after the recording (pass.wav gives pass.tlm). A recording that cannot be
/// opened changes nothing.
RecordingResult ReadRecording(const std::string& path, TelemetryDecoder& decoder, const RecordingOptions& options);

/// Reads raw signed 16-bit little-endian samples at `rate` Hz, options.Channels of them
/// interleaved (options.Channel is decoded), from a stream (an SDR program's output) to
/// its end or until the decoder's host asks to stop, which it is asked at least twice a
/// second; samples are demodulated as they arrive, and frames stamped with the time their
/// samples arrived.
RecordingResult ReadSampleStream(std::FILE* in, const std::string& name, int rate, TelemetryDecoder& decoder,
                                 const RecordingOptions& options);

}  // namespace tarnevo5::audio
