#!/usr/bin/env bash
# A folder's manifest in the real windows on an X server (run under
# xvfb-run), driven with xdotool keys: `belegwerk FOLDER` asks whether to
# list and attest the folder, Return says "Ja"; the manifest is saved beside
# the folder and chosen as the file; Tab and Space prepare and save its
# sheet. `belegwerk --pruefen SHEET` then shows "Beleg prüfen – unverändert"
# and, after one byte of one file in the folder changed,
# "Beleg prüfen – ABWEICHUNG", ending 0 and 1. The folder given again with
# Return pressed twice checks the attested list and replaces nothing; a link
# pointed elsewhere is a difference; a renamed folder is checked after it was
# chosen in the folder dialog.
#   folder_window_x11.sh BELEGWERK
set -euo pipefail
BELEGWERK=$1
source "$(dirname "$0")/x11_driving.sh"
# Waits up to 60 s for the file $1.
appears() { for _ in $(seq 600); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }
# The id of a visible window titled $1, polled for up to 60 s: each visible
# window's name is compared as a whole (a title search by pattern misses a
# message box shown over the check window).
polled() {
    local id
    for _ in $(seq 300); do
        for id in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
            [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && { echo "$id"; return 0; }
        done
        sleep 0.2
    done
    return 1
}

folder="$WORK/Praxis Sicherung"
mkdir -p "$folder/Briefe"
printf 'Datenbestand vom Montag\n' > "$folder/daten.db"
printf 'Sehr geehrte Frau C.\n' > "$folder/Briefe/an Frau C.txt"
ln -s daten.db "$folder/verweis"
manifest="${folder}____manifest.sha256"
sheet="${manifest}____.txt"

# The folder from the command line: the question, Return for "Ja".
"$BELEGWERK" "$folder" & main=$!
box=$(window Sicherheitsabfrage) || fail "no question for the folder"
keys "$box" Return
appears "$manifest" || fail "no manifest saved"
head -n 1 "$manifest" | grep -qx "# Prüfsummenliste von Belegwerk für den Ordner: Praxis Sicherung" \
    || fail "the manifest does not name its folder"
(cd "$folder" && sha256sum -c --strict --quiet "$manifest") || fail "sha256sum does not confirm the manifest"

# Its sheet, as for any file.
save_sheet "$sheet" "$main"
grep -q "Dateiname : Praxis Sicherung____manifest.sha256" "$sheet" || fail "the sheet names another file"

# Unchanged: the manifest and every file of the folder.
check_shows "$sheet" "Beleg prüfen – unverändert" Escape 0

# The folder given again, Return pressed twice: the question's default is
# "Prüfen", which checks the attested list; "Schließen" ends the check. The
# attested list is never replaced, and no new one is made.
cp "$manifest" "$WORK/attested"
"$BELEGWERK" "$folder" & main=$!
box=$(window Sicherheitsabfrage) || fail "no question for the folder given again"
keys "$box" Return
wid=$(window "Beleg prüfen – unverändert") || fail "Return did not check the attested list"
keys "$wid" Return
kill "$main" 2>/dev/null || true
wait "$main" 2>/dev/null || true
cmp -s "$manifest" "$WORK/attested" || fail "the attested list was replaced"
! ls "${manifest}__"[0-9]* >/dev/null 2>&1 || fail "a new list was made"

# A link pointed elsewhere is a difference.
ln -sfn /etc/hostname "$folder/verweis"
check_shows "$sheet" "Beleg prüfen – ABWEICHUNG" Escape 1
ln -sfn daten.db "$folder/verweis"

# The folder renamed: the check says so,
# asks for the folder in a folder dialog (the path typed, Return), and
# checks the one chosen.
moved="$WORK/Sicherung alt"
mv "$folder" "$moved"
"$BELEGWERK" --pruefen "$sheet" & check=$!
box=$(polled Belegwerk) || fail "no notice that the folder is not beside the list"
keys "$box" Return
dialog=$(polled "Ordner der Liste wählen") || fail "no folder dialog"
keys "$dialog" ctrl+a
xdotool type --delay 20 -- "$moved"
keys "$dialog" Return
wid=$(window "Beleg prüfen – unverändert") || fail "the chosen folder was not checked"
keys "$wid" Escape
status=0; wait "$check" || status=$?
[ "$status" -eq 0 ] || fail "status $status after checking the chosen folder"
mv "$moved" "$folder"

# One byte of one file changed: ABWEICHUNG; Return presses "Schließen".
printf 'X' | dd of="$folder/Briefe/an Frau C.txt" bs=1 seek=0 conv=notrunc status=none
check_shows "$sheet" "Beleg prüfen – ABWEICHUNG" Return 1
echo "folder under X: manifest made and attested, kept when the folder is given again, a retargeted link and a changed file found, a renamed folder checked after choosing it"
