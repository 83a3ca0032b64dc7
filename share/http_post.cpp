// SPDX-License-Identifier: GPL-3.0-or-later
#include "http_post.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace tarnevo5::share {
namespace {

// The start of an answer is kept: enough for a server's reason, never a whole page.
constexpr std::size_t kBodyKept = 512;

// Every byte is reported taken, even those past kBodyKept, because returning fewer makes curl
// abort the transfer.
std::size_t KeepBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const std::size_t bytes = size * count;
  if (body->size() < kBodyKept) body->append(data, std::min(bytes, kBodyKept - body->size()));
  return bytes;
}

// A non-zero return makes curl abort; with no stop flag a post runs until it ends or times out.
int StopWhenAsked(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* stop = static_cast<const std::atomic<bool>*>(user);
  return stop != nullptr && stop->load() ? 1 : 0;
}

/// The CA bundle the user named as curl takes it, or none (the system's store).
const char* NamedCaBundle() {
  // CURL_CA_BUNDLE is looked at before SSL_CERT_FILE, and an empty value counts as unset.
  for (const char* variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"})
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return value;
  return nullptr;
}

}  // namespace

HttpPost::HttpPost(std::string url, std::string userAgent, const std::atomic<bool>* stop)
    : url_(std::move(url)), userAgent_(std::move(userAgent)), stop_(stop) {
  // curl_global_init runs once per process, before the first easy handle, however many HttpPost
  // objects are made.
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = curl_easy_init();
}

HttpPost::~HttpPost() {
  if (curl_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

PostResult HttpPost::Post(const std::string& form) {
  PostResult result;
  auto* curl = static_cast<CURL*>(curl_);
  if (curl == nullptr) {
    result.Error = "cannot make an HTTP client";
    return result;
  }
  // Options are set for every post: the handle, and with it the connection, is kept.
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // curl copies the form, so the caller's string need not outlive the call.
  curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, form.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent_.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(kConnectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(kTotalTimeout.count()));
  // Without signals, curl's timeouts also work on threads other than the main one.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* bundle = NamedCaBundle()) curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepBody);
  // The body goes into this call's own result, so it always starts empty.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.Body);
  // Progress callbacks are off unless this is 0, and StopWhenAsked runs only as one.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, StopWhenAsked);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop_));
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(curl);
  // The buffer lives on this call's stack, so curl is told to forget it before returning.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (code != CURLE_OK) {
    // curl's detailed message is preferred over the generic text for the code, and no status is
    // read.
    result.Error = error[0] != '\0' ? error : curl_easy_strerror(code);
    return result;
  }
  // Only a completed transfer reads the status, so a server's error answer still returns with its
  // kept body.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.Status);
  return result;
}

}  // namespace tarnevo5::share
