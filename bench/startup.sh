#!/usr/bin/env bash
# Start-up figures, whole processes, against their peers in the same run:
#   belegwerk-digest on a 1 KiB file   vs  rhash --md5 --sha1 --sha256 --tiger
#   belegwerk-digest --help            vs  rhash --help
# each taken in turn RUNS times (default 21): the medians of wall and
# processor milliseconds and of the pair-by-pair ratios ours / peer; then
# the main window's start to its first expose on Xvfb (bench/first-paint,
# median of RUNS starts), against the bound of 300 ms.
#   bench/startup.sh
source "$(dirname "$0")/common.sh"
cmake --build "$BENCH" -j "$(nproc)" --target belegwerk first-paint >/dev/null

RUNS=${RUNS:-21}
SMALL="$WORK/klein.bin"
head -c 1024 /dev/urandom >"$SMALL"

# row OURS_LABEL OURS PEER_LABEL PEER
row() {
    local ow oc pw pc ratio
    read -r ow oc pw pc _ ratio <<<"$("$ROOT/bench/pairs.py" "$RUNS" "$2" "$4")"
    printf '| %-34s | %7.1f | %11.1f | %-40s | %7.1f | %11.1f | %11s |\n' "$1" "$ow" "$oc" "$3" "$pw" "$pc" "$ratio"
}

echo "$(nproc) cores; $(lscpu | sed -n 's/^Model name: *//p'); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "median of $RUNS runs taken in turn"
echo
echo "| ours                               | ours ms | ours cpu ms | peer                                     | peer ms | peer cpu ms | ours / peer |"
echo "|------------------------------------|---------|-------------|------------------------------------------|---------|-------------|-------------|"
row "belegwerk-digest FILE (1 KiB)" "$DIGEST $SMALL" "rhash --md5 --sha1 --sha256 --tiger FILE" \
    "rhash --md5 --sha1 --sha256 --tiger $SMALL"
row "belegwerk-digest --help" "$DIGEST --help" "rhash --help" "rhash --help"

# The window: a fresh HOME, so that no remembered setting of the user's
# plays a part; each start ended once its window is exposed.
PAINTS=$(HOME="$WORK" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    bash -c 'for ((i = 0; i < $1; i++)); do "$2" "$3"; done' _ "$RUNS" "$BENCH/bench/first-paint" \
    "$BENCH/app/belegwerk" 2>/dev/null)
printf '| %-34s | %7s | %11s | %-40s | %7s | %11s | %11s |\n' "belegwerk: start to first expose" \
    "$(printf '%s\n' "$PAINTS" | median)" "" "bound" "300" "" \
    "$(awk -v ms="$(printf '%s\n' "$PAINTS" | median)" 'BEGIN { printf "%.2f", ms / 300 }')"
