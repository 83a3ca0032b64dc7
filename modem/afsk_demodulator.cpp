// SPDX-License-Identifier: GPL-3.0-or-later
#include "afsk_demodulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace tarnevo5::modem {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Clock recovery gains (share of the timing error corrected at each level change): quick
// to lock on the preamble's flags, steadier once inside a frame, where a slow frequency
// term follows a transmitter whose clock is off.
constexpr float kSearchGain = 0.45F;
constexpr float kLockedGain = 0.18F;
constexpr float kFrequencyGain = 0.004F;
constexpr float kMaxFrequency = 0.04F;  // a clock off by more than 4 % is not followed

// Blanking compares each sample with the tones' mean absolute level, followed over about
// 25 bits (long enough to pass over a burst of clicks, short against a fade).
constexpr float kLevelSamples = 200.0F;
constexpr float kPeakPerMean = std::numbers::pi_v<float> / 2.0F;  // a sine's peak over its mean absolute value

// Running sums drift by rounding; they are summed afresh this often (samples).
constexpr std::uint32_t kResumEvery = 1U << 15;

void Check(const DemodulatorDesign& design, float rate) {
  auto fail = [&](const std::string& why) {
    throw std::invalid_argument("demodulator \"" + design.Name + "\" " + why);
  };
  if (design.SlicerLevels.empty()) fail("has no slicer level");
  if (!(design.WindowBits >= 0.25F && design.WindowBits <= 4.0F)) fail("window must be 0.25..4 bit periods");
  if (!(std::fabs(design.SpaceGainDb) <= 20.0F)) fail("tone balance must be -20..20 dB");
  const bool bandPass = design.PrefilterLowHz != 0.0F || design.PrefilterHighHz != 0.0F;
  if (bandPass && !(design.PrefilterLowHz > 0.0F && design.PrefilterLowHz < design.PrefilterHighHz &&
                    design.PrefilterHighHz < 0.5F * rate))
    fail("band-pass edges must rise within 0..rate/2");
  if (!(design.BlankAbove >= 0.0F)) fail("blanking level must not be negative");
  if (!(design.UndoDeemphasisUs >= 0.0F)) fail("de-emphasis time constant must not be negative");
}

}  // namespace

struct ToneComparators::State {
  // Audio conditioned one way (band-pass, de-emphasis undone, clicks blanked), and each
  // tone's correlation terms x[n] e^(-jwn) for the longest window that reads it.
  struct Stream {
    float Low = 0.0F, High = 0.0F, BlankAbove = 0.0F, UndoDeemphasisUs = 0.0F;
    std::size_t PrefilterLength = 0;
    std::vector<DotProduct> Prefilter;  // empty: no band-pass
    std::vector<float> Raw;             // the prefilter's history, kept twice over
    std::size_t RawAt = 0;
    float Undo = 0.0F;  // pole of the de-emphasis to undo; 0: none
    float Last = 0.0F;
    float Level = 0.1F;  // mean absolute level, for blanking
    std::complex<double> MarkTurn, SpaceTurn, Mark{1.0, 0.0}, Space{1.0, 0.0};
    std::size_t Length = 0;  // terms kept: one more than the longest window
    std::vector<std::complex<double>> MarkTerms, SpaceTerms;
    std::size_t At = 0;
    double Delay = 0.0;
  };
  // One design: a window over a stream, compared, then delayed to the common delay.
  struct Window {
    std::size_t Stream = 0;
    std::size_t Length = 0;
    double SpaceGain = 1.0;
    std::complex<double> MarkSum, SpaceSum;
    std::vector<float> Padding;
    std::size_t PaddingAt = 0;
    double Delay = 0.0;
  };

  std::vector<Stream> streams;
  std::vector<Window> windows;
  double delay = 0.0;
  std::uint32_t untilResum = kResumEvery;

