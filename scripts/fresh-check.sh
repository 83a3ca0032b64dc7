#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Proves that the set-up is complete: makes a minimal Debian 12 root with debootstrap
# (nothing in it but what every Debian system has), clones the project into it and
# runs there what a new user runs: the README's test command, then the package build
# with its lintian check. A package that the scripts forget to install fails here,
# however well equipped the machine running it is. Nothing is cached between runs.
#
#   sudo bash scripts/fresh-check.sh        (needs root: debootstrap, mount, chroot)
#
# FRESH_MIRROR sets the Debian mirror; FRESH_KEEP=1 keeps the root for a look afterwards.
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
mirror=${FRESH_MIRROR:-http://deb.debian.org/debian}

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-check.sh needs root (debootstrap, mount and chroot): run it with sudo" >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

work=$(mktemp -d /var/tmp/tarnevo5-fresh.XXXXXX)
root=$work/root
mounted=()

cleanup() {
  local status=$?
  set +e
  # Whatever the tests left running inside (a sound server, a TNC) holds the mounts.
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -KILL "${proc#/proc/}" 2>/dev/null
  done
  sleep 0.5
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[$i]}" 2>/dev/null || umount -R -l "${mounted[$i]}"
  done
  if findmnt -rn -o TARGET | grep -q "^$root"; then
    echo "fresh-check: mounts under $root remain; it is left in place" >&2
  elif [ "${FRESH_KEEP:-0}" = 1 ]; then
    echo "fresh-check: the root is kept in $root"
  else
    # Never crosses into a mount, should one have survived after all.
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mount_into() {  # mount_into TARGET MOUNT-ARGS...
  local target=$root$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

step() { printf '\n== fresh-check: %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

step "debootstrap --variant=minbase bookworm from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" > "$work/debootstrap.log" 2>&1 \
  || { tail -30 "$work/debootstrap.log"; exit 1; }
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mount_into /proc -t proc proc
mount_into /sys -t sysfs sysfs
mount_into /dev --rbind /dev
mount --make-rslave "$root/dev"
mount_into /dev/shm -t tmpfs tmpfs

step "cloning the project"
# git is the one thing a new user brings: the README says it clones with git.
git clone --quiet --no-hardlinks "$project" "$root/root/tarnevo5"

inside() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/tarnevo5 && $1"
}

step "the README's test command: bash scripts/test.sh"
inside "bash scripts/test.sh"

step "the package: bash scripts/package.sh"
inside "bash scripts/package.sh"

step "passed: a fresh Debian 12 built, tested and packaged the project"
