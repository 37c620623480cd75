# Sourced by the benchmark scripts: timing whole processes.

# Microseconds of one run of a shell command (wall clock).
elapsed() {
    local start end
    start=$(date +%s%N)
    bash -c "$1" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

# Microseconds of processor time (user and system) of one run of a shell command.
processor_time() {
    local TIMEFORMAT='%3U %3S'
    { time bash -c "$1" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.0f\n", ($1 + $2) * 1e6 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