  State(const std::vector<DemodulatorDesign>& designs, float rate) {
    if (designs.empty()) throw std::invalid_argument("no demodulator designs");
    const float samplesPerBit = rate / kBitRate;
    for (const DemodulatorDesign& design : designs) {
      Check(design, rate);
      auto same = [&](const Stream& s) {
        return s.Low == design.PrefilterLowHz && s.High == design.PrefilterHighHz &&
               s.BlankAbove == design.BlankAbove && s.UndoDeemphasisUs == design.UndoDeemphasisUs;
      };
      auto it = std::find_if(streams.begin(), streams.end(), same);
      if (it == streams.end()) {
        streams.push_back(MakeStream(design, rate, samplesPerBit));
        it = streams.end() - 1;
      }
      Window w;
      w.Stream = static_cast<std::size_t>(it - streams.begin());
      w.Length = std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(design.WindowBits * samplesPerBit)));
      w.SpaceGain = std::pow(10.0, design.SpaceGainDb / 20.0);
      it->Length = std::max(it->Length, w.Length);
      w.Delay = it->Delay + 0.5 * static_cast<double>(w.Length - 1);
      windows.push_back(std::move(w));
    }
    for (Stream& s : streams) {
      ++s.Length;  // the term leaving the longest window is still there when the next arrives
      s.MarkTerms.assign(s.Length, {});
      s.SpaceTerms.assign(s.Length, {});
    }
    // Every output is delayed to the slowest one's, so that outputs line up sample by sample.
    for (const Window& w : windows) delay = std::max(delay, w.Delay);
    for (Window& w : windows) {
      const long extra = std::lround(delay - w.Delay);
      w.Padding.assign(static_cast<std::size_t>(std::max(0L, extra)), 0.0F);
    }
  }

  static Stream MakeStream(const DemodulatorDesign& design, float rate, float samplesPerBit) {
    Stream s;
    s.Low = design.PrefilterLowHz;
    s.High = design.PrefilterHighHz;
    s.BlankAbove = design.BlankAbove;
    s.UndoDeemphasisUs = design.UndoDeemphasisUs;
    if (s.Low != 0.0F || s.High != 0.0F) {
      // A low-pass prototype moved up to the middle of the band. Short (1.5 bits), so that
      // it trims noise far from the tones without smearing one bit into the next.
      s.PrefilterLength = static_cast<std::size_t>(std::lround(1.5F * samplesPerBit)) | 1U;
      const float half = 0.5F * (s.High - s.Low) / rate;
      const float centre = 0.5F * (s.High + s.Low) / rate;
      std::vector<float> h = DesignLowPass(static_cast<unsigned>(s.PrefilterLength), half, 50.0F);
      const float middle = 0.5F * static_cast<float>(s.PrefilterLength - 1);
      for (std::size_t k = 0; k < h.size(); ++k)
        h[k] *= 2.0F * static_cast<float>(std::cos(kTwoPi * centre * (static_cast<float>(k) - middle)));
      s.Prefilter.emplace_back(h);
      s.Raw.assign(2 * s.PrefilterLength, 0.0F);
      s.Delay = middle;
    }
    if (s.UndoDeemphasisUs > 0.0F) s.Undo = std::exp(-1.0F / (s.UndoDeemphasisUs * 1e-6F * rate));
    s.MarkTurn = std::polar(1.0, -kTwoPi * kMarkHz / rate);
    s.SpaceTurn = std::polar(1.0, -kTwoPi * kSpaceHz / rate);
    return s;
  }

  float Condition(Stream& s, float x) {
    if (!s.Prefilter.empty()) {
      s.RawAt = s.RawAt + 1 == s.PrefilterLength ? 0 : s.RawAt + 1;
      s.Raw[s.RawAt] = x;
      s.Raw[s.RawAt + s.PrefilterLength] = x;
      x = s.Prefilter[0](&s.Raw[s.RawAt + 1]);
    }
    if (s.Undo != 0.0F) {
      // The inverse of a one-pole de-emphasis: a click's decay becomes a pulse again.
      const float y = x - s.Undo * s.Last;
      s.Last = x;
      x = y;
    }
    if (s.BlankAbove > 0.0F) {
      const float limit = s.BlankAbove * kPeakPerMean * s.Level;
      const float a = std::fabs(x);
      s.Level += (std::min(a, limit) - s.Level) * (1.0F / kLevelSamples);
      if (a > limit) x = 0.0F;
    }
    return x;
  }

  void Run(std::span<const float> input, std::vector<std::vector<float>>& outputs) {
    outputs.resize(windows.size());
    for (auto& out : outputs) out.resize(input.size());
    for (std::size_t n = 0; n < input.size(); ++n) {
      for (Stream& s : streams) {
        const double x = Condition(s, input[n]);
        s.At = s.At + 1 == s.Length ? 0 : s.At + 1;
        s.MarkTerms[s.At] = x * s.Mark;
        s.SpaceTerms[s.At] = x * s.Space;
        s.Mark *= s.MarkTurn;
        s.Space *= s.SpaceTurn;
      }
      for (std::size_t d = 0; d < windows.size(); ++d) {
        Window& w = windows[d];
        const Stream& s = streams[w.Stream];
        // One term enters the window, the one a window's length older leaves it.
        const std::size_t old = s.At >= w.Length ? s.At - w.Length : s.At + s.Length - w.Length;
        w.MarkSum += s.MarkTerms[s.At] - s.MarkTerms[old];
        w.SpaceSum += s.SpaceTerms[s.At] - s.SpaceTerms[old];
        // (std::abs of a complex goes through hypot, several times slower than this.)
        const auto mark = std::sqrt(static_cast<float>(std::norm(w.MarkSum)));
        const auto space = static_cast<float>(w.SpaceGain) * std::sqrt(static_cast<float>(std::norm(w.SpaceSum)));
        // Divided by their sum the difference is -1..1 whatever the level: no gain control
        // to settle after a loud station or a quiet one.
        float out = (mark - space) / (mark + space + 1e-20F);
        if (!w.Padding.empty()) {
          std::swap(out, w.Padding[w.PaddingAt]);
          w.PaddingAt = w.PaddingAt + 1 == w.Padding.size() ? 0 : w.PaddingAt + 1;
        }
        outputs[d][n] = out;
      }
      if (--untilResum == 0) Resum();
    }
  }

  void Resum() {
    untilResum = kResumEvery;
    for (Stream& s : streams) {
      // The rotating references keep unit length.
      s.Mark /= std::abs(s.Mark);
      s.Space /= std::abs(s.Space);
    }
    for (Window& w : windows) {
      const Stream& s = streams[w.Stream];
      w.MarkSum = w.SpaceSum = {};
      for (std::size_t k = 0; k < w.Length; ++k) {
        const std::size_t at = (s.At + s.Length - k) % s.Length;
        w.MarkSum += s.MarkTerms[at];
        w.SpaceSum += s.SpaceTerms[at];
      }
    }
  }
};

