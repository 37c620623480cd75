# Sourced by run.sh, test.sh and screenshots.sh: installs the Debian packages
# of tools/packages that this machine lacks, then configures and builds the
# tree in build/ incrementally.
#
# Only apt-get needs root: as root it runs directly, otherwise through sudo;
# without sudo the script says in one line how root installs the packages
# and stops. The build runs as the calling user, so a user's tree stays the
# user's.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="$ROOT/build"
SCRIPT="tools/${0##*/}"

# read_packages ARRAY KIND...: appends the packages of these kinds in
# tools/packages to ARRAY.
read_packages() {
    local -n into=$1; shift
    local name kind rest k
    while read -r name kind rest; do
        [[ -z $name || $name == \#* ]] && continue
        case $kind in
            build|run|lib|test|bench) ;;
            *) echo "tools/packages: unbekannte Art „$kind“ bei $name" >&2; exit 1 ;;
        esac
        for k in "$@"; do
            if [[ $kind == "$k" ]]; then into+=("$name"); fi
        done
    done < "$ROOT/tools/packages"
}

# install_missing KIND...: installs the packages of these kinds that are not
# installed yet.
install_missing() {
    local wanted=() missing=() p
    read_packages wanted "$@"
    for p in "${wanted[@]}"; do
        [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == "install ok installed" ]] || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local hint="Installieren Sie sie als root, dann rufen Sie $SCRIPT erneut auf: su -c 'apt-get install --no-install-recommends ${missing[*]}'"
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "Es fehlen Debian-Pakete, und ohne sudo kann $SCRIPT sie nicht installieren. $hint" >&2
            exit 1
        fi
        apt=(sudo "${apt[@]}")
    fi
    echo "Fehlende Pakete werden installiert: ${missing[*]}"
    if ! { "${apt[@]}" update -q && "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"; }; then
        if [ "${apt[0]}" = sudo ]; then
            echo "Die Pakete ließen sich über sudo nicht installieren. $hint" >&2
        fi
        exit 1
    fi
}

# configure_and_build ON|OFF [TARGET...]: configures build/ with the tests on
# or off (on every run, so that one tree serves run.sh and test.sh in turn)
# and builds the targets, or everything.
configure_and_build() {
    local tests=$1; shift
    local first=() targets=()
    [ -f "$BUILD/CMakeCache.txt" ] || first=(-DCMAKE_BUILD_TYPE=Release)
    [ $# -eq 0 ] || targets=(--target "$@")
    cmake -S "$ROOT" -B "$BUILD" "${first[@]}" -DBELEGWERK_TESTS="$tests"
    cmake --build "$BUILD" -j "$(nproc)" "${targets[@]}"
}
