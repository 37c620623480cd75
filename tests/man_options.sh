#!/usr/bin/env bash
# Every option that a program's --help names must appear in its manual page.
# Usage: man_options.sh MANPAGE PROGRAM
set -euo pipefail
page=$1 program=$2
help=$("$program" --help)
text=$(sed 's/\\-/-/g' "$page")
options=$(grep -oE -- '(^|[[:space:],|[])--?[[:alpha:]][[:alnum:]-]*' <<<"$help" | grep -oE -- '--?[[:alpha:]][[:alnum:]-]*' | sort -u)
[ -n "$options" ] || { echo "$program --help names no option"; exit 1; }
missing=0
for option in $options; do
  grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|\$)" <<<"$text" || { echo "$page lacks $option"; missing=1; }
done
exit $missing
