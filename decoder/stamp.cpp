// SPDX-License-Identifier: GPL-3.0-or-later
#include "stamp.h"

#include <cstdio>

#include "ax25.h"
#include "kiss.h"

namespace tarnevo5 {

std::string StampTimeText(std::uint64_t millisecondsSinceEpoch) {
  static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // from 1970-01-01
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::uint64_t seconds = millisecondsSinceEpoch / 1000;
  const std::uint64_t days = seconds / 86400;
  const std::uint64_t secondOfDay = seconds % 86400;

  // Civil date from a day count (the era-based method), in unsigned arithmetic:
  // days since 0000-03-01 fit easily even for the largest input.
  const std::uint64_t z = days + 719468;
  const std::uint64_t era = z / 146097;
  const std::uint64_t dayOfEra = z - era * 146097;
  const std::uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::uint64_t monthIndex = (5 * dayOfYear + 2) / 153;  // 0 = March
  const std::uint64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const std::uint64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const std::uint64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  char text[64];
  const int n = std::snprintf(text, sizeof text, "%s %02u %s %04llu %02u:%02u:%02u UT", kDays[days % 7],
                              static_cast<unsigned>(day), kMonths[month - 1], static_cast<unsigned long long>(year),
                              static_cast<unsigned>(secondOfDay / 3600), static_cast<unsigned>(secondOfDay / 60 % 60),
                              static_cast<unsigned>(secondOfDay % 60));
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
