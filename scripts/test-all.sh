#!/usr/bin/env bash
# Builds velktag and runs every test: the plain build, then the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, a short run of each
# fuzz target, and the fault matrix on the real binary. Ends with the
# reliability figures of this run.
set -eu
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

# clang++ links its sanitizer runtime into the program, so the tests can
# still preload faketime into the sanitized binary.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVELKTAG_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure

bash scripts/fuzz.sh 5
bash scripts/fault-matrix.sh

echo
echo "Reliability figures of this run:"
cat build/fault-figures.txt build-fuzz/figures.txt
