// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place demodulators are made: a rate or a table a demodulator cannot take is
// refused with words to show, never thrown.

#include <memory>
#include <string>

#include "afsk_receiver.h"
#include "frame_receiver.h"

namespace tarnevo5::modem {

/// The kinds of demodulator there are.
enum class ReceiverType { Afsk1200 };

/// A demodulator, or why none was made.
struct MadeReceiver {
  std::unique_ptr<FrameReceiver> Receiver;  ///< null when refused
  std::string Refusal;                      ///< why not ("cannot demodulate a sample rate of 4000 Hz (…)")
};

/// Makes a demodulator for samples at sampleRate Hz; refused outside 8000..192000 Hz.
[[nodiscard]] MadeReceiver MakeFrameReceiver(int sampleRate, const ReceiverOptions& options = {},
                                             ReceiverType type = ReceiverType::Afsk1200);

}  // namespace tarnevo5::modem
