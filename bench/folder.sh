#!/usr/bin/env bash
# A folder's manifest against the peers: `belegwerk-digest --ordner DIR` on a
# folder of 20,000 files of 1 to 64 KiB (random sizes and bytes, in 100
# subfolders) plus one file of 1 GiB, all in the page cache, against
#   find DIR -type f -print0 | xargs -0 -P2 sha256sum
#   hashdeep -r -c sha256 DIR
# Whole processes, wall clock; the three commands take turns, RUNS times
# (default 5). Each turn gives the ratios peer time / our time; the figures
# are their medians. Ours writes its manifest beside DIR (removed before
# each turn, saved with fsync) and prints its five digests; the peers print
# their lines to /dev/null.
#   bench/folder.sh          (RUNS=n sets the turns)
source "$(dirname "$0")/../tools/setup.sh"
source "$ROOT/bench/timing.sh"
for tool in hashdeep /usr/bin/python3; do
    command -v "$tool" >/dev/null || {
        echo "bench/folder.sh braucht ${tool##*/}: apt-get install --no-install-recommends ${tool##*/}" >&2
        exit 1
    }
done

BENCH="$ROOT/build-bench"
cmake -S "$ROOT" -B "$BENCH" -DCMAKE_BUILD_TYPE=Release -DBELEGWERK_TESTS=OFF >/dev/null
cmake --build "$BENCH" -j "$(nproc)" --target belegwerk-digest >/dev/null
DIGEST="$BENCH/app/belegwerk-digest"

RUNS=${RUNS:-5}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
DIR="$WORK/Sicherung"

# The folder: the small files from one python3 process (20,000 processes
# of head would take longer than the benchmark), the large one from urandom.
/usr/bin/python3 - "$DIR" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20000)
for i in range(20000):
    sub = os.path.join(root, "teil%03d" % (i % 100))
    os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, "datei%05d.bin" % i), "wb") as f:
        f.write(os.urandom(rng.randint(1024, 64 * 1024)))
PY
head -c 1G /dev/urandom >"$DIR/datenbank.bak"
find "$DIR" -type f -exec cat {} + >/dev/null
BYTES=$(find "$DIR" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')

MANIFEST="${DIR}____manifest.sha256"
OURS="rm -f '$MANIFEST' && '$DIGEST' --ordner '$DIR'"
SUMS="find '$DIR' -type f -print0 | xargs -0 -P2 sha256sum"
DEEP="hashdeep -r -c sha256 '$DIR'"

# The three agree on the digests before they are timed.
bash -c "$OURS" >/dev/null
grep -v '^#' "$MANIFEST" | sed 's|  \./|  |' | sort >"$WORK/ours"
(cd "$DIR" && find . -type f -print0 | xargs -0 -P2 sha256sum) | sed 's|  \./|  |' | sort >"$WORK/sums"
(cd "$DIR" && hashdeep -r -l -c sha256 .) | awk -F, '!/^[%#]/ && NF == 3 { sub(/^\.\//, "", $3); print $2 "  " $3 }' \
    | sort >"$WORK/deep"
cmp -s "$WORK/ours" "$WORK/sums" || { echo "the manifest differs from sha256sum's lines" >&2; exit 1; }
cmp -s "$WORK/ours" "$WORK/deep" || { echo "the manifest differs from hashdeep's lines" >&2; exit 1; }

seconds() { awk -v us="$1" 'BEGIN { printf "%.2f", us / 1e6 }'; }
ratio() { awk -v p="$1" -v o="$2" 'BEGIN { printf "%.2f", p / o }'; }

echo "Folder: 20000 files of 1 to 64 KiB and one of 1 GiB, $((BYTES >> 20)) MiB, in the page cache"
echo "Machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| turn | ours s | sha256sum -P2 s | hashdeep s | sha256sum / ours | hashdeep / ours |"
echo "|------|--------|-----------------|------------|------------------|-----------------|"
O=() S=() H=() RS=() RH=()
for ((turn = 1; turn <= RUNS; turn++)); do
    # The order turns too, so that no side always follows the same one.
    case $((turn % 3)) in
    1) o=$(elapsed "$OURS"); s=$(elapsed "$SUMS"); h=$(elapsed "$DEEP") ;;
    2) s=$(elapsed "$SUMS"); h=$(elapsed "$DEEP"); o=$(elapsed "$OURS") ;;
    0) h=$(elapsed "$DEEP"); o=$(elapsed "$OURS"); s=$(elapsed "$SUMS") ;;
    esac
    O+=("$o") S+=("$s") H+=("$h") RS+=("$(ratio "$s" "$o")") RH+=("$(ratio "$h" "$o")")
    printf '| %4d | %6s | %15s | %10s | %16s | %15s |\n' "$turn" "$(seconds "$o")" "$(seconds "$s")" \
        "$(seconds "$h")" "${RS[-1]}" "${RH[-1]}"
done
echo
echo "Medians: ours $(seconds "$(printf '%s\n' "${O[@]}" | median)") s," \
    "sha256sum -P2 $(seconds "$(printf '%s\n' "${S[@]}" | median)") s," \
    "hashdeep $(seconds "$(printf '%s\n' "${H[@]}" | median)") s"
echo "Figures (medians of the ratios): sha256sum -P2 / ours $(printf '%s\n' "${RS[@]}" | median)," \
    "hashdeep / ours $(printf '%s\n' "${RH[@]}" | median)"
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
