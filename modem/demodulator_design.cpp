// SPDX-License-Identifier: GPL-3.0-or-later
#include "demodulator_design.h"

namespace tarnevo5::modem {

namespace {

// The audio each demodulator starts from. A band-pass in front changes what the envelopes
// see of out-of-band noise. Blanking the samples an FM click makes too loud lets the rest
// of the window decide the bit the click fell in; a de-emphasising receiver stretches a
// click into a long decay, which the emphasised streams turn back into a pulse first.
struct Front {
  const char* Name;
  float LowHz, HighHz;
  float BlankAbove;
  float UndoDeemphasisUs;
  bool WideLevels;
};

constexpr float kBandLowHz = 800.0F;
constexpr float kBandHighHz = 2600.0F;
constexpr float kBlank = 1.6F;         // times the tones' peak
constexpr float kNarrowFmUs = 530.0F;  // de-emphasis of narrow-band FM voice radios

constexpr Front kFronts[] = {
    {"flat", 0.0F, 0.0F, 0.0F, 0.0F, false},
    {"band", kBandLowHz, kBandHighHz, 0.0F, 0.0F, false},
    {"flat-blank", 0.0F, 0.0F, kBlank, 0.0F, true},
    {"band-blank", kBandLowHz, kBandHighHz, kBlank, 0.0F, true},
    {"flat-emph-blank", 0.0F, 0.0F, kBlank, kNarrowFmUs, true},
    {"band-emph-blank", kBandLowHz, kBandHighHz, kBlank, kNarrowFmUs, true},
};

// Correlator lengths around the matched one-bit window trade noise against inter-symbol
// interference differently; their failures overlap little, so each adds frames.
struct Window {
  const char* Suffix;
  float Bits;
};
constexpr Window kWindows[] = {{"", 1.25F}, {"-short", 1.0F}, {"-long", 1.5F}};

}  // namespace

std::vector<DemodulatorDesign> DefaultDesigns() {
  // Slicer levels are thresholds on the mark-to-space ratio: ±0.1 is ±1.7 dB, ±0.4 is ±7 dB,
  // ±0.6 is ±12 dB. Emphasis tilts the tones by about 5 dB one way or the other (and a
  // receiver's noise rises with frequency), so the levels reach well beyond the balance;
  // the blanked streams, which face the most tilted audio, reach furthest.
  // Listed from the balance outwards, the first three as they have always been named.
  const std::vector<float> narrow{-0.1F, 0.0F, 0.1F, -0.2F, 0.2F, -0.3F, 0.3F, -0.4F, 0.4F};
  const std::vector<float> wide{-0.15F, 0.0F, 0.15F, -0.3F, 0.3F, -0.45F, 0.45F, -0.6F, 0.6F};
  std::vector<DemodulatorDesign> designs;
  for (const Front& front : kFronts) {
    for (const Window& window : kWindows) {
      DemodulatorDesign d;
      d.Name = std::string(front.Name) + window.Suffix;
      d.PrefilterLowHz = front.LowHz;
      d.PrefilterHighHz = front.HighHz;
      d.WindowBits = window.Bits;
      d.SlicerLevels = front.WideLevels ? wide : narrow;
      d.BlankAbove = front.BlankAbove;
      d.UndoDeemphasisUs = front.UndoDeemphasisUs;
      designs.push_back(std::move(d));
    }
  }
  return designs;
}

}  // namespace tarnevo5::modem
