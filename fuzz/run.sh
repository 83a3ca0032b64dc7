#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang in build-fuzz/ and runs each for SECONDS seconds.
# Fails when a target finds a crash, a leak, undefined behaviour, a hang or a broken
# invariant; the input is left in build-fuzz/artifacts/TARGET/.
# A finding is kept: copy its input into fuzz/regressions/TARGET/, where CTest replays it.
# usage: fuzz/run.sh SECONDS [TARGET...]
#        (targets: log_reader manual_entry frame_entry receiving format; all when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
targets=("$@")
((${#targets[@]})) || targets=(log_reader manual_entry frame_entry receiving format)
build=${FUZZ_BUILD_DIR:-build-fuzz}

bash scripts/setup.sh
if ! command -v clang++ >/dev/null; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends clang
fi
major=$(clang++ -dumpversion | cut -d. -f1)
if ! dpkg-query -W -f='${Status}' "libclang-rt-$major-dev" 2>/dev/null | grep -q 'install ok installed'; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "libclang-rt-$major-dev" || true
fi

cmake --preset fuzz -B "$build"
cmake --build "$build" -j2 --target tarnevo5-loggen $(printf 'fuzz_%s ' "${targets[@]}")
bash fuzz/make_corpus.sh "$build/samples/tarnevo5-loggen" "$build/seeds"

# The targets run side by side, one process each.
pids=()
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  extra=()
  # The KISS and AX.25 pieces help every target that takes frames.
  [ "$target" = manual_entry ] || extra+=("-dict=fuzz/kiss.dict")
  echo "== fuzz_$target for $seconds s, log in $build/fuzz_$target.log"
  # -rss_limit_mb catches memory that grows with the input (ASan's quarantine alone
  # takes a few hundred MB); -timeout catches hangs. A unit that is only slow (a machine
  # busy with other work stalls the sanitizer's allocator for seconds) is no finding:
  # libFuzzer reports slow units from 10 s on, so that limit is raised to the timeout's.
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=20000 -timeout=30 -report_slow_units=30 \
    -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "${extra[@]}" "$corpus" "$build/seeds/$target" \
    "fuzz/regressions/$target" \
    >"$build/fuzz_$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  wait "${pids[$i]}" || failed=1
  echo "== fuzz_$target"
  grep -E '^#[0-9]+' "$build/fuzz_$target.log" | tail -1 || true
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$build/fuzz_$target.log" || true
  echo "corpus: $(ls "$build/corpus/$target" | wc -l) files"
  if [ -n "$(ls -A "$build/artifacts/$target")" ]; then
    echo "fuzz_$target found: $(ls "$build/artifacts/$target")"
    failed=1
  fi
done
if ((failed)); then
  echo "fuzzing found something; see $build/fuzz_*.log and $build/artifacts/" >&2
  exit 1
fi
