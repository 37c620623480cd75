#!/usr/bin/env bash
# Builds Belegwerk with its tests and runs every test: installs the missing
# Debian packages that building, running and the tests need, configures with
# the tests on (also in a tree that run.sh made) and builds everything.
source "$(dirname "$0")/setup.sh"
install_missing build run test
configure_and_build ON
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)"
