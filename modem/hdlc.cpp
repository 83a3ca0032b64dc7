// SPDX-License-Identifier: GPL-3.0-or-later
#include "hdlc.h"

#include <algorithm>

#include "crc16.h"

namespace tarnevo5::modem {

namespace {

// Stuffing adds at most one bit in six; the closing flag's first seven bits are collected
// before it is recognised.
constexpr std::size_t kMaxRawBits = kMaxFrameBytes * 8 * 6 / 5 + 16;

// Levels tried by correction. Each try has a 1 in 65 536 chance of a false FCS match, so
// only the few least confident levels are tried, not every bit of the frame.

bool SizeOk(std::size_t bytes) { return bytes >= kMinFrameBytes && bytes <= kMaxFrameBytes; }

}  // namespace

bool Destuff(std::span<const std::uint8_t> bits, std::vector<std::uint8_t>& bytes) {
  bytes.assign((bits.size() + 7) / 8, 0);
  std::size_t count = 0;
  int ones = 0;
  for (std::uint8_t bit : bits) {
    if (bit != 0) {
      if (++ones >= 6) return false;
    } else {
      const bool stuffed = ones == 5;
      ones = 0;
      if (stuffed) continue;
    }
    if (bit != 0) bytes[count / 8] = static_cast<std::uint8_t>(bytes[count / 8] | (1U << (count % 8)));
    ++count;
  }
  if (count % 8 != 0) return false;
  bytes.resize(count / 8);
  return true;
}

HdlcDeframer::HdlcDeframer() {
  raw_.reserve(kMaxRawBits);
  bytes_.reserve(kMaxFrameBytes + 2);
  frame_.reserve(kMaxFrameBytes);
  lastRaw_.reserve(kMaxRawBits);
  lastBytes_.reserve(kMaxFrameBytes + 2);
}

HdlcEvent HdlcDeframer::PushBit(bool bit) {
  shift_ = static_cast<std::uint8_t>((shift_ >> 1) | (bit ? 0x80U : 0U));
  if (collecting_) {
    if (raw_.size() >= kMaxRawBits) {
      collecting_ = false;  // too long for a frame: wait for the next flag
    } else {
      raw_.push_back(bit ? 1 : 0);
    }
  }
  if (shift_ == 0x7E) {
    ones_ = 0;
    return CloseFrame();
  }
  if (bit) {
    if (++ones_ >= 7) {
      const bool wasCollecting = collecting_;
      collecting_ = false;
      return wasCollecting ? HdlcEvent::Abort : HdlcEvent::None;
    }
  } else {
    const bool stuffed = ones_ == 5;
    ones_ = 0;
    if (stuffed) return HdlcEvent::None;
  }
  if (collecting_) {
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (1U << (bitCount_ % 8)));
    ++bitCount_;
  }
  return HdlcEvent::None;
}

HdlcEvent HdlcDeframer::CloseFrame() {
  HdlcEvent event = HdlcEvent::Flag;
  if (collecting_ && raw_.size() >= 8) {
    // The flag's first seven bits went into the frame as data; the eighth did not.
    const std::size_t dataBits = bitCount_ >= 7 ? bitCount_ - 7 : 0;
    const std::size_t byteCount = dataBits / 8;
    if (dataBits % 8 == 0 && SizeOk(byteCount) && FcsGood(std::span(bytes_).first(byteCount))) {
      frame_.assign(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(byteCount - 2));
      event = HdlcEvent::Frame;
    } else if (raw_.size() >= (kMinFrameBytes + 1) * 8) {
      // Swapped, not copied: both keep the capacity reserved at construction.
      std::swap(raw_, lastRaw_);
      std::swap(bytes_, lastBytes_);
      event = HdlcEvent::BadFrame;
    }
    if (event == HdlcEvent::Frame) frameAirBits_ = raw_.size();
  }
  // A flag both closes one frame and opens the next.
  collecting_ = true;
  raw_.clear();
  bytes_.clear();
  bitCount_ = 0;
  return event;
}

}  // namespace tarnevo5::modem
