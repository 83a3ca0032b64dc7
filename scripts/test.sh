#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything and runs every test, headless: once
# optimised (preset release, build/) and once under AddressSanitizer and
# UndefinedBehaviorSanitizer (preset debug-sanitizer, build-asan/), so that a memory
# fault fails CI on every change.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake --preset release
cmake --build --preset release
ctest --preset release

cmake --preset debug-sanitizer
cmake --build --preset debug-sanitizer
ctest --preset debug-sanitizer -LE gui
# Qt keeps objects until exit that LeakSanitizer reports with no frame of ours in their
# stacks; the window's tests still stop at every memory error and undefined behaviour.
ASAN_OPTIONS=detect_leaks=0 ctest --preset debug-sanitizer -L gui
