// SPDX-License-Identifier: GPL-3.0-or-later
#include "cp1252.h"

#include <gtest/gtest.h>

namespace tarnevo5 {
namespace {

// Checks conversion between Windows-1252 bytes and UTF-8. All 256 byte values survive a round
// trip. The five bytes the code page leaves undefined map to the C1 control of the same value.
// Defined bytes map to their characters. UTF-8 that has no Windows-1252 byte, or that is
// malformed, becomes '?'.
TEST(Cp1252, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
}

TEST(Cp1252, UndefinedBytesBecomeC1Controls) {
  for (const unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(Cp1252ToCodePoint(b), char32_t{b});
}

TEST(Cp1252, DefinedBytesMapToTheirCharacters) {
  // The literal is split so that the hex escape stops at B0; written as one piece, C would be read
  // as a third hex digit. The same holds for "\xFF" "b" below.
  EXPECT_EQ(Cp1252ToUtf8("\xB0"
                         "C"),
            "\u00B0C");
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\u20AC");
  EXPECT_EQ(Cp1252ToUtf8("\x9F"), "\u0178");
  // The string is given an explicit length so that its NUL is kept; bytes below 0x80 pass through
  // unchanged.
  EXPECT_EQ(Cp1252ToUtf8(std::string("\x00\x1B", 2)), std::string("\x00\x1B", 2));
}

TEST(Cp1252, UnmappableOrBrokenUtf8BecomesQuestionMark) {
  EXPECT_EQ(Utf8ToCp1252("\u4E2D"), "?");
  EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");
  EXPECT_EQ(Utf8ToCp1252("\xFF"
                         "b"),
            "?b");
}

}  // namespace
}  // namespace tarnevo5
