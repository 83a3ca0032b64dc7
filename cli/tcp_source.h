// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A KISS TNC reached over TCP (Dire Wolf, soundmodem, a network TNC).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "byte_source.h"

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

/// The port programs that speak the AGW protocol listen on; it sends nothing unless asked,
/// so a KISS receiver pointed at it would wait in silence.
inline constexpr std::string_view kAgwPort = "8000";

/// How long a TNC host may take to answer a connect: a TNC on the same network answers in
/// milliseconds, one far away in well under a second.
inline constexpr std::chrono::seconds kConnectTimeout{5};

class TcpSource : public ByteSource {
 public:
  explicit TcpSource(Endpoint tnc) : tnc_(std::move(tnc)) {}
  std::string Name() const override { return EndpointName(tnc_); }
  SourceKind Kind() const override { return SourceKind::Tnc; }
  /// Connected within kConnectTimeout, with keepalive probes that notice a host that vanished.
  Descriptor Open(std::string& failure, ByteReceiver& receiver) override;
  std::string OpenedLine() const override;
  std::string LostLine(const std::string& reason) const override;

 private:
  Endpoint tnc_;
};

}  // namespace tarnevo5::cli
