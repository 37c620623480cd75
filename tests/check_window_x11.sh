#!/usr/bin/env bash
# The check window on a real X server (run under xvfb-run), driven with
# xdotool as a user drives it with keys: the main window makes and saves the
# sheet of a file, then `belegwerk --pruefen SHEET` shows the window titled
# "Beleg prüfen – unverändert" and, after one byte of the file changed,
# "Beleg prüfen – ABWEICHUNG"; closing it ends the program with the verdict
# as its status. A scan of the printed page (belegwerk-digest --pdf, then
# pdftoppm) is checked the same way.
#   check_window_x11.sh BELEGWERK BELEGWERK-DIGEST
set -euo pipefail
BELEGWERK=$1
DIGEST=$2
source "$(dirname "$0")/x11_driving.sh"

file="$WORK/Praxis Sicherung.db"
printf 'Datenbestand vom Montag\n' > "$file"
sheet="${file}____.txt"

# The sheet as the window makes it: the file from the command line, then
# Tab to "Ausdruck vorbereiten", Space; Tab to "Druckdatei erstellen", Space;
# Escape says No to opening the folder.
"$BELEGWERK" "$file" & main=$!
wid=$(window Belegwerk) || fail "no main window"
keys "$wid" Tab space
keys "$wid" Tab space
box=$(window Sicherheitsabfrage) || fail "no question after saving the sheet"
[ -s "$sheet" ] || fail "no sheet saved"
keys "$box" Escape
kill "$main" 2>/dev/null || true
wait "$main" 2>/dev/null || true
grep -q "Dateiname : Praxis Sicherung.db" "$sheet" || fail "the sheet names another file"

# Unchanged: the title says so; Escape closes the window and ends the program.
"$BELEGWERK" --pruefen "$sheet" & check=$!
wid=$(window "Beleg prüfen – unverändert") || fail "no window titled 'Beleg prüfen – unverändert'"
keys "$wid" Escape
status=0; wait "$check" || status=$?
[ "$status" -eq 0 ] || fail "status $status after an unchanged file"

# The printed page, scanned: the values come from its code.
"$DIGEST" --pdf "$sheet" >/dev/null || fail "no PDF of the sheet"
pdftoppm -r 150 -png -singlefile "${sheet%.txt}.pdf" "$WORK/scan"
"$BELEGWERK" --pruefen "$WORK/scan.png" & check=$!
wid=$(window "Beleg prüfen – unverändert") || fail "no window titled 'Beleg prüfen – unverändert' for the scan"
keys "$wid" Escape
status=0; wait "$check" || status=$?
[ "$status" -eq 0 ] || fail "status $status after the scan of an unchanged file"

# One byte changed: ABWEICHUNG; Return presses "Schließen".
printf 'd' | dd of="$file" bs=1 seek=0 conv=notrunc status=none
"$BELEGWERK" --pruefen "$sheet" & check=$!
wid=$(window "Beleg prüfen – ABWEICHUNG") || fail "no window titled 'Beleg prüfen – ABWEICHUNG'"
keys "$wid" Return
status=0; wait "$check" || status=$?
[ "$status" -eq 1 ] || fail "status $status after a changed byte"
echo "check window under X: unverändert (sheet and scan) and ABWEICHUNG as titled"
