// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_repair.h"

#include <algorithm>
#include <cmath>

#include "crc16.h"
#include "hdlc.h"

namespace tarnevo5::modem {

namespace {

// Each version's levels are capped before they are added, so that one demodulator sure of
// a level a click threw off cannot outvote the others.
constexpr float kLevelCap = 0.25F;
// Frames waiting at once; more are not collected (a flood of failed frames costs no memory).
constexpr std::size_t kMaxGroups = 64;
// A level is uncertain below this share of the frame's typical summed level.
constexpr float kUncertainShare = 0.2F;
// The closing flag in the order its bits are sent.
constexpr std::uint8_t kFlagBits[8] = {0, 1, 1, 1, 1, 1, 1, 0};

}  // namespace

bool AddressesWellFormed(std::span<const std::uint8_t> frame) {
  // Destination, source and up to eight digipeaters: upper-case letters, digits or spaces
  // shifted left one bit, the last address marked in its seventh byte, then the control byte.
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

FrameRepair::FrameRepair(RepairLimits limits, std::uint64_t tolerance) : limits_(limits), tolerance_(tolerance) {
  groups_.reserve(kMaxGroups);
}

void FrameRepair::Add(std::uint64_t end, std::span<const float> levels) {
  auto near = [&](const Group& g) { return (g.End > end ? g.End - end : end - g.End) <= tolerance_; };
  auto it = std::find_if(groups_.begin(), groups_.end(), near);
  if (it == groups_.end()) {
    if (groups_.size() >= kMaxGroups) return;
    groups_.push_back(Group{end, std::vector<float>(levels.size(), 0.0F)});
    it = groups_.end() - 1;
  }
  // A version of another length lost or gained a bit somewhere: its levels do not line up.
  if (it->Sum.size() != levels.size()) return;
  for (std::size_t k = 0; k < levels.size(); ++k) it->Sum[k] += std::clamp(levels[k], -kLevelCap, kLevelCap);
}

void FrameRepair::Settle(std::uint64_t until, bool all, const std::function<bool(std::uint64_t, std::size_t)>& heard,
                         const std::function<void(std::uint64_t, std::span<const std::uint8_t>)>& onRepaired) {
  for (auto it = groups_.begin(); it != groups_.end();) {
    if (!all && it->End > until) {
      ++it;
      continue;
    }
    // A run that a good frame overlaps lies inside it or across it (a chance flag in a
    // frame ends a run early): nothing there to repair, and trying could only go wrong.
    if (!heard(it->End, it->Sum.size() - 1) && Repair(*it)) onRepaired(it->End, found_);
    it = groups_.erase(it);
  }
}

bool FrameRepair::Decode(std::span<const float> levels) {
  bits_.clear();
  for (std::size_t k = 1; k < levels.size(); ++k) bits_.push_back((levels[k] > 0.0F) == (levels[k - 1] > 0.0F) ? 1 : 0);
  if (bits_.size() < 8 || !std::equal(std::begin(kFlagBits), std::end(kFlagBits), bits_.end() - 8)) return false;
  if (!Destuff(std::span(bits_).first(bits_.size() - 8), bytes_)) return false;
  if (bytes_.size() < kMinFrameBytes || bytes_.size() > kMaxFrameBytes || !FcsGood(bytes_)) return false;
  bytes_.resize(bytes_.size() - 2);
  return AddressesWellFormed(bytes_);
}

bool FrameRepair::Repair(const Group& group) {
  const std::vector<float>& sum = group.Sum;
  // Levels that may be flipped: not the opening flag's last, nor any that make the closing
  // flag (the slicers found both flags there).
  if (sum.size() < 10) return false;
  const std::size_t first = 1, last = sum.size() - 9;  // [first, last)
  std::vector<float> magnitude(sum.size());
  std::transform(sum.begin(), sum.end(), magnitude.begin(), [](float v) { return std::fabs(v); });
  std::vector<float> sorted(magnitude.begin() + first, magnitude.begin() + last);
  if (sorted.empty()) return false;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const float typical = sorted[sorted.size() / 2];
  const auto uncertain = static_cast<std::size_t>(std::count_if(
      magnitude.begin() + first, magnitude.begin() + last, [&](float m) { return m < kUncertainShare * typical; }));
  if (uncertain > limits_.MaxUncertain) return false;

  weakest_.clear();
  for (std::size_t k = first; k < last; ++k) weakest_.push_back(k);
  const std::size_t keep = std::min(limits_.Weakest, weakest_.size());
  std::partial_sort(weakest_.begin(), weakest_.begin() + static_cast<std::ptrdiff_t>(keep), weakest_.end(),
                    [&](std::size_t a, std::size_t b) { return magnitude[a] < magnitude[b]; });
  weakest_.resize(keep);

  // Every set of at most MaxFlips of the weakest levels, as a bit mask over weakest_.
  std::size_t passes = 0;
  trial_ = sum;
  for (std::uint32_t mask = 0; mask < (1U << keep); ++mask) {
    if (static_cast<std::size_t>(__builtin_popcount(mask)) > limits_.MaxFlips) continue;
    for (std::size_t i = 0; i < keep; ++i)
      trial_[weakest_[i]] = (mask >> i) & 1U ? -sum[weakest_[i]] : sum[weakest_[i]];
    if (!Decode(trial_)) continue;
    // Two different frames that both pass say the FCS cannot tell: keep neither.
    if (passes > 0 && bytes_ != found_) return false;
    if (passes++ == 0) found_ = bytes_;
  }
  return passes > 0;
}

}  // namespace tarnevo5::modem
