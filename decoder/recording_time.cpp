// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording_time.h"

#include <charconv>
#include <chrono>

namespace tarnevo5 {

namespace {

/// A number of exactly `digits` digits at text[at], or nothing.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return std::nullopt;
  int value = 0;
  const char* begin = text.data() + at;
  const auto [end, error] = std::from_chars(begin, begin + digits, value);
  if (error != std::errc{} || end != begin + digits) return std::nullopt;
  return value;
}

// Builds the date with std::chrono so that impossible days are caught: 2023-02-29 fails date.ok()
// because 2023 is not a leap year. Years before 1970 are refused because the result is an unsigned
// count since then. Dividing the time point's duration by one millisecond gives the count:
// 1970-01-01 00:00:01 gives 1000.
std::optional<std::uint64_t> Milliseconds(int year, int month, int day, int hour, int minute, int second,
                                          int millisecond = 0) {
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || year < 1970 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const auto time = sys_days{date} + hours{hour} + minutes{minute} + seconds{second} + milliseconds{millisecond};
  return static_cast<std::uint64_t>(time.time_since_epoch() / milliseconds{1});
}

// gqrx: "gqrx_YYYYMMDD_hhmmss"
std::optional<std::uint64_t> Gqrx(std::string_view name) {
  // Only the first "gqrx_" in the name is tried. The 15 characters after it must be
  // "YYYYMMDD_hhmmss", with the underscore at d + 8: "gqrx_20230812_143215" gives 12 Aug 2023
  // 14:32:15.
  const std::size_t at = name.find("gqrx_");
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t d = at + 5;
  if (d + 15 > name.size() || name[d + 8] != '_') return std::nullopt;
  const auto year = Digits(name, d, 4), month = Digits(name, d + 4, 2), day = Digits(name, d + 6, 2);
  const auto hour = Digits(name, d + 9, 2), minute = Digits(name, d + 11, 2), second = Digits(name, d + 13, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return Milliseconds(*year, *month, *day, *hour, *minute, *second);
}

// SDR++'s name template "$t_$f_$h-$m-$s_$d-$M-$y": "_hh-mm-ss_DD-MM-YYYY".
std::optional<std::uint64_t> SdrPlusPlus(std::string_view name) {
  // Every underscore is tried, because the name's template puts others before the time. In
  // "audio_145800000Hz_14-32-15_12-08-2023.wav", the first '_' gives t = 6, where name[8] is '5'
  // and not '-', so the search goes on to the next.
  for (std::size_t at = name.find('_'); at != std::string_view::npos; at = name.find('_', at + 1)) {
    const std::size_t t = at + 1;
    if (t + 19 > name.size() || name[t + 2] != '-' || name[t + 5] != '-' || name[t + 8] != '_' || name[t + 11] != '-' ||
        name[t + 14] != '-')
      continue;
    const auto hour = Digits(name, t, 2), minute = Digits(name, t + 3, 2), second = Digits(name, t + 6, 2);
    const auto day = Digits(name, t + 9, 2), month = Digits(name, t + 12, 2), year = Digits(name, t + 15, 4);
    if (!year || !month || !day || !hour || !minute || !second) continue;
    // A well-formed run with an impossible date does not end the search; later underscores are
    // still tried.
    if (auto start = Milliseconds(*year, *month, *day, *hour, *minute, *second)) return start;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> RecordingStartFromName(std::string_view fileName) {
  // Only the file name is searched, so a folder named like a recording cannot supply the time.
  if (const auto slash = fileName.find_last_of('/'); slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  if (auto start = Gqrx(fileName)) return start;
  return SdrPlusPlus(fileName);
}

std::optional<std::uint64_t> ParseUtcTime(std::string_view text) {
  // The 'Z' is dropped first so that the 19-character checks below see "2023-08-12T14:32:15"
  // alone.
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
      text[13] != ':' || text[16] != ':')
    return std::nullopt;
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  int millisecond = 0;
  // The fraction is weighted by position: ".5" gives 500 and ".1234" gives 123. The fourth digit
  // must still be a digit but does not count, and a lone "." is refused.
  if (text.size() > 19) {
    // A fraction: up to three digits count, more are ignored.
    if (text[19] != '.' || text.size() == 20) return std::nullopt;
    const std::string_view fraction = text.substr(20);
    for (std::size_t i = 0; i < fraction.size(); ++i) {
      if (fraction[i] < '0' || fraction[i] > '9') return std::nullopt;
      if (i < 3) millisecond += (fraction[i] - '0') * (i == 0 ? 100 : i == 1 ? 10 : 1);
    }
  }
  return Milliseconds(*year, *month, *day, *hour, *minute, *second, millisecond);
}

}  // namespace tarnevo5
