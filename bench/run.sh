#!/usr/bin/env bash
# Throughput of our digests beside the peers that Debian packages, each pair
# timed alternately as whole processes on one file in the page cache.
#   bench/run.sh [SIZE_MIB]     (default 1024; RUNS=n sets the runs per command, default 3)
source "$(dirname "$0")/common.sh"

SIZE_MIB=${1:-1024}
RUNS=${RUNS:-3}
FILE=$(random_file "$SIZE_MIB")
BYTES=$((SIZE_MIB << 20))

mbps() { awk -v b="$BYTES" -v us="$1" 'BEGIN { printf "%.0f", b / us }'; }

# Times two commands alternately; prints "oursMBs peerMBs".
pair() {
    local a=() b=() i
    for ((i = 0; i < RUNS; i++)); do
        a+=("$(elapsed "$1")")
        b+=("$(elapsed "$2")")
    done
    echo "$(mbps "$(printf '%s\n' "${a[@]}" | median)") $(mbps "$(printf '%s\n' "${b[@]}" | median)")"
}

declare -A BEST BEST_CMD
# row DIGEST OUR_COMMAND LABEL=COMMAND...: one line per peer. A label that
# starts with "*" marks a peer that computes another function; it is shown
# but never counted as the row's best peer.
row() {
    local digest=$1 ours=$2 label cmd o p
    shift 2
    for peer in "$@"; do
        label=${peer%%=*}
        cmd=${peer#*=}
        read -r o p < <(pair "$ours" "$cmd")
        printf '| %-8s | %-34s | %9s | %9s | %5s |\n' "$digest" "$label" "$o" "$p" "$(awk -v o="$o" -v p="$p" 'BEGIN { printf "%.2f", o / p }')"
        [[ $label == \** ]] && continue
        if [ -z "${BEST[$digest]:-}" ] || [ "$p" -gt "${BEST[$digest]}" ]; then
            BEST[$digest]=$p
            BEST_CMD[$digest]=$cmd
        fi
    done
}

echo "File: $SIZE_MIB MiB from /dev/urandom, in the page cache; $(nproc) cores; median of $RUNS runs; MB/s = 10^6 bytes/s"
echo
echo "| digest   | peer                               | ours MB/s | peer MB/s | ours/peer |"
echo "|----------|------------------------------------|-----------|-----------|-----------|"
row MD5 "$OURS md5 $FILE" "openssl dgst -md5=openssl dgst -md5 $FILE" "md5sum=md5sum $FILE" \
    "rhash --md5=rhash --md5 $FILE" "libgcrypt=$PEER gcrypt md5 $FILE" "python3 hashlib=$(python_md5 "$FILE")"
row SHA-1 "$OURS sha1 $FILE" "openssl dgst -sha1=openssl dgst -sha1 $FILE" "sha1sum=sha1sum $FILE" \
    "rhash --sha1=rhash --sha1 $FILE" "libgcrypt=$PEER gcrypt sha1 $FILE"
row SHA-256 "$OURS sha256 $FILE" "openssl dgst -sha256=openssl dgst -sha256 $FILE" "sha256sum=sha256sum $FILE" \
    "rhash --sha256=rhash --sha256 $FILE" "libgcrypt=$PEER gcrypt sha256 $FILE"
row Tiger "$OURS tiger $FILE" "rhash --tiger=rhash --tiger $FILE" "libgcrypt=$PEER gcrypt tiger $FILE" \
    "libmhash=$PEER mhash tiger $FILE" "php hash_file tiger192,3=php -r 'hash_file(\"tiger192,3\", \"$FILE\");'"
# Five-pass HAVAL-256: PHP's, and libmhash's through its havalInit(ctx, 5,
# 256), which the library exports but its interface does not offer.
# libmhash's MHASH_HAVAL256 runs three passes: another function, with 3/5 of
# the work.
row HAVAL "$OURS haval $FILE" "php hash_file haval256,5=php -r 'hash_file(\"haval256,5\", \"$FILE\");'" \
    "libmhash havalInit(ctx, 5, 256)=$PEER mhash haval5 $FILE" \
    "*libmhash HAVAL-256/3 (3 passes)=$PEER mhash haval $FILE"

SEQUENTIAL="${BEST_CMD[MD5]}; ${BEST_CMD[SHA-1]}; ${BEST_CMD[SHA-256]}; ${BEST_CMD[Tiger]}; ${BEST_CMD[HAVAL]}"
CONCURRENT="${BEST_CMD[MD5]} & ${BEST_CMD[SHA-1]} & ${BEST_CMD[SHA-256]} & ${BEST_CMD[Tiger]} & ${BEST_CMD[HAVAL]} & wait"
MHASH3="$PEER mhash haval $FILE"
CONCURRENT3="${BEST_CMD[MD5]} & ${BEST_CMD[SHA-1]} & ${BEST_CMD[SHA-256]} & ${BEST_CMD[Tiger]} & $MHASH3 & wait"
row "all five" "$DIGEST $FILE" "best peers in turn=$SEQUENTIAL" "best peers at once=$CONCURRENT" \
    "*at once, HAVAL with 3 passes=$CONCURRENT3" "rhash, four of five=rhash --md5 --sha1 --sha256 --tiger $FILE"

echo
"$ROOT/bench/figure.sh"
