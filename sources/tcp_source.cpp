// SPDX-License-Identifier: GPL-3.0-or-later
// A KISS TNC reached over TCP.
#include <netdb.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>

#include <algorithm>

#include "byte_source.h"
#include "keep_alive.h"
#include "kiss_sources.h"
#include "stream_input.h"

namespace tarnevo5::sources {

namespace {

// How long a connect may go unanswered before it is said.
constexpr std::chrono::seconds kNoAnswerYet{1};

/// A name that did not resolve, in the words the system's resolver has for it.
std::string ResolveReason(const asio::error_code& error) {
  if (error == asio::error::host_not_found) return gai_strerror(EAI_NONAME);
  if (error == asio::error::host_not_found_try_again) return gai_strerror(EAI_AGAIN);
  if (error == asio::error::no_recovery) return gai_strerror(EAI_FAIL);
  if (error == asio::error::service_not_found) return gai_strerror(EAI_SERVICE);
  return error.message();
}

class TcpSource : public ByteSource {
 public:
  TcpSource(Loop& loop, Endpoint tnc)
      : ByteSource(loop), tnc_(std::move(tnc)), resolver_(Io()), socket_(Io()), noAnswer_(Io()), deadline_(Io()) {}

  std::string Name() const override { return EndpointName(tnc_); }
  SourceKind Kind() const override { return SourceKind::Tnc; }

 protected:
  void Open() override {
    Tell(Said(EventKind::Connecting));
    // The name is looked up on a thread of the library's own, which must not take the
    // stop signals meant for this one.
    const SignalsHeldForNewThreads held;
    resolver_.async_resolve(
        tnc_.Host, tnc_.Port,
        Track([this](const asio::error_code& error, const asio::ip::tcp::resolver::results_type& addresses) {
          if (error)
            Failed(ResolveReason(error));
          else
            Connect(addresses);
        }));
  }
  void ReadSome(asio::mutable_buffer buffer, ReadHandler handler) override {
    socket_.async_read_some(buffer, std::move(handler));
  }
  void CloseInput() override {
    resolver_.cancel();
    asio::error_code ignored;
    socket_.close(ignored);
    noAnswer_.cancel();
    deadline_.cancel();
  }
  std::string OpenedLine() const override { return ConnectedLine(tnc_); }
  std::string LostReason(const asio::error_code& error) const override {
    return error == asio::error::eof ? "closed by the TNC" : error.message();
  }
  std::string LostLine(const std::string& reason) const override {
    return "connection to " + Name() + " lost (" + reason + ")";
  }

 private:
  void Connect(const asio::ip::tcp::resolver::results_type& addresses) {
    // A host that went away answers nothing, and the system would wait minutes for it in
    // silence: after a second that is said, after kConnectTimeout it is given up.
    timedOut_ = false;
    connecting_ = true;
    noAnswer_.expires_after(kNoAnswerYet);
    noAnswer_.async_wait(Track([this](const asio::error_code& error) {
      if (!error && connecting_) Tell(Said(EventKind::NoAnswerYet, "connecting to " + Name() + ": no answer yet"));
    }));
    deadline_.expires_after(kConnectTimeout);
    deadline_.async_wait(Track([this](const asio::error_code& error) {
      if (error || !connecting_) return;  // the connect ended as the time ran out
      timedOut_ = true;
      asio::error_code ignored;
      socket_.close(ignored);  // ends the connect
    }));
    asio::async_connect(socket_, addresses,
                        Track([this](const asio::error_code& error, const asio::ip::tcp::endpoint&) {
                          connecting_ = false;
                          noAnswer_.cancel();
                          deadline_.cancel();
                          if (timedOut_) {
                            Failed("no answer in " + std::to_string(kConnectTimeout.count()) + " s");
                          } else if (error) {
                            Failed(error.message());
                          } else {
                            // A TNC host that vanished without closing the connection is
                            // noticed within seconds.
                            UseShortKeepAlive(socket_.native_handle());
                            Opened();
                          }
                        }));
  }
  void Failed(const std::string& reason) {
    OpenFailed("cannot connect to " + Name() + " (" + reason + ")", reason, false);
  }

  Endpoint tnc_;
  asio::ip::tcp::resolver resolver_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer noAnswer_;
  asio::steady_timer deadline_;
  bool connecting_ = false;
  bool timedOut_ = false;
};

}  // namespace

std::unique_ptr<Source> MakeTcpSource(Loop& loop, const Endpoint& tnc) { return std::make_unique<TcpSource>(loop, tnc); }

std::string ConnectedLine(const Endpoint& tnc) {
  std::string line = "connected to " + EndpointName(tnc);
  if (tnc.Port == kAgwPort)
    line += " (port 8000 is where AGW programs listen, and they send nothing unasked: KISS over TCP is usually "
            "on port 8001)";
  return line;
}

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

}  // namespace tarnevo5::sources
