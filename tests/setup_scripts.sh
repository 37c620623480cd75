#!/usr/bin/env bash
# tools/run.sh and tools/test.sh on a scripted machine: a copy of tools/ in a
# temporary tree, run with a search path that holds only stand-ins for id,
# sudo, dpkg-query, apt-get, cmake and ctest (which record their calls) and
# the few real commands the scripts use. Each row names a user, whether sudo
# is there and works, and which packages are already installed.
#   setup_scripts.sh SOURCE_DIR
set -uo pipefail
SOURCE=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The packages of these kinds in tools/packages, one line, in file order.
list() { awk -v kinds=" $* " '!/^[[:space:]]*(#|$)/ && index(kinds, " " $2 " ") {printf "%s%s", sep, $1; sep=" "}' \
             "$SOURCE/tools/packages"; }
BUILD_RUN=$(list build run)
TESTS=$(list test)

# Stand-ins; each records "name args" in $STATE/log.
BIN=$WORK/bin
mkdir -p "$BIN"
for tool in bash env dirname nproc; do ln -s "$(command -v "$tool")" "$BIN/$tool"; done
stub() { printf '#!/bin/bash\necho "%s $*" >> "$STATE/log"\n%s\n' "$1" "$2" > "$BIN/$1"; chmod +x "$BIN/$1"; }
stub id 'echo "$FAKE_UID"'
sudo_stub() { stub sudo '[ "$SUDO_WORKS" = yes ] || { echo "sudo: a password is required" >&2; exit 1; }; exec "$@"'; }
stub dpkg-query 'for p; do :; done; /usr/bin/grep -qx -- "$p" "$STATE/installed" && printf "install ok installed" || exit 1'
stub apt-get '[ "$1" = install ] && printf "%s\n" "${@:2}" >> "$STATE/installed"; exit 0'
stub cmake 'case "$1" in
  -S) /usr/bin/mkdir -p "$4/app"; : > "$4/CMakeCache.txt"
      printf "#!/bin/bash\necho \"belegwerk \$*\" >> \"\$STATE/log\"\n" > "$4/app/belegwerk"; /bin/chmod +x "$4/app/belegwerk" ;;
esac'
stub ctest ''

failures=0
fail() { echo "FAIL $row: $*"; failures=$((failures + 1)); }
logged() { /usr/bin/grep -qxF -- "$1" "$STATE/log"; }
expect() { logged "$1" || fail "no call \"$1\" in: $(/usr/bin/grep -v '^dpkg-query\|^id' "$STATE/log")"; }
refute() { ! /usr/bin/grep -qE -- "$1" "$STATE/log" || fail "unwanted call matching \"$1\": $(/usr/bin/grep -E -- "$1" "$STATE/log")"; }

# fresh ROW UID SUDO INSTALLED...: a new tree and machine for ROW.
fresh() {
    row=$1 FAKE_UID=$2
    STATE=$WORK/$row TREE=$WORK/$row/tree
    mkdir -p "$TREE/tools"
    cp "$SOURCE"/tools/{setup.sh,run.sh,test.sh,packages} "$TREE/tools/"
    rm -f "$BIN/sudo"
    [ "$3" = none ] || sudo_stub
    SUDO_WORKS=$([ "$3" = works ] && echo yes || echo no)
    shift 3
    printf '%s\n' "$@" > "$STATE/installed"
    : > "$STATE/log"
    export STATE FAKE_UID SUDO_WORKS
}
# script NAME ARGS...: runs tools/NAME in the tree; sets status, out, err.
script() {
    local name=$1; shift
    (cd "$TREE" && PATH=$BIN LC_ALL=C.UTF-8 "tools/$name" "$@" > "$STATE/out" 2> "$STATE/err")
    status=$?
    err=$(cat "$STATE/err")
}
apt_install() { echo "apt-get install -y -q --no-install-recommends $1"; }

