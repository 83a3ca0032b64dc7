// SPDX-License-Identifier: GPL-3.0-or-later
// The form of a shared frame and the station settings sharing needs.
#include "sids.h"

#include <gtest/gtest.h>

#include <cmath>

#include "loggen.h"
#include "maidenhead.h"
#include "station_settings.h"
#include "test_files.h"

namespace tarnevo5::share {
namespace {

// A station with the callsign, location and NORAD number that sharing asks for and no servers;
// each Sharing row below takes one of them away or spoils it.
StationSettings Station() {
  StationSettings station;
  station.Callsign = "DL1ABC";
  station.Location = GeoPoint{48.137, 11.568};
  station.Norad = 99999;
  return station;
}

TEST(SidsForm, HoldsEveryFieldAsTheConventionWritesIt) {
  // subspan(1) drops TelemetryFrame's leading byte, so the frame field holds only the bytes after
  // it, which end with the seven payload bytes given here; SidsForm writes them as upper-case hex.
  const loggen::Bytes frame = loggen::TelemetryFrame({0xD0, 0x14, 0x7D, 0x05, 0x03, 0x00, 0x3F});
  const std::span<const std::uint8_t> ax25 = std::span(frame).subspan(1);
  // The timestamp's colons arrive as %3A because the value goes through form encoding, and the
  // longitude is written before the latitude, each by HemisphereDegrees.
  EXPECT_EQ(SidsForm(ax25, 1765623362800, Station(), "0.4.0"),
            "noradID=99999&source=DL1ABC&timestamp=2025-12-13T10%3A56%3A02.800Z"
            "&frame=A2A4728E9C8860A2A472A682A86103F0D0147D0503003F"
            "&locator=longLat&longitude=11.568E&latitude=48.137N&version=0.4.0");
}

struct DegreesCase {
  const char* name;
  double degrees;
  char positive, negative;
  const char* text;
};

class Degrees : public ::testing::TestWithParam<DegreesCase> {};

// Three decimals are kept by rounding, not cutting, so -33.4569 gives 33.457S; the sign picks the
// letter, and zero takes the positive one.
TEST_P(Degrees, HaveThreeDecimalsAndAHemisphere) {
  const DegreesCase& c = GetParam();
  EXPECT_EQ(HemisphereDegrees(c.degrees, c.positive, c.negative), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, Degrees,
                         ::testing::Values(DegreesCase{"East", 11.568, 'E', 'W', "11.568E"},
                                           DegreesCase{"West", -70.6483, 'E', 'W', "70.648W"},
                                           DegreesCase{"South", -33.4569, 'N', 'S', "33.457S"},
                                           DegreesCase{"Equator", 0.0, 'N', 'S', "0.000N"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SidsForm, TimestampsAndEncoding) {
  // The last three digits of the milliseconds become the fraction, so a whole second still shows
  // .000.
  EXPECT_EQ(SidsTimestamp(1765623362800), "2025-12-13T10:56:02.800Z");
  EXPECT_EQ(SidsTimestamp(1765623362000), "2025-12-13T10:56:02.000Z");
  // A space becomes '+', the reserved '&', '=' and '/' become %XX, and é becomes its two UTF-8
  // bytes, each escaped in upper-case hex.
  EXPECT_EQ(FormEncoded("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
  // Each byte is always two digits, so 0x00 gives 00 and 0x7f gives 7F.
  EXPECT_EQ(UpperHex(std::vector<std::uint8_t>{0x00, 0xAB, 0x7f}), "00AB7F");
}

TEST(FromSatellite, TheSatellitesDataFramesWhateverTheirSsid) {
  // A frame counts as the satellite's when its callsign matches in full: an SSID of 3 does not
  // matter, but a mere prefix such as QR9SA does not match.
  EXPECT_TRUE(FromSatellite(loggen::TelemetryFrame({0xD0, 0, 0, 0, 0, 0, 0}), kTarnevo5));
  EXPECT_TRUE(FromSatellite(loggen::Frame(0, "CQ", 0, "QR9SAT", 3, {'h', 'i'}), kTarnevo5)) << "its other frames too";
  EXPECT_FALSE(FromSatellite(loggen::Frame(0, "QR9GND", 0, "DL1ABC", 0, {'h', 'i'}), kTarnevo5));
  EXPECT_FALSE(FromSatellite(loggen::Frame(0, "QR9GND", 0, "QR9SA", 0, {'h'}), kTarnevo5));
  EXPECT_FALSE(FromSatellite(loggen::StampFrame("RCVD Tue 10 Mar 2009 14:22:07 UT"), kTarnevo5))
      << "a stamp frame is our logger's, not the satellite's";
}

struct LocatorCase {
  const char* name;
  const char* locator;
  double latitude, longitude;
};

class Locator : public ::testing::TestWithParam<LocatorCase> {};

TEST_P(Locator, IsTheMiddleOfItsAreaAndReadsBack) {
  const LocatorCase& c = GetParam();
  // LocatorCenter answers with the middle of the cell the locator names, so the four-character
  // JN58 lands on 48.5, 11.0, the centre of its square.
  const auto point = LocatorCenter(c.locator);
  ASSERT_TRUE(point);
  EXPECT_NEAR(point->Latitude, c.latitude, 1e-9);
  EXPECT_NEAR(point->Longitude, c.longitude, 1e-9);
  std::string six(c.locator);
  // Only six-character locators are read back, since LocatorOf writes six; its subsquare letters
  // are lower case, so the expected text is lowered first, which lets the UpperCase row compare
  // too.
  if (six.size() == 6) {
    six[4] = static_cast<char>(std::tolower(six[4]));
    six[5] = static_cast<char>(std::tolower(six[5]));
    EXPECT_EQ(LocatorOf(*point), six);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Locator,
    ::testing::Values(LocatorCase{"Munich", "JN58td", 48.145833333333336, 11.625},
                      LocatorCase{"UpperCase", "JN58TD", 48.145833333333336, 11.625},
                      LocatorCase{"SquareOnly", "JN58", 48.5, 11.0},
                      LocatorCase{"SouthWest", "FF46pm", -33.4791666666666, -70.7083333333333},
                      LocatorCase{"Extended", "JN58td25", 48.147916666666667, 11.604166666666668}),
    [](const auto& info) { return std::string(info.param.name); });

struct SettingsCase {
  const char* name;
  std::function<void(StationSettings&)> change;
  const char* blocker;
};

class Sharing : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(Sharing, StaysOffUntilTheSettingsAllowIt) {
  StationSettings station = Station();
  // Each row spoils one field of a complete station and expects exactly the reason SharingBlocker
  // gives; the empty text of the Complete row means nothing blocks sharing.
  GetParam().change(station);
  EXPECT_EQ(SharingBlocker(station), GetParam().blocker);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sharing,
    ::testing::Values(
        SettingsCase{"Complete", [](StationSettings&) {}, ""},
        SettingsCase{"NoNoradNumber", [](StationSettings& s) { s.Norad.reset(); },
                     "sharing needs the satellite's NORAD catalogue number, which has no default"},
        SettingsCase{"NoCallsign", [](StationSettings& s) { s.Callsign.clear(); },
                     "sharing needs the station's callsign"},
        SettingsCase{"NotACallsign", [](StationSettings& s) { s.Callsign = "my station"; },
                     "\"my station\" is not a callsign"},
        SettingsCase{"NoLocation", [](StationSettings& s) { s.Location.reset(); },
                     "sharing needs the station's location (latitude and longitude, or a locator)"},
        SettingsCase{"ServerNotAUrl", [](StationSettings& s) { s.Servers = {"db.satnogs.org"}; },
                     "\"db.satnogs.org\" is not an http:// or https:// address"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LocationCase {
  const char* name;
  const char* text;
  bool ok;
  const char* why;
};

class Location : public ::testing::TestWithParam<LocationCase> {};

TEST_P(Location, IsDegreesOrALocatorOrRefusedWithItsReason) {
  std::string why;
  // ParseLocation leaves why empty when it accepts and fills it when it refuses, so each row
  // compares both the result and the reason; spaces around the numbers are tolerated.
  const auto point = ParseLocation(GetParam().text, why);
  EXPECT_EQ(point.has_value(), GetParam().ok);
  EXPECT_EQ(why, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Location,
    ::testing::Values(LocationCase{"Degrees", "48.137,11.568", true, ""},
                      LocationCase{"DegreesWithSpaces", " -33.45 , -70.66 ", true, ""},
                      LocationCase{"Locator", "JN58td", true, ""},
                      LocationCase{"LatitudeOf91", "91,11.568", false, "latitude 91 is not -90 to 90"},
                      LocationCase{"LongitudeOf181", "48,181", false, "longitude 181 is not -180 to 180"},
                      LocationCase{"NotALocator", "ZZ99zz", false,
                                   "\"ZZ99zz\" is not a Maidenhead locator (JN58td) or LATITUDE,LONGITUDE"},
                      LocationCase{"NotNumbers", "north,east", false,
                                   "\"north,east\" is not LATITUDE,LONGITUDE in degrees"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Callsign, AsTheConventionSendsIt) {
  // Upper case only, with an optional SSID of 0 to 15 after a hyphen and no spaces; a hyphen with
  // nothing after it is refused.
  for (const char* good : {"DL1ABC", "DL1ABC-7", "W1AW", "QR9GND-15", "2E0XYZ"}) EXPECT_TRUE(ValidCallsign(good)) << good;
  for (const char* bad : {"", "DL", "dl1abc", "DLABCD", "DL1ABC-16", "DL1ABC-", "DL1ABCDE", "DL 1AB"})
    EXPECT_FALSE(ValidCallsign(bad)) << bad;
  // ParseNorad accepts only whole positive numbers: zero, negatives and trailing letters give an
  // empty result.
  EXPECT_EQ(ParseNorad("99999"), 99999);
  EXPECT_FALSE(ParseNorad("0"));
  EXPECT_FALSE(ParseNorad("-5"));
  EXPECT_FALSE(ParseNorad("12a"));
}

TEST(StationFile, SharingSettingsReadBackAsWritten) {
  testing::TempDir dir;
  StationSettings station = Station();
  station.Sharing = true;
  station.Servers = {"https://telemetry.example.org/sids", "http://127.0.0.1:8080/"};
  // Save and Load return a failure that is empty on success, hence ASSERT_FALSE.
  ASSERT_FALSE(SaveStationSettings(dir / "station.conf", station));
  StationSettings back;
  ASSERT_FALSE(LoadStationSettings(dir / "station.conf", back));
  EXPECT_EQ(back.Callsign, "DL1ABC");
  EXPECT_TRUE(back.Sharing);
  ASSERT_TRUE(back.Location);
  // The location makes a round trip through text, so it is compared within 1e-6 rather than
  // exactly.
  EXPECT_NEAR(back.Location->Latitude, 48.137, 1e-6);
  EXPECT_NEAR(back.Location->Longitude, 11.568, 1e-6);
  EXPECT_EQ(back.Norad, 99999);
  EXPECT_EQ(back.ShareServers(), station.Servers);
  // With no servers written, SatNOGS DB's.
  EXPECT_EQ(StationSettings{}.ShareServers(), std::vector<std::string>{"https://db.satnogs.org/api/telemetry/"});
  testing::WriteWholeFile(dir / "bad.conf", "callsign = DL1ABC\nlocation = 91,0\n");
  // A latitude out of range makes the load fail, and the message puts the file and the line the
  // value was on ahead of the ParseLocation reason.
  const MaybeFailure failure = LoadStationSettings(dir / "bad.conf", back);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Message(), dir / "bad.conf" + ": line 2: latitude 91 is not -90 to 90");
}

}  // namespace
}  // namespace tarnevo5::share
