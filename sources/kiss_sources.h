// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sources of KISS bytes: a TNC over TCP (Dire Wolf, soundmodem, a network TNC), a TNC on a
// serial line (a hardware TNC, a Bluetooth or USB modem), standard input, and a FIFO or a
// terminal given by its path. Each hands over bytes as they arrive and knows nothing of
// frames: every source of bytes ends in the same framer.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source.h"

namespace tarnevo5::sources {

// ---- a TNC over TCP

struct Endpoint {
  std::string Host = "127.0.0.1";
  std::string Port;
};

/// "HOST:PORT", "[IPv6]:PORT", ":PORT" or "PORT" (host 127.0.0.1); nothing for a
/// missing or bad port.
std::optional<Endpoint> ParseEndpoint(std::string_view text);
/// "host:port", an IPv6 address in brackets.
std::string EndpointName(const Endpoint& endpoint);

/// The port programs that speak the AGW protocol listen on; it sends nothing unless asked,
/// so a KISS receiver pointed at it would wait in silence.
inline constexpr std::string_view kAgwPort = "8000";

/// How long a TNC host may take to answer a connect: a TNC on the same network answers in
/// milliseconds, one far away in well under a second.
inline constexpr std::chrono::seconds kConnectTimeout{5};

/// What is told once connected: "connected to HOST:PORT", with a word on the AGW port.
std::string ConnectedLine(const Endpoint& tnc);

/// Connects within kConnectTimeout ("connecting to …: no answer yet" after a second),
/// with keepalive probes that notice a host that vanished; a lost or refused connection
/// is tried again. Lost reason "closed by the TNC" when the TNC closed it.
std::unique_ptr<Source> MakeTcpSource(Loop& loop, const Endpoint& tnc);

// ---- a TNC on a serial line

struct SerialPort {
  std::string Device;
  int Baud = 9600;
};

/// The rates a serial TNC may use, lowest first.
inline constexpr int kSerialRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

/// "DEVICE" or "DEVICE:BAUD" (a name may hold colons itself; only digits after the last
/// one are a rate); nothing for an empty device or a rate a serial TNC does not use.
std::optional<SerialPort> ParseSerialPort(std::string_view text);

/// Opened, claimed for this program alone (another program reading it is refused, and a
/// port another program reads refuses us: for good at the first open, else it is waited
/// for), and set up raw: 8 data bits, no parity, no flow control, no echo, no line
/// discipline, so that every byte arrives as sent. Opened again when it disappears; a
/// device that is no serial port is given up.
std::unique_ptr<Source> MakeSerialSource(Loop& loop, const SerialPort& port);

/// Serial devices this machine has now, for a dialog to offer: stable names first.
std::vector<std::string> SerialDevices();

// ---- standard input, a FIFO, a terminal

/// Standard input, read as bytes arrive (a pipe, a terminal read raw and given back, a
/// FIFO, a file); its end ends the source. Named "-"; a failure to open it is told as a
/// log's ("cannot read log: REASON").
std::unique_ptr<Source> MakeStandardInput(Loop& loop);

/// A FIFO, a terminal (read raw) or another file that is not a regular one, read as bytes
/// arrive; its end ends the source.
std::unique_ptr<Source> MakeStreamPath(Loop& loop, const std::string& path);

/// Whether path is a log that goes on as it is read (a FIFO, a terminal, a socket), not a
/// file with an end.
bool IsStreamPath(const std::string& path);

}  // namespace tarnevo5::sources
