// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_receiver.h"

#include <stdexcept>

#include "receiver_factory.h"

namespace tarnevo5::modem {

std::string SampleRateRefusal(int rate) {
  return "cannot demodulate a sample rate of " + std::to_string(rate) + " Hz (" + std::to_string(kMinSampleRate) +
         " to " + std::to_string(kMaxSampleRate) + " Hz)";
}

MadeReceiver MakeFrameReceiver(int sampleRate, const ReceiverOptions& options, ReceiverType type) {
  MadeReceiver made;
  // The rate is checked before anything is built, so every receiver type refuses it with the same
  // text.
  if (!SampleRateAccepted(sampleRate)) {
    made.Refusal = SampleRateRefusal(sampleRate);
    return made;
  }
  try {
    switch (type) {
      case ReceiverType::Afsk1200: made.Receiver = std::make_unique<AfskReceiver>(sampleRate, options); break;
    }
  } catch (const std::invalid_argument& e) {
    made.Refusal = e.what();
  }
  return made;
}

}  // namespace tarnevo5::modem
