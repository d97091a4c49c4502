#!/usr/bin/env bash
# Runs every fuzz target for longer: 10 minutes each, or the seconds given,
# in parallel jobs, one a core up to 8, or the number given. Jobs in
# parallel load the machine and let libFuzzer's timer interrupt the targets
# mid-run: faults that one quiet process never meets.
set -eu
cores=$(nproc)
exec bash "$(dirname "$0")/fuzz.sh" "${1:-600}" "${2:-$((cores < 8 ? cores : 8))}"
