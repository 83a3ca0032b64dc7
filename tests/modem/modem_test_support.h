// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Building what a transmitter would send, for the modem's tests and benchmark: AX.25
// frames from their monitor text, and HDLC bit streams with stuffing, flags and NRZI.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "crc16.h"

namespace tarnevo5::modem::testing {

using Bytes = std::vector<std::uint8_t>;

/// The AX.25 UI frame (without FCS) of a monitor line "SRC[-n]>DST[-n][,DIGI[-n]...]:info",
/// info bytes written as text or <0xNN>; as Dire Wolf's gen_packets builds it (command
/// bits set, control 0x03, PID 0xF0). Throws std::invalid_argument on a malformed line.
inline Bytes Ax25FromMonitor(std::string_view line) {
  const auto colon = line.find(':');
  const auto gt = line.find('>');
  if (colon == std::string_view::npos || gt == std::string_view::npos || gt > colon)
    throw std::invalid_argument("not a monitor line: " + std::string(line));
  std::vector<std::string_view> calls{line.substr(gt + 1, colon - gt - 1), line.substr(0, gt)};
  // Destination and digipeaters share the text after '>'.
  std::string_view rest = calls[0];
  calls.erase(calls.begin());
  std::vector<std::string_view> path;
  for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest = rest.substr(comma + 1))
    path.push_back(rest.substr(0, comma));
  path.push_back(rest);
  std::vector<std::string_view> order{path[0], calls[0]};
  order.insert(order.end(), path.begin() + 1, path.end());
  Bytes out;
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::string_view call = order[i];
    int ssid = 0;
    if (const auto dash = call.find('-'); dash != std::string_view::npos) {
      ssid = std::stoi(std::string(call.substr(dash + 1)));
      call = call.substr(0, dash);
    }
    if (call.empty() || call.size() > 6 || ssid < 0 || ssid > 15)
      throw std::invalid_argument("bad address in: " + std::string(line));
    for (std::size_t k = 0; k < 6; ++k)
      out.push_back(static_cast<std::uint8_t>((k < call.size() ? call[k] : ' ') << 1));
    const std::uint8_t top = i < 2 ? 0xE0 : 0x60;  // command bits on the first two, not yet repeated on the others
    out.push_back(static_cast<std::uint8_t>(top | (ssid << 1) | (i + 1 == order.size() ? 1 : 0)));
  }
  out.push_back(0x03);
  out.push_back(0xF0);
  std::string_view info = line.substr(colon + 1);
  for (std::size_t i = 0; i < info.size(); ++i) {
    if (info.compare(i, 3, "<0x") == 0 && i + 5 < info.size() && info[i + 5] == '>') {
      out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(info.substr(i + 3, 2)), nullptr, 16)));
      i += 5;
    } else {
      out.push_back(static_cast<std::uint8_t>(info[i]));
    }
  }
  return out;
}

/// Appends a byte's bits, least significant first.
inline void AppendByteBits(std::vector<std::uint8_t>& bits, std::uint8_t byte) {
  for (int k = 0; k < 8; ++k) bits.push_back(static_cast<std::uint8_t>((byte >> k) & 1U));
}

/// Appends flag count flags.
inline void AppendFlags(std::vector<std::uint8_t>& bits, int count) {
  for (int i = 0; i < count; ++i) AppendByteBits(bits, 0x7E);
}

/// Appends a frame's bytes followed by its FCS (low byte first), stuffed: a 0 after five 1s.
inline void AppendStuffedFrame(std::vector<std::uint8_t>& bits, const Bytes& frame) {
  Bytes withFcs = frame;
  const std::uint16_t fcs = Crc16Ccitt(frame);
  withFcs.push_back(static_cast<std::uint8_t>(fcs & 0xFFU));
  withFcs.push_back(static_cast<std::uint8_t>(fcs >> 8));
  int ones = 0;
  for (std::uint8_t byte : withFcs) {
    for (int k = 0; k < 8; ++k) {
      const std::uint8_t bit = (byte >> k) & 1U;
      bits.push_back(bit);
      ones = bit != 0 ? ones + 1 : 0;
      if (ones == 5) {
        bits.push_back(0);
        ones = 0;
      }
    }
  }
}

/// HDLC bits of frames each between flags, sharing one flag between neighbours.
inline std::vector<std::uint8_t> HdlcBits(const std::vector<Bytes>& frames, int leadFlags = 4, int tailFlags = 2) {
  std::vector<std::uint8_t> bits;
  AppendFlags(bits, leadFlags);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    AppendStuffedFrame(bits, frames[i]);
    AppendFlags(bits, i + 1 == frames.size() ? tailFlags : 1);
  }
  return bits;
}

/// Line levels (true = mark) of HDLC bits: a 0 changes the tone, a 1 keeps it.
inline std::vector<std::uint8_t> NrziLevels(const std::vector<std::uint8_t>& bits, bool start = true) {
  std::vector<std::uint8_t> levels;
  levels.reserve(bits.size());
  bool level = start;
  for (std::uint8_t bit : bits) {
    if (bit == 0) level = !level;
    levels.push_back(level ? 1 : 0);
  }
  return levels;
}

/// Phase-continuous Bell 202 audio of line levels at rate Hz, peak amplitude (full scale 1).
inline std::vector<float> AfskAudio(const std::vector<std::uint8_t>& levels, int rate, float amplitude = 0.5F) {
  std::vector<float> audio;
  double phase = 0.0;
  double bitClock = 0.0;
  for (std::uint8_t level : levels) {
    const double step = 2.0 * std::numbers::pi * (level != 0 ? 1200.0 : 2200.0) / rate;
    for (bitClock += static_cast<double>(rate) / 1200.0; bitClock >= 1.0; bitClock -= 1.0) {
      audio.push_back(static_cast<float>(amplitude * std::sin(phase)));
      phase = std::fmod(phase + step, 2.0 * std::numbers::pi);
    }
  }
  return audio;
}

}  // namespace tarnevo5::modem::testing
