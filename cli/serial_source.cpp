// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial_source.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace tarnevo5::cli {
namespace {

speed_t SpeedOf(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B9600;
  }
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
      if (std::find(std::begin(kSerialRates), std::end(kSerialRates), baud) == std::end(kSerialRates))
        return std::nullopt;
      port = {std::string(text.substr(0, colon)), baud};
    }
  }
  if (port.Device.empty()) return std::nullopt;
  return port;
}

Descriptor SerialSource::Open(std::string& failure) {
  // O_NOCTTY: a TNC must never become this program's controlling terminal, or its
  // hang-up would end us.
  notSerial_ = false;
  Descriptor line(open(port_.Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!line.IsOpen()) {
    failure = "cannot open " + port_.Device + " (" + std::strerror(errno) + ")";
    return line;
  }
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
  cfsetispeed(&settings, SpeedOf(port_.Baud));
  cfsetospeed(&settings, SpeedOf(port_.Baud));
  if (tcsetattr(line.Fd(), TCSANOW, &settings) != 0) {
    failure = "cannot set up " + port_.Device + " (" + std::strerror(errno) + ")";
    return {};
  }
  return line;
}

}  // namespace tarnevo5::cli
