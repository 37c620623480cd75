#!/usr/bin/env bash
# The monthly check's user units pass systemd-analyze verify, as the instance
# belegwerk-archiv@test.timer with its service, the program it starts present:
# no error and no warning.
# Usage: systemd_units.sh FOLDER-WITH-THE-UNITS
set -euo pipefail
units=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kind in service timer; do
  cp "$units/belegwerk-archiv@.$kind" "$work/"
  ln -s "belegwerk-archiv@.$kind" "$work/belegwerk-archiv@test.$kind"
done
cd "$work"
said=$(systemd-analyze verify --man=no belegwerk-archiv@test.timer belegwerk-archiv@test.service 2>&1) || {
  echo "$said"; exit 1; }
[ -z "$said" ] || { echo "$said"; exit 1; }
grep -q '^Persistent=true$' belegwerk-archiv@.timer
grep -q '^ExecStart=.*/belegwerk-digest --check %f --json$' belegwerk-archiv@.service
