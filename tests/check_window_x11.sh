#!/usr/bin/env bash
# The check window on a real X server (run under xvfb-run), driven with
# xdotool as a user drives it with keys: the main window makes and saves the
# sheet of a file, then `belegwerk --pruefen SHEET` shows the window titled
# "Beleg prüfen – unverändert" and, after one byte of the file changed,
# "Beleg prüfen – ABWEICHUNG"; closing it ends the program with the verdict
# as its status. A scan of the printed page (belegwerk-digest --pdf, then
# pdftoppm) is checked the same way; a photo of it whose text is blurred asks
# for the values to be compared with the paper; another file's name printed
# above its code is refused.
#   check_window_x11.sh BELEGWERK BELEGWERK-DIGEST
set -euo pipefail
BELEGWERK=$1
DIGEST=$2
source "$(dirname "$0")/x11_driving.sh"

file="$WORK/Praxis Sicherung.db"
printf 'Datenbestand vom Montag\n' > "$file"
sheet="${file}____.txt"

# The sheet as the window makes it, the file from the command line.
"$BELEGWERK" "$file" & main=$!
save_sheet "$sheet" "$main"
grep -q "Dateiname : Praxis Sicherung.db" "$sheet" || fail "the sheet names another file"

# Unchanged: the title says so; Escape closes the window and ends the program.
check_shows "$sheet" "Beleg prüfen – unverändert" Escape 0

# The printed page, scanned: the values come from its code.
"$DIGEST" --pdf "$sheet" >/dev/null || fail "no PDF of the sheet"
pdftoppm -r 150 -png -singlefile "${sheet%.txt}.pdf" "$WORK/scan"
check_shows "$WORK/scan.png" "Beleg prüfen – unverändert" Escape 0

# A photo sharp on the code, its text blurred: the window asks to compare
# the ends of the values with the paper. Return is "Nein": code and text
# differ, ABWEICHUNG; Alt+J is "Ja": the file is checked, unverändert.
convert "$WORK/scan.png" \( +clone -crop 100%x74%+0+0 -blur 0x3 \) -geometry +0+0 -composite "$WORK/foto.jpg"
for answer in Return:"Beleg prüfen – ABWEICHUNG":1 alt+j:"Beleg prüfen – unverändert":0; do
    IFS=: read -r key title expected <<<"$answer"
    "$BELEGWERK" --pruefen "$WORK/foto.jpg" & check=$!
    box=$(window "Gedruckten Text vergleichen") || fail "no question to compare the printed text"
    keys "$box" "$key"
    wid=$(window "$title") || fail "no window titled '$title' after $key"
    keys "$wid" Escape
    status=0
    wait "$check" || status=$?
    [ "$status" -eq "$expected" ] || fail "status $status, not $expected, after $key to the question"
done

# Another file's page (the same content, another name and time) with this
# file's code pasted over its own: the printed name and date are not the
# code's, so the window refuses it, ABWEICHUNG.
other="$WORK/Labor Auswertung.db"
cp "$file" "$other"
"$DIGEST" --beleg "$other" >/dev/null || fail "no sheet of the other file"
"$DIGEST" --pdf "${other}____.txt" >/dev/null || fail "no PDF of the other sheet"
pdftoppm -r 150 -png -singlefile "${other}____.pdf" "$WORK/anders"
height=$(identify -format %h "$WORK/scan.png")
top=$((height * 3 / 5))
convert "$WORK/anders.png" \( "$WORK/scan.png" -crop "100%x$((height - top))+0+$top" \) -geometry "+0+$top" -composite \
    "$WORK/ueberklebt.png"
check_shows "$WORK/ueberklebt.png" "Beleg prüfen – ABWEICHUNG" Escape 1

# One byte changed: ABWEICHUNG; Return presses "Schließen".
printf 'd' | dd of="$file" bs=1 seek=0 conv=notrunc status=none
check_shows "$sheet" "Beleg prüfen – ABWEICHUNG" Return 1
echo "check window under X: unverändert (sheet and scan), the question for a blurred text, another name printed above the code, and ABWEICHUNG as titled"
