// SPDX-License-Identifier: GPL-3.0-or-later
#include "afsk_receiver.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <stdexcept>

#include "afsk_demodulator.h"
#include "resampler.h"

namespace tarnevo5::modem {

namespace {

// Every demodulator runs at one rate, whatever the input's: 8 samples a bit keeps the band
// up to 4.8 kHz, above both tones, and decoded as many frames as 10 or 12 samples a bit
// (the clock recovery interpolates between samples) at two thirds of the cost.
constexpr float kInternalRate = 9600.0F;
// Input is resampled in blocks of at most this many samples, so buffers stay small.
constexpr std::size_t kBlock = 4096;

std::string SlicerName(std::string_view variant, float level, bool alone) {
  std::string name(variant);
  const long tenths = std::lround(level * 10.0F);
  if (alone && tenths == 0) return name;
  name += "/slicer";
  name += tenths > 0 ? "+" : (tenths < 0 ? "-" : "");
  name += std::to_string(std::labs(tenths));
  return name;
}

// Destination, source and up to eight digipeaters: upper-case letters, digits or spaces
// shifted left one bit, the last address marked in its seventh byte, then the control byte.
bool AddressesWellFormed(std::span<const std::uint8_t> frame) {
  for (std::size_t address = 0; address < 10; ++address) {
    const std::size_t at = address * 7;
    if (frame.size() < at + 8) return false;
    for (std::size_t k = 0; k < 6; ++k) {
      const std::uint8_t byte = frame[at + k];
      const char c = static_cast<char>(byte >> 1);
      if ((byte & 1U) != 0 || !((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')) return false;
    }
    if ((frame[at + 6] & 1U) != 0) return address >= 1;
  }
  return false;
}

}  // namespace

struct AfskReceiver::State {
  struct Pending {
    HeardFrame Frame;
    std::uint64_t Window = 0;  // samples either side in which the same bytes are the same frame
  };

  int rate;
  ReceiverOptions options;
  Resampler resampler;
  double toInput = 1.0;  // input samples per internal sample
  ToneComparators comparators;
  std::vector<SlicerBank> banks;             // one per design
  std::vector<std::vector<float>> signals;   // each design's comparison for the current block
  std::vector<std::size_t> firstSlicer;      // index of each bank's first slicer in names/found
  std::vector<std::string> names;
  std::vector<std::uint64_t> found;
  std::uint64_t latency = 0;  // input samples from a frame's end to its report by any slicer
  std::uint64_t fed = 0;      // input samples so far
  std::vector<float> floats;
  std::vector<float> internal;
  std::deque<Pending> pending;   // not yet reported, in order of EndSample
  std::deque<Pending> reported;  // reported, kept while a duplicate may still come

  State(int sampleRate, const std::vector<DemodulatorDesign>& designs, ReceiverOptions opts)
      : rate(CheckedRate(sampleRate)),
        options(opts),
        resampler(sampleRate, kInternalRate),
        comparators(CheckedDesigns(designs), kInternalRate) {
    toInput = static_cast<double>(sampleRate) / kInternalRate;
    banks.reserve(designs.size());
    for (const DemodulatorDesign& design : designs) {
      firstSlicer.push_back(names.size());
      for (float level : design.SlicerLevels) names.push_back(SlicerName(design.Name, level, design.SlicerLevels.size() == 1));
      banks.emplace_back(design.SlicerLevels, kInternalRate, comparators.Delay(), options.FixSingleBits);
    }
    found.assign(names.size(), 0);
    // Filter delays, two bits of clock slack, the resampler's lag and one block.
    latency = static_cast<std::uint64_t>(std::ceil((comparators.Delay() + 2.0 * kInternalRate / kBitRate) * toInput)) +
              resampler.Lag() + kBlock;
  }

  static const std::vector<DemodulatorDesign>& CheckedDesigns(const std::vector<DemodulatorDesign>& designs) {
    if (designs.empty()) throw std::invalid_argument("AFSK receiver: no demodulators");
    return designs;
  }

  static int CheckedRate(int sampleRate) {
    if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) {
      throw std::invalid_argument("AFSK receiver: sample rate " + std::to_string(sampleRate) + " Hz is outside " +
                                  std::to_string(kMinSampleRate) + ".." + std::to_string(kMaxSampleRate) + " Hz");
    }
    return sampleRate;
  }

  void Accept(std::size_t bank, const DemodulatedFrame& frame) {
    // A repair passes the FCS by chance once in 65 536 tries, so repairs are always held
    // to well-formed addresses.
    if ((options.CheckAddresses || frame.Corrected) && !AddressesWellFormed(frame.Bytes)) return;
    ++found[firstSlicer[bank] + frame.Slicer];
    const double end = std::max(0.0, frame.EndPosition * toInput);
    HeardFrame heard;
    heard.EndSample = static_cast<std::uint64_t>(std::llround(end));
    heard.Corrected = frame.Corrected;
    const double airSeconds = static_cast<double>((frame.Bytes.size() + 3) * 8) / kBitRate;
    const auto window = static_cast<std::uint64_t>(0.5 * airSeconds * rate);
    auto same = [&](const Pending& p) {
      const std::uint64_t gap = p.Frame.EndSample > heard.EndSample ? p.Frame.EndSample - heard.EndSample
                                                                    : heard.EndSample - p.Frame.EndSample;
      return gap <= p.Window && std::equal(p.Frame.Bytes.begin(), p.Frame.Bytes.end(), frame.Bytes.begin(), frame.Bytes.end());
    };
    if (std::any_of(reported.begin(), reported.end(), same)) return;
    auto it = std::find_if(pending.begin(), pending.end(), same);
    if (it != pending.end()) {
      // Whichever demodulator heard it first, the copy kept is the same: the earliest end
      // and, when any copy was clean, not corrected.
      Pending merged = std::move(*it);
      pending.erase(it);
      merged.Frame.Corrected = merged.Frame.Corrected && frame.Corrected;
      merged.Frame.EndSample = std::min(merged.Frame.EndSample, heard.EndSample);
      Insert(std::move(merged));
      return;
    }
    heard.Bytes.assign(frame.Bytes.begin(), frame.Bytes.end());
    Insert(Pending{std::move(heard), window});
  }

  void Insert(Pending entry) {
    auto at = std::upper_bound(pending.begin(), pending.end(), entry.Frame.EndSample,
                               [](std::uint64_t end, const Pending& p) { return end < p.Frame.EndSample; });
    pending.insert(at, std::move(entry));
  }

  void Release(bool all, const std::function<void(const HeardFrame&)>& onFrame) {
    while (!pending.empty() && (all || pending.front().Frame.EndSample + pending.front().Window + latency < fed)) {
      reported.push_back(std::move(pending.front()));
      pending.pop_front();
      onFrame(reported.back().Frame);
    }
    while (!reported.empty() && reported.front().Frame.EndSample + 2 * reported.front().Window + latency < fed) {
      reported.pop_front();
    }
  }

  void Run(std::span<const float> block, const std::function<void(const HeardFrame&)>& onFrame) {
    resampler.Run(block, internal);
    comparators.Run(internal, signals);
    for (std::size_t b = 0; b < banks.size(); ++b) {
      banks[b].Process(signals[b], [&](const DemodulatedFrame& frame) { Accept(b, frame); });
    }
    fed += block.size();
    Release(false, onFrame);
  }
};

AfskReceiver::AfskReceiver(int sampleRate, ReceiverOptions options)
    : AfskReceiver(sampleRate, DefaultDesigns(), options) {}

AfskReceiver::AfskReceiver(int sampleRate, const std::vector<DemodulatorDesign>& designs, ReceiverOptions options)
    : state_(std::make_unique<State>(sampleRate, designs, options)) {}

AfskReceiver::~AfskReceiver() = default;

void AfskReceiver::Process(std::span<const float> samples, const std::function<void(const HeardFrame&)>& onFrame) {
  while (!samples.empty()) {
    const std::size_t n = std::min(samples.size(), kBlock);
    state_->Run(samples.first(n), onFrame);
    samples = samples.subspan(n);
  }
}

void AfskReceiver::Process(std::span<const std::int16_t> samples,
                           const std::function<void(const HeardFrame&)>& onFrame) {
  while (!samples.empty()) {
    const std::size_t n = std::min(samples.size(), kBlock);
    state_->floats.resize(n);
    for (std::size_t i = 0; i < n; ++i) state_->floats[i] = static_cast<float>(samples[i]) * (1.0F / 32768.0F);
    state_->Run(state_->floats, onFrame);
    samples = samples.subspan(n);
  }
}

void AfskReceiver::Flush(const std::function<void(const HeardFrame&)>& onFrame) { state_->Release(true, onFrame); }

std::size_t AfskReceiver::DemodulatorCount() const { return state_->names.size(); }

std::string_view AfskReceiver::DemodulatorName(std::size_t i) const {
  return i < state_->names.size() ? std::string_view(state_->names[i]) : std::string_view();
}

std::uint64_t AfskReceiver::FramesFoundBy(std::size_t i) const { return i < state_->found.size() ? state_->found[i] : 0; }

int AfskReceiver::SampleRate() const { return state_->rate; }

}  // namespace tarnevo5::modem
