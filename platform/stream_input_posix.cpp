// SPDX-License-Identifier: GPL-3.0-or-later
#include "stream_input.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace tarnevo5 {

int DuplicateStandardInput(std::string& reason) {
  const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) reason = std::strerror(errno);
  return fd;
}

int OpenStreamForReading(const std::string& path, std::string& reason) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) reason = std::strerror(errno);
  return fd;
}

WaitingModeKept::WaitingModeKept(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {}

WaitingModeKept::~WaitingModeKept() {
  if (flags_ >= 0) fcntl(fd_, F_SETFL, flags_);
}

struct RawTerminal::Saved {
  int Fd = -1;
  termios Settings{};
};

RawTerminal::RawTerminal(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  auto saved = std::make_unique<Saved>();
  saved->Settings = settings;
  cfmakeraw(&settings);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) return;
  saved->Fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (saved->Fd >= 0) saved_ = std::move(saved);
}

RawTerminal::~RawTerminal() {
  if (!saved_) return;
  // From now on the terminal turns bytes that still arrive into signals again: a 1C or 1A
  // among them must not dump or stop a program on its way out (03 is a stop request).
  std::signal(SIGQUIT, SIG_IGN);
  std::signal(SIGTSTP, SIG_IGN);
  tcsetattr(saved_->Fd, TCSANOW, &saved_->Settings);
  close(saved_->Fd);
}

struct SignalsHeldForNewThreads::Saved {
  sigset_t Mask;
};

SignalsHeldForNewThreads::SignalsHeldForNewThreads() : saved_(std::make_unique<Saved>()) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved_->Mask);
}

SignalsHeldForNewThreads::~SignalsHeldForNewThreads() { pthread_sigmask(SIG_SETMASK, &saved_->Mask, nullptr); }

LineClaim ClaimSerialLine(int fd, std::string& reason) {
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  // One reader a port: two readers each take some of its bytes, and each is left with
  // pieces of frames. Another program's exclusive mode (below) refuses the open itself,
  // except to root; its lock refuses us in any case.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return LineClaim::TakenByAnother;
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    reason = std::strerror(errno);
    return LineClaim::Failed;
  }
  // Every byte as soon as it arrives, whatever the line was left with.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    reason = std::strerror(errno);
    return LineClaim::Failed;
  }
  ioctl(fd, TIOCEXCL);  // where the system has no such mode, the lock above still holds
  return LineClaim::Claimed;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace tarnevo5
