#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch root (DESTDIR) and checks that everything the
# desktop entry, the MIME definition, the metainfo and the man page refer to is where
# they expect it, validates them with the freedesktop tools, and starts the installed
# window on a log the way the desktop hands it one.
# Usage: check_install.sh BUILD_DIR
set -uo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
check() { [ -e "$stage/usr/$1" ] || fail "missing /usr/$1"; }

DESTDIR="$stage" cmake --install "$build" --prefix /usr > "$stage/install.log" 2>&1 || { cat "$stage/install.log"; exit 1; }

id=invalid.tarnevo5.TelemetryDecoder
desktop="$stage/usr/share/applications/$id.desktop"
check bin/tarnevo5-decode
check bin/tarnevo5-tlm
check share/applications/$id.desktop
check share/metainfo/$id.metainfo.xml
check share/mime/packages/tarnevo5-kiss-log.xml
check share/man/man1/tarnevo5-decode.1.gz
check share/tarnevo5/samples/pass.kss
check share/icons/hicolor/scalable/apps/tarnevo5-tlm.svg
for size in 16 24 32 48 64 128 256; do check "share/icons/hicolor/${size}x${size}/apps/tarnevo5-tlm.png"; done

desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$stage/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
update-mime-database "$stage/usr/share/mime" || fail "update-mime-database"
mime=$(sed -n 's/^MimeType=\(.*\);$/\1/p' "$desktop")
check "share/mime/$mime.xml"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$stage/usr/share/metainfo/$id.metainfo.xml" \
  || fail "metainfo does not launch $id.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_line" = "tarnevo5-tlm %f" ] || fail "Exec=$exec_line"
icon=$(sed -n 's/^Icon=//p' "$desktop")
check "share/icons/hicolor/scalable/apps/$icon.svg"

# Both programs name their version and licence.
for program in tarnevo5-decode tarnevo5-tlm; do
  version=$("$stage/usr/bin/$program" --version)
  [[ "$version" == "$program 0."* ]] && grep -q "^Licence GPL-3.0-or-later" <<< "$version" \
    || fail "$program --version: $version"
  check "share/man/man1/$program.1.gz"
  # Formatted as lintian does: a warning means text lost (a line that starts with a
  # period is taken for a macro).
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$stage/usr/share/man/man1/$program.1.gz" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "man page of $program: $warnings"
done
for doc in copyright changelog.gz README.md.gz; do check "share/doc/tarnevo5/$doc"; done

# Every option of --help is in the man page, and the other way round.
help_options=$("$stage/usr/bin/tarnevo5-decode" --help | grep -oE -- '--[a-z-]+' | sort -u)
man_options=$(MANWIDTH=200 man -l "$stage/usr/share/man/man1/tarnevo5-decode.1.gz" 2>/dev/null | grep -oE -- '--[a-z-]+' | sort -u)
[ -n "$help_options" ] && [ "$help_options" = "$man_options" ] \
  || fail "--help and the man page name different options: $(diff <(echo "$help_options") <(echo "$man_options") | tr '\n' ' ')"

# The desktop hands the window a log: it opens it as the Open command does, which with
# the report option on (as at every start) writes the report beside it.
cp "$stage/usr/share/tarnevo5/samples/pass.kss" "$stage/handed.kss"
QT_QPA_PLATFORM=offscreen timeout 20 "$stage/usr/bin/tarnevo5-tlm" "$stage/handed.kss" > "$stage/tlm.log" 2>&1 &
window=$!
for _ in $(seq 100); do [ -s "$stage/handed.tlm" ] && grep -q "QR9SAT" "$stage/handed.tlm" && break; sleep 0.1; done
kill "$window" 2>/dev/null
wait "$window" 2>/dev/null
grep -q "QR9SAT>QR9GND" "$stage/handed.tlm" 2>/dev/null || fail "the installed window did not open the log it was handed"

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "PASSED: installed files in place; desktop entry, metainfo and MIME definition valid; window opened a handed log"
