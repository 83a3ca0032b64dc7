#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the seed corpora of the fuzz targets into OUT/TARGET: the sample log and
# generated logs behind a few control bytes (log_reader, receiving), single frames
# (frame_entry) and typed entries (manual_entry).
# usage: fuzz/make_corpus.sh LOGGEN OUT
set -euo pipefail
loggen=${1:?usage: make_corpus.sh LOGGEN OUT}
out=${2:?usage: make_corpus.sh LOGGEN OUT}
cd "$(dirname "$0")/.."

rm -rf "$out"
mkdir -p "$out/log_reader" "$out/manual_entry" "$out/frame_entry" "$out/receiving" "$out/logs"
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
  # Receiving: the piece sizes' seed, then report and breaks (see fuzz_cases.h).
  for control in 0700 2a01 5530 c1f1; do
    { printf "\\x${control:0:2}\\x${control:2:2}"; cat "$log"; } > "$out/receiving/$(basename "$log" .kss)_$control"
  done
done

# Frame entry: a control byte (odd: with a reception time), then one unescaped frame.
sat='\xa2\xa4\x72\xa6\x82\xa8\x61'  # QR9SAT, the last address
gnd='\xa2\xa4\x72\x8e\x9c\x88\x60'  # QR9GND
printf "\\x00\\x00$gnd$sat\\x03\\xf0\\xd0\\x14\\x7d\\x05\\x03\\x00\\x3f" > "$out/frame_entry/telemetry"
printf "\\x01\\x00$gnd$sat\\x03\\xf0\\xd0\\xc0\\xdb\\x05\\x03\\x00\\x3f" > "$out/frame_entry/telemetry_timed"
printf "\\x00\\x09$gnd${sat}\\x03\\xf0RCVD Tue 10 Mar 2009 14:22:07 UT" > "$out/frame_entry/stamp"
printf '\x00\x09\x00\x00\x01\x8d\xf0\x12\x34\x56' > "$out/frame_entry/time_stamp"
printf '\x01' > "$out/frame_entry/empty"
rm -r "$logs"

i=0
for typed in D0147D0503003F d0ffffff1fffff D0FFFFFF00FFFF D0 D00 D0G1 "D0 1 2 3" 0x7FFFFFFF "&HFFFFFFFF" \
    123456789 D01234567890ABCDEF; do
  printf '%s' "$typed" > "$out/manual_entry/typed_$i"
  i=$((i + 1))
done

# Made-up formats: the bytes of one that the check accepts (three channels of each
# conversion, two status fields), then payloads.
mkdir -p "$out/format"
cp fuzz/regressions/format/* "$out/format/"
