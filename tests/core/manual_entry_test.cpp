// SPDX-License-Identifier: GPL-3.0-or-later
// A payload typed by hand, as the window's entry box hands it over.
#include "manual_entry.h"

#include <gtest/gtest.h>

namespace tarnevo5 {
namespace {

struct EntryCase {
  const char* name;
  const char* typed;
  const char* shown;
  bool decoded;
  int status, temperatureRaw, voltageRaw;
  std::int32_t counter;
};

class Entry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(Entry, DecodesWhatWasTyped) {
  const EntryCase& c = GetParam();
  const ManualEntry entry = DecodeManualEntry(c.typed);
  EXPECT_EQ(entry.Text, c.shown);
  ASSERT_EQ(entry.Record.has_value(), c.decoded) << entry.Reason;
  if (!c.decoded) {
    EXPECT_EQ(entry.Reason, "the payload does not begin with D0");
    return;
  }
  const RecordView record(kTarnevo5, *entry.Record, kNoReceptionStamp);
  EXPECT_EQ(record.Status(), c.status);
  EXPECT_EQ(record.Value(0), TemperatureFromRaw(c.temperatureRaw));
  EXPECT_EQ(record.Value(1), HighVoltageFromRaw(c.voltageRaw));
  EXPECT_EQ(record.Value(2), c.counter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Entry,
    ::testing::Values(
        EntryCase{"Example", "D0147D0503003F", "D0147D0503003F", true, 0x14, 0x7D, 0x05, 504},
        EntryCase{"LowerCaseTurnsUpper", "d0147d0503003f", "D0147D0503003F", true, 0x14, 0x7D, 0x05, 504},
        EntryCase{"D0AloneIsAllZero", "d0", "D0", true, 0, 0, 0, 0},
        EntryCase{"MissingFieldsCountZero", "D0147D05030", "D0147D05030", true, 0x14, 0x7D, 0x05, 0},
        EntryCase{"FieldG1ReadsZero", "D014G1", "D014G1", true, 0x14, 0, 0, 0},
        EntryCase{"Field1GReadsOne", "D0141G", "D0141G", true, 0x14, 1, 0, 0},
        EntryCase{"MoreThanFourteenAreCut", "D0147D0503003F99", "D0147D0503003F", true, 0x14, 0x7D, 0x05, 504},
        EntryCase{"CounterOver32BitsSaturates", "D08A7E1B10ABCD", "D08A7E1B10ABCD", true, 0x8A, 0x7E, 0x1B, 2147483647},
        // Fourteen characters, two of them (a-umlaut) two bytes long in UTF-8: none
        // is cut, and the fields are pairs of characters, not of bytes.
        EntryCase{"CharactersNotBytesAreCounted",
                  "D0\xC3\xA4"
                  "1223301002\xC3\xA4",
                  "D0\xC3\xA4"
                  "1223301002\xC3\xA4",
                  true, 0, 0x22, 0x33, 4},
        // As payloads are copied from the monitor line, the report or a hex dump.
        EntryCase{"SpacesAreLeftOut", "D0 14 7D 05 03 00 3F", "D0147D0503003F", true, 0x14, 0x7D, 0x05, 504},
        EntryCase{"ColonsAreLeftOut", "d0:14:7d:05:03:00:3f", "D0147D0503003F", true, 0x14, 0x7D, 0x05, 504},
        EntryCase{"LeadingZeroXIsLeftOut", "0xD0147D0503003F", "D0147D0503003F", true, 0x14, 0x7D, 0x05, 504},
        EntryCase{"TabsLineEndsAndUpperZeroX", "\t0XD0 14\t7D 05 03 00 3F\r\n", "D0147D0503003F", true, 0x14, 0x7D,
                  0x05, 504},
        EntryCase{"FourteenDigitsCountNotSeparators", "D0 14 7D 05 03 00 3F 99", "D0147D0503003F", true, 0x14, 0x7D,
                  0x05, 504},
        // Only a leading 0x is a prefix; later on the x ends its field's number.
        EntryCase{"ZeroXLaterStays", "D0 0x14", "D00X14", true, 0, 0x14, 0, 0},
        EntryCase{"ZeroXAloneLeavesNothing", "0x", "", false, 0, 0, 0, 0},
        // Shown as 0XD0 it would read back as D0.
        EntryCase{"RepeatedZeroXIsLeftOut", "0x0xd0", "D0", true, 0, 0, 0, 0},
        EntryCase{"NotD0KeepsNoRecord", "d114", "D114", false, 0, 0, 0, 0},
        EntryCase{"Empty", "", "", false, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnevo5
