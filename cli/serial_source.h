// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A KISS TNC on a serial line: a hardware TNC, a Bluetooth or USB modem (/dev/ttyUSB0,
// /dev/rfcomm0).

#include <optional>
#include <string>
#include <string_view>

#include "byte_source.h"

namespace tarnevo5::cli {

struct SerialPort {
  std::string Device;
  int Baud = 9600;
};

/// "DEVICE" or "DEVICE:BAUD" (a name may hold colons itself; only digits after the last
/// one are a rate); nothing for an empty device or a rate a serial TNC does not use
/// (1200 to 230400).
std::optional<SerialPort> ParseSerialPort(std::string_view text);

class SerialSource : public ByteSource {
 public:
  explicit SerialSource(SerialPort port) : port_(std::move(port)) {}
  std::string Name() const override { return port_.Device; }
  SourceKind Kind() const override { return SourceKind::Serial; }
  /// Open, claimed for this program alone (another program reading it is refused, and a
  /// port another program reads refuses us), and set up raw: 8 data bits, no parity, no
  /// flow control, no echo, and no line discipline, so every byte arrives as sent.
  Descriptor Open(std::string& failure, ByteReceiver& receiver) override;
  bool FailedForGood() const override { return notSerial_; }

 private:
  SerialPort port_;
  bool notSerial_ = false;  // or taken by another program at the first open
  bool everOpened_ = false;
};

}  // namespace tarnevo5::cli
