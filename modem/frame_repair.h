// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Frames that every slicer got wrong, put right from what all of them heard. Each slicer's
// version of such a frame (its soft line levels between the flags) is added into one sum
// for the frame, so that a level one demodulator heard through a click and another heard
// clearly counts for what it is worth. If the sum does not give a good FCS, the least
// certain levels of the sum are flipped, a few at a time, cheapest first (a Chase search);
// a repair stands only if exactly one set of flips gives a good FCS and well-formed
// addresses. Pure bit handling, no audio; memory bounded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tarnevo5::modem {

/// How far a repair may go.
struct RepairLimits {
  std::size_t Weakest = 8;   ///< least certain levels considered
  std::size_t MaxFlips = 3;  ///< levels flipped at most at once
  /// A frame is tried only if at most this many of its levels are uncertain (summed level
  /// below a fifth of the typical one): a frame buried in noise is left alone, so that
  /// its tries cannot turn into a false frame.
  std::size_t MaxUncertain = 8;
};

/// Collects failed frames by where they ended and repairs them once every slicer has had
/// its say.
class FrameRepair {
 public:
  /// tolerance: versions whose ends lie this close (in the caller's sample units) are one frame.
  FrameRepair(RepairLimits limits, std::uint64_t tolerance);

  /// One slicer's version: soft line levels (positive for mark) from the last level of the
  /// opening flag to the end of the closing flag, ending at `end`. Versions of other
  /// lengths than the first heard at that end are ignored; beyond a few hundred frames
  /// waiting, new ones are too.
  void Add(std::uint64_t end, std::span<const float> levels);

  /// Settles every frame that ended at or before `until` (all when `all`): skipped when
  /// heard(end, bits) says a good frame was on the air in that time (its `bits` before
  /// `end`), else repaired if it can be; a repair is handed to onRepaired with its end, as
  /// the frame without FCS.
  void Settle(std::uint64_t until, bool all, const std::function<bool(std::uint64_t, std::size_t)>& heard,
              const std::function<void(std::uint64_t, std::span<const std::uint8_t>)>& onRepaired);

  /// Frames waiting.
  std::size_t Waiting() const { return groups_.size(); }

 private:
  struct Group {
    std::uint64_t End = 0;
    std::vector<float> Sum;
  };
  bool Repair(const Group& group);
  bool Decode(std::span<const float> levels);

  RepairLimits limits_;
  std::uint64_t tolerance_;
  std::vector<Group> groups_;
  std::vector<std::size_t> weakest_;
  std::vector<float> trial_;
  std::vector<std::uint8_t> bits_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> found_;
};

/// True when a frame (without FCS) starts with 2..10 AX.25 addresses of upper-case letters,
/// digits and spaces, the last one marked, followed by a control byte.
bool AddressesWellFormed(std::span<const std::uint8_t> frame);

}  // namespace tarnevo5::modem
