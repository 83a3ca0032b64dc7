// SPDX-License-Identifier: GPL-3.0-or-later
#include "kiss_writer.h"

#include "kiss.h"

namespace tarnevo5 {

// FEND and FESC inside the frame each become two bytes, so the output is at most twice the frame
// plus two. An empty frame gives back-to-back FENDs, which the deframer skips.
void AppendKissFrame(std::string& out, std::span<const std::uint8_t> frame) {
  out += static_cast<char>(FEND);
  for (const std::uint8_t b : frame) {
    if (b == FEND) {
      out += static_cast<char>(FESC);
      out += static_cast<char>(TFEND);
    } else if (b == FESC) {
      out += static_cast<char>(FESC);
      out += static_cast<char>(TFESC);
    } else {
      out += static_cast<char>(b);
    }
  }
  out += static_cast<char>(FEND);
}

}  // namespace tarnevo5
