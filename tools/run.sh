#!/usr/bin/env bash
# Builds Belegwerk and starts it: installs the missing Debian packages that
# building and running need (not those of the tests), configures with the
# tests off and builds only the two programs and the libraries they link.
source "$(dirname "$0")/setup.sh"
install_missing build run
configure_and_build OFF belegwerk belegwerk-digest
exec "$BUILD/app/belegwerk" "$@"