# Root: apt-get directly, not through sudo, only the packages to build and
# run; the tests stay off, only the two programs are built, and the program
# starts with the arguments given.
fresh root_installs_program_packages 0 works
script run.sh --pruefen beleg.txt
[ "$status" -eq 0 ] || fail "status $status: $err"
expect "apt-get update -q"
expect "$(apt_install "$BUILD_RUN")"
refute '^sudo'
for p in $TESTS; do refute "^env .*apt-get install.* $p( |$)"; done
expect "cmake -S $TREE -B $TREE/build -DCMAKE_BUILD_TYPE=Release -DBELEGWERK_TESTS=OFF"
expect "cmake --build $TREE/build -j $(nproc) --target belegwerk belegwerk-digest"
expect "belegwerk --pruefen beleg.txt"

# A user with sudo: apt-get through sudo, the build as the user.
fresh user_with_sudo 1000 works
script run.sh
[ "$status" -eq 0 ] || fail "status $status: $err"
expect "sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q"
expect "sudo env DEBIAN_FRONTEND=noninteractive $(apt_install "$BUILD_RUN")"
expect "cmake --build $TREE/build -j $(nproc) --target belegwerk belegwerk-digest"

# A user without sudo, with cmake and gnupg installed already: one German
# line that names the missing packages in the command for root, nothing
# installed or built, and a failing status.
fresh user_without_sudo 1000 none cmake gnupg
script run.sh
missing=$(echo " $BUILD_RUN " | sed 's/ cmake / /; s/ gnupg / /; s/^ //; s/ $//')
[ "$status" -ne 0 ] || fail "status 0 without sudo"
[ "$(wc -l < "$STATE/err")" -eq 1 ] || fail "not one line: $err"
[[ $err == "Es fehlen Debian-Pakete, und ohne sudo kann tools/run.sh sie nicht installieren. Installieren Sie sie als root, dann rufen Sie tools/run.sh erneut auf: su -c 'apt-get install --no-install-recommends $missing'" ]] \
    || fail "hint: $err"
refute 'apt-get|^cmake'

# sudo refuses (no password, not in sudoers): the same hint for root.
fresh sudo_refused 1000 fails
script test.sh
[ "$status" -ne 0 ] || fail "status 0 though sudo failed"
[[ $err == *"Installieren Sie sie als root, dann rufen Sie tools/test.sh erneut auf: su -c 'apt-get install --no-install-recommends $(list build run test)'" ]] \
    || fail "hint: $err"
refute '^cmake'

# Everything installed: no apt-get at all.
fresh nothing_missing 1000 none $BUILD_RUN $TESTS
script run.sh
[ "$status" -eq 0 ] || fail "status $status: $err"
refute 'apt-get|^sudo'

# test.sh in a tree that run.sh made: the test packages come in addition, the
# configure turns the tests on in the existing tree, everything is built and
# every test runs; run.sh afterwards turns them off again.
fresh tests_after_program 0 none
script run.sh
script test.sh
[ "$status" -eq 0 ] || fail "test.sh status $status: $err"
expect "$(apt_install "$TESTS")"
expect "cmake -S $TREE -B $TREE/build -DBELEGWERK_TESTS=ON"
expect "cmake --build $TREE/build -j $(nproc)"
expect "ctest --output-on-failure -j $(nproc)"
: > "$STATE/log"
script run.sh
expect "cmake -S $TREE -B $TREE/build -DBELEGWERK_TESTS=OFF"

# A line of tools/packages with an unknown kind stops the script with its name.
fresh unknown_kind 0 none
echo "libfoo-dev  bild" >> "$TREE/tools/packages"
script run.sh
[ "$status" -ne 0 ] || fail "status 0 with an unknown kind"
[[ $err == *libfoo-dev* ]] || fail "error names no package: $err"
refute 'apt-get|^cmake'

[ "$failures" -eq 0 ] && echo "set-up scripts: all rows passed"
exit $((failures > 0))
