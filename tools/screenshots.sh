#!/usr/bin/env bash
# Renews the README's screenshots in docs/ (the windows under Xvfb) and the
# picture of the printed page, rendered from its PDF.
source "$(dirname "$0")/setup.sh"
install_missing build run test
configure_and_build OFF belegwerk-screenshots
mkdir -p "$ROOT/docs"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$BUILD/tools/screenshots/belegwerk-screenshots" "$ROOT/docs"
pdftoppm -r 90 -png -singlefile "$ROOT/docs/ausdruck.pdf" "$ROOT/docs/ausdruck"
rm "$ROOT/docs/ausdruck.pdf"
