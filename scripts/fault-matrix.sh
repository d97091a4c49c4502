#!/usr/bin/env bash
# Builds the program and runs the fault matrix on it: every file and
# directory call of a clean run made to fail with each error that matters,
# and the process killed at each of them, under strace. Prints what went
# wrong, if anything, and the figures, which also go to build/fault-figures.txt.
set -eu -o pipefail
cd "$(dirname "$0")/.."

command -v strace >/dev/null && command -v faketime >/dev/null && command -v fusefat >/dev/null &&
    [ -x /usr/sbin/mkfs.vfat ] && VELKTAG_DEPS_CHECKED=1
. scripts/linux-test-build.sh velktag fault_matrix
./build/tests/fault_matrix "$jobs" | tee build/fault-matrix.log
grep '^fault matrix: [0-9]' build/fault-matrix.log > build/fault-figures.txt
