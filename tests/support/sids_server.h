// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A SiDS server of the tests' own on loopback (cpp-httplib): it records every form posted
// to it and answers as the test says.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace tarnevo5::testing {

/// A SiDS server of the test's own: records each form it was posted, answers as told.
class SidsServer {
 public:
  using Answer = std::function<int(int request, const httplib::Request&, httplib::Response&)>;

  explicit SidsServer(Answer answer, std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)), answer_(std::move(answer)) {
    server_->Post("/api/telemetry/", [this](const httplib::Request& request, httplib::Response& response) {
      int n = 0;
      {
        std::lock_guard lock(mutex_);
        forms_.push_back(request.params);
        agents_.push_back(request.get_header_value("User-Agent"));
        n = static_cast<int>(forms_.size());
      }
      response.status = answer_(n, request, response);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    WaitUntil(10, [this] { return server_->is_running(); });
  }
  ~SidsServer() {
    server_->stop();
    thread_.join();
  }
  std::string Url(const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/api/telemetry/";
  }
  int Port() const { return port_; }
  std::vector<httplib::Params> Forms() const {
    std::lock_guard lock(mutex_);
    return forms_;
  }
  std::vector<std::string> Agents() const {
    std::lock_guard lock(mutex_);
    return agents_;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  Answer answer_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<httplib::Params> forms_;
  std::vector<std::string> agents_;
};

/// A loopback port that nothing listens on: bound by the system's choice, then let go.
inline int FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  close(probe);
  return ntohs(address.sin_port);
}

}  // namespace tarnevo5::testing
