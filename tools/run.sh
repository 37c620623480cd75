#!/usr/bin/env bash
# Builds Belegwerk (installing missing Debian packages) and starts it.
source "$(dirname "$0")/setup.sh"
install_missing
configure_and_build
exec "$BUILD/app/belegwerk" "$@"
