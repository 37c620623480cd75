#!/usr/bin/env bash
# Builds the Debian package from the build tree into a temporary folder and
# runs lintian on it. Fails on any lintian error or warning, and when the
# newest changelog entry is not for the package's version.
# Usage: package_lint.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
debs=("$out"/belegwerk_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one belegwerk_*.deb in $out"; ls "$out"; exit 1; }
deb=${debs[0]}

version=$(dpkg-deb -f "$deb" Version)
newest=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/belegwerk/changelog.gz | gzip -dc | head -n 1)
case "$newest" in
  "belegwerk ($version) "*) ;;
  *) echo "changelog's newest entry \"$newest\" is not for version $version"; exit 1 ;;
esac

# lintian notes running as root on standard error; that is no finding.
lintian --display-level '>=info' --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2)
