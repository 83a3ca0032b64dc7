#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything and runs every test, headless.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEVO5_BUILD_TESTS=ON
cmake --build build -j2
ctest --test-dir build --output-on-failure

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, so that a memory
# fault fails CI on every change. -O1 keeps it quick; GCC's -Wmaybe-uninitialized misfires
# on sanitizer-instrumented code, so that warning is left to the build above.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1 -Wno-maybe-uninitialized" \
  -DTARNEVO5_BUILD_TESTS=ON -DTARNEVO5_SANITIZE=address,undefined
cmake --build build-asan -j2
export UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-asan --output-on-failure -LE gui
# Qt keeps objects until exit that LeakSanitizer reports with no frame of ours in their
# stacks; the window's tests still stop at every memory error and undefined behaviour.
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -L gui
