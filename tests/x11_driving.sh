# Sourced by the X tests (run under xvfb-run), after they set BELEGWERK: a
# work folder as HOME that goes at the end with every program still running,
# the keys a user presses, sent with xdotool, and the steps both tests take.
set -euo pipefail
WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
# xdotool matches the titles with "ü" and "–" only in a UTF-8 locale.
export QT_QPA_PLATFORM=xcb HOME="$WORK" LC_ALL=C.UTF-8

fail() { echo "FAIL: $*" >&2; exit 1; }
# The id of the visible window whose whole title is $1, once it shows.
window() { timeout 60 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1; }
# Keys to the window $1: without a window manager the keyboard follows the
# pointer, so the pointer goes onto the window first.
keys() {
    local wid=$1; shift
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    xdotool mousemove --sync $((X + 5)) $((Y + 5))
    xdotool key --delay 100 "$@"
}

# The sheet $1 as the main window (pid $2, its file chosen) makes it: Tab to
# "Ausdruck vorbereiten", Space; Tab to "Druckdatei erstellen", Space; Escape
# says No to opening the folder. The program is ended after.
save_sheet() {
    local sheet=$1 main=$2 wid box
    wid=$(window Belegwerk) || fail "no main window"
    keys "$wid" Tab space
    keys "$wid" Tab space
    box=$(window Sicherheitsabfrage) || fail "no question after saving the sheet"
    [ -s "$sheet" ] || fail "no sheet saved"
    keys "$box" Escape
    kill "$main" 2>/dev/null || true
    wait "$main" 2>/dev/null || true
}

# `belegwerk --pruefen $1` (BELEGWERK) shows the window titled $2; key $3
# closes it, and the program ends with status $4.
check_shows() {
    local sheet=$1 title=$2 key=$3 expected=$4 check wid status=0
    "$BELEGWERK" --pruefen "$sheet" & check=$!
    wid=$(window "$title") || fail "no window titled '$title' for $sheet"
    keys "$wid" "$key"
    wait "$check" || status=$?
    [ "$status" -eq "$expected" ] || fail "status $status, not $expected, with '$title' for $sheet"
}
