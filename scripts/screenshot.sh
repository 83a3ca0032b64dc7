#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes docs/main-window.png (the sample log open) and docs/info-window.png.
# Builds what it needs in build-gui (or $BUILD_DIR); runs without a display.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-gui}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j2 --target tarnevo5-screenshot tarnevo5-loggen

log=$root/samples/pass.kss
if [ ! -f "$log" ]; then
  log=$build/screenshot/pass.kss
  mkdir -p "$build/screenshot"
  "$build/samples/tarnevo5-loggen" sample "$log"
fi
# The program writes its report beside the log: read a copy, so the tree stays clean.
work=$build/screenshot
mkdir -p "$work"
[ "$log" = "$work/pass.kss" ] || cp "$log" "$work/pass.kss"

mkdir -p "$root/docs"
QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 "$build/gui/tarnevo5-screenshot" \
  "$work/pass.kss" "$root/docs/main-window.png" "$root/docs/info-window.png"
echo "wrote $root/docs/main-window.png and $root/docs/info-window.png"
