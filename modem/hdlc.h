// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// HDLC as AX.25 uses it on the air: NRZI line code, 0x7E flags, bit stuffing, abort on
// seven ones, FCS checked. Pure bit handling, no audio.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnevo5::modem {

/// Shortest frame accepted, FCS included: two addresses (14), control (1) and FCS (2).
inline constexpr std::size_t kMinFrameBytes = 17;
/// Longest frame accepted, FCS included; longer runs between flags are dropped.
inline constexpr std::size_t kMaxFrameBytes = 2048;

/// What one bit did to a deframer.
enum class HdlcEvent {
  None,   ///< an ordinary bit
  Flag,   ///< a flag closed no frame (start of a frame, idle flags, or a bad frame)
  Frame,  ///< a flag closed a frame with a good FCS; read it with Frame()
  Abort,  ///< seven or more ones: the frame in progress is dropped
  BadFrame,  ///< a flag closed at least a shortest frame's bits, but the FCS failed; read them with RawBits()
};

/// Turns line levels into HDLC bits: 1 when the level stayed, 0 when it changed.
class NrziDecoder {
 public:
  /// level: true for mark (1200 Hz). The first call compares against mark.
  bool Push(bool level) {
    const bool bit = level == last_;
    last_ = level;
    return bit;
  }

 private:
  bool last_ = true;
};

/// Finds frames in a stream of HDLC bits (already NRZI-decoded). Memory is fixed after
/// construction; any bit sequence is valid input.
class HdlcDeframer {
 public:
  HdlcDeframer();

  /// One bit.
  HdlcEvent PushBit(bool bit);

  /// The frame of the last HdlcEvent::Frame, without FCS; valid until the next PushBit.
  std::span<const std::uint8_t> Frame() const { return frame_; }
  /// Bits of the last frame on the air, from the first bit after its opening flag to the
  /// end of its closing flag (stuffed bits included).
  std::size_t FrameAirBits() const { return frameAirBits_; }
  /// After HdlcEvent::BadFrame: the bits from the one after the opening flag to the end of
  /// the closing flag (stuffing included), and the bytes they gave (the last ones partly
  /// the closing flag); valid until the next PushBit.
  std::span<const std::uint8_t> RawBits() const { return lastRaw_; }
  std::span<const std::uint8_t> Collected() const { return lastBytes_; }
  /// True between a flag and the next flag or abort, while the run is not too long.
  bool InFrame() const { return collecting_; }
  /// Bits seen since the last flag while InFrame(); 0 otherwise.
  std::size_t BitsSinceFlag() const { return collecting_ ? raw_.size() : 0; }

 private:
  HdlcEvent CloseFrame();

  std::uint8_t shift_ = 0;  // the last eight bits, newest in bit 7
  int ones_ = 0;            // ones in a row, for stuffing and aborts
  bool collecting_ = false;
  std::vector<std::uint8_t> raw_;  // bits since the flag, stuffing included (for repair)
  std::vector<std::uint8_t> bytes_;  // destuffed bits packed least significant first
  std::size_t bitCount_ = 0;
  std::vector<std::uint8_t> frame_;
  std::size_t frameAirBits_ = 0;
  std::vector<std::uint8_t> lastRaw_;
  std::vector<std::uint8_t> lastBytes_;
};

/// Removes stuffing from bits between two flags and packs them into bytes (least
/// significant bit first). False on six ones in a row or a bit count not a whole number
/// of bytes; bytes then holds garbage.
bool Destuff(std::span<const std::uint8_t> bits, std::vector<std::uint8_t>& bytes);

}  // namespace tarnevo5::modem
