// SPDX-License-Identifier: GPL-3.0-or-later
#include "live.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kiss_writer.h"
#include "raw_frames.h"
#include "stamp.h"

namespace tarnevo5::cli {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) { stopRequested = 1; }

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking connect or poll returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void Say(const std::string& line) { std::fprintf(stderr, "tarnevo5-decode: %s\n", line.c_str()); }

std::string Name(const Endpoint& e) {
  return (e.Host.find(':') != std::string::npos ? "[" + e.Host + "]" : e.Host) + ":" + e.Port;
}

// Waits, but wakes up at once for a stop request.
void Pause(std::chrono::milliseconds delay) {
  const auto until = std::chrono::steady_clock::now() + delay;
  while (!stopRequested && std::chrono::steady_clock::now() < until) poll(nullptr, 0, 50);
}

/// A connected socket, or -1 with the reason.
int Connect(const Endpoint& tnc, std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(tnc.Host.c_str(), tnc.Port.c_str(), &hints, &found); rc != 0) {
    reason = gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0 && !stopRequested; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      reason = std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

std::uint64_t NowMilliseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

class Session {
 public:
  Session(const LiveOptions& options, TelemetryDecoder& decoder, PrintingHost& host)
      : options_(options), decoder_(decoder), host_(host) {}

  int Run() {
    if (!OpenSaveLog() || !StartReport()) return 1;
    host_.StartLog(TncName());
    decoder_.BeginRead({});
    auto delay = std::chrono::milliseconds(1000);
    while (!stopRequested && status_ == 0) {
      std::string reason;
      const int fd = Connect(options_.Tnc, reason);
      if (fd >= 0) {
        Say("connected to " + TncName());
        delay = std::chrono::milliseconds(1000);
        reason = Receive(fd);
        close(fd);
        BreakStream();
        if (stopRequested || status_ != 0) break;
        Say("connection to " + TncName() + " lost (" + reason + ")");
      } else if (!stopRequested) {
        Say("cannot connect to " + TncName() + " (" + reason + ")");
      }
      if (stopRequested) break;
      Say("retrying in " + std::to_string(delay.count() / 1000) + " s");
      Pause(delay);
      delay = std::min(delay * 2, std::chrono::milliseconds(60'000));
    }
    return Finish();
  }

 private:
  bool OpenSaveLog() {
    if (options_.SaveLog.empty()) return true;
    save_ = std::fopen(options_.SaveLog.c_str(), "ab");  // appended to, never truncated
    if (save_ == nullptr) {
      Say(FailureFromErrno(options_.SaveLog, "cannot write log").Message());
      return false;
    }
    return true;
  }

  // The report covers the whole saved log: what it held before, then every new record.
  bool StartReport() {
    if (!options_.Report) return true;
    std::error_code ec;
    MaybeFailure failure;
    if (std::filesystem::file_size(options_.SaveLog, ec) > 0 && !ec) {
      host_.StartLog(options_.SaveLog);  // names its dropped frames under --verbose
      host_.SetPrinting(false);
      failure = decoder_.ReadLogFile(options_.SaveLog).ReportFailure;
      host_.SetPrinting(true);
    } else {
      failure = decoder_.StartReport(options_.SaveLog);
    }
    if (failure) {
      Say(failure->Message());
      return false;
    }
    return true;
  }

  std::string Receive(int fd) {
    std::uint8_t buffer[64 * 1024];
    while (!stopRequested) {
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, 500);
      if (ready < 0 && errno != EINTR) return std::strerror(errno);
      if (ready <= 0) continue;
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n == 0) return "closed by the TNC";
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return std::strerror(errno);
      }
      splitter_.Feed({buffer, static_cast<std::size_t>(n)},
                     [this](std::string_view raw, std::uint64_t offset, bool oversize) {
                       HandleFrame(raw, offset, oversize);
                     });
      Flush();
      if (status_ != 0) return "stopped";
    }
    return "stopped";
  }

  void HandleFrame(std::string_view raw, std::uint64_t offset, bool oversize) {
    if (oversize) {
      ++extra_.MalformedFrames;
      Say(TncName() + ": frame at byte " + std::to_string(offset) + " is longer than " +
          std::to_string(RawFrameSplitter::kMaxFrameBytes) + " bytes: neither saved nor decoded");
      return;
    }
    const std::uint64_t now = NowMilliseconds();
    kiss_.clear();
    AppendKissFrame(kiss_, MakeStampFrame(now));
    const std::size_t stampEnd = kiss_.size();
    kiss_ += '\xC0';
    kiss_ += raw;
    kiss_ += '\xC0';
    if (save_ != nullptr && std::fwrite(kiss_.data(), 1, kiss_.size(), save_) != kiss_.size()) SaveFailed();
    // The decoder sees the frame with the reception time as its stamp, as a later read
    // of the saved log does; the stamp frame itself is ours, not counted as received.
    decoder_.SetStamp(StampTimeText(now));
    host_.SetOffsetOverride(offset);
    decoder_.FeedBytes({reinterpret_cast<const std::uint8_t*>(kiss_.data()) + stampEnd, kiss_.size() - stampEnd});
  }

  std::string TncName() const { return Name(options_.Tnc); }

  void Flush() {
    std::fflush(stdout);
    if (save_ != nullptr && std::fflush(save_) != 0) SaveFailed();
    if (const MaybeFailure failure = decoder_.FlushReport(); failure && !reportFailed_) {
      Say(failure->Message());
      reportFailed_ = true;
    }
  }

  void SaveFailed() {
    if (status_ == 0) Say(FailureFromErrno(options_.SaveLog, "cannot write log").Message());
    status_ = 1;
  }

  void BreakStream() {
    std::uint64_t cutOffset = 0;
    if (splitter_.Break(cutOffset)) {
      ++extra_.CutOffFrames;
      Say(TncName() + ": frame cut off by the lost connection at byte " + std::to_string(cutOffset));
    }
  }

  int Finish() {
    ReadResult result = decoder_.EndRead();
    Flush();
    if (save_ != nullptr && std::fclose(save_) != 0) SaveFailed();
    save_ = nullptr;
    if (result.ReportFailure && !reportFailed_) Say(result.ReportFailure->Message());
    if (result.ReportFailure || reportFailed_) status_ = 1;
    if (options_.Report && !result.ReportFailure) {
      if (const MaybeFailure failure = decoder_.AppendClosingSummary()) {
        Say(failure->Message());
        status_ = 1;
      }
    }
    if (options_.Summary) {
      ReadStats stats = result.Stats;
      stats.Frames += extra_.MalformedFrames;
      stats.MalformedFrames += extra_.MalformedFrames;
      stats.CutOffFrames += extra_.CutOffFrames;
      stats.BytesOutsideFrames = splitter_.BytesOutsideFrames();
      std::fputs(SummaryLine(TncName(), stats).c_str(), stderr);
    }
    return status_;
  }

  const LiveOptions& options_;
  TelemetryDecoder& decoder_;
  PrintingHost& host_;
  RawFrameSplitter splitter_;
  std::string kiss_;
  std::FILE* save_ = nullptr;
  ReadStats extra_;  // what the splitter saw and the decoder could not
  bool reportFailed_ = false;
  int status_ = 0;
};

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

int RunLive(const LiveOptions& options, TelemetryDecoder& decoder, PrintingHost& host) {
  InstallStopHandlers();
  return Session(options, decoder, host).Run();
}

}  // namespace tarnevo5::cli
