// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sources of demodulated frames: a recording of the radio on disk (read through audio/),
// and raw samples from a stream (an SDR program's output on standard input). Each frame
// heard goes to the listener as a KISS TNC would hand it over (command byte 0, no FCS)
// with its reception time: the recording's start plus the frame's position, or the time
// its samples arrived. ReadRecording and ReadSampleStream read them into the decoder's
// frame entry like a log.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "afsk_receiver.h"
#include "frame_logger.h"
#include "log_reader.h"
#include "source.h"

namespace tarnevo5::sources {

/// Where a recording's start time came from.
enum class StartFrom { Given, FileName, FileTime, Arrival };

/// Frames each demodulator found (several find the same frame; it is decoded once).
using FoundByDemodulator = std::vector<std::pair<std::string, std::uint64_t>>;

/// A recording on disk in any format libsndfile reads, demodulated a piece at a time.
class RecordingSource : public Source {
 public:
  /// channel counted from 1; startMs: when the recording began (ms since 1970, UTC), left
  /// out: its file name tells (gqrx, SDR++), else its modification time less its length.
  RecordingSource(Loop& loop, std::string path, int channel, std::optional<std::uint64_t> startMs,
                  modem::ReceiverOptions receiver);
  ~RecordingSource() override;
  std::string Name() const override;
  SourceKind Kind() const override { return SourceKind::Recording; }
  void Start(SourceListener& listener) override;
  void Stop() override;

  // Known once Opened was told:
  std::uint64_t Length() const;  ///< samples per channel
  std::uint64_t StartMs() const;
  StartFrom StartedFrom() const;
  FoundByDemodulator FoundBy() const;
  /// Why it could not be opened (CannotOpen) or read to its end (Ended with ReadFailed).
  const MaybeFailure& Failed() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

/// Raw signed 16-bit little-endian samples at `rate` Hz, `channels` of them interleaved,
/// of which `channel` (from 1) is heard, from a stream read as it arrives; frames are
/// stamped with the time their samples arrived. Its end ends the source.
class SampleStreamSource : public Source {
 public:
  /// path: empty for standard input; name: how it is told ("standard input").
  SampleStreamSource(Loop& loop, std::string path, std::string name, int rate, int channels, int channel,
                     modem::ReceiverOptions receiver);
  ~SampleStreamSource() override;
  std::string Name() const override;
  SourceKind Kind() const override { return SourceKind::Recording; }
  void Start(SourceListener& listener) override;
  void Stop() override;

  FoundByDemodulator FoundBy() const;
  /// Why it could not be opened (CannotOpen: a rate no demodulator takes) or read.
  const MaybeFailure& Failed() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

struct RecordingOptions {
  int Channel = 1;   ///< of a recording with several, counted from 1
  int Channels = 1;  ///< raw samples: how many channels are interleaved in them
  /// When the recording began (milliseconds since 1970, UTC); left out, its file name
  /// tells (gqrx, SDR++), else its modification time less its length.
  std::optional<std::uint64_t> StartMs;
  modem::ReceiverOptions Receiver;
  FrameLogger* Logger = nullptr;  ///< every frame heard is saved there first
  ReadControl Control;            ///< progress (in samples) and cancelling
};

struct RecordingResult {
  ReadResult Read;  ///< LogFailure: the recording could not be opened (nothing changed) or read
  std::uint64_t StartMs = 0;
  StartFrom Start = StartFrom::Given;
  FoundByDemodulator FramesByDemodulator;
};

/// Reads a recording into the decoder's record table; the report, when the option is on,
/// is named after the recording (pass.wav gives pass.tlm). A recording that cannot be
/// opened changes nothing.
RecordingResult ReadRecording(const std::string& path, TelemetryDecoder& decoder, const RecordingOptions& options);

/// Reads raw samples from standard input (see SampleStreamSource) at `rate` Hz on the loop
/// until their end, until the loop is stopped (a stop signal) or until options.Control
/// says stop, which it is asked after every piece of samples.
RecordingResult ReadSampleStream(Loop& loop, const std::string& name, int rate, TelemetryDecoder& decoder,
                                 const RecordingOptions& options);

}  // namespace tarnevo5::sources
