// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Maidenhead locator radio amateurs give their station's place by ("JN58td"):
// two letters of the field, two digits of the square, two letters of the subsquare.

#include <optional>
#include <string>
#include <string_view>

namespace tarnevo5 {

struct GeoPoint {
  double Latitude = 0;   ///< degrees, -90..90, north positive
  double Longitude = 0;  ///< degrees, -180..180, east positive
};

/// The middle of the area a locator of 4, 6 or 8 characters names (letters in any case);
/// nothing for anything else.
std::optional<GeoPoint> LocatorCenter(std::string_view locator);

/// The 6-character locator of a point ("JN58td"); the point must be valid.
std::string LocatorOf(GeoPoint point);

/// Whether latitude and longitude are within their ranges.
bool ValidPoint(GeoPoint point);

}  // namespace tarnevo5
