// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial_source.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace tarnevo5::cli {
namespace {

// The rates a serial TNC may use, with the system's name of each.
struct Rate {
  int Baud;
  speed_t Speed;
};
constexpr Rate kRates[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},    {19200, B19200},
                           {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};

const Rate* RateOf(int baud) {
  for (const Rate& rate : kRates)
    if (rate.Baud == baud) return &rate;
  return nullptr;
}

}  // namespace

std::optional<SerialPort> ParseSerialPort(std::string_view text) {
  SerialPort port{std::string(text)};
  const std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view digits = text.substr(colon + 1);
    int baud = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), baud);
    if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) {
      if (RateOf(baud) == nullptr) return std::nullopt;
      port = {std::string(text.substr(0, colon)), baud};
    }
  }
  if (port.Device.empty()) return std::nullopt;
  return port;
}

Descriptor SerialSource::Open(std::string& failure, ByteReceiver& /*receiver*/) {
  // O_NOCTTY: a TNC must never become this program's controlling terminal, or its
  // hang-up would end us.
  notSerial_ = false;
  Descriptor line(open(port_.Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  // One reader a port: two readers each take some of its bytes, and each is left with
  // pieces of frames. Another program's claim (below) refuses the open itself, except to
  // root; its lock refuses us in any case. Only the first open gives up: a port taken while
  // ours was away (a modem manager probing a new USB device) is waited for.
  const auto busy = [&] {
    failure = "cannot use " + port_.Device + ": another program is reading this port";
    notSerial_ = !everOpened_;
    return Descriptor{};
  };
  if (!line.IsOpen()) {
    if (errno == EBUSY) return busy();
    failure = "cannot open " + port_.Device + " (" + std::strerror(errno) + ")";
    return line;
  }
  if (flock(line.Fd(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return busy();
  termios settings{};
  if (tcgetattr(line.Fd(), &settings) != 0) {
    failure = "cannot use " + port_.Device + ": not a serial port (" + std::strerror(errno) + ")";
    notSerial_ = errno == ENOTTY;
    return {};
  }
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;  // no modem lines needed, receiver on
  settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  const Rate* rate = RateOf(port_.Baud);
  if (rate == nullptr) {
    failure = "cannot use " + port_.Device + ": " + std::to_string(port_.Baud) + " baud is no rate of a serial TNC";
    notSerial_ = true;
    return {};
  }
  cfsetispeed(&settings, rate->Speed);
  cfsetospeed(&settings, rate->Speed);
  if (tcsetattr(line.Fd(), TCSANOW, &settings) != 0) {
    failure = "cannot set up " + port_.Device + " (" + std::strerror(errno) + ")";
    return {};
  }
  ioctl(line.Fd(), TIOCEXCL);  // where the system has no such claim, the lock above still holds
  everOpened_ = true;
  return line;
}

}  // namespace tarnevo5::cli
