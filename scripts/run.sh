#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program and starts the window on the sample log.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release
if [ -x build/gui/tarnevo5-tlm ]; then
  exec build/gui/tarnevo5-tlm samples/pass.kss
fi
exec build/cli/tarnevo5-decode samples/pass.kss
