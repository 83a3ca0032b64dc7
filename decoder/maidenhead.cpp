// SPDX-License-Identifier: GPL-3.0-or-later
#include "maidenhead.h"

#include <algorithm>
#include <cmath>

namespace tarnevo5 {
namespace {

// Upper-cases ASCII letters only, so that a locator's letters in either case compare against the
// upper-case ranges of kPairs.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool ValidPoint(GeoPoint point) {
  return std::isfinite(point.Latitude) && std::isfinite(point.Longitude) && point.Latitude >= -90 &&
         point.Latitude <= 90 && point.Longitude >= -180 && point.Longitude <= 180;
}

std::optional<GeoPoint> LocatorCenter(std::string_view locator) {
  // Sizes 0 and 2 are refused here, so pairs is at least 2 and kPairs[pairs - 1] below stays in
  // range.
  if (locator.size() != 4 && locator.size() != 6 && locator.size() != 8) return std::nullopt;
  // Each pair divides the area of the one before: into 18, 10, 24 and 10 parts a side.
  struct Pair {
    char first, last;
    double lonStep, latStep;
  };
  constexpr Pair kPairs[] = {{'A', 'R', 20.0, 10.0},
                             {'0', '9', 2.0, 1.0},
                             {'A', 'X', 2.0 / 24, 1.0 / 24},
                             {'0', '9', 2.0 / 240, 1.0 / 240}};
  // Starts at the south-west corner; each pair adds whole steps of its own size.
  double lon = -180, lat = -90;
  std::size_t pairs = locator.size() / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    const char a = Upper(locator[2 * i]), b = Upper(locator[2 * i + 1]);
    const Pair& p = kPairs[i];
    if (a < p.first || a > p.last || b < p.first || b > p.last) return std::nullopt;
    lon += (a - p.first) * p.lonStep;
    lat += (b - p.first) * p.latStep;
  }
  // The middle is half the last step on. For "JN58": J (9) and N (13) give lon 0 and lat 40; 5 and
  // 8 give lon 10 and lat 48; the middle is (48.5, 11).
  const Pair& last = kPairs[pairs - 1];
  return GeoPoint{lat + last.latStep / 2, lon + last.lonStep / 2};
}

std::string LocatorOf(GeoPoint point) {
  // Clamped just below 360 and 180, so that 180°E and 90°N still give R in the first pair rather
  // than S.
  double lon = std::clamp(point.Longitude + 180, 0.0, 359.999999);
  double lat = std::clamp(point.Latitude + 90, 0.0, 179.999999);
  std::string locator(6, ' ');
  locator[0] = static_cast<char>('A' + static_cast<int>(lon / 20));
  locator[1] = static_cast<char>('A' + static_cast<int>(lat / 10));
  lon = std::fmod(lon, 20);
  lat = std::fmod(lat, 10);
  locator[2] = static_cast<char>('0' + static_cast<int>(lon / 2));
  locator[3] = static_cast<char>('0' + static_cast<int>(lat));
  lon = std::fmod(lon, 2);
  lat = std::fmod(lat, 1);
  // The subsquare steps are 2/24° and 1/24°, hence the factors 12 and 24.
  locator[4] = static_cast<char>('a' + static_cast<int>(lon * 12));
  locator[5] = static_cast<char>('a' + static_cast<int>(lat * 24));
  return locator;
}

}  // namespace tarnevo5
