// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AFSK 1200 (Bell 202) receiver: audio samples in, AX.25 frames with a good FCS out, each
// with its position in the stream. No files, devices or printing; memory stays fixed
// however long the stream.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "demodulator_design.h"
#include "frame_receiver.h"

namespace tarnevo5::modem {

/// How the receiver works.
struct ReceiverOptions {
  /// Repair frames no demodulator decoded: every demodulator's copy is added up level by
  /// level, and up to 3 of the 8 least certain levels of the sum are flipped; a repair
  /// stands only if exactly one set of flips passes the FCS and the addresses check. Off
  /// by default because the FCS then checks less.
  bool FixSingleBits = false;
  /// Drop frames whose address field is not AX.25 (2..10 addresses of upper-case letters,
  /// digits and spaces). Noise passes a 16-bit FCS once in 65 536 candidate frames, which
  /// with every demodulator listening to an open squelch is one false frame every few hours.
  bool CheckAddresses = true;
};

/// Runs every demodulator of the built-in table on the same samples and reports each
/// frame once.
class AfskReceiver : public FrameReceiver {
 public:
  /// sampleRate 8000..192000 Hz; throws std::invalid_argument otherwise.
  explicit AfskReceiver(int sampleRate, ReceiverOptions options = {});
  /// The same with another table of demodulators (at least one, each with a slicer level;
  /// window 0.25..4 bits); throws std::invalid_argument otherwise.
  AfskReceiver(int sampleRate, const std::vector<DemodulatorDesign>& designs, ReceiverOptions options = {});
  ~AfskReceiver() override;
  AfskReceiver(const AfskReceiver&) = delete;
  AfskReceiver& operator=(const AfskReceiver&) = delete;

  /// Feeds samples (full scale +-1.0, though level does not matter; any number, 1 included);
  /// calls onFrame for every new frame, in order of EndSample. A frame is reported half its
  /// own air time plus about 4200 samples after it ended, once every demodulator's copy
  /// of it has been merged; a repaired frame, and any behind it, about 1.9 s after it ended.
  void Process(std::span<const float> samples, const std::function<void(const HeardFrame&)>& onFrame) override;
  /// The same for signed 16-bit samples (full scale 32768).
  void Process(std::span<const std::int16_t> samples, const std::function<void(const HeardFrame&)>& onFrame) override;
  /// End of the stream: delivers frames still held back for de-duplication. Feeding may go
  /// on afterwards as if the stream continued.
  void Flush(const std::function<void(const HeardFrame&)>& onFrame) override;

  /// Number of demodulators (variant and slicer level pairs).
  std::size_t DemodulatorCount() const override;
  /// Short stable name of demodulator i (< DemodulatorCount()), e.g. "flat/slicer+1"; empty when out of range.
  std::string_view DemodulatorName(std::size_t i) const override;
  /// Good frames demodulator i decoded, duplicates included; 0 when out of range.
  std::uint64_t FramesFoundBy(std::size_t i) const override;
  /// The rate given to the constructor, Hz.
  int SampleRate() const override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarnevo5::modem
