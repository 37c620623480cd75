#!/usr/bin/env bash
# The Debian package built from this tree depends on exactly the "run" and
# "lib" packages of tools/packages: the run ones come from the list itself,
# the libraries from dpkg-shlibdeps, so a library linked anew needs its line
# in tools/packages (and then README.md names it too).
# Usage: package_depends.sh BUILD_DIR PACKAGE_LIST
set -euo pipefail
build=$1 list=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
debs=("$out"/belegwerk_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one belegwerk_*.deb in $out"; ls "$out"; exit 1; }

depends=$(dpkg-deb -f "${debs[0]}" Depends)
# Names only: no versions, architectures or alternatives.
dpkg-deb -f "${debs[0]}" Depends | tr ',|' '\n\n' | sed 's/[(:].*//; s/[[:space:]]//g' | grep . | sort -u > "$out/package"
awk '!/^[[:space:]]*(#|$)/ && ($2 == "run" || $2 == "lib") {print $1}' "$list" | sort -u > "$out/list"
if ! diff -u "$out/list" "$out/package" > "$out/diff"; then
    echo "Depends: $depends"
    echo "tools/packages (run, lib) against the package's Depends (- only in the list, + only in the package):"
    tail -n +3 "$out/diff"
    exit 1
fi
echo "Depends: $depends"
