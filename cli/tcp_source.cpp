// SPDX-License-Identifier: GPL-3.0-or-later
#include "tcp_source.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <utility>

#include "retry_delay.h"

namespace tarnevo5::cli {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) { stopRequested = 1; }

/// A socket, closed when the object goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Socket() { Close(); }
  int Fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

 private:
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

/// A connected socket, or a closed one with the reason.
Socket Connect(const Endpoint& tnc, std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(tnc.Host.c_str(), tnc.Port.c_str(), &hints, &found); rc != 0) {
    reason = gai_strerror(rc);
    return {};
  }
  const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);
  for (const addrinfo* a = addresses.get(); a != nullptr && !stopRequested; a = a->ai_next) {
    Socket socket(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!socket.IsOpen()) continue;
    if (connect(socket.Fd(), a->ai_addr, a->ai_addrlen) == 0) return socket;
    reason = std::strerror(errno);
  }
  return {};
}

// Waits, but wakes up at once for a stop request.
void Pause(std::chrono::seconds delay) {
  const auto until = std::chrono::steady_clock::now() + delay;
  while (!stopRequested && std::chrono::steady_clock::now() < until) poll(nullptr, 0, 50);
}

/// Receives until the connection ends or a stop; the reason it ended.
std::string Receive(const Socket& socket, TcpReceiver& receiver) {
  std::uint8_t buffer[64 * 1024];
  while (!stopRequested) {
    pollfd p{socket.Fd(), POLLIN, 0};
    const int ready = poll(&p, 1, 500);
    if (ready < 0 && errno != EINTR) return std::strerror(errno);
    if (ready <= 0) continue;
    const ssize_t n = recv(socket.Fd(), buffer, sizeof buffer, 0);
    if (n == 0) return "closed by the TNC";
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::strerror(errno);
    }
    if (!receiver.Received({buffer, static_cast<std::size_t>(n)})) {
      stopRequested = 1;
      break;
    }
  }
  return "stopped";
}

}  // namespace

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
  Endpoint endpoint;
  std::string_view port = text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    endpoint.Host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
  } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    if (colon > 0) endpoint.Host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
  }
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

void TcpSource::InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking connect or poll returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool TcpSource::StopRequested() { return stopRequested != 0; }

void TcpSource::Run(TcpReceiver& receiver) {
  RetryDelay delay;
  while (!stopRequested) {
    std::string reason;
    const Socket socket = Connect(tnc_, reason);
    if (socket.IsOpen()) {
      receiver.Connected();
      delay.Reset();
      reason = Receive(socket, receiver);
      if (stopRequested) break;
      receiver.Lost(reason);
    } else if (!stopRequested) {
      receiver.CannotConnect(reason);
    }
    if (stopRequested) break;
    const std::chrono::seconds wait = delay.Next();
    receiver.Retrying(wait);
    Pause(wait);
  }
}

}  // namespace tarnevo5::cli
