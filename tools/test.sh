#!/usr/bin/env bash
# Builds Belegwerk with its tests (installing missing Debian packages) and
# runs every test.
source "$(dirname "$0")/setup.sh"
install_missing
configure_and_build
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)"
