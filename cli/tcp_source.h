// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A KISS TNC reached over TCP: connects, hands every received byte to its receiver, and
// when the connection is lost or refused tries again with a growing delay, until SIGINT
// or SIGTERM. It knows nothing of frames: every source of bytes ends in the same framer.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnevo5::cli {

struct Endpoint {
  std::string Host = "127.0.0.1";
  std::string Port;
};

/// "HOST:PORT", "[IPv6]:PORT", ":PORT" or "PORT" (host 127.0.0.1); nothing for a
/// missing or bad port.
std::optional<Endpoint> ParseEndpoint(std::string_view text);
/// "host:port", an IPv6 address in brackets.
std::string EndpointName(const Endpoint& endpoint);

/// What happens during a run, in order.
class TcpReceiver {
 public:
  virtual ~TcpReceiver() = default;
  virtual void Connected() {}
  /// Bytes as they arrive; false stops the run.
  virtual bool Received(std::span<const std::uint8_t> bytes) = 0;
  /// The connection ended (reason: "closed by the TNC" or the system's); the bytes of a
  /// frame it was in the middle of will not come.
  virtual void Lost(const std::string& /*reason*/) {}
  virtual void CannotConnect(const std::string& /*reason*/) {}
  virtual void Retrying(std::chrono::seconds /*delay*/) {}
};

class TcpSource {
 public:
  explicit TcpSource(Endpoint tnc) : tnc_(std::move(tnc)) {}

  /// From now on SIGINT and SIGTERM end a run (and interrupt a connect or a wait at once).
  static void InstallStopHandlers();
  /// Whether a stop was requested.
  static bool StopRequested();

  /// Connects and receives until a stop is requested or the receiver says stop.
  void Run(TcpReceiver& receiver);

 private:
  Endpoint tnc_;
};

}  // namespace tarnevo5::cli
