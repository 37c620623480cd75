#!/usr/bin/env bash
# The archive run against the floor any user could script: an archive of 200
# files of 10 MiB (2,000 MiB, random bytes, in 20 subfolders), each with its
# sheet beside it, all in the page cache;
#   belegwerk-digest --check DIR      (five digests of every file, every sheet)
# against a shell loop of sha256sum -c over the same files (one SHA-256 each,
# its list made beforehand outside the archive):
#   for f in LISTS/*.sha256; do sha256sum -c --quiet "$f"; done
# Whole processes, wall clock; the two take turns, RUNS times (default 5).
# Each turn gives the ratio loop time / our time; the figure is their median.
#   bench/archive.sh          (RUNS=n sets the turns)
source "$(dirname "$0")/../tools/setup.sh"
source "$ROOT/bench/timing.sh"

BENCH="$ROOT/build-bench"
cmake -S "$ROOT" -B "$BENCH" -DCMAKE_BUILD_TYPE=Release -DBELEGWERK_TESTS=OFF >/dev/null
cmake --build "$BENCH" -j "$(nproc)" --target belegwerk-digest >/dev/null
DIGEST="$BENCH/app/belegwerk-digest"

RUNS=${RUNS:-5}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
DIR="$WORK/Archiv"
LISTS="$WORK/Listen"
mkdir -p "$DIR" "$LISTS"

for ((i = 0; i < 200; i++)); do
    sub="$DIR/jahr$((i % 20))"
    mkdir -p "$sub"
    file="$sub/sicherung$(printf '%03d' "$i").bak"
    head -c 10M /dev/urandom >"$file"
    "$DIGEST" --beleg "$file" >/dev/null || { echo "no sheet for $file" >&2; exit 1; }
    sha256sum "$file" >"$LISTS/$(printf '%03d' "$i").sha256"
done
find "$DIR" -type f -exec cat {} + >/dev/null

OURS="'$DIGEST' --check '$DIR'"
LOOP="for f in '$LISTS'/*.sha256; do sha256sum -c --quiet \"\$f\" || exit 1; done"

# Both find every file unchanged before they are timed.
bash -c "$OURS" >"$WORK/ours" || { echo "the archive run does not find every sheet unchanged" >&2; exit 1; }
grep -q 'unverändert: 200,' "$WORK/ours" || { echo "the archive run did not check 200 sheets" >&2; exit 1; }
bash -c "$LOOP" || { echo "the sha256sum loop does not pass" >&2; exit 1; }

seconds() { awk -v us="$1" 'BEGIN { printf "%.2f", us / 1e6 }'; }
ratio() { awk -v p="$1" -v o="$2" 'BEGIN { printf "%.2f", p / o }'; }

echo "Archive: 200 files of 10 MiB with their sheets, in the page cache"
echo "Machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| turn | ours s | sha256sum -c loop s | loop / ours |"
echo "|------|--------|---------------------|-------------|"
O=() L=() R=()
for ((turn = 1; turn <= RUNS; turn++)); do
    # The order turns too, so that neither always follows the other.
    if ((turn % 2)); then
        o=$(elapsed "$OURS"); l=$(elapsed "$LOOP")
    else
        l=$(elapsed "$LOOP"); o=$(elapsed "$OURS")
    fi
    O+=("$o") L+=("$l") R+=("$(ratio "$l" "$o")")
    printf '| %4d | %6s | %19s | %11s |\n' "$turn" "$(seconds "$o")" "$(seconds "$l")" "${R[-1]}"
done
echo
echo "Medians: ours $(seconds "$(printf '%s\n' "${O[@]}" | median)") s," \
    "sha256sum -c loop $(seconds "$(printf '%s\n' "${L[@]}" | median)") s"
echo "Figure (median of the ratios): loop / ours $(printf '%s\n' "${R[@]}" | median)"
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
