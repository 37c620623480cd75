#!/usr/bin/env bash
# Each file says which HAVAL the sheet carries: HAVAL-256 with 5 passes and
# the padding byte 0x80, where the published padding is 0x01.
# Usage: haval_documented.sh FILE...
set -euo pipefail
missing=0
for f in "$@"; do
  text=$(sed 's/\\-/-/g' "$f")
  for part in 'HAVAL-256 mit 5 Durchgängen' 'Auffüllbyte 0x80' '(0x01)'; do
    grep -qF -- "$part" <<<"$text" || { echo "$f lacks „$part“"; missing=1; }
  done
done
exit $missing
