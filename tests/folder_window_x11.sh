#!/usr/bin/env bash
# A folder's manifest in the real windows on an X server (run under
# xvfb-run), driven with xdotool keys: `belegwerk FOLDER` asks whether to
# list and attest the folder, Return says "Ja"; the manifest is saved beside
# the folder and chosen as the file; Tab and Space prepare and save its
# sheet. `belegwerk --pruefen SHEET` then shows "Beleg prüfen – unverändert"
# and, after one byte of one file in the folder changed,
# "Beleg prüfen – ABWEICHUNG", ending 0 and 1.
#   folder_window_x11.sh BELEGWERK
set -euo pipefail
BELEGWERK=$1
source "$(dirname "$0")/x11_driving.sh"
# Waits up to 60 s for the file $1.
appears() { for _ in $(seq 600); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }

folder="$WORK/Praxis Sicherung"
mkdir -p "$folder/Briefe"
printf 'Datenbestand vom Montag\n' > "$folder/daten.db"
printf 'Sehr geehrte Frau C.\n' > "$folder/Briefe/an Frau C.txt"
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

# One byte of one file changed: ABWEICHUNG; Return presses "Schließen".
printf 'X' | dd of="$folder/Briefe/an Frau C.txt" bs=1 seek=0 conv=notrunc status=none
check_shows "$sheet" "Beleg prüfen – ABWEICHUNG" Return 1
echo "folder under X: manifest made and attested, unverändert and ABWEICHUNG as titled"
