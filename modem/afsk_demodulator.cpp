// SPDX-License-Identifier: GPL-3.0-or-later
#include "afsk_demodulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace tarnevo5::modem {

namespace {

constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;

// Clock recovery gains (share of the timing error corrected at each level change): quick
// to lock on the preamble's flags, steadier once inside a frame, where a slow frequency
// term follows a transmitter whose clock is off.
constexpr float kSearchGain = 0.45F;
constexpr float kLockedGain = 0.18F;
constexpr float kFrequencyGain = 0.004F;
constexpr float kMaxFrequency = 0.04F;  // a clock off by more than 4 % is not followed

void Push(std::vector<float>& history, std::size_t& at, std::size_t length, float x) {
  at = at + 1 == length ? 0 : at + 1;
  history[at] = x;
  history[at + length] = x;
}

}  // namespace

AfskDemodulator::AfskDemodulator(const DemodulatorDesign& design, float rate, bool fixSingleBits)
    : step_(kBitRate / rate) {
  if (design.SlicerLevels.empty()) throw std::invalid_argument("demodulator \"" + design.Name + "\" has no slicer level");
  if (!(design.WindowBits >= 0.25F && design.WindowBits <= 4.0F))
    throw std::invalid_argument("demodulator \"" + design.Name + "\": window must be 0.25..4 bit periods");
  if (!(std::fabs(design.SpaceGainDb) <= 20.0F))
    throw std::invalid_argument("demodulator \"" + design.Name + "\": tone balance must be -20..20 dB");
  const bool bandPass = design.PrefilterLowHz != 0.0F || design.PrefilterHighHz != 0.0F;
  if (bandPass && !(design.PrefilterLowHz > 0.0F && design.PrefilterLowHz < design.PrefilterHighHz &&
                    design.PrefilterHighHz < 0.5F * rate))
    throw std::invalid_argument("demodulator \"" + design.Name + "\": band-pass edges must rise within 0..rate/2");
  const float samplesPerBit = rate / kBitRate;

  if (bandPass) {
    // A low-pass prototype moved up to the middle of the band. Short (1.5 bits), so that it
    // trims noise far from the tones without smearing one bit into the next.
    prefilterLength_ = static_cast<std::size_t>(std::lround(1.5F * samplesPerBit)) | 1U;
    const float half = 0.5F * (design.PrefilterHighHz - design.PrefilterLowHz) / rate;
    const float centre = 0.5F * (design.PrefilterHighHz + design.PrefilterLowHz) / rate;
    std::vector<float> h = DesignLowPass(static_cast<unsigned>(prefilterLength_), half, 50.0F);
    const float middle = 0.5F * static_cast<float>(prefilterLength_ - 1);
    for (std::size_t k = 0; k < h.size(); ++k)
      h[k] *= 2.0F * std::cos(kTwoPi * centre * (static_cast<float>(k) - middle));
    prefilter_.emplace_back(h);
    rawHistory_.assign(2 * prefilterLength_, 0.0F);
    delay_ += middle;
  }

  // Quadrature correlators: each tone's in-phase and quadrature parts over the window, whose
  // magnitude does not depend on the tone's phase (non-coherent detection).
  windowLength_ = std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(design.WindowBits * samplesPerBit)));
  const float middle = 0.5F * static_cast<float>(windowLength_ - 1);
  const float spaceGain = std::pow(10.0F, design.SpaceGainDb / 20.0F);
  for (float tone : {kMarkHz, kSpaceHz}) {
    const float gain = (tone == kSpaceHz ? spaceGain : 1.0F) * 2.0F / static_cast<float>(windowLength_);
    std::vector<float> in(windowLength_), quad(windowLength_);
    for (std::size_t k = 0; k < windowLength_; ++k) {
      const float phase = kTwoPi * tone * (static_cast<float>(k) - middle) / rate;
      in[k] = gain * std::cos(phase);
      quad[k] = gain * std::sin(phase);
    }
    correlators_.emplace_back(in);
    correlators_.emplace_back(quad);
  }
  history_.assign(2 * windowLength_, 0.0F);
  delay_ += middle;

  slicers_.reserve(design.SlicerLevels.size());
  for (float level : design.SlicerLevels) slicers_.emplace_back(level, fixSingleBits);
}

float AfskDemodulator::Compare(float sample) {
  float x = sample;
  if (prefilterLength_ != 0) {
    Push(rawHistory_, rawAt_, prefilterLength_, x);
    x = prefilter_[0](&rawHistory_[rawAt_ + 1]);
  }
  Push(history_, historyAt_, windowLength_, x);
  const float* window = &history_[historyAt_ + 1];
  const float mi = correlators_[0](window), mq = correlators_[1](window);
  const float si = correlators_[2](window), sq = correlators_[3](window);
  const float mark = std::sqrt(mi * mi + mq * mq);
  const float space = std::sqrt(si * si + sq * sq);
  // Divided by their sum the difference is -1..1 whatever the level: no gain control to
  // settle after a loud station or a quiet one. (Tracking each tone's own level was tried;
  // it decoded no more, emphasis included.)
  return (mark - space) / (mark + space + 1e-12F);
}

void AfskDemodulator::Process(std::span<const float> samples,
                              const std::function<void(const DemodulatedFrame&)>& onFrame) {
  for (float sample : samples) {
    const float current = Compare(sample);
    ++position_;
    for (std::size_t i = 0; i < slicers_.size(); ++i) Slice(slicers_[i], i, previous_, current, onFrame);
    previous_ = current;
  }
}

void AfskDemodulator::Slice(Slicer& slicer, std::size_t index, float previous, float current,
                            const std::function<void(const DemodulatedFrame&)>& onFrame) {
  const float v0 = previous - slicer.Level;
  const float v1 = current - slicer.Level;
  const float step = step_ * (1.0F + slicer.Frequency);
  slicer.Phase += step;
  if ((v0 < 0.0F) != (v1 < 0.0F)) {
    // A level change belongs halfway between two bit samples; where it fell between the
    // two audio samples is found by interpolation.
    const float t = v0 / (v0 - v1);
    float error = slicer.Phase - (1.0F - t) * step - 0.5F;
    if (error > 0.5F) error -= 1.0F;
    if (error < -0.5F) error += 1.0F;
    const bool locked = slicer.Hdlc.BitsSinceFlag() > 0;
    slicer.Phase -= (locked ? kLockedGain : kSearchGain) * error;
    if (locked)
      slicer.Frequency = std::clamp(slicer.Frequency - kFrequencyGain * error, -kMaxFrequency, kMaxFrequency);
  }
  if (slicer.Phase < 1.0F) return;
  slicer.Phase -= 1.0F;
  const float past = std::min(slicer.Phase / step, 1.0F);  // samples since the sampling instant
  const float value = v1 - past * (v1 - v0);
  const bool bit = slicer.Nrzi.Push(value > 0.0F);
  if (slicer.Hdlc.PushBit(bit, std::fabs(value)) != HdlcEvent::Frame) return;
  DemodulatedFrame frame;
  frame.Bytes = slicer.Hdlc.Frame();
  frame.Corrected = slicer.Hdlc.FrameCorrected();
  frame.Slicer = index;
  // The flag's last bit was sampled in its middle; it ended half a bit later.
  frame.EndPosition = static_cast<double>(position_ - 1) - past + 0.5 / static_cast<double>(step_) - delay_;
  onFrame(frame);
}

}  // namespace tarnevo5::modem
