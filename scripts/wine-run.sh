#!/usr/bin/env bash
# Runs a Windows program under Wine as the tests do:
#   scripts/wine-run.sh PREFIX PROGRAM [ARGUMENT...]
# It is the cross build's emulator, so ctest starts the tests through it.
set -eu
. "$(dirname "$0")/wine-env.sh" "$1"
shift
wine_start
exec wine "$@"
