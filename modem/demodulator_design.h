// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parameters that make one demodulator differ from another, and the receiver's table.

#include <string>
#include <vector>

namespace tarnevo5::modem {

/// Bell 202 tones and bit rate.
inline constexpr float kMarkHz = 1200.0F;
inline constexpr float kSpaceHz = 2200.0F;
inline constexpr float kBitRate = 1200.0F;

/// Parameters of one demodulator; the receiver runs a table of them.
struct DemodulatorDesign {
  std::string Name;                 ///< short stable name, e.g. "band-short"
  float PrefilterLowHz = 0.0F;      ///< band-pass lower edge, Hz; both edges 0 = no band-pass
  float PrefilterHighHz = 0.0F;     ///< band-pass upper edge, Hz
  float WindowBits = 1.0F;          ///< correlator length in bit periods, 0.25..4
  float SpaceGainDb = 0.0F;         ///< space tone weighted by this before comparison, -20..20 dB (> 0 favours space, for a receiver lacking treble)
  std::vector<float> SlicerLevels;  ///< decision thresholds on the mark-minus-space signal (-1..1); at least one
  /// Samples above this many times the tones' peak are zeroed before the correlators, so
  /// that an FM click costs a few samples of a window rather than its bit (0 = never).
  float BlankAbove = 0.0F;
  /// Before blanking, undo a receiver's de-emphasis of this time constant, µs (0 = none): it
  /// stretches a click into a decay longer than a bit, which blanking alone would leave.
  float UndoDeemphasisUs = 0.0F;
};

/// The receiver's built-in table: what AfskReceiver(rate) runs.
std::vector<DemodulatorDesign> DefaultDesigns();

}  // namespace tarnevo5::modem
