#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the seed corpora of the fuzz targets into OUT/log_reader and OUT/manual_entry:
# the sample log and generated logs, each behind a few control bytes, and typed entries.
# usage: fuzz/make_corpus.sh LOGGEN OUT
set -euo pipefail
loggen=${1:?usage: make_corpus.sh LOGGEN OUT}
out=${2:?usage: make_corpus.sh LOGGEN OUT}
cd "$(dirname "$0")/.."

rm -rf "$out"
mkdir -p "$out/log_reader" "$out/manual_entry" "$out/logs"
logs=$out/logs
cp samples/pass.kss "$logs/pass.kss"
"$loggen" sample "$logs/sample.kss"
"$loggen" dense 40 "$logs/dense.kss" 7
"$loggen" busy 120 "$logs/busy.kss" 11
# Broken logs: only FENDs, an FESC at the very end, a bad escape, a frame cut off,
# bytes before the first FEND, a frame longer than the bytes the reader keeps.
printf '\xc0\xc0\xc0\xc0' > "$logs/fends.kss"
{ head -c 600 "$logs/pass.kss"; printf '\xdb'; } > "$logs/fesc_end.kss"
{ printf '\xc0\x00\xdb\x41\xc0'; cat "$logs/dense.kss"; } > "$logs/bad_escape.kss"
head -c 1000 "$logs/busy.kss" > "$logs/cut.kss"
{ printf 'noise before'; cat "$logs/dense.kss"; } > "$logs/noise.kss"
{ printf '\xc0'; head -c 1500 /dev/zero | tr '\0' 'A'; printf '\xc0'; } > "$logs/long.kss"

# Control byte (see fuzz_cases.h): name, report option, alternation, folder, summary, chunk.
for log in "$logs"/*.kss; do
  for control in 00 04 25 2e 3c 4c 85 e4; do
    { printf "\\x$control"; cat "$log"; } > "$out/log_reader/$(basename "$log" .kss)_$control"
  done
done
rm -r "$logs"

i=0
for typed in D0147D0503003F d0ffffff1fffff D0FFFFFF00FFFF D0 D00 D0G1 "D0 1 2 3" 0x7FFFFFFF "&HFFFFFFFF" \
    123456789 D01234567890ABCDEF; do
  printf '%s' "$typed" > "$out/manual_entry/typed_$i"
  i=$((i + 1))
done
