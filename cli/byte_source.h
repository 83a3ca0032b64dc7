// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where live KISS bytes come from: a TNC over TCP, a serial TNC, standard input. A source
// opens its input and hands every byte to a receiver; when the input is lost it tries
// again with a growing delay, until SIGINT, SIGTERM or SIGHUP. It knows nothing of frames:
// every source of bytes ends in the same framer.

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "frame_pipeline.h"

namespace tarnevo5::cli {

/// An open file descriptor, closed when the object goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  int Fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

/// What happens during a run, in order.
class ByteReceiver {
 public:
  virtual ~ByteReceiver() = default;
  /// The input is open; line: what to tell ("connected to 127.0.0.1:8001").
  virtual void Opened(const std::string& /*line*/) {}
  /// Opening takes long; line: what to tell ("connecting to 10.0.0.5:8001: no answer yet").
  virtual void Waiting(const std::string& /*line*/) {}
  /// Bytes as they arrive; false stops the run.
  virtual bool Received(std::span<const std::uint8_t> bytes) = 0;
  /// The input was lost; the bytes of a frame it was in the middle of will not come.
  virtual void Lost(const std::string& /*line*/) {}
  virtual void CannotOpen(const std::string& /*line*/) {}
  virtual void Retrying(std::chrono::seconds /*delay*/) {}
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// How messages and the summary name the source: "127.0.0.1:8001", "/dev/ttyUSB0", "-".
  virtual std::string Name() const = 0;
  /// What kind of source it is, for those who keep where frames came from.
  virtual SourceKind Kind() const { return SourceKind::Stream; }
  /// Opens the input; a closed descriptor with the line that says why not (a source that
  /// is not reopened says only the reason, as a read of a log does: "cannot read log: REASON").
  /// A source that may take long to open tells the receiver that it waits.
  virtual Descriptor Open(std::string& failure, ByteReceiver& receiver) = 0;
  /// What to say once the input is open.
  virtual std::string OpenedLine() const { return "opened " + Name(); }
  /// What to say when the input ends or fails (reason: "end of input" or the system's).
  virtual std::string LostLine(const std::string& reason) const { return Name() + " lost (" + reason + ")"; }
  /// Whether a lost input is opened again; if not, its end ends the run.
  virtual bool Reopens() const { return true; }
  /// Whether the last Open failed for good (a device that is no serial port), so that
  /// trying again is no use.
  virtual bool FailedForGood() const { return false; }
};

/// From now on SIGINT, SIGTERM and SIGHUP (a closed terminal) end a run, interrupting a
/// connect or a wait at once.
void InstallStopHandlers();
bool StopRequested();

/// Opens the source and receives until a stop is requested, the receiver says stop, or
/// an input that is not reopened ends. False when it ended because the input could not
/// be opened.
bool RunSource(ByteSource& source, ByteReceiver& receiver);

/// A terminal read raw while the object lives: no line editing, no byte turned into a
/// signal (03 is Ctrl+C, the control byte of every telemetry frame), no byte changed; then
/// its settings are given back, as every program that reads a terminal raw must.
class RawTerminal {
 public:
  /// Makes the terminal at fd raw; nothing when fd is no terminal.
  explicit RawTerminal(int fd);
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  ~RawTerminal();
  bool IsTerminal() const { return fd_ >= 0; }

 private:
  int fd_ = -1;  // a descriptor of our own: the reader's may be closed first
  termios saved_{};
};

/// Standard input, read as bytes arrive (a pipe, a terminal, a FIFO); its end ends the run.
class StandardInput : public ByteSource {
 public:
  std::string Name() const override { return "-"; }
  Descriptor Open(std::string& failure, ByteReceiver& receiver) override;
  std::string OpenedLine() const override;
  bool Reopens() const override { return false; }

 private:
  std::unique_ptr<RawTerminal> raw_;
};

/// A FIFO, a terminal or another file that is not a regular one, read as bytes arrive;
/// its end ends the run.
class PathInput : public ByteSource {
 public:
  explicit PathInput(std::string path) : path_(std::move(path)) {}
  std::string Name() const override { return path_; }
  Descriptor Open(std::string& failure, ByteReceiver& receiver) override;
  bool Reopens() const override { return false; }

 private:
  std::string path_;
  std::unique_ptr<RawTerminal> raw_;
};

}  // namespace tarnevo5::cli
