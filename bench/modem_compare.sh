#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Our AFSK demodulator beside Dire Wolf's atest (and multimon-ng) on the same recordings:
# Dire Wolf's own noise ladder at several rates, then the 44.1 kHz ladder through a
# receiver's emphasis, a transmitter's clock error, a low level and clipping, and the same
# 100 frames under two other noise draws. Prints one Markdown table.
#
#   bash bench/modem_compare.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR holds bench/tarnevo5-modem-bench (configure with -DTARNEVO5_BUILD_BENCHMARKS=ON).
# Needs gen_packets and atest (package direwolf), sox, and multimon-ng (optional column).
set -euo pipefail

build=${1:?usage: modem_compare.sh BUILD_DIR [WORK_DIR]}
work=${2:-$build/modem-bench-audio}
bench=$(realpath "$build")/bench/tarnevo5-modem-bench
[[ -x $bench ]] || { echo "no $bench: build target tarnevo5-modem-bench first" >&2; exit 2; }
for tool in gen_packets atest sox; do
  command -v $tool >/dev/null || { echo "$tool not found (packages direwolf, sox)" >&2; exit 2; }
done
have_multimon=0
command -v multimon-ng >/dev/null && have_multimon=1
mkdir -p "$work"
cd "$work"

# The ladder's frames, and the same frames sent without noise (gen_packets adds a newline
# to each line of a file, so those carry <0x0a>).
for i in $(seq 1 100); do printf 'WB2OSZ-15>TEST:,The quick brown fox jumps over the lazy dog!  %04d of 0100\n' "$i"; done > ladder.txt
sed 's/$/<0x0a>/' ladder.txt > frames.txt
if [[ ! -f made ]]; then
  for rate in 8000 11025 22050 44100 48000; do gen_packets -n 100 -r $rate -o ladder-$rate.wav >/dev/null 2>&1; done
  l=ladder-44100.wav
  sox -R $l deemphasis.wav treble -8
  sox -R $l preemphasis.wav treble +8 gain -n -1
  sox -R $l clock-fast.wav speed 1.02
  sox -R $l clock-slow.wav speed 0.98
  sox -R $l minus40dBFS.wav vol -40dB
  sox -R $l clipped.wav gain +20 2>/dev/null
  # Another noise: white noise from sox (fixed seed), two stretches of it, over clean frames.
  gen_packets -o clean.wav ladder.txt >/dev/null 2>&1
  seconds=$(soxi -D clean.wav)
  sox -R -n -r 44100 -c 1 -b 16 noise.wav synth $((${seconds%.*} * 2 + 2)) whitenoise vol 0.4
  sox -R noise.wav noise-a.wav trim 0 "$seconds"
  sox -R noise.wav noise-b.wav trim "$seconds" "$seconds"
  sox -R -m -v 1 clean.wav -v 1 noise-a.wav noise-a-mixed.wav 2>/dev/null
  sox -R -m -v 1 clean.wav -v 1 noise-b.wav noise-b-mixed.wav 2>/dev/null
  touch made
fi

atest_count() { atest "$@" 2>&1 | sed -n 's/^\([0-9]*\) packets decoded.*/\1/p'; }
multimon_count() {
  sox -R "$1" -t raw -r 22050 -e signed -b 16 -c 1 mm.raw 2>/dev/null
  multimon-ng -q -t raw -a AFSK1200 mm.raw 2>/dev/null | grep -c '^AFSK1200:' || true
}

printf '| condition | ours | ours, bit fixing | false frames (ours / fixing) | atest -P E+ | atest -P E+ -F 1 | atest | multimon-ng | ours, × real time |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
row() {
  local name=$1 file=$2 expect=$3
  read -r _ good false _ speed < <("$bench" decode --expect "$expect" "$file")
  read -r _ fgood ffalse _ _ < <("$bench" decode --fix --expect "$expect" "$file")
  local e=$(atest_count -P E+ "$file") f=$(atest_count -P E+ -F 1 "$file") d=$(atest_count "$file") m=-
  ((have_multimon)) && m=$(multimon_count "$file")
  printf '| %s | %s | %s | %s / %s | %s | %s | %s | %s | %s |\n' "$name" "$good" "$fgood" "$false" "$ffalse" "$e" "$f" "$d" "$m" "$speed"
}
row "ladder 44100 Hz" ladder-44100.wav ladder.txt
for rate in 8000 11025 22050 48000; do row "ladder $rate Hz" ladder-$rate.wav ladder.txt; done
row "de-emphasis (treble −8 dB)" deemphasis.wav ladder.txt
row "pre-emphasis (treble +8 dB)" preemphasis.wav ladder.txt
row "clock +2 % (speed 1.02)" clock-fast.wav ladder.txt
row "clock −2 % (speed 0.98)" clock-slow.wav ladder.txt
row "level −40 dBFS" minus40dBFS.wav ladder.txt
row "clipped (gain +20 dB)" clipped.wav ladder.txt
row "other noise, draw A" noise-a-mixed.wav frames.txt
row "other noise, draw B" noise-b-mixed.wav frames.txt
