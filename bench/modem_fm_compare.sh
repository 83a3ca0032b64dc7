#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Our AFSK demodulator beside Dire Wolf's atest on the FM channel set: recordings as an
# FM receiver near its threshold makes them (clicks, fading, drifting offset, emphasis,
# AGC), written by tarnevo5-fm-set from fixed seeds. Prints one Markdown table, with the
# ladder's totals and the false frames of each column.
#
#   bash bench/modem_fm_compare.sh BUILD_DIR [WORK_DIR [GROUP...]]
#
# BUILD_DIR holds bench/tarnevo5-modem-bench and bench/tarnevo5-fm-set (configure with
# -DTARNEVO5_BUILD_BENCHMARKS=ON). WORK_DIR (default BUILD_DIR/modem-fm-set) keeps the set;
# it is written once. GROUPs pick rows: ladder, threshold, oneclick, other, squelch (default all).
# Needs atest (package direwolf).
set -euo pipefail

build=${1:?usage: modem_fm_compare.sh BUILD_DIR [WORK_DIR [GROUP...]]}
work=${2:-$build/modem-fm-set}
shift $(($# < 2 ? $# : 2))
groups=${*:-ladder threshold oneclick other squelch}
bench=$(realpath "$build")/bench/tarnevo5-modem-bench
maker=$(realpath "$build")/bench/tarnevo5-fm-set
for program in "$bench" "$maker"; do
  [[ -x $program ]] || { echo "no $program: build targets tarnevo5-modem-bench and tarnevo5-fm-set first" >&2; exit 2; }
done
command -v atest >/dev/null || { echo "atest not found (package direwolf)" >&2; exit 2; }
[[ -f $work/set.txt ]] || "$maker" "$work" >/dev/null
cd "$work"

# Distinct frames sent and frames never sent, from atest's hexadecimal dumps.
atest_count() {
  local frames=$1
  shift
  atest -h "$@" 2>/dev/null | "$bench" count-atest "$frames"
}

printf '| recording | frames sent | ours | ours, repair | atest -P E+ | atest -P E+ -F 1 | false frames (ours / repair / E+ / E+ -F 1) |\n'
printf '|---|---|---|---|---|---|---|\n'
declare -A sum
while IFS=$'\t' read -r group row wav frames; do
  [[ " $groups " == *" $group "* ]] || continue
  sent=$(wc -l < "$frames")
  read -r _ good false _ _ < <("$bench" decode --expect-hex "$frames" "$wav")
  read -r _ fgood ffalse _ _ < <("$bench" decode --fix --expect-hex "$frames" "$wav")
  read -r e efalse < <(atest_count "$frames" -P E+ "$wav")
  read -r f ffalse2 < <(atest_count "$frames" -P E+ -F 1 "$wav")
  printf '| %s | %s | %s | %s | %s | %s | %s / %s / %s / %s |\n' "$row" "$sent" "$good" "$fgood" "$e" "$f" \
    "$false" "$ffalse" "$efalse" "$ffalse2"
  for key in sent good fgood e f false ffalse efalse ffalse2; do
    sum[$group.$key]=$((${sum[$group.$key]:-0} + ${!key}))
  done
done < set.txt
for group in $groups; do
  [[ -n ${sum[$group.sent]:-} ]] || continue
  printf '| **%s, all** | %s | %s | %s | %s | %s | %s / %s / %s / %s |\n' "$group" "${sum[$group.sent]}" \
    "${sum[$group.good]}" "${sum[$group.fgood]}" "${sum[$group.e]}" "${sum[$group.f]}" \
    "${sum[$group.false]}" "${sum[$group.ffalse]}" "${sum[$group.efalse]}" "${sum[$group.ffalse2]}"
done
