// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every demodulator of the modem is to its users: samples in, frames out, each frame
// with its position in the stream. The rules that go with samples (which rates a
// demodulator takes, how a position becomes a time) are written here once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnevo5::modem {

/// Lowest and highest sample rate accepted, Hz.
inline constexpr int kMinSampleRate = 8000;
inline constexpr int kMaxSampleRate = 192000;

/// Whether a demodulator takes samples at this rate. A rate outside is refused, never
/// brought into the range: the frames' times would be wrong.
constexpr bool SampleRateAccepted(int rate) { return rate >= kMinSampleRate && rate <= kMaxSampleRate; }

/// The refusal of a rate: "cannot demodulate a sample rate of 4000 Hz (8000 to 192000 Hz)".
std::string SampleRateRefusal(int rate);

/// Milliseconds that `samples` samples at `rate` Hz (> 0) last, cut to whole milliseconds:
/// a frame's time is the stream's start plus this of its end position.
inline std::uint64_t SamplesToMilliseconds(std::uint64_t samples, int rate) {
  return static_cast<std::uint64_t>(static_cast<double>(samples) / rate * 1000.0);
}

/// One frame heard on the air, its FCS checked and removed.
struct HeardFrame {
  std::vector<std::uint8_t> Bytes;  ///< AX.25 frame from the destination address to the end of the info field, without FCS
  std::uint64_t EndSample = 0;      ///< index (0-based, counted from the first sample fed) where its closing flag ended
  bool Corrected = false;           ///< put right by repair (ReceiverOptions::FixSingleBits)
};

/// A demodulator: made by MakeFrameReceiver (receiver_factory.h), fed samples of one
/// channel at the rate it was made for.
class FrameReceiver {
 public:
  using FrameCallback = std::function<void(const HeardFrame&)>;

  virtual ~FrameReceiver() = default;
  /// Feeds samples (full scale +-1.0; any number, 1 included); calls onFrame for every new
  /// frame, in order of EndSample.
  virtual void Process(std::span<const float> samples, const FrameCallback& onFrame) = 0;
  /// The same for signed 16-bit samples (full scale 32768).
  virtual void Process(std::span<const std::int16_t> samples, const FrameCallback& onFrame) = 0;
  /// End of the stream: delivers frames still held back. Feeding may go on afterwards.
  virtual void Flush(const FrameCallback& onFrame) = 0;
  /// The rate it was made for, Hz.
  virtual int SampleRate() const = 0;
  /// How many demodulators it runs side by side (1 for a single one).
  virtual std::size_t DemodulatorCount() const = 0;
  /// Short stable name of demodulator i (< DemodulatorCount()); empty when out of range.
  virtual std::string_view DemodulatorName(std::size_t i) const = 0;
  /// Good frames demodulator i decoded, duplicates included; 0 when out of range.
  virtual std::uint64_t FramesFoundBy(std::size_t i) const = 0;
};

}  // namespace tarnevo5::modem
