// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_settings.h"

#include <cstdlib>
#include <string>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tarnevo5 {
namespace {

namespace fs = std::filesystem;

/// $variable, or $HOME/fallback when it is unset or empty.
fs::path XdgFolder(const char* variable, const char* fallback) {
  // A variable that is set but empty counts as unset, so with XDG_CONFIG_HOME="" and HOME=/home/u
  // the result is /home/u/.config.
  if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return value;
  const char* home = std::getenv("HOME");
  // With no HOME either, the fallback is relative to the working folder, e.g. "./.config".
  return fs::path(home != nullptr ? home : ".") / fallback;
}

// Strips spaces, tabs and carriage returns at both ends, so lines ending in CRLF read the same as
// LF lines; text that is all blanks gives an empty string.
std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string StationSettings::Folder() const { return DataFolder.empty() ? DefaultDataFolder() : DataFolder; }

std::vector<std::string> StationSettings::ShareServers() const {
  // The default stands in only while Servers is empty. SaveStationSettings writes Servers as it
  // is, so the default is never pinned into the file.
  return Servers.empty() ? std::vector<std::string>{std::string(kSatnogsTelemetryUrl)} : Servers;
}

std::string SharingBlocker(const StationSettings& settings) {
  // Checks run in a fixed order and only the first problem is reported, so clearing one message
  // can reveal the next.
  if (!settings.Norad) return "sharing needs the satellite's NORAD catalogue number, which has no default";
  if (settings.Callsign.empty()) return "sharing needs the station's callsign";
  // The empty case is tested first so that a missing callsign gets its own message rather than
  // this one.
  if (!ValidCallsign(settings.Callsign)) return "\"" + settings.Callsign + "\" is not a callsign";
  if (!settings.Location) return "sharing needs the station's location (latitude and longitude, or a locator)";
  // Goes through ShareServers, so the default address is checked as well when no server is set.
  for (const std::string& server : settings.ShareServers())
    if (!ValidServerUrl(server)) return "\"" + server + "\" is not an http:// or https:// address";
  return {};
}

bool ValidCallsign(std::string_view call) {
  const auto dash = call.find('-');
  // With no dash, substr(0, npos) takes the whole text as the base.
  const std::string_view base = call.substr(0, dash);
  if (base.size() < 3 || base.size() > 6) return false;
  bool digit = false;
  // Only upper-case letters and digits pass: "DL1ABC" passes, "dl1abc" and "DLABC" (no digit)
  // fail.
  for (const char c : base) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c < 'A' || c > 'Z') return false;
  }
  if (!digit) return false;
  if (dash == std::string_view::npos) return true;
  const std::string_view ssid = call.substr(dash + 1);
  // At most two digits keeps stoi from throwing or overflowing; "07" reads as 7, and "16" fails
  // the test below.
  if (ssid.empty() || ssid.size() > 2 || ssid.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return std::stoi(std::string(ssid)) <= 15;
}

std::optional<GeoPoint> ParseLocation(std::string_view text, std::string& why) {
  const std::string trimmed = Trimmed(text);
  // A comma selects the decimal form; text without one is tried as a locator. `why` is written
  // only on failure.
  if (const auto comma = trimmed.find(','); comma != std::string::npos) {
    GeoPoint point;
    const std::string lat = Trimmed(std::string_view(trimmed).substr(0, comma));
    const std::string lon = Trimmed(std::string_view(trimmed).substr(comma + 1));
    char* end = nullptr;
    point.Latitude = std::strtod(lat.c_str(), &end);
    // Requiring *end == '\0' rejects trailing text such as "48.1N". The emptiness test is still
    // needed, because strtod on "" stops at the terminator, so ",11.5" would otherwise pass.
    const bool latOk = !lat.empty() && *end == '\0';
    point.Longitude = std::strtod(lon.c_str(), &end);
    const bool lonOk = !lon.empty() && *end == '\0';
    if (!latOk || !lonOk) {
      why = "\"" + trimmed + "\" is not LATITUDE,LONGITUDE in degrees";
      return std::nullopt;
    }
    // Written as a negated range test so that a NaN that strtod read from "nan" fails too, since
    // every comparison with NaN is false.
    if (!(point.Latitude >= -90 && point.Latitude <= 90)) {
      why = "latitude " + lat + " is not -90 to 90";
      return std::nullopt;
    }
    if (!(point.Longitude >= -180 && point.Longitude <= 180)) {
      why = "longitude " + lon + " is not -180 to 180";
      return std::nullopt;
    }
    return point;
  }
  // Whatever LocatorCenter gives back is returned as is.
  if (const auto point = LocatorCenter(trimmed)) return point;
  why = "\"" + trimmed + "\" is not a Maidenhead locator (JN58td) or LATITUDE,LONGITUDE";
  return std::nullopt;
}

