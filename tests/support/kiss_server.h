// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small KISS TNC of the test's own: a TCP server on loopback that sends what the test
// gives it to the one client it accepted.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnevo5::testing {

/// Listens on 127.0.0.1 (or ::1) at a port the system picks; hands out one client at a time.
class KissServer {
 public:
  enum class Family { V4, V6 };
  explicit KissServer(Family family = Family::V4) {
    if (family == Family::V4) {
      listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
      socklen_t size = sizeof address;
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
      port_ = ntohs(address.sin_port);
    } else {
      listener_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_loopback;
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
      socklen_t size = sizeof address;
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
      port_ = ntohs(address.sin6_port);
    }
    listen(listener_, 4);
  }
  ~KissServer() {
    DropClient();
    close(listener_);
  }
  std::string Port() const { return std::to_string(port_); }
  int PortNumber() const { return port_; }

  /// Waits up to timeoutMs for a client to connect (0: looks once).
  bool Accept(int timeoutMs = 10'000) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    client_ = accept(listener_, nullptr, nullptr);
    const int on = 1;
    setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return client_ >= 0;
  }
  /// Sends all the bytes (false when the client went away).
  bool Send(const std::vector<std::uint8_t>& bytes) const {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  void DropClient() {
    if (client_ >= 0) close(client_);
    client_ = -1;
  }

 private:
  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
};

}  // namespace tarnevo5::testing
