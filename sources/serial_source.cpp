// SPDX-License-Identifier: GPL-3.0-or-later
// A KISS TNC on a serial line.
#include <asio/serial_port.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <set>

#include "byte_source.h"
#include "kiss_sources.h"
#include "stream_input.h"

namespace tarnevo5::sources {

namespace {

bool IsSerialRate(int baud) { return std::find(std::begin(kSerialRates), std::end(kSerialRates), baud) != std::end(kSerialRates); }

class SerialSource : public ByteSource {
 public:
  SerialSource(Loop& loop, SerialPort port) : ByteSource(loop), port_(std::move(port)), line_(Io()) {}

  std::string Name() const override { return port_.Device; }
  SourceKind Kind() const override { return SourceKind::Serial; }

 protected:
  void Open() override {
    // The library opens it without becoming our terminal (whose hang-up would end us) and
    // sets it raw, or says that it is no terminal at all.
    asio::error_code error;
    line_.open(port_.Device, error);
    if (error == asio::error_code(EBUSY, asio::system_category())) return Busy();
    if (error == asio::error_code(ENOTTY, asio::system_category())) {
      Fail("cannot use " + port_.Device + ": not a serial port (" + error.message() + ")", error.message(), true);
      return;
    }
    if (error) {
      Fail("cannot open " + port_.Device + " (" + error.message() + ")", error.message(), false);
      return;
    }
    std::string reason;
    switch (ClaimSerialLine(line_.native_handle(), reason)) {
      case LineClaim::TakenByAnother: return Busy();
      case LineClaim::Failed: return Fail("cannot set up " + port_.Device + " (" + reason + ")", reason, false);
      case LineClaim::Claimed: break;
    }
    using Base = asio::serial_port_base;
    line_.set_option(Base::baud_rate(static_cast<unsigned>(port_.Baud)), error);
    if (!error) line_.set_option(Base::character_size(8), error);
    if (!error) line_.set_option(Base::parity(Base::parity::none), error);
    if (!error) line_.set_option(Base::stop_bits(Base::stop_bits::one), error);
    // No flow control: a TNC's modem lines are not needed, and none must hold up its bytes.
    if (!error) line_.set_option(Base::flow_control(Base::flow_control::none), error);
    if (error) return Fail("cannot set up " + port_.Device + " (" + error.message() + ")", error.message(), false);
    everOpened_ = true;
    Opened();
  }
  void ReadSome(asio::mutable_buffer buffer, ReadHandler handler) override {
    line_.async_read_some(buffer, std::move(handler));
  }
  void CloseInput() override {
    asio::error_code ignored;
    line_.close(ignored);
  }

 private:
  // One reader a port: a second one would take some of its bytes. Only the first open
  // gives up: a port taken while ours was away (a modem manager probing a new USB device)
  // is waited for.
  void Busy() {
    Fail("cannot use " + port_.Device + ": another program is reading this port", "another program is reading this port",
         !everOpened_);
  }
  void Fail(std::string line, std::string reason, bool forGood) {
    OpenFailed(std::move(line), std::move(reason), forGood);
  }

  SerialPort port_;
  asio::serial_port line_;
  bool everOpened_ = false;
};

}  // namespace

std::unique_ptr<Source> MakeSerialSource(Loop& loop, const SerialPort& port) {
  return std::make_unique<SerialSource>(loop, port);
}

std::optional<SerialPort> ParseSerialPort(std::string_view text) {
  SerialPort port{std::string(text)};
  const std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view digits = text.substr(colon + 1);
    int baud = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), baud);
    if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) {
      if (!IsSerialRate(baud)) return std::nullopt;
      port = {std::string(text.substr(0, colon)), baud};
    }
  }
  if (port.Device.empty()) return std::nullopt;
  return port;
}

std::vector<std::string> SerialDevices() {
  namespace fs = std::filesystem;
  std::vector<std::string> devices;
  std::error_code ec;
  // Names that stay the same whichever port a USB adapter is plugged into come first.
  for (const char* folder : {"/dev/serial/by-id"}) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().string());
    devices.insert(devices.end(), names.begin(), names.end());
  }
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    for (const char* prefix : {"ttyUSB", "ttyACM", "rfcomm"})
      if (name.rfind(prefix, 0) == 0) names.insert(entry.path().string());
  }
  devices.insert(devices.end(), names.begin(), names.end());
  return devices;
}

}  // namespace tarnevo5::sources
