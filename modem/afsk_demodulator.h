// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two halves of the AFSK 1200 demodulators. Tone comparators turn audio into a soft
// line level for each design of a table (optional band-pass, click blanking, mark and
// space correlators, envelope comparison); a slicer bank cuts one such signal at several
// thresholds, sampled by one recovered bit clock, each threshold with its own NRZI and
// HDLC deframer. Both run at a fixed rate chosen by the receiver.

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "demodulator_design.h"
#include "hdlc.h"
#include "liquid_objects.h"

namespace tarnevo5::modem {

/// A good frame found by one slicer of a bank.
struct DemodulatedFrame {
  std::span<const std::uint8_t> Bytes;  ///< without FCS
  double EndPosition = 0.0;             ///< where its closing flag ended, in samples at the demodulator's rate
  std::size_t Slicer = 0;               ///< index into the bank's levels
  bool Corrected = false;               ///< put right by repair
  std::size_t Uncertain = 0;            ///< levels of the frame decided by less than kUncertainLevel
};

/// A run between flags of at least a frame's length whose FCS failed, as one slicer saw it.
struct FailedFrame {
  std::span<const std::uint8_t> Bytes;  ///< bytes destuffed from it (the last ones partly the closing flag)
  /// Soft line levels (positive for mark, larger = surer), from the last level of the
  /// opening flag to the end of the closing flag: one more than the run's bits.
  std::span<const float> Levels;
  double EndPosition = 0.0;  ///< where its closing flag ended, in samples at the demodulator's rate
  std::size_t Slicer = 0;
};

/// A level decided by less than this (on the -1..1 comparison) was nearly a coin toss.
inline constexpr float kUncertainLevel = 0.05F;

/// Longest run between flags whose soft levels a slicer bank keeps for failed frames, in bits.
inline constexpr std::size_t kMaxSoftBits = 4095;

/// The front ends of a table of designs at one rate: audio in, each design's mark-versus-
/// space signal out (-1..1, positive for mark), all with the same delay. Designs that
/// filter and blank alike share one conditioned stream; each window is a running sum over
/// it, so a design costs little more than its comparison. Memory fixed after construction.
class ToneComparators {
 public:
  /// rate in Hz (8000..48000 is sensible); throws std::invalid_argument on an empty table
  /// or a bad design (no slicer level, window outside 0.25..4 bits, band-pass edges not
  /// 0 < low < high < rate/2, tone balance beyond ±20 dB, negative blanking or emphasis).
  ToneComparators(const std::vector<DemodulatorDesign>& designs, float rate);
  ~ToneComparators();
  ToneComparators(ToneComparators&&) noexcept;
  ToneComparators& operator=(ToneComparators&&) noexcept;

  /// Samples between an input sample and its effect on every output.
  double Delay() const;

  /// Runs a block: outputs[d] is resized to input.size() and filled for design d.
  void Run(std::span<const float> input, std::vector<std::vector<float>>& outputs);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Slicers at several levels on one comparison signal, all sampled by one bit clock that
/// follows the level changes across the level nearest zero. Memory fixed after construction.
class SlicerBank {
 public:
  /// levels: decision thresholds (-1..1), at least one; rate in Hz; delay: samples between
  /// an input sample and its effect on the signal sliced here.
  SlicerBank(std::span<const float> levels, float rate, double delay);

  /// Feeds the signal; position of signal[0] is the count of values fed before. onFailed,
  /// when given, hears every failed frame of at most kMaxSoftBits bits.
  void Process(std::span<const float> signal, const std::function<void(const DemodulatedFrame&)>& onFrame,
               const std::function<void(const FailedFrame&)>& onFailed = {});

  /// Number of slicers.
  std::size_t Size() const { return slicers_.size(); }

 private:
  struct Slicer {
    float Level = 0.0F;
    NrziDecoder Nrzi;
    HdlcDeframer Hdlc;
    explicit Slicer(float level) : Level(level) {}
  };

  float step_;  // bit periods per sample
  double delay_;
  std::uint64_t position_ = 0;
  float previous_ = 0.0F;
  float phase_ = 0.0F;      // bit clock, in bit periods; bits are sampled when it wraps past 1
  float frequency_ = 0.0F;  // clock correction, relative
  std::size_t clock_ = 0;   // the slicer whose level changes the clock follows
  std::vector<Slicer> slicers_;
  std::vector<float> values_;  // the signal at the last bit instants, a ring of kMaxSoftBits + 1
  std::size_t valueAt_ = 0;
  std::vector<float> levels_;  // one failed frame's soft levels
};

}  // namespace tarnevo5::modem
