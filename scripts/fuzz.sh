#!/usr/bin/env bash
# Builds the libFuzzer targets (clang++, ASan and UBSan) and runs each for
# the given number of seconds (default 5), starting from its seed corpus in
# fuzz/corpus/, in one process or in the given number of parallel jobs.
# New inputs go to build-fuzz/corpus/, broken properties and crashes to
# build-fuzz/artifacts/; the repository is left as it was.
# An input that takes over 30 s counts as a failure (a hang). Prints the
# executions of each target and writes the total to build-fuzz/figures.txt.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-5}
jobs=${2:-1}
root=$PWD

command -v clang++ >/dev/null && command -v faketime >/dev/null || bash scripts/install-deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVELKTAG_FUZZ=ON -DVELKTAG_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null

mkdir -p build-fuzz/artifacts
total=0
for source in fuzz/*_fuzz.cpp; do
    target=$(basename "$source" .cpp)
    name=${target%_fuzz}
    mkdir -p "build-fuzz/corpus/$name"
    log="$root/build-fuzz/$name.log"
    parallel=()
    [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
    # Each job writes its log (fuzz-N.log) to the working directory; the
    # fuzzer copies it into its own output when the job ends.
    mkdir -p "build-fuzz/jobs/$name"
    if ! (cd "build-fuzz/jobs/$name" && "$root/build-fuzz/fuzz/$target" "${parallel[@]}" \
            -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
            -artifact_prefix="$root/build-fuzz/artifacts/$name-" \
            "$root/build-fuzz/corpus/$name" "$root/fuzz/corpus/$name") >"$log" 2>&1; then
        echo "fuzz: $name FAILED; the input is in build-fuzz/artifacts/, the log in $log:" >&2
        grep -E 'property broken|ERROR|SUMMARY' "$log" >&2 || tail -20 "$log" >&2
        exit 1
    fi
    runs=$(awk '/^stat::number_of_executed_units:/ { sum += $2 } END { print sum + 0 }' "$log")
    printf 'fuzz: %-13s %9d executions in %ss, %s job(s)\n' "$name" "$runs" "$seconds" "$jobs"
    total=$((total + runs))
done
echo "fuzz executions: $total" | tee build-fuzz/figures.txt
