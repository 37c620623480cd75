#!/usr/bin/env bash
# belegwerk-digest against `rhash --md5 --sha1 --sha256 --tiger` on a file in
# the page cache (default 512 MiB), quiet and then loaded: for the loaded
# figure this script starts one CPU-bound process per core beside both and
# ends them afterwards. Whole processes, taken in turn RUNS times (default
# 5); the figures are the medians of the pair-by-pair ratios rhash / ours
# (wall clock).
# With fair scheduling the loaded figure has a ceiling: our lanes (one per
# core) get one core's worth among the load, rhash (one thread) two thirds
# of one; the ceiling printed beside the figure is that 1.5, scaled by how
# much processor time the two need for the file.
#   bench/loaded.sh [SIZE_MIB]
source "$(dirname "$0")/common.sh"

SIZE_MIB=${1:-512}
RUNS=${RUNS:-5}
FILE=$(random_file "$SIZE_MIB")
OURS="$DIGEST $FILE"
PEER="rhash --md5 --sha1 --sha256 --tiger $FILE"

LOAD=()
stop_load() {
    if ((${#LOAD[@]})); then
        kill "${LOAD[@]}" 2>/dev/null || true
        wait "${LOAD[@]}" 2>/dev/null || true
    fi
    LOAD=()
}
trap 'stop_load; rm -rf "$WORK"' EXIT

# "ours_wall ours_cpu peer_wall peer_cpu peer/ours ours/peer"
row() {
    local what=$1 figures
    figures=$("$ROOT/bench/pairs.py" "$RUNS" "$OURS" "$PEER")
    read -r ow oc pw pc ratio _ <<<"$figures"
    ceiling=$(awk -v oc="$oc" -v pc="$pc" 'BEGIN { printf "%.2f", 1.5 * pc / oc }')
    printf '| %-28s | %7.0f | %7.0f | %8.0f | %8.0f | %11s | %s |\n' "$what" "$ow" "$oc" "$pw" "$pc" "$ratio" \
        "$([ "$what" = quiet ] && echo - || echo "$ceiling")"
}

echo "File: $SIZE_MIB MiB from /dev/urandom, in the page cache; $(nproc) cores; $(lscpu | sed -n 's/^Model name: *//p')"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg); median of $RUNS pairs"
echo
echo "| machine                      | ours ms | ours cpu ms | rhash ms | rhash cpu ms | rhash / ours | ceiling |"
echo "|------------------------------|---------|-------------|----------|--------------|--------------|---------|"
row quiet
for ((i = 0; i < $(nproc); i++)); do
    bash -c 'while :; do :; done' &
    LOAD+=($!)
done
row "one busy process per core"
stop_load
