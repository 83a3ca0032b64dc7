// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Inside the room: a source of KISS bytes on the loop. It opens its input, reads it as
// bytes arrive, and when the input is lost opens it again after a growing delay (those
// that are opened again), until it is stopped.

#include <asio/buffer.hpp>
#include <asio/error_code.hpp>
#include <asio/steady_timer.hpp>

#include <functional>
#include <string>
#include <vector>

#include "asio_source.h"
#include "retry_delay.h"

namespace tarnevo5::sources {

class ByteSource : public AsioSource {
 protected:
  using ReadHandler = std::function<void(const asio::error_code&, std::size_t)>;

  explicit ByteSource(Loop& loop);

  /// Opens the input (at once or later, on the loop): then Opened or OpenFailed.
  virtual void Open() = 0;
  /// Reads what has arrived into buffer; the handler comes through Track.
  virtual void ReadSome(asio::mutable_buffer buffer, ReadHandler handler) = 0;
  /// Closes the input and cancels what waits on it.
  virtual void CloseInput() = 0;
  /// Whether a lost input is opened again; if not, its end ends the source.
  virtual bool Reopens() const { return true; }
  virtual std::string OpenedLine() const { return "opened " + Name(); }
  /// The reason alone, for a lost input: "end of input" or the system's words.
  virtual std::string LostReason(const asio::error_code& error) const;
  virtual std::string LostLine(const std::string& reason) const { return Name() + " lost (" + reason + ")"; }

  /// The input is open: reading begins.
  void Opened();
  /// It could not be opened: line as the command line tells it, reason alone; forGood
  /// when trying again is no use.
  void OpenFailed(std::string line, std::string reason, bool forGood);

 private:
  void Begin() final { Attempt(); }
  void CloseAll() final;
  void Attempt();
  void Read();
  void RetryLater();

  std::vector<std::uint8_t> buffer_;
  RetryDelay delay_;
  asio::steady_timer retry_;
};

}  // namespace tarnevo5::sources
