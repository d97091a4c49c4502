#!/usr/bin/env bash
# Builds the Release binaries, the default (dynamic) one and the static one
# (-DVELKTAG_STATIC=ON), and measures fresh copies of both side by side with
# what they are measured against, with alternating repetitions and medians,
# on the disk and on tmpfs:
#   - a successful run on a 50-line SCHEDULE.BBS against /bin/true (the cost
#     of starting a process) and against sed -i making the same edit to a
#     copy of the same file;
#   - a run in a directory of 10,000 and one of 100,000 files with 10 mail
#     bags (the run does the mail-bag search) against
#     find -maxdepth 1 -iname 'mbag???.com'.
# Then it counts the system calls of one run of each build with strace.
# The figures go to docs/performance.md; none is a test: CI does not run it.
#
#   scripts/benchmark.sh [repetitions [disk-directory [tmpfs-directory]]]
#
# Repetitions default to 300 (the large directories get a tenth of them);
# the BBS directories are made under /tmp and /dev/shm by default. QXPATH
# names each as the host spells it, so every lookup is one call. Exits 1
# when a run is not read and written as it should be.
set -eu
cd "$(dirname "$0")/.."

command -v strace >/dev/null && command -v cmake >/dev/null && command -v ninja >/dev/null || bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release --target velktag -j 6 >/dev/null
cmake -S . -B build-release-static -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKTAG_STATIC=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release-static --target velktag -j 6 >/dev/null

python3 scripts/benchmark.py "${1:-300}" "${2:-/tmp}" "${3:-/dev/shm}" \
    default="$PWD/build-release/velktag" static="$PWD/build-release-static/velktag"
