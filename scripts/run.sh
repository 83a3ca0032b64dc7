#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program and starts the window on the sample log.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2
if [ -x build/gui/tarnevo5-tlm ]; then
  exec build/gui/tarnevo5-tlm samples/pass.kss
fi
exec build/cli/tarnevo5-decode samples/pass.kss
