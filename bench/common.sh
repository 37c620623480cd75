# Sourced by run.sh and figure.sh: the Release build of the benchmark
# programs, a file of random bytes in the page cache, and timing helpers.
source "$(dirname "${BASH_SOURCE[0]}")/../tools/setup.sh"
install_missing build run test bench

BENCH="$ROOT/build-bench"
cmake -S "$ROOT" -B "$BENCH" -DCMAKE_BUILD_TYPE=Release -DBELEGWERK_BENCH=ON -DBELEGWERK_TESTS=OFF >/dev/null
cmake --build "$BENCH" -j "$(nproc)" --target our-hash peer-hash belegwerk-digest >/dev/null
OURS="$BENCH/bench/our-hash"
PEER="$BENCH/bench/peer-hash"
DIGEST="$BENCH/app/belegwerk-digest"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# random_file MIB: the path of a new file of MIB MiB random bytes, read once
# so that it sits in the page cache.
random_file() {
    local file="$WORK/random-$1.bin"
    head -c "$(($1 << 20))" /dev/urandom >"$file"
    cat "$file" >/dev/null
    echo "$file"
}

source "$ROOT/bench/timing.sh"

# python_md5 FILE: the command for python3's hashlib.md5 fed 1 MiB reads:
# Debian's python3 itself, not a wrapper that a PATH may put before it.
python_md5() {
    echo "/usr/bin/python3 -c 'import hashlib, sys
h = hashlib.md5()
with open(sys.argv[1], \"rb\") as f:
    while block := f.read(1 << 20):
        h.update(block)
print(h.hexdigest())' $1"
}
