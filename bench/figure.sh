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
source "$(dirname "$0")/../tools/setup.sh"
install_missing libgcrypt20-dev libmhash-dev python3 util-linux

BENCH="$ROOT/build-bench"
cmake -S "$ROOT" -B "$BENCH" -DCMAKE_BUILD_TYPE=Release -DBELEGWERK_BENCH=ON -DBELEGWERK_TESTS=OFF >/dev/null
cmake --build "$BENCH" -j "$(nproc)" --target our-hash peer-hash belegwerk-digest >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FILE="$WORK/data.bin"
head -c $((512 << 20)) /dev/urandom >"$FILE"
cat "$FILE" >/dev/null
PEER="$BENCH/bench/peer-hash"
OURS="$BENCH/bench/our-hash"
DIGEST="$BENCH/app/belegwerk-digest"
CORES=$(nproc)

MD5_PEER="python3 -c 'import hashlib, sys
h = hashlib.md5()
with open(sys.argv[1], \"rb\") as f:
    while block := f.read(1 << 20):
        h.update(block)
print(h.hexdigest())' $FILE"
PEERS="$MD5_PEER & $PEER gcrypt sha1 $FILE & $PEER gcrypt sha256 $FILE & $PEER gcrypt tiger $FILE & $PEER mhash haval5 $FILE & wait"

# Seconds (with nanoseconds) of one run of a shell command.
seconds() {
    local start end
    start=$(date +%s%N)
    bash -c "$1" >/dev/null 2>&1
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
# Processor seconds (user and system) of one run of a shell command.
cpu_seconds() {
    local TIMEFORMAT='%3U %3S'
    { time bash -c "$1" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.3f", $1 + $2 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "File: 512 MiB from /dev/urandom, in the page cache; $CORES cores; $(lscpu | sed -n 's/^Model name: *//p')"
echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| run | peers at once s | ours s | peers / ours |"
echo "|-----|-----------------|--------|--------------|"
RATIOS=()
OUR_TIMES=()
for run in 1 2 3 4 5; do
    p=$(seconds "$PEERS")
    o=$(seconds "$DIGEST $FILE")
    r=$(awk -v p="$p" -v o="$o" 'BEGIN { printf "%.2f", p / o }')
    RATIOS+=("$r")
    OUR_TIMES+=("$o")
    printf '| %3d | %15s | %6s | %12s |\n' "$run" "$p" "$o" "$r"
done
FIGURE=$(printf '%s\n' "${RATIOS[@]}" | median)
echo
echo "Figure (median of the five ratios peers' time / our time): $FIGURE"

# Our own limit without stitching: the processor time of each digest alone
# through our-hash (best of three, which other programs on the machine
# disturb least), the sum spread evenly over the cores.
SUM=0
for digest in md5 sha1 sha256 tiger haval; do
    t=$( (for i in 1 2 3; do cpu_seconds "$OURS $digest $FILE"; echo; done) | sort -g | head -1)
    SUM=$(awk -v s="$SUM" -v t="$t" 'BEGIN { printf "%.3f", s + t }')
done
OURS_MEDIAN=$(printf '%s\n' "${OUR_TIMES[@]}" | median)
echo "Ours vs the sum of our single-digest costs / cores: $OURS_MEDIAN s vs $SUM s / $CORES = " \
    "$(awk -v o="$OURS_MEDIAN" -v s="$SUM" -v c="$CORES" 'BEGIN { printf "%.3f s: %.2f", s / c, o / (s / c) }')"
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
