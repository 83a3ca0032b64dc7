#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the .deb package with Debian's hardening flags and checks it with lintian,
# which must report no error and no warning: bash scripts/package.sh [--install]
# With --install it also installs the package with apt, as a user would.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if ! command -v lintian >/dev/null; then
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lintian
fi

# The flags Debian builds its own packages with: fortified sources, stack protector,
# full RELRO, position-independent executables.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTARNEVO5_BUILD_TESTS=OFF -DTARNEVO5_STRIP_INSTALL=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build build-release -j2
rm -f build-release/tarnevo5_*.deb
(cd build-release && cpack -G DEB)
deb=$(ls build-release/tarnevo5_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

# Info tags left: see the README's section on the package.
lintian --fail-on error,warning --info --display-info "$deb"

if [ "${1:-}" = "--install" ]; then
  "${sudo[@]}" apt-get install -y "./$deb"
fi
echo "Package: $deb (lintian: no error, no warning)"