ToneComparators::ToneComparators(const std::vector<DemodulatorDesign>& designs, float rate)
    : state_(std::make_unique<State>(designs, rate)) {}
ToneComparators::~ToneComparators() = default;
ToneComparators::ToneComparators(ToneComparators&&) noexcept = default;
ToneComparators& ToneComparators::operator=(ToneComparators&&) noexcept = default;

double ToneComparators::Delay() const { return state_->delay; }

void ToneComparators::Run(std::span<const float> input, std::vector<std::vector<float>>& outputs) {
  state_->Run(input, outputs);
}

SlicerBank::SlicerBank(std::span<const float> levels, float rate, double delay)
    : step_(kBitRate / rate), delay_(delay) {
  if (levels.empty()) throw std::invalid_argument("slicer bank without a level");
  slicers_.reserve(levels.size());
  for (float level : levels) slicers_.emplace_back(level);
  for (std::size_t i = 1; i < slicers_.size(); ++i)
    if (std::fabs(slicers_[i].Level) < std::fabs(slicers_[clock_].Level)) clock_ = i;
  values_.assign(kMaxSoftBits + 1, 0.0F);
  levels_.reserve(kMaxSoftBits + 1);
}

void SlicerBank::Process(std::span<const float> signal, const std::function<void(const DemodulatedFrame&)>& onFrame,
                         const std::function<void(const FailedFrame&)>& onFailed) {
  Slicer& clock = slicers_[clock_];
  for (const float current : signal) {
    ++position_;
    const float previous = previous_;
    previous_ = current;
    const float v0 = previous - clock.Level;
    const float v1 = current - clock.Level;
    const float step = step_ * (1.0F + frequency_);
    phase_ += step;
    if ((v0 < 0.0F) != (v1 < 0.0F)) {
      // A level change belongs halfway between two bit samples; where it fell between the
      // two audio samples is found by interpolation.
      const float t = v0 / (v0 - v1);
      float error = phase_ - (1.0F - t) * step - 0.5F;
      if (error > 0.5F) error -= 1.0F;
      if (error < -0.5F) error += 1.0F;
      const bool locked = clock.Hdlc.BitsSinceFlag() > 0;
      phase_ -= (locked ? kLockedGain : kSearchGain) * error;
      if (locked) frequency_ = std::clamp(frequency_ - kFrequencyGain * error, -kMaxFrequency, kMaxFrequency);
    }
    if (phase_ < 1.0F) continue;
    phase_ -= 1.0F;
    const float past = std::min(phase_ / step, 1.0F);  // samples since the sampling instant
    const float value = current - past * (current - previous);
    valueAt_ = valueAt_ + 1 == values_.size() ? 0 : valueAt_ + 1;
    values_[valueAt_] = value;
    // The flag's last bit was sampled in its middle; it ended half a bit later.
    const double end = static_cast<double>(position_ - 1) - past + 0.5 / static_cast<double>(step_) - delay_;
    for (std::size_t i = 0; i < slicers_.size(); ++i) {
      Slicer& slicer = slicers_[i];
      const float v = value - slicer.Level;
      const HdlcEvent event = slicer.Hdlc.PushBit(slicer.Nrzi.Push(v > 0.0F));
      if (event == HdlcEvent::BadFrame && onFailed && slicer.Hdlc.RawBits().size() <= kMaxSoftBits) {
        const std::size_t count = slicer.Hdlc.RawBits().size() + 1;
        levels_.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
          const std::size_t at = (valueAt_ + values_.size() - (count - 1 - k)) % values_.size();
          levels_[k] = values_[at] - slicer.Level;
        }
        FailedFrame failed;
        failed.Bytes = slicer.Hdlc.Collected();
        failed.Levels = levels_;
        failed.EndPosition = end;
        failed.Slicer = i;
        onFailed(failed);
      }
      if (event != HdlcEvent::Frame) continue;
      DemodulatedFrame frame;
      const std::size_t levels = std::min(slicer.Hdlc.FrameAirBits() + 1, values_.size());
      for (std::size_t k = 0; k < levels; ++k) {
        const std::size_t at = (valueAt_ + values_.size() - k) % values_.size();
        frame.Uncertain += std::fabs(values_[at] - slicer.Level) < kUncertainLevel ? 1 : 0;
      }
      frame.Bytes = slicer.Hdlc.Frame();
      frame.Slicer = i;
      frame.EndPosition = end;
      onFrame(frame);
    }
  }
}

}  // namespace tarnevo5::modem
