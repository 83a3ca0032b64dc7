#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the pictures of the windows with the sample log open into docs/: the main
# window and the Info window in a light and in a dark palette (main-window.png,
# info-window.png, main-window-dark.png, info-window-dark.png), the main window
# maximised on a 1366 x 768 screen (main-window-maximised.png), and the main window
# receiving the sample log's frames from a TNC, light, dark and at twice the scale
# (main-window-receiving.png, -dark.png, -2x.png).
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

# A common laptop screen for the maximised window.
cat > "$work/screen.json" <<'JSON'
{ "screens": [ { "name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
JSON

mkdir -p "$root/docs"
QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" LC_ALL=C.UTF-8 \
  "$build/tests/tools/tarnevo5-screenshot" "$work/pass.kss" "$root/docs"
# A screen of twice the pixels, as on a high-density display.
QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" QT_SCALE_FACTOR=2 LC_ALL=C.UTF-8 \
  "$build/tests/tools/tarnevo5-screenshot" "$work/pass.kss" "$root/docs" --receiving-only 2x
echo "wrote main-window.png, info-window.png, their -dark twins, main-window-maximised.png and"
echo "main-window-receiving.png with its -dark and -2x twins in $root/docs"
