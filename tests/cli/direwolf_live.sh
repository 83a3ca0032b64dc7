#!/usr/bin/env bash
# End to end with a real software TNC: Dire Wolf decodes AFSK audio of the satellite's
# frames (made by its gen_packets) and serves them as KISS over TCP on loopback; our
# live input decodes them and saves a log that the reader then reads back.
# Usage: direwolf_live.sh TARNEVO5_DECODE. Exit 77 (skipped) without Dire Wolf.
set -uo pipefail
decode=$1

if ! command -v direwolf >/dev/null || ! command -v gen_packets >/dev/null; then
  echo "SKIPPED: direwolf and gen_packets are not installed (Debian package direwolf)"
  exit 77
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  echo "--- decoder stderr"; cat "$work/err" 2>/dev/null
  echo "--- direwolf"; cat "$work/direwolf.txt" 2>/dev/null
  exit 1
}

# Two telemetry frames (one with bytes that KISS must escape) and another station's.
cat > "$work/packets.txt" <<'PACKETS'
QR9SAT>QR9GND:<0xd0><0x14><0x7d><0x05><0x03><0x00><0x3f>
QR9SAT>QR9GND:<0xd0><0x84><0x76><0xc0><0x03><0xdb><0x90>
DL1ABC>APRS:hello
PACKETS
gen_packets -o "$work/packets.wav" "$work/packets.txt" >/dev/null 2>&1 || fail "gen_packets"

port=$((20000 + RANDOM % 20000))
printf 'ADEVICE stdin null\nARATE 44100\nCHANNEL 0\nMODEM 1200\nKISSPORT %s\nAGWPORT 0\n' "$port" > "$work/dw.conf"
mkfifo "$work/audio"
timeout 60 direwolf -c "$work/dw.conf" -t 0 -q hd - < "$work/audio" > "$work/direwolf.txt" 2>&1 &
pids+=($!)
exec 3> "$work/audio"  # holds the audio open until the decoder is attached

timeout 60 "$decode" --kiss-tcp "$port" --save "$work/live.kss" -f json > "$work/out" 2> "$work/err" &
decoder=$!
pids+=($decoder)
for _ in $(seq 200); do grep -q "connected to" "$work/err" && break; sleep 0.1; done
grep -q "connected to 127.0.0.1:$port" "$work/err" || fail "the decoder did not connect"

cat "$work/packets.wav" >&3
exec 3>&-
for _ in $(seq 300); do [ "$(wc -l < "$work/out")" -ge 2 ] && break; sleep 0.1; done
kill -INT "$decoder"
wait "$decoder"
status=$?
[ "$status" -eq 0 ] || fail "the decoder ended with status $status"

[ "$(wc -l < "$work/out")" -eq 2 ] || fail "expected 2 records, got: $(cat "$work/out")"
grep -q '"monitor_line":"QR9SAT>QR9GND:  D0 14 7D 05 03 00 3F "' "$work/out" || fail "first record: $(cat "$work/out")"
grep -q '"monitor_line":"QR9SAT>QR9GND:  D0 84 76 C0 03 DB 90 "' "$work/out" || fail "second record: $(cat "$work/out")"

# The saved log reads back to the same records, stamped with their reception time.
"$decode" -f csv --summary "$work/live.kss" > "$work/back.csv" 2> "$work/back.err" || fail "reading the saved log"
grep -q ": 6 frames: 2 telemetry, 3 stamp, 1 other, 0 malformed" "$work/back.err" || fail "$(cat "$work/back.err")"
grep -Eq '^[^,]+,2,[A-Z][a-z]{2} [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} UT,132,' "$work/back.csv" || fail "$(cat "$work/back.csv")"
echo "PASSED: Dire Wolf served 3 frames; 2 telemetry records decoded live and read back from the saved log"
