// SPDX-License-Identifier: GPL-3.0-or-later
#include "afsk_receiver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <stdexcept>

#include "afsk_demodulator.h"
#include "frame_repair.h"
#include "resampler.h"

namespace tarnevo5::modem {

namespace {

// Every demodulator runs at one rate, whatever the input's: 8 samples a bit keeps the band
// up to 4.8 kHz, above both tones, and decoded as many frames as 10 or 12 samples a bit
// (the clock recovery interpolates between samples) at two thirds of the cost.
constexpr float kInternalRate = 9600.0F;
// Input is resampled in blocks of at most this many samples, so buffers stay small.
constexpr std::size_t kBlock = 4096;
// A repaired frame is reported once a frame of 256 bytes (and its flags) that might hold it
// would have ended: about 1.9 s.
constexpr std::size_t kRepairHoldBits = (256 + 18 + 2) * 8 + 16;

std::string SlicerName(std::string_view variant, float level, bool alone) {
  std::string name(variant);
  const long tenths = std::lround(level * 10.0F);
  if (alone && tenths == 0) return name;
  name += "/slicer";
  name += tenths > 0 ? "+" : (tenths < 0 ? "-" : "");
  name += std::to_string(std::labs(tenths));
  return name;
}

}  // namespace

struct AfskReceiver::State {
  struct Pending {
    HeardFrame Frame;
    std::uint64_t Window = 0;   // samples either side in which the same bytes are the same frame
    std::uint64_t Banks = 0;    // demodulators (bit per bank, the 64th for all beyond) that decoded it
    std::size_t Uncertain = 0;  // fewest nearly-tossed levels in any copy
    std::uint64_t Hold = 0;     // samples it waits after its end, beyond Window, before it is reported
  };

  int rate;
  ReceiverOptions options;
  Resampler resampler;
  double toInput = 1.0;  // input samples per internal sample
  ToneComparators comparators;
  std::vector<SlicerBank> banks;            // one per design
  std::vector<std::vector<float>> signals;  // each design's comparison for the current block
  std::vector<std::size_t> firstSlicer;     // index of each bank's first slicer in names/found
  std::vector<std::string> names;
  std::vector<std::uint64_t> found;
  std::uint64_t latency = 0;  // input samples from a frame's end to its report by any slicer
  std::uint64_t fed = 0;      // input samples so far
  std::vector<float> floats;
  std::vector<float> internal;
  std::deque<Pending> pending;   // not yet reported, in order of EndSample
  std::deque<Pending> reported;  // reported, kept while a duplicate may still come
  FrameRepair repair;

