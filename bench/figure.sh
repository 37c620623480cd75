#!/usr/bin/env bash
# The five-digest figure: `belegwerk-digest FILE` against the best single-digest
# peer of each digest, all five peers started at once and waited for, on a
# 512 MiB file of random bytes in the page cache. The two sides alternate
# five times; the figure is the median of the five ratios peers' time / our
# time (wall clock, whole processes).
#   bench/figure.sh            (run.sh calls it after its table)
# Peers: MD5 python3 hashlib fed 1 MiB reads; SHA-1, SHA-256 and Tiger
# libgcrypt (GCRY_MD_SHA1, GCRY_MD_SHA256, GCRY_MD_TIGER1) fed 1 MiB reads;
# HAVAL-256 with five passes libmhash's havalInit(ctx, 5, 256).
source "$(dirname "$0")/common.sh"

FILE=$(random_file 512)
CORES=$(nproc)
PEERS="$(python_md5 "$FILE") & $PEER gcrypt sha1 $FILE & $PEER gcrypt sha256 $FILE & $PEER gcrypt tiger $FILE \
& $PEER mhash haval5 $FILE & wait"
seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }

echo "File: 512 MiB from /dev/urandom, in the page cache; $CORES cores; $(lscpu | sed -n 's/^Model name: *//p')"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| run | peers at once s | ours s | peers / ours |"
echo "|-----|-----------------|--------|--------------|"
RATIOS=()
OUR_TIMES=()
for run in 1 2 3 4 5; do
    p=$(elapsed "$PEERS")
    o=$(elapsed "$DIGEST $FILE")
    r=$(awk -v p="$p" -v o="$o" 'BEGIN { printf "%.2f", p / o }')
    RATIOS+=("$r")
    OUR_TIMES+=("$o")
    printf '| %3d | %15s | %6s | %12s |\n' "$run" "$(seconds "$p")" "$(seconds "$o")" "$r"
done
echo
echo "Figure (median of the five ratios peers' time / our time): $(printf '%s\n' "${RATIOS[@]}" | median)"

# Our own limit without stitching: the processor time of each digest alone
# through our-hash (best of three, which other programs on the machine
# disturb least), the sum spread evenly over the cores.
SUM=0
for digest in md5 sha1 sha256 tiger haval; do
    t=$( (for i in 1 2 3; do processor_time "$OURS $digest $FILE"; done) | sort -n | head -1)
    SUM=$((SUM + t))
done
OURS_MEDIAN=$(printf '%s\n' "${OUR_TIMES[@]}" | median)
echo "Ours vs the sum of our single-digest costs / cores: $(seconds "$OURS_MEDIAN") s vs" \
    "$(seconds "$SUM") s / $CORES = $(seconds $((SUM / CORES))) s:" \
    "$(awk -v o="$OURS_MEDIAN" -v s="$SUM" -v c="$CORES" 'BEGIN { printf "%.2f", o / (s / c) }')"
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
