#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian/Ubuntu packages the build, the tests and the window need,
# asking apt only for those that are missing. Run as root, or as a user with sudo.
set -euo pipefail

packages=(
  cmake g++ make
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  # The sources of both programs (TCP, serial lines, standard input): standalone Asio,
  # header only.
  libasio-dev
  # The station's archive: SQLite through SQLiteCpp.
  libsqlite3-dev libsqlitecpp-dev
  # Sharing frames (SiDS over HTTPS), and the test server and the test CA of its tests.
  libcurl4-openssl-dev ca-certificates libcpp-httplib-dev libssl-dev openssl pkg-config
  # Qt6Charts' CMake files need Qt6OpenGL, which qt6-base-dev only recommends.
  qt6-base-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev libgl-dev
  # Sound cards for the window; a sound server of their own for its tests.
  qt6-multimedia-dev pulseaudio pulseaudio-utils
  fonts-liberation2
  xvfb xauth
  locales
  # The demodulator: liquid-dsp for its filters, libsndfile for recordings; Dire Wolf's
  # modulator (direwolf) and sox make the test audio.
  libliquid-dev libsndfile1-dev sox
  direwolf
  # file: CPack looks at every binary with it when it builds the .deb.
  desktop-file-utils appstream shared-mime-info dpkg-dev man-db file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "These packages are missing and installing them needs root, but sudo is not installed." >&2
    echo "Run this as root, then run the command again:" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
