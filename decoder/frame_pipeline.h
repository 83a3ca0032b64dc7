// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one path of a received frame: every source (a log, a TNC, a serial port, standard
// input, a sound card, a recording) hands its frames to a pipeline, an ordered chain of
// sinks, each with one job: the logger saves them, the decoder turns telemetry into
// records, then the archive and the sharer. A sink knows nothing of the others; a new
// consumer of frames is a new sink.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnevo5 {

/// What kind of source a frame came from.
enum class SourceKind : std::uint8_t { Log, Tnc, Serial, Stream, SoundCard, Recording };

/// Where frames came from: the kind of source and the name a person knows it by
/// ("127.0.0.1:8001", "/dev/ttyUSB0", "pass.wav").
struct FrameOrigin {
  SourceKind Kind = SourceKind::Log;
  std::string Name;
};

/// One frame as a source hands it over. The spans are valid during the call only.
struct ReceivedFrame {
  std::span<const std::uint8_t> Bytes{};  ///< unescaped, KISS command byte first (a long frame may be cut; see Length)
  std::uint64_t Length = 0;             ///< unescaped length of the whole frame
  std::span<const std::uint8_t> Raw{};  ///< as sent on a KISS stream (escapes and all); empty when it came framed
  std::optional<std::uint64_t> ReceivedMs{};  ///< reception time (ms since 1970, UTC), when the source knows it
  std::uint64_t Offset = 0;             ///< stream offset of the FEND that opened it
  bool Malformed = false;               ///< a bad escape: counted, never decoded
  bool Overlong = false;                ///< longer than live input keeps: cut off, and Malformed
  int Demodulator = -1;                 ///< which demodulator heard it; -1 for frames that came framed
  const FrameOrigin* Origin = nullptr;  ///< the source, when the sink needs to know it
};

/// One consumer of frames.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  /// Takes frames in order and returns how many of them, from the first, it kept (a
  /// logger that could save only some); the sinks after it see only those.
  virtual std::size_t Take(std::span<const ReceivedFrame> frames) = 0;
  /// Input paused (live input after each piece, a read at its end): what was taken goes
  /// where it goes now.
  virtual void Flush() {}
};

class FramePipeline {
 public:
  /// Adds a sink at the end of the chain.
  void Append(FrameSink& sink) { sinks_.push_back(&sink); }
  /// Passes frames through the sinks in order; returns how many reached the end.
  std::size_t Push(std::span<const ReceivedFrame> frames) {
    for (FrameSink* sink : sinks_) {
      if (frames.empty()) break;
      frames = frames.first(sink->Take(frames));
    }
    return frames.size();
  }
  std::size_t Push(const ReceivedFrame& frame) { return Push({&frame, 1}); }

 private:
  std::vector<FrameSink*> sinks_;
};

}  // namespace tarnevo5
