// SPDX-License-Identifier: GPL-3.0-or-later
#include "tcp_source.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "keep_alive.h"

namespace tarnevo5::cli {
namespace {

// Lets a unique_ptr hand getaddrinfo's list back to freeaddrinfo on every way out of Open, the
// return of a connected socket included.
struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

/// Waits for a connect begun without waiting: true when it is made; else why not in
/// `reason` (empty for a stop request). Tells once when the answer is slow to come.
bool WaitForConnect(int socket, const std::string& name, ByteReceiver& receiver, std::string& reason) {
  using namespace std::chrono;
  const auto start = steady_clock::now();
  bool told = false;
  // Polls in 100 ms rounds, so a stop request is noticed within about a tenth of a second; a stop
  // leaves reason empty.
  while (!StopRequested()) {
    const auto waited = steady_clock::now() - start;
    if (waited >= kConnectTimeout) {
      reason = "no answer in " + std::to_string(kConnectTimeout.count()) + " s";
      return false;
    }
    // The Waiting notice goes out at most once, after one second without an answer, well before
    // the five-second limit.
    if (!told && waited >= seconds(1)) {
      receiver.Waiting("connecting to " + name + ": no answer yet");
      told = true;
    }
    pollfd p{socket, POLLOUT, 0};
    // poll returns -1 when a signal interrupts it and 0 when the round passes with no answer; both
    // go round again.
    if (poll(&p, 1, 100) != 1) continue;  // a signal, or no answer yet
    int error = 0;
    socklen_t size = sizeof error;
    // A socket that became writable has finished connecting, well or not; SO_ERROR tells which, 0
    // meaning connected. A failing getsockopt counts as its own errno.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error == 0) return true;
    reason = std::strerror(error);
    return false;
  }
  reason.clear();
  return false;
}

}  // namespace

Descriptor TcpSource::Open(std::string& failure, ByteReceiver& receiver) {
  std::string reason;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A failed lookup, such as an unknown host name, leaves gai_strerror's text as the reason and
  // tries no address.
  if (const int rc = getaddrinfo(tnc_.Host.c_str(), tnc_.Port.c_str(), &hints, &found); rc != 0) {
    reason = gai_strerror(rc);
  } else {
    const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);
    // Tries the looked-up addresses in turn, such as an IPv6 and then an IPv4 address of one name,
    // until one connects; reason keeps the last tried address's reason.
    for (const addrinfo* a = addresses.get(); a != nullptr && !StopRequested(); a = a->ai_next) {
      // Without waiting: a host that went away answers nothing, and the system would wait
      // minutes for it in silence.
      Descriptor socket(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
      if (!socket.IsOpen()) continue;
      bool connected = connect(socket.Fd(), a->ai_addr, a->ai_addrlen) == 0;
      if (!connected && errno == EINPROGRESS)
        connected = WaitForConnect(socket.Fd(), Name(), receiver, reason);
      else if (!connected)
        reason = std::strerror(errno);
      if (connected) {
        // Back to blocking once connected, so later reads on the descriptor wait for bytes.
        fcntl(socket.Fd(), F_SETFL, fcntl(socket.Fd(), F_GETFL) & ~O_NONBLOCK);
        UseShortKeepAlive(socket.Fd());
        return socket;
      }
    }
  }
  failure = "cannot connect to " + Name() + " (" + reason + ")";
  return {};
}

std::string TcpSource::OpenedLine() const {
  std::string line = "connected to " + Name();
  if (tnc_.Port == kAgwPort)
    line += " (port 8000 is where AGW programs listen, and they send nothing unasked: KISS over TCP is usually "
            "on port 8001)";
  return line;
}

std::string TcpSource::LostLine(const std::string& reason) const {
  return "connection to " + Name() + " lost (" + (reason == "end of input" ? "closed by the TNC" : reason) + ")";
}

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
  Endpoint endpoint;
  std::string_view port = text;
  // In "[::1]:8001" the brackets keep the colons of an IPv6 host apart from the port's; "[::1]"
  // without a port finds no "]:" and is refused.
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    endpoint.Host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
  } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    if (colon > 0) endpoint.Host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
  }
  // At most five digits keeps stoi within int, and the range check below then refuses 0 and 65536
  // to 99999.
  if (endpoint.Host.empty() || port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int number = std::stoi(std::string(port));
  if (number < 1 || number > 65535) return std::nullopt;
  endpoint.Port = std::string(port);
  return endpoint;
}

std::string EndpointName(const Endpoint& e) {
  return (e.Host.find(':') != std::string::npos ? "[" + e.Host + "]" : e.Host) + ":" + e.Port;
}

}  // namespace tarnevo5::cli
