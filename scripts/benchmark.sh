#!/usr/bin/env bash
# Builds the Release binary and measures it side by side with what it is
# measured against, in one run, with alternating repetitions and medians:
#   - a successful run on a 50-line SCHEDULE.BBS against /bin/true (the cost
#     of starting a process) and against sed -i making the same edit to a
#     copy of the same file;
#   - a run in a directory of 100,000 files and 10 mail bags (the run does
#     the mail-bag search) against find -maxdepth 1 -iname 'mbag???.com'.
# Then it counts the system calls of one run of each kind with strace.
#
#   scripts/benchmark.sh [repetitions [directory]]
#
# Repetitions default to 300 (the large directory gets a tenth of them); the
# BBS directories are made under the directory, /tmp by default (give a
# tmpfs such as /dev/shm to see the run without the disk's syncs). QXPATH
# names each as the host spells it, so every lookup is one call. Exits 1
# when a target is missed.
set -eu
cd "$(dirname "$0")/.."

command -v strace >/dev/null && command -v cmake >/dev/null && command -v ninja >/dev/null || bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release --target velktag -j 8 >/dev/null

python3 scripts/benchmark.py "$PWD/build-release/velktag" "${1:-300}" "${2:-/tmp}"
