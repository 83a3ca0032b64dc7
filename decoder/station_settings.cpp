// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tarnevo5 {
namespace {

namespace fs = std::filesystem;

/// $variable, or $HOME/fallback when it is unset or empty.
fs::path XdgFolder(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return value;
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : ".") / fallback;
}

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string StationSettings::Folder() const { return DataFolder.empty() ? DefaultDataFolder() : DataFolder; }

std::string StationSettingsPath() { return (XdgFolder("XDG_CONFIG_HOME", ".config") / "tarnevo5" / "station.conf").string(); }

std::string DefaultDataFolder() { return (XdgFolder("XDG_DATA_HOME", ".local/share") / "tarnevo5-tlm").string(); }

MaybeFailure LoadStationSettings(const std::string& path, StationSettings& settings) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  std::ifstream in(path);
  if (!in) return FailureFromErrno(path, "cannot read the settings");
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = Trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    const auto equals = text.find('=');
    const auto bad = [&](const std::string& why) {
      return Failure{path, "line " + std::to_string(number) + ": " + why};
    };
    if (equals == std::string::npos) return bad("not KEY = VALUE");
    const std::string key = Trimmed(std::string_view(text).substr(0, equals));
    const std::string value = Trimmed(std::string_view(text).substr(equals + 1));
    if (key == "data-folder") {
      settings.DataFolder = value;
    } else if (key == "archive") {
      if (value != "on" && value != "off") return bad("archive is on or off, not \"" + value + "\"");
      settings.Archive = value == "on";
    }
    // Keys of later versions are left for them.
  }
  if (in.bad()) return FailureFromErrno(path, "cannot read the settings");
  return std::nullopt;
}

MaybeFailure SaveStationSettings(const std::string& path, const StationSettings& settings) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ostringstream text;
  text << "# The TARNEVO-5 decoder's station settings; both programs read them.\n"
       << "data-folder = " << settings.DataFolder << "\n"
       << "archive = " << (settings.Archive ? "on" : "off") << "\n";
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text.str();
    out.flush();
    if (!out) return FailureFromErrno(temporary, "cannot write the settings");
  }
  fs::rename(temporary, path, ec);
  if (ec) return Failure{path, "cannot write the settings: " + ec.message(), ec.value()};
  return std::nullopt;
}

}  // namespace tarnevo5
