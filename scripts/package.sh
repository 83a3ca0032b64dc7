#!/usr/bin/env bash
# Builds the .deb package: bash scripts/package.sh [--install]
# With --install it also installs the package with apt, as a user would.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTARNEVO5_BUILD_TESTS=OFF
cmake --build build-release -j2
(cd build-release && cpack -G DEB)
deb=$(ls build-release/tarnevo5_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
if [ "${1:-}" = "--install" ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y "./$deb"
fi
echo "Package: $deb"
