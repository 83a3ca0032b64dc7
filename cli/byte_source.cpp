// SPDX-License-Identifier: GPL-3.0-or-later
#include "byte_source.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "retry_delay.h"

namespace tarnevo5::cli {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) { stopRequested = 1; }

// Waits, but wakes up at once for a stop request.
void Pause(std::chrono::seconds delay) {
  const auto until = std::chrono::steady_clock::now() + delay;
  while (!stopRequested && std::chrono::steady_clock::now() < until) poll(nullptr, 0, 50);
}

enum class Ended { Stopped, Lost };

/// Receives until the input ends, fails or a stop; why it ended in `reason`.
Ended Receive(const Descriptor& input, ByteReceiver& receiver, std::string& reason) {
  std::uint8_t buffer[64 * 1024];
  while (!stopRequested) {
    pollfd p{input.Fd(), POLLIN, 0};
    const int ready = poll(&p, 1, 500);
    if (ready < 0 && errno != EINTR) {
      reason = std::strerror(errno);
      return Ended::Lost;
    }
    if (ready <= 0) continue;
    const ssize_t n = read(input.Fd(), buffer, sizeof buffer);
    if (n == 0) {
      reason = "end of input";
      return Ended::Lost;
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // A terminal whose other side went away (a closed pty, an unplugged USB adapter)
      // says so with an input/output error.
      reason = std::strerror(errno);
      return Ended::Lost;
    }
    if (!receiver.Received({buffer, static_cast<std::size_t>(n)})) {
      stopRequested = 1;
      break;
    }
  }
  return Ended::Stopped;
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) close(fd_);
}

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking connect or poll returns at once
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool StopRequested() { return stopRequested != 0; }

bool RunSource(ByteSource& source, ByteReceiver& receiver) {
  RetryDelay delay;
  while (!stopRequested) {
    std::string failure;
    const Descriptor input = source.Open(failure, receiver);
    if (input.IsOpen()) {
      receiver.Opened(source.OpenedLine());
      delay.Reset();
      std::string reason;
      if (Receive(input, receiver, reason) == Ended::Stopped || !source.Reopens()) break;
      receiver.Lost(source.LostLine(reason));
    } else if (!stopRequested) {
      receiver.CannotOpen(failure);
      if (!source.Reopens() || source.FailedForGood()) return false;
    }
    if (stopRequested) break;
    const std::chrono::seconds wait = delay.Next();
    receiver.Retrying(wait);
    Pause(wait);
  }
  return true;
}

RawTerminal::RawTerminal(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  saved_ = settings;
  cfmakeraw(&settings);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &settings) == 0) fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

RawTerminal::~RawTerminal() {
  if (fd_ < 0) return;
  // From now on the terminal turns bytes that still arrive into signals again: a 1C or 1A
  // among them must not dump or stop a program on its way out (03 is a stop request).
  std::signal(SIGQUIT, SIG_IGN);
  std::signal(SIGTSTP, SIG_IGN);
  tcsetattr(fd_, TCSANOW, &saved_);
  close(fd_);
}

Descriptor StandardInput::Open(std::string& failure, ByteReceiver& /*receiver*/) {
  Descriptor input(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
  if (!input.IsOpen()) {
    failure = std::string("cannot read log: ") + std::strerror(errno);
    return input;
  }
  if (!raw_) raw_ = std::make_unique<RawTerminal>(input.Fd());
  return input;
}

std::string StandardInput::OpenedLine() const {
  if (raw_ && raw_->IsTerminal())
    return "receiving from standard input, a terminal read raw (Ctrl+C is data there: stop with SIGTERM or by "
           "closing the terminal)";
  return "receiving from standard input";
}

Descriptor PathInput::Open(std::string& failure, ByteReceiver& /*receiver*/) {
  // O_NOCTTY: a terminal read must not become the controlling one, whose hang-up ends us.
  Descriptor input(open(path_.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (!input.IsOpen()) {
    failure = std::string("cannot read log: ") + std::strerror(errno);
    return input;
  }
  // A terminal would otherwise wait for line ends and change bytes (CR to LF and more).
  if (!raw_) raw_ = std::make_unique<RawTerminal>(input.Fd());
  return input;
}

}  // namespace tarnevo5::cli
