// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every source of bytes or samples behind one interface: a KISS TNC over TCP, a serial TNC,
// standard input, a FIFO or a terminal hand over KISS bytes with their arrival time; a
// recording, raw samples from a pipe and a sound card hand over the frames the demodulator
// heard. Both hand over what happens to them as events, in the command line's words and
// with the reason alone for a status line. A source runs on a Loop: on the caller's thread
// (the command line) or on a thread of its own (the window), whose events a window takes
// on its own event loop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "frame_pipeline.h"

namespace tarnevo5::sources {

/// What happened to a source.
enum class EventKind : std::uint8_t {
  Connecting,   ///< a connect began
  NoAnswerYet,  ///< the connect has had no answer for a second
  Opened,       ///< the input is open
  Lost,         ///< the input was lost: the bytes of a frame it was in the middle of will not come
  CannotOpen,   ///< the input could not be opened
  Retrying,     ///< it is opened again after Delay
  Level,        ///< the loudest sample since the last Level (a sound card, at most 10 a second)
  Ended,        ///< the source is done: nothing more comes from it
};

/// Why a source ended.
enum class SourceEnd : std::uint8_t {
  Stopped,     ///< Stop, a stop signal, or the listener said stop
  InputEnded,  ///< the end of an input that is not opened again
  ReadFailed,  ///< an input that is not opened again failed (Reason)
  NotOpened,   ///< it could not be opened, and trying again is no use
};

struct SourceEvent {
  EventKind Kind = EventKind::Opened;
  /// As the command line tells it: "connected to 127.0.0.1:8001", "retrying in 2 s";
  /// empty where it tells nothing.
  std::string Line;
  /// Lost, CannotOpen, Ended: the reason alone ("closed by the TNC", "Connection refused").
  std::string Reason;
  std::chrono::seconds Delay{0};  ///< Retrying
  /// Lost, CannotOpen: it is not tried again (the source ends next).
  bool ForGood = false;
  double PeakDbfs = -120;  ///< Level
  bool Clipped = false;    ///< Level
  SourceEnd End = SourceEnd::Stopped;  ///< Ended
};

/// An event with its words: line as the command line tells it, the reason alone.
inline SourceEvent Said(EventKind kind, std::string line = {}, std::string reason = {}, bool forGood = false) {
  SourceEvent event;
  event.Kind = kind;
  event.Line = std::move(line);
  event.Reason = std::move(reason);
  event.ForGood = forGood;
  return event;
}

/// A frame a demodulator heard, as a KISS TNC hands it over: command byte 0 first, no FCS.
struct SourceFrame {
  std::span<const std::uint8_t> Bytes;  ///< valid during the call only
  std::uint64_t ReceivedMs = 0;         ///< when its end was heard (ms since 1970, UTC)
};

/// Takes what a source hands over, on the thread the source runs on, in order. A source
/// of bytes calls TakeBytes, a demodulating source TakeFrame and Progress.
class SourceListener {
 public:
  virtual ~SourceListener() = default;
  /// KISS bytes as they arrived, at arrivedMs by the system clock (ms since 1970); false
  /// stops the source.
  virtual bool TakeBytes(std::span<const std::uint8_t> /*bytes*/, std::uint64_t /*arrivedMs*/) { return true; }
  /// A frame heard; false stops the source.
  virtual bool TakeFrame(const SourceFrame& /*frame*/) { return true; }
  /// After each piece a demodulating source read (a fraction of a second of audio): the
  /// samples read so far; false stops the source.
  virtual bool Progress(std::uint64_t /*samples*/) { return true; }
  /// What happened to the source; Ended is the last call.
  virtual void Tell(const SourceEvent& /*event*/) {}
};

class Source {
 public:
  virtual ~Source() = default;
  /// How messages and summaries name it: "127.0.0.1:8001", "/dev/ttyUSB0", "-", "pass.wav".
  virtual std::string Name() const = 0;
  virtual SourceKind Kind() const = 0;
  /// Starts handing over to listener (which must outlive the run) until Stop, until the
  /// listener says stop, or until an input that is not opened again ends; the last thing
  /// told is Ended, and nothing of the source is pending after it. A lost input that is
  /// opened again is retried after 1, 2, 4, 8, then every 10 s.
  virtual void Start(SourceListener& listener) = 0;
  /// Asks the source to end: soon, or at once for those that say so. From any thread.
  virtual void Stop() = 0;
};

/// Where sources of bytes and samples run: an event loop of the sources' library.
class Loop {
 public:
  Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  /// Waits for a source started on a thread of its own: Stop it first.
  ~Loop();

  /// Starts source and runs it on this thread until it ended; how it ended.
  SourceEnd Run(Source& source, SourceListener& listener);
  /// Starts source on a thread of its own, which ends when the source ended.
  void Start(Source& source, SourceListener& listener);
  /// Waits until a source started by Start ended.
  void Join();

  /// From now on, for the Loop's life, SIGINT, SIGTERM and SIGHUP (a closed terminal) stop
  /// the source that Run runs, interrupting a connect or a wait at once.
  void StopOnSignals();
  /// Whether a stop signal came (known once the source that ran heard of it: by the end
  /// of Run at the latest).
  bool StopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }
  /// Takes a stop signal that came while no source ran (the command line waiting for
  /// something else); whether none came.
  bool NoStopYet();

  struct Impl;
  Impl& Internals() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> stopRequested_ = false;
};

/// Milliseconds since 1970 by the system clock: when bytes and samples arrived.
std::uint64_t NowMilliseconds();

}  // namespace tarnevo5::sources
