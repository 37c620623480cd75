# Sourced by the X tests (run under xvfb-run): a work folder as HOME that
# goes at the end with every program still running, and the keys a user
# presses, sent with xdotool.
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