  State(int sampleRate, const std::vector<DemodulatorDesign>& designs, ReceiverOptions opts)
      : rate(CheckedRate(sampleRate)),
        options(opts),
        resampler(sampleRate, kInternalRate),
        comparators(CheckedDesigns(designs), kInternalRate),
        repair(RepairLimits{}, static_cast<std::uint64_t>(std::ceil(sampleRate / kBitRate))) {
    toInput = static_cast<double>(sampleRate) / kInternalRate;
    banks.reserve(designs.size());
    for (const DemodulatorDesign& design : designs) {
      firstSlicer.push_back(names.size());
      for (float level : design.SlicerLevels)
        names.push_back(SlicerName(design.Name, level, design.SlicerLevels.size() == 1));
      banks.emplace_back(design.SlicerLevels, kInternalRate, comparators.Delay());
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
    if (!SampleRateAccepted(sampleRate)) {
      throw std::invalid_argument("AFSK receiver: sample rate " + std::to_string(sampleRate) + " Hz is outside " +
                                  std::to_string(kMinSampleRate) + ".." + std::to_string(kMaxSampleRate) + " Hz");
    }
    return sampleRate;
  }

  void Accept(std::size_t bank, const DemodulatedFrame& frame) {
    if (options.CheckAddresses && !AddressesWellFormed(frame.Bytes)) return;
    ++found[firstSlicer[bank] + frame.Slicer];
    const double end = std::max(0.0, frame.EndPosition * toInput);
    HeardFrame heard;
    heard.EndSample = static_cast<std::uint64_t>(std::llround(end));
    heard.Corrected = frame.Corrected;
    const std::uint64_t window = Window(frame.Bytes.size());
    const std::uint64_t bankBit = std::uint64_t{1} << std::min<std::size_t>(bank, 63);
    auto same = [&](const Pending& p) {
      const std::uint64_t gap = p.Frame.EndSample > heard.EndSample ? p.Frame.EndSample - heard.EndSample
                                                                    : heard.EndSample - p.Frame.EndSample;
      return gap <= p.Window &&
             std::equal(p.Frame.Bytes.begin(), p.Frame.Bytes.end(), frame.Bytes.begin(), frame.Bytes.end());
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
      merged.Banks |= bankBit;
      merged.Uncertain = std::min(merged.Uncertain, frame.Uncertain);
      Insert(std::move(merged));
      return;
    }
    heard.Bytes.assign(frame.Bytes.begin(), frame.Bytes.end());
    Insert(Pending{std::move(heard), window, bankBit, frame.Uncertain});
  }

  void AcceptFailed(const FailedFrame& frame) {
    // Noise between two chance flags almost never has AX.25 addresses; a frame damaged
    // after its addresses has.
    if (!AddressesWellFormed(frame.Bytes)) return;
    repair.Add(static_cast<std::uint64_t>(std::llround(std::max(0.0, frame.EndPosition * toInput))), frame.Levels);
  }

  // Frames no slicer decoded, once every slicer is past them.
  void Repair(bool all) {
    auto heard = [&](std::uint64_t end, std::size_t bits) {
      auto overlaps = [&](const Pending& p) { return Overlap(p, end, AirSamples(bits)); };
      return std::any_of(pending.begin(), pending.end(), overlaps) ||
             std::any_of(reported.begin(), reported.end(), overlaps);
    };
    // Every slicer is past a frame's end once the filters, the clock slack and the resampler
    // are (latency less its block of margin), so that a repair comes before any frame
    // reported after it.
    const std::uint64_t past = latency - kBlock;
    repair.Settle(fed > past ? fed - past : 0, all, heard, [&](std::uint64_t end, std::span<const std::uint8_t> bytes) {
      HeardFrame frame;
      frame.Bytes.assign(bytes.begin(), bytes.end());
      frame.EndSample = end;
      frame.Corrected = true;
      // A chance flag inside a longer frame can end a run early; the frame around it may be
      // decoded only when it ends, after the repair would have been reported. A repair
      // waits until a frame of some length around it would have been heard, so that the
      // two can be weighed (frames behind it wait with it: they are reported in order).
      const std::uint64_t window = Window(bytes.size());
      Insert(Pending{std::move(frame), window, 0, 0, AirSamples(kRepairHoldBits)});
    });
  }

  std::uint64_t AirSamples(std::size_t bits) const {
    return static_cast<std::uint64_t>(static_cast<double>(bits) * rate / kBitRate);
  }

  // A limiter lets one station through at a time: two frames cannot both be heard over the
  // same stretch of air. Frames sharing a flag (or a byte, given where ends are placed) do
  // not count as overlapping.
  bool Overlap(const Pending& p, std::uint64_t end, std::uint64_t air) const {
    // Air time of a frame at least: its bytes and FCS, unstuffed, and its closing flag.
    const std::uint64_t pAir = AirSamples((p.Frame.Bytes.size() + 3) * 8);
    const std::uint64_t pEnd = p.Frame.EndSample;
    const std::uint64_t from = std::max(pEnd > pAir ? pEnd - pAir : 0, end > air ? end - air : 0);
    const std::uint64_t to = std::min(pEnd, end);
    return to > from + AirSamples(16);
  }

  // Samples either side in which the same bytes are the same frame: half its air time.
  std::uint64_t Window(std::size_t bytes) const {
    const double airSeconds = static_cast<double>((bytes + 3) * 8) / kBitRate;
    return static_cast<std::uint64_t>(0.5 * airSeconds * rate);
  }

  void Insert(Pending entry) {
    auto at = std::upper_bound(pending.begin(), pending.end(), entry.Frame.EndSample,
                               [](std::uint64_t end, const Pending& p) { return end < p.Frame.EndSample; });
    pending.insert(at, std::move(entry));
  }

  // When two different frames were heard over the same stretch of air, at least one is a
  // damaged copy that passed its FCS by chance (with many slicers, each slicer's damaged
  // copy of a frame is another chance): the one fewer demodulators heard goes, and both
  // when they cannot be told apart.
  static int Compare(const Pending& a, const Pending& b) {
    const int banksA = std::popcount(a.Banks), banksB = std::popcount(b.Banks);
    if (banksA != banksB) return banksA > banksB ? 1 : -1;
    if (a.Frame.Corrected != b.Frame.Corrected) return b.Frame.Corrected ? 1 : -1;
    if (a.Uncertain != b.Uncertain) return a.Uncertain < b.Uncertain ? 1 : -1;
    return 0;
  }

  // False when `frame` loses to another frame heard over the same air; drops the pending
  // frames it beats.
  bool Uncontested(const Pending& frame) {
    const std::uint64_t air = AirSamples((frame.Frame.Bytes.size() + 3) * 8);
    auto rival = [&](const Pending& p) {
      return p.Frame.Bytes != frame.Frame.Bytes && Overlap(p, frame.Frame.EndSample, air);
    };
    bool wins = true;
    for (const Pending& p : reported)
      if (rival(p) && Compare(frame, p) <= 0) wins = false;
    for (auto it = pending.begin(); it != pending.end();) {
      if (!rival(*it)) {
        ++it;
        continue;
      }
      const int order = Compare(frame, *it);
      if (order <= 0) wins = false;
      it = order >= 0 ? pending.erase(it) : it + 1;
    }
    return wins;
  }

  void Release(bool all, const std::function<void(const HeardFrame&)>& onFrame) {
    if (options.FixSingleBits) Repair(all);
    while (!pending.empty() &&
           (all ||
            pending.front().Frame.EndSample + std::max(pending.front().Window, pending.front().Hold) + latency < fed)) {
      Pending next = std::move(pending.front());
      pending.pop_front();
      if (!Uncontested(next)) continue;
      reported.push_back(std::move(next));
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
      auto onFrame = [&](const DemodulatedFrame& frame) { Accept(b, frame); };
      if (options.FixSingleBits) {
        banks[b].Process(signals[b], onFrame, [&](const FailedFrame& frame) { AcceptFailed(frame); });
      } else {
        banks[b].Process(signals[b], onFrame);
      }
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

std::uint64_t AfskReceiver::FramesFoundBy(std::size_t i) const {
  return i < state_->found.size() ? state_->found[i] : 0;
}

int AfskReceiver::SampleRate() const { return state_->rate; }

}  // namespace tarnevo5::modem
