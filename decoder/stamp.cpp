// SPDX-License-Identifier: GPL-3.0-or-later
#include "stamp.h"

#include <chrono>
#include <cstdio>

#include "ax25.h"
#include "kiss.h"

namespace tarnevo5 {

std::string StampTimeText(std::uint64_t millisecondsSinceEpoch) {
  using namespace std::chrono;
  // Our own names, so the text never depends on a locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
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
  const int n = std::snprintf(text, sizeof text, "%s %02u %s %04llu %02u:%02u:%02u UT", kDays[dayOfWeek.c_encoding()],
                              static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                              static_cast<unsigned long long>(year), static_cast<unsigned>(time.hours().count()),
                              static_cast<unsigned>(time.minutes().count()), static_cast<unsigned>(time.seconds().count()));
  return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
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