std::optional<long> ParseNorad(std::string_view text) {
  const std::string trimmed = Trimmed(text);
  // At most nine digits keeps the number below 10^9, within a 32-bit long, so stol cannot throw.
  // Leading zeros are allowed: "00025544" gives 25544.
  if (trimmed.empty() || trimmed.size() > 9 || trimmed.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long number = std::stol(trimmed);
  // An all-zero text such as "000" passes the digit test but is rejected here.
  return number >= 1 ? std::optional<long>(number) : std::nullopt;
}

bool ValidServerUrl(std::string_view url) {
  const auto host = [&](std::string_view scheme) {
    return url.substr(0, scheme.size()) == scheme && url.size() > scheme.size() &&
           url.find_first_of(" \t\r\n") == std::string_view::npos;
  };
  return host("https://") || host("http://");
}

std::string StationSettingsPath() { return (XdgFolder("XDG_CONFIG_HOME", ".config") / "tarnevo5" / "station.conf").string(); }

std::string DefaultDataFolder() { return (XdgFolder("XDG_DATA_HOME", ".local/share") / "tarnevo5-tlm").string(); }

MaybeFailure LoadStationSettings(const std::string& path, StationSettings& settings) {
  std::error_code ec;
  // The error_code overload returns false when the check itself fails, so an unreadable folder is
  // treated like a missing file and leaves settings untouched.
  if (!fs::exists(path, ec)) return std::nullopt;
  std::ifstream in(path);
  if (!in) return FailureFromErrno(path, "cannot read the settings");
  std::string line;
  // The first server line clears whatever Servers held before and later lines append, so the
  // file's list replaces the caller's list rather than adding to it.
  bool serversRead = false;
  // Blank and comment lines are counted too, so the line numbers in messages match the file.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = Trimmed(line);
    // Only a '#' as the first non-blank character starts a comment; a '#' after a value is part of
    // the value.
    if (text.empty() || text[0] == '#') continue;
    const auto equals = text.find('=');
    const auto bad = [&](const std::string& why) {
      return Failure{path, "line " + std::to_string(number) + ": " + why};
    };
    if (equals == std::string::npos) return bad("not KEY = VALUE");
    const std::string key = Trimmed(std::string_view(text).substr(0, equals));
    const std::string value = Trimmed(std::string_view(text).substr(equals + 1));
    const auto onOff = [&](bool& flag) -> MaybeFailure {
      if (value != "on" && value != "off") return bad(key + " is on or off, not \"" + value + "\"");
      flag = value == "on";
      return std::nullopt;
    };
    // Keys take effect as they are read, so a failure on a later line leaves earlier keys already
    // changed. For a repeated key the last one wins, except for server, whose values accumulate.
    if (key == "data-folder") {
      settings.DataFolder = value;
    } else if (key == "archive") {
      if (auto failure = onOff(settings.Archive)) return failure;
    } else if (key == "sharing") {
      if (auto failure = onOff(settings.Sharing)) return failure;
    } else if (key == "callsign") {
      settings.Callsign = value;
    } else if (key == "location") {
      std::string why;
      // An empty value clears the location, which is what the saved form "location =" reads back
      // as.
      settings.Location = value.empty() ? std::nullopt : ParseLocation(value, why);
      if (!value.empty() && !settings.Location) return bad(why);
    } else if (key == "norad") {
      settings.Norad = value.empty() ? std::nullopt : ParseNorad(value);
      if (!value.empty() && !settings.Norad) return bad("\"" + value + "\" is not a NORAD catalogue number");
    } else if (key == "server") {
      if (!ValidServerUrl(value)) return bad("\"" + value + "\" is not an http:// or https:// address");
      if (!serversRead) settings.Servers.clear();  // the file's servers replace the default ones
      serversRead = true;
      settings.Servers.push_back(value);
    }
    // Keys of later versions are left for them.
  }
  // getline ends at the end of the file by setting failbit; only badbit marks a real read error.
  if (in.bad()) return FailureFromErrno(path, "cannot read the settings");
  return std::nullopt;
}

MaybeFailure SaveStationSettings(const std::string& path, const StationSettings& settings) {
  std::error_code ec;
  // An error here is ignored; a folder that could not be made shows up when the temporary file
  // fails to open below.
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ostringstream text;
  text << "# The TARNEVO-5 decoder's station settings; both programs read them.\n"
       << "data-folder = " << settings.DataFolder << "\n"
       << "archive = " << (settings.Archive ? "on" : "off") << "\n"
       << "# Sharing frames with the community network (SiDS): the station, the satellite, the servers.\n"
       << "sharing = " << (settings.Sharing ? "on" : "off") << "\n"
       << "callsign = " << settings.Callsign << "\n";
  // Six fixed decimals, so 48.137 is written as "48.137000", which ParseLocation reads back.
  text.precision(6);
  text << std::fixed;
  if (settings.Location)
    text << "location = " << settings.Location->Latitude << "," << settings.Location->Longitude << "\n";
  else
    text << "location =\n";
  text << "norad = " << (settings.Norad ? std::to_string(*settings.Norad) : std::string()) << "\n";
  for (const std::string& server : settings.Servers) text << "server = " << server << "\n";
  // The temporary file sits beside the target, so the rename stays within one folder.
  const std::string temporary = path + ".new";
  {
    // The inner block closes the file before the rename.
    std::ofstream out(temporary, std::ios::trunc);
    out << text.str();
    out.flush();
    // The stream state after the flush catches both a failed open and a failed write; the error
    // names the temporary file.
    if (!out) return FailureFromErrno(temporary, "cannot write the settings");
  }
  // rename replaces an existing file. If it fails, the ".new" file is left behind and the old
  // settings stay as they were.
  fs::rename(temporary, path, ec);
  if (ec) return Failure{path, "cannot write the settings: " + ec.message(), ec.value()};
  return std::nullopt;
}

}  // namespace tarnevo5
