#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-program figures for tarnevo5-decode on the 1 000 000-frame telemetry-dense log:
# wall time of `--format none` and `--report --format none` beside `cat LOG > /dev/null`
# (the cost of just reading the file), as medians of RUNS runs taken in turn, with the
# ratios, and each command's peak memory from /usr/bin/time -v. The report is timed
# twice: overwriting the report of the run before (what a second run does), and with no
# report beside the log (removed before the clock starts).
#
#   bash bench/whole_program.sh [BUILD_DIR] [RUNS]     (defaults: build-bench, 7)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../build-bench}" && pwd)"
runs="${2:-7}"
decode="$build/cli/tarnevo5-decode"
loggen="$build/samples/tarnevo5-loggen"
logs="${TARNEVO5_BENCH_LOG_DIR:-$build/bench-logs}"
log="$logs/dense-1M.kss"
tlm="$logs/dense-1M.tlm"

for tool in "$decode" "$loggen"; do
  [[ -x "$tool" ]] || { echo "missing $tool: build with -DTARNEVO5_BUILD_BENCHMARKS=ON first" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 2; }
if [[ ! -f "$log" ]]; then
  # The same log (generator, count and seed) as the benchmark programs write.
  mkdir -p "$logs"
  "$loggen" dense 1000000 "$log.part" 5 && mv "$log.part" "$log"
fi

names=(cat decode report report-new)
# The command of each name, run with its output thrown away.
command_of() {
  case "$1" in
    cat) cat "$log" ;;
    decode) "$decode" --format none "$log" ;;
    report | report-new) "$decode" --report --format none "$log" ;;
  esac > /dev/null
}

# Nanoseconds of one run.
run_ns() {
  local start end
  [[ "$1" == report-new ]] && rm -f "$tlm"
  start=$(date +%s%N)
  command_of "$1"
  end=$(date +%s%N)
  echo $((end - start))
}

# Peak resident memory in KiB, from /usr/bin/time -v.
peak_kib() {
  local args
  case "$1" in
    cat) args=(cat "$log") ;;
    decode) args=("$decode" --format none "$log") ;;
    report | report-new) args=("$decode" --report --format none "$log") ;;
  esac
  [[ "$1" == report-new ]] && rm -f "$tlm"
  /usr/bin/time -v "${args[@]}" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { sort -n | head -1; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "log: $log ($(stat -c %s "$log") bytes); $runs runs of each after one warm-up, taken in turn"

declare -A times
for i in 0 1 2 3; do run_ns "${names[$i]}" > /dev/null; done  # warm-up: the log and the programs in the cache
for ((r = 0; r < runs; r++)); do
  for i in 0 1 2 3; do times[$i]+="$(run_ns "${names[$i]}") "; done
done

declare -A med
printf '\n%-11s %12s %12s %16s\n' what "median ms" "min ms" "peak memory MB"
for i in 0 1 2 3; do
  med[$i]=$(tr ' ' '\n' <<< "${times[$i]}" | grep . | median)
  low=$(tr ' ' '\n' <<< "${times[$i]}" | grep . | minimum)
  rss=$(peak_kib "${names[$i]}")
  printf '%-11s %12s %12s %16s\n' "${names[$i]}" "$(ms "${med[$i]}")" "$(ms "$low")" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')"
done

size=$(stat -c %s "$log")
echo
awk -v c="${med[0]}" -v d="${med[1]}" -v r="${med[2]}" -v n="${med[3]}" -v s="$size" 'BEGIN {
  printf "decode / cat                 %6.1f x   (decode %.0f MB/s, cat %.0f MB/s)\n", d / c, s / (d / 1e9) / 1e6, s / (c / 1e9) / 1e6
  printf "report / cat                 %6.1f x\n", r / c
  printf "report / decode              %6.2f x   (overwriting the report of the run before)\n", r / d
  printf "report-new / decode          %6.2f x   (no report beside the log)\n", n / d
}'
