// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_monitor.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "ax25.h"
#include "kiss.h"

namespace tarnevo5 {

namespace {

// An AX.25 header holds the destination, the source and at most eight digipeaters.
constexpr std::size_t kMaxAddresses = 10;
// SSID byte of a digipeater: 0bHRRSSSSE, H set once it has repeated the frame.
constexpr std::uint8_t kRepeatedMask = 0x80;  // 0b1000'0000
// Control field: an I frame has bit 0 clear; a UI frame is 0b000P0011.
constexpr std::uint8_t kIFrameMask = 0x01;

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const std::uint8_t byte : bytes) {
    if (!out.empty() && out.back() != ' ') out += ' ';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
}

bool Printable(std::uint8_t c) { return c >= 0x20 && c < 0x7F; }

// An address field holds characters shifted left by one: each must be a printable one.
bool PlausibleAddress(std::span<const std::uint8_t, kAddressFieldSize> field) {
  for (std::size_t i = 0; i < 6; ++i)
    if (!Printable(ShiftRightOne(field[i])) || (field[i] & 0x01) != 0) return false;
  return field[0] != (' ' << 1);
}

}  // namespace

std::string MonitorFrame::Line() const {
  std::string line;
  if (!Ax25) {
    line = KissCommand == 0 ? "KISS data: " : "KISS command " + std::to_string(KissCommand) + ": ";
    return line + Info;
  }
  line = Source + '>' + Destination;
  for (const std::string& digipeater : Digipeaters) line += ',' + digipeater;
  line += ": ";
  return line + Info;
}

MonitorFrame DescribeFrame(std::span<const std::uint8_t> bytes, std::size_t length) {
  MonitorFrame frame;
  const bool cut = length > bytes.size();
  if (bytes.empty()) return frame;
  frame.KissPort = KissPortOf(bytes[0]);
  frame.KissCommand = KissCommandOf(bytes[0]);
  const auto asBytes = [&](std::span<const std::uint8_t> rest) {
    frame.Info.clear();
    AppendHex(frame.Info, rest);
    if (cut) frame.Info += frame.Info.empty() ? "..." : " ...";
  };
  std::span<const std::uint8_t> rest = bytes.subspan(1);

  // The addresses, up to the one marked last.
  std::array<std::string, kMaxAddresses> addresses;
  std::size_t count = 0;
  bool last = false;
  while (frame.KissCommand == kCommandData && !last && count < kMaxAddresses &&
         rest.size() >= kAddressFieldSize) {
    const auto field = rest.first<kAddressFieldSize>();
    if (!PlausibleAddress(field)) break;
    addresses[count] = DecodeAddress(field);
    if (count >= 2 && (field[6] & kRepeatedMask) != 0) addresses[count] += '*';
    last = (field[6] & kLastAddressMask) != 0;
    ++count;
    rest = rest.subspan(kAddressFieldSize);
  }
  if (!last || count < 2 || rest.empty()) {
    asBytes(bytes.subspan(1));
    return frame;
  }
  frame.Ax25 = true;
  frame.Destination = std::move(addresses[0]);
  frame.Source = std::move(addresses[1]);
  for (std::size_t i = 2; i < count; ++i) frame.Digipeaters.push_back(std::move(addresses[i]));

  // I and UI frames carry a protocol identifier, then the information; others show what
  // follows their control field as bytes.
  const std::uint8_t control = rest[0];
  rest = rest.subspan(1);
  const bool information = (control & kIFrameMask) == 0 || (control & ~kPollFinalMask) == kControlUi;
  if (information && !rest.empty()) rest = rest.subspan(1);
  std::span<const std::uint8_t> text = rest;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text = text.first(text.size() - 1);
  frame.InfoIsText = !cut && information && std::all_of(text.begin(), text.end(), Printable);
  if (frame.InfoIsText)
    frame.Info.assign(text.begin(), text.end());
  else
    asBytes(rest);
  return frame;
}

bool IsCall(std::string_view address, std::string_view call) {
  if (!address.empty() && address.back() == '*') address.remove_suffix(1);
  const auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
  };
  if (call.empty()) return false;
  if (call.find('-') != std::string_view::npos) return same(address, call);
  return same(address.substr(0, address.find('-')), call);
}

}  // namespace tarnevo5
