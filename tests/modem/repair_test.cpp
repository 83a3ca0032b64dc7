// SPDX-License-Identifier: GPL-3.0-or-later
// Repair of frames every slicer got wrong, from the soft line levels of all their versions:
// what it puts right, what it must leave alone, and how it groups versions.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frame_repair.h"
#include "modem_test_support.h"
#include "test_files.h"

namespace tarnevo5::modem {
namespace {

using testing::Bytes;

const Bytes kTelemetry = testing::Ax25FromMonitor("QR9SAT>QR9GND:<0xd0><0xc0><0xdb><0x7e><0xff><0x00><0x3f>");

// Soft line levels of a frame between its flags as a slicer would report them: the last
// level of the opening flag, then one level per bit to the end of the closing flag.
std::vector<float> Levels(const Bytes& frame, float strength) {
  std::vector<std::uint8_t> bits;
  testing::AppendFlags(bits, 1);
  testing::AppendStuffedFrame(bits, frame);
  testing::AppendFlags(bits, 1);
  const std::vector<std::uint8_t> line = testing::NrziLevels(bits);
  // From the opening flag's last level on.
  std::vector<float> levels;
  for (std::size_t i = 7; i < line.size(); ++i) levels.push_back(line[i] != 0 ? strength : -strength);
  return levels;
}

// A version: the frame's levels with some turned wrong or weak (index, new value).
struct Change {
  std::size_t Level;
  float Value;  // sign relative to the true level: negative = wrong
};

std::vector<float> Version(const Bytes& frame, const std::vector<Change>& changes, float strength = 1.0F) {
  std::vector<float> levels = Levels(frame, strength);
  for (const Change& c : changes) levels[c.Level] = levels[c.Level] > 0.0F ? c.Value : -c.Value;
  return levels;
}

struct RepairCase {
  const char* Name;
  std::vector<std::vector<Change>> Versions;  // each version's changes
  bool Repaired;
};

class RepairTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairTest, RepairsOnlyWhatTheLevelsAllow) {
  const RepairCase& c = GetParam();
  FrameRepair repair(RepairLimits{}, 4);
  for (const auto& changes : c.Versions) repair.Add(1000, Version(kTelemetry, changes));
  std::vector<Bytes> repaired;
  repair.Settle(
      1000, false, [](std::uint64_t, std::size_t) { return false; },
      [&](std::uint64_t end, std::span<const std::uint8_t> bytes) {
        EXPECT_EQ(end, 1000U);
        repaired.emplace_back(bytes.begin(), bytes.end());
      });
  EXPECT_EQ(repaired, c.Repaired ? std::vector<Bytes>{kTelemetry} : std::vector<Bytes>{});
  EXPECT_EQ(repair.Waiting(), 0U);
}

// Level 40 lies in the destination address, 150 and 170 in the payload, 190 in the FCS.
const RepairCase kRepairCases[] = {
    {"OneWeakWrongLevel", {{{150, -0.02F}}}, true},
    {"ThreeWeakWrongLevels", {{{40, -0.02F}, {150, -0.03F}, {190, -0.01F}}}, true},
    {"FourWeakWrongLevelsAreTooMany", {{{40, -0.02F}, {100, -0.02F}, {150, -0.03F}, {170, -0.01F}}}, false},
    // A click throws a level off for one demodulator; two others heard it right.
    {"VersionsOutvoteAConfidentError", {{{150, -1.0F}}, {{150, 0.3F}}, {{150, 0.4F}}}, true},
    {"VersionsWrongInDifferentPlaces", {{{40, -1.0F}}, {{150, -1.0F}}, {{170, -1.0F}}}, true},
    // Wrong with confidence, while eight right levels are less sure: never among the tried.
    {"ConfidentErrorIsNotTried",
     {{{150, -1.0F},
       {20, 0.01F},
       {30, 0.01F},
       {50, 0.01F},
       {60, 0.01F},
       {70, 0.01F},
       {80, 0.01F},
       {90, 0.01F},
       {110, 0.01F}}},
     false},
    // More uncertain levels than a near miss has: left alone, though one flip would do.
    {"FrameInNoiseIsLeftAlone",
     {{{150, -0.01F},
       {20, 0.01F},
       {30, 0.01F},
       {50, 0.01F},
       {60, 0.01F},
       {70, 0.01F},
       {80, 0.01F},
       {90, 0.01F},
       {110, 0.01F},
       {120, 0.01F}}},
     false},
    {"GoodSumNeedsNoFlip", {{{150, -0.2F}}, {{150, 0.25F}}}, true},
};
INSTANTIATE_TEST_SUITE_P(Versions, RepairTest, ::testing::ValuesIn(kRepairCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Repair, RunUnderADecodedFrameIsNotRepaired) {
  FrameRepair repair(RepairLimits{}, 4);
  repair.Add(500, Version(kTelemetry, {{150, -0.02F}}));
  int calls = 0;
  std::size_t bits = 0;
  repair.Settle(
      500, false,
      [&](std::uint64_t end, std::size_t air) {
        bits = air;
        return end == 500;
      },
      [&](std::uint64_t, std::span<const std::uint8_t>) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(bits, Version(kTelemetry, {}).size() - 1) << "the run's bits, closing flag included";
  EXPECT_EQ(repair.Waiting(), 0U);
}

TEST(Repair, GroupsByEndAndWaitsForItsTime) {
  FrameRepair repair(RepairLimits{}, 4);
  // Two versions 3 samples apart are one frame; one 10 samples on is another.
  repair.Add(1000, Version(kTelemetry, {{150, -1.0F}}));
  repair.Add(1003, Version(kTelemetry, {{150, 0.5F}}));
  repair.Add(1003, Version(kTelemetry, {{150, 0.5F}}));
  repair.Add(1013, Version(kTelemetry, {{40, -0.02F}}));
  // A version of another length (a slipped clock) is left out of the sum.
  std::vector<float> longer = Version(kTelemetry, {{150, -1.0F}});
  longer.insert(longer.begin() + 100, 1.0F);
  repair.Add(1001, longer);
  EXPECT_EQ(repair.Waiting(), 2U);
  std::vector<std::uint64_t> ends;
  auto onRepaired = [&](std::uint64_t end, std::span<const std::uint8_t> bytes) {
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), kTelemetry);
    ends.push_back(end);
  };
  repair.Settle(
      1005, false, [](std::uint64_t, std::size_t) { return false; }, onRepaired);
  EXPECT_EQ(ends, std::vector<std::uint64_t>{1000});
  EXPECT_EQ(repair.Waiting(), 1U);
  repair.Settle(
      0, true, [](std::uint64_t, std::size_t) { return false; }, onRepaired);
  EXPECT_EQ(ends, (std::vector<std::uint64_t>{1000, 1013}));
}

TEST(Repair, NoiseIsNeverRepairedAndWaitingStaysBounded) {
  FrameRepair repair(RepairLimits{}, 4);
  std::mt19937 random(23);
  std::normal_distribution<float> noise(0.0F, 0.3F);
  int repaired = 0;
  for (int round = 0; round < 50; ++round) {
    for (int frame = 0; frame < 100; ++frame) {
      std::vector<float> levels(200 + static_cast<std::size_t>(frame) * 8);
      for (float& v : levels) v = noise(random);
      repair.Add(static_cast<std::uint64_t>(round * 100000 + frame * 100), levels);
    }
    EXPECT_LE(repair.Waiting(), 64U);
    repair.Settle(
        0, true, [](std::uint64_t, std::size_t) { return false; },
        [&](std::uint64_t, std::span<const std::uint8_t>) { ++repaired; });
  }
  EXPECT_EQ(repaired, 0);
}

struct AddressCase {
  const char* Name;
  Bytes Frame;
  bool WellFormed;
};

using tarnevo5::testing::WithByte;

class AddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTest, NeedsAx25Addresses) { EXPECT_EQ(AddressesWellFormed(GetParam().Frame), GetParam().WellFormed); }

const AddressCase kAddressCases[] = {
    {"TwoAddresses", kTelemetry, true},
    {"TwoDigipeaters", testing::Ax25FromMonitor("DL1ABC>APRS,WIDE1-1,WIDE2-2:x"), true},
    {"LowerCaseLetter", WithByte(kTelemetry, 0, 'q' << 1), false},
    {"LowBitSetInCallsign", WithByte(kTelemetry, 2, ('9' << 1) | 1), false},
    {"EndMarkOnDestination", WithByte(kTelemetry, 6, 0xE1), false},
    {"NoEndMark", Bytes(80, 'A' << 1), false},
    {"TooShortForControl", Bytes(kTelemetry.begin(), kTelemetry.begin() + 14), false},
};
INSTANTIATE_TEST_SUITE_P(Frames, AddressTest, ::testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tarnevo5::modem
