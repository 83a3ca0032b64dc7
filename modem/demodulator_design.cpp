// SPDX-License-Identifier: GPL-3.0-or-later
#include "demodulator_design.h"

namespace tarnevo5::modem {

std::vector<DemodulatorDesign> DefaultDesigns() {
  // Correlator lengths around the matched one-bit window trade noise against inter-symbol
  // interference differently, and a band-pass in front changes what the envelopes see of
  // out-of-band noise; their failures overlap little, so each adds frames. Three slicer
  // levels each catch a residual tone imbalance.
  const std::vector<float> levels{-0.1F, 0.0F, 0.1F};
  return {
      {"flat", 0.0F, 0.0F, 1.25F, 0.0F, levels},
      {"flat-short", 0.0F, 0.0F, 1.0F, 0.0F, levels},
      {"flat-long", 0.0F, 0.0F, 1.5F, 0.0F, levels},
      {"band", 800.0F, 2600.0F, 1.25F, 0.0F, levels},
      {"band-short", 800.0F, 2600.0F, 1.0F, 0.0F, levels},
      {"band-long", 800.0F, 2600.0F, 1.5F, 0.0F, levels},
  };
}

}  // namespace tarnevo5::modem
