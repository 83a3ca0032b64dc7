// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows-1252, the code page of texts taken from frames and of the report.

#include <string>
#include <string_view>

namespace tarnevo5 {

/// Unicode for every byte; the five bytes Windows-1252 leaves undefined
/// (81 8D 8F 90 9D) become U+0081, U+008D, U+008F, U+0090, U+009D.
char32_t Cp1252ToCodePoint(unsigned char byte);

/// UTF-8 text of Windows-1252 bytes.
std::string Cp1252ToUtf8(std::string_view bytes);

/// Windows-1252 bytes of UTF-8 text; a character with no byte, or a broken
/// UTF-8 sequence, becomes '?'.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace tarnevo5
