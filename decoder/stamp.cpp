// SPDX-License-Identifier: GPL-3.0-or-later
#include "stamp.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "ax25.h"
#include "kiss.h"

namespace tarnevo5 {
namespace {

// Our own names, so the text never depends on a locale.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The form of a stamp text: '#' a digit, 'w' a weekday's letter, 'm' a month's; the rest as it stands.
constexpr std::string_view kStampForm = "www ## mmm #### ##:##:## UT";
constexpr std::size_t kDayAt = 0, kDateAt = 4, kMonthAt = 7, kYearAt = 11, kHourAt = 16, kMinuteAt = 19, kSecondAt = 22;

/// The index of a three-letter name in names, or -1.
template <std::size_t N>
int NameIndex(const char* const (&names)[N], std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<int>(i);
  return -1;
}

/// The number of the digits text[at, at + count), all of which are digits.
unsigned Number(std::string_view text, std::size_t at, std::size_t count) {
  unsigned value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + static_cast<unsigned>(text[i] - '0');
  return value;
}

}  // namespace

std::string StampTimeText(std::uint64_t millisecondsSinceEpoch) {
  using namespace std::chrono;
  const std::uint64_t seconds = millisecondsSinceEpoch / 1000;
  const std::uint64_t dayCount = seconds / 86400;
  const std::uint64_t secondOfDay = seconds % 86400;
  // The calendar repeats every 400 years (146 097 days, a whole number of weeks); whole
  // cycles are counted apart, so the calendar types never see a year they cannot hold.
  constexpr std::uint64_t kCycleDays = 146097;
  const sys_days day{days{static_cast<days::rep>(dayCount % kCycleDays)}};
  const year_month_day date{day};
  const weekday dayOfWeek{day};
  const hh_mm_ss time{std::chrono::seconds{secondOfDay}};
  const std::uint64_t year = static_cast<std::uint64_t>(static_cast<int>(date.year())) + dayCount / kCycleDays * 400;

  char text[64];
  const int n =
      std::snprintf(text, sizeof text, "%s %02u %s %04llu %02u:%02u:%02u UT", kDays[dayOfWeek.c_encoding()],
                    static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                    static_cast<unsigned long long>(year), static_cast<unsigned>(time.hours().count()),
                    static_cast<unsigned>(time.minutes().count()), static_cast<unsigned>(time.seconds().count()));
  return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

namespace {

/// The date and month of a stamp text of the form StampTimeText writes, checked.
std::optional<std::pair<std::chrono::year_month_day, int>> ParseStamp(std::string_view stamp) {
  using namespace std::chrono;
  if (stamp.size() != kStampForm.size()) return std::nullopt;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const char form = kStampForm[i], c = stamp[i];
    if (form == '#' ? c < '0' || c > '9' : form != 'w' && form != 'm' && c != form) return std::nullopt;
  }
  const int dayOfWeek = NameIndex(kDays, stamp.substr(kDayAt, 3));
  const int month = NameIndex(kMonths, stamp.substr(kMonthAt, 3));
  if (dayOfWeek < 0 || month < 0) return std::nullopt;
  const year_month_day date{year{static_cast<int>(Number(stamp, kYearAt, 4))},
                            std::chrono::month{static_cast<unsigned>(month) + 1}, day{Number(stamp, kDateAt, 2)}};
  if (!date.ok() || weekday{sys_days{date}}.c_encoding() != static_cast<unsigned>(dayOfWeek)) return std::nullopt;
  if (Number(stamp, kHourAt, 2) > 23 || Number(stamp, kMinuteAt, 2) > 59 || Number(stamp, kSecondAt, 2) > 59)
    return std::nullopt;
  return std::pair{date, month};
}

}  // namespace

std::string StampIsoTime(std::string_view stamp, std::uint16_t milliseconds) {
  const auto parsed = ParseStamp(stamp);
  if (!parsed) return {};
  // The digits are taken as they stand.
  char iso[32];
  int n = std::snprintf(iso, sizeof iso, "%.4s-%02d-%.2sT%.8s", stamp.data() + kYearAt, parsed->second + 1,
                        stamp.data() + kDateAt, stamp.data() + kHourAt);
  if (milliseconds <= 999)
    n += std::snprintf(iso + n, sizeof iso - static_cast<std::size_t>(n), ".%03u", static_cast<unsigned>(milliseconds));
  iso[n++] = 'Z';
  return std::string(iso, static_cast<std::size_t>(n));
}

std::optional<std::uint64_t> StampTimeMs(std::string_view stamp, std::uint16_t milliseconds) {
  using namespace std::chrono;
  const auto parsed = ParseStamp(stamp);
  if (!parsed) return std::nullopt;
  const auto day = sys_days{parsed->first}.time_since_epoch().count();
  if (day < 0) return std::nullopt;
  const std::uint64_t seconds = static_cast<std::uint64_t>(day) * 86400 + Number(stamp, kHourAt, 2) * 3600 +
                                Number(stamp, kMinuteAt, 2) * 60 + Number(stamp, kSecondAt, 2);
  return seconds * 1000 + (milliseconds <= 999 ? milliseconds : 0);
}

std::string StampFrameText(std::uint64_t millisecondsSinceEpoch) {
  return "RCVD " + StampTimeText(millisecondsSinceEpoch);
}

std::vector<std::uint8_t> MakeStampFrame(std::uint64_t millisecondsSinceEpoch) {
  std::vector<std::uint8_t> frame{kCommandStamp};
  const auto destination = EncodeAddress(kGroundCall, 0, false);
  const auto source = EncodeAddress(kSatelliteCall, 0, true);
  frame.insert(frame.end(), destination.begin(), destination.end());
  frame.insert(frame.end(), source.begin(), source.end());
  frame.push_back(kControlUi);
  frame.push_back(kPidNoLayer3);
  const std::string text = StampFrameText(millisecondsSinceEpoch);
  frame.insert(frame.end(), text.begin(), text.end());
  return frame;
}

}  // namespace tarnevo5
