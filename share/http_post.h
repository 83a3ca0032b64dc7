// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One HTTP client (libcurl) for posting forms to one server: the connection kept alive
// from post to post, TLS verified always (the system's CA store, or the bundle named by
// CURL_CA_BUNDLE or SSL_CERT_FILE as curl takes it), proxies from the environment as
// curl takes them, a connect and a total timeout, and our User-Agent.

#include <atomic>
#include <chrono>
#include <string>

namespace tarnevo5::share {

struct PostResult {
  long Status = 0;       ///< the HTTP status; 0 when no answer came
  std::string Body;      ///< the start of the answer, for a refusal's reason
  std::string Error;     ///< why no answer came (timeout, refused, TLS), empty when one came
};

class HttpPost {
 public:
  /// Posts go to url; stop, when set, aborts a post in flight.
  HttpPost(std::string url, std::string userAgent, const std::atomic<bool>* stop = nullptr);
  ~HttpPost();
  HttpPost(const HttpPost&) = delete;
  HttpPost& operator=(const HttpPost&) = delete;

  /// Posts an application/x-www-form-urlencoded form.
  PostResult Post(const std::string& form);

  static constexpr std::chrono::seconds kConnectTimeout{10};
  static constexpr std::chrono::seconds kTotalTimeout{30};

 private:
  std::string url_;
  std::string userAgent_;
  const std::atomic<bool>* stop_;
  void* curl_ = nullptr;  // CURL*, kept out of this header
};

}  // namespace tarnevo5::share
