// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What reading a stream of bytes (standard input, a FIFO, a terminal, a serial line) asks
// of the system beyond what the sources' library does: a descriptor of standard input of
// our own, a path opened without becoming our terminal, a terminal read raw and given back,
// a serial line claimed for one reader.

#include <memory>
#include <string>

namespace tarnevo5 {

/// A descriptor of standard input that the caller owns and closes (not handed to
/// programs it starts); -1 with the system's reason when there is none.
int DuplicateStandardInput(std::string& reason);

/// Opens path for reading as a stream (a FIFO waits for its writer), never as this
/// program's controlling terminal, whose hang-up would end it; -1 with the reason.
int OpenStreamForReading(const std::string& path, std::string& reason);

/// Whether the open file behind fd waits on reads; the sources' library makes it not wait,
/// which a descriptor shared with other programs (standard input, inherited) must not keep
/// after us. Restored when the object goes.
class WaitingModeKept {
 public:
  /// fd must stay open while the object lives.
  explicit WaitingModeKept(int fd);
  WaitingModeKept(const WaitingModeKept&) = delete;
  WaitingModeKept& operator=(const WaitingModeKept&) = delete;
  ~WaitingModeKept();

 private:
  int fd_ = -1;
  int flags_ = -1;
};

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
  bool IsTerminal() const { return saved_ != nullptr; }

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;  // the settings before, and a descriptor of our own: the reader's may be closed first
};

/// Every signal held back from this thread while the object lives, and from the threads it
/// starts meanwhile for good: a library's helper thread (a name lookup's) must never be
/// the one a stop signal interrupts, or the thread waiting for it would not hear it.
class SignalsHeldForNewThreads {
 public:
  SignalsHeldForNewThreads();
  SignalsHeldForNewThreads(const SignalsHeldForNewThreads&) = delete;
  SignalsHeldForNewThreads& operator=(const SignalsHeldForNewThreads&) = delete;
  ~SignalsHeldForNewThreads();

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

/// Whether standard error goes to a terminal, where a progress line rewritten in place
/// belongs (not to a file or a pipe).
bool StandardErrorIsTerminal();

/// What claiming a serial line for this program alone gave.
enum class LineClaim { Claimed, TakenByAnother, Failed };

/// Claims an open serial line for this program alone (a lock, and the system's exclusive
/// mode, so that another program's open is refused) and has the system hand over every
/// byte as it arrives; programs this one starts do not get it. Failed: the reason's words.
LineClaim ClaimSerialLine(int fd, std::string& reason);

}  // namespace tarnevo5
