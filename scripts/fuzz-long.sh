#!/usr/bin/env bash
# Runs every fuzz target for longer: 10 minutes each, or the seconds given.
set -eu
exec bash "$(dirname "$0")/fuzz.sh" "${1:-600}"
