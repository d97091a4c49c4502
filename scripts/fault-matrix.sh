#!/usr/bin/env bash
# Builds the program and runs the fault matrix on it: every file and
# directory call of a clean run made to fail with each error that matters,
# and the process killed at each of them, under strace. Prints what went
# wrong, if anything, and the figures, which also go to build/fault-figures.txt.
set -eu -o pipefail
cd "$(dirname "$0")/.."

command -v strace >/dev/null && command -v faketime >/dev/null && command -v fusefat >/dev/null &&
    [ -x /usr/sbin/mkfs.vfat ] || bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKTAG_WERROR=ON >/dev/null
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake --build build -j "$jobs" --target velktag fault_matrix >/dev/null
./build/tests/fault_matrix "$jobs" | tee build/fault-matrix.log
grep '^fault matrix: [0-9]' build/fault-matrix.log > build/fault-figures.txt
