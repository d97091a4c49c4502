#!/usr/bin/env bash
# Cross-builds the static velktag for 64-bit and 32-bit ARM Linux (arm64,
# armhf) with Debian's cross compilers and tests each under qemu-user, the
# two side by side: the Linux suite's end-to-end tests that hold on any
# Linux run against it (faketime, preloaded into qemu, fakes the guest's
# clock too), then cpack -G TGZ makes its tarball. The 32-bit build must
# call the C library's large-file and 64-bit time functions only.
set -eu
cd "$(dirname "$0")/.."

started=$SECONDS
. scripts/linux-test-build.sh velktag velktag_tests
version=$(build/velktag --version | sed 's/^velktag //')

# The tests that hold on any Linux: not those that count or fault the
# program's system calls by strace (under qemu-user they are qemu's), nor
# the terminal's.
tests=(
    HelpWords*.*
    Recipes*.*
    ExampleOnFat*.*
    RunOnFat*.*
    -RunOnFat*.AFileWrittenInPlaceIsTaggedOrKeptWhole
    RunFaults*.*
    -RunFaults*.AFileChangedAfterItWasReadIsLeftToTheOtherProgram
    RunIdentity*.*
    RunOutputs*.*
    RunOddFiles*.*
    RunNames*.*
    SearchFailures*.*
    -SearchFailures*.AFailureOfTheBbsDirectoryIsReportedBeforeTheTag
    RunGates*.*
    RunFailures*.*
    RunSuccess*.*
    RunClock*.*
)
positive=()
negative=()
for test in "${tests[@]}"; do
    if [ "${test#-}" != "$test" ]; then negative+=("${test#-}"); else positive+=("$test"); fi
done
filter="$(IFS=:; echo "${positive[*]}")-$(IFS=:; echo "${negative[*]}")"
bash scripts/test-names-match.sh build/tests/velktag_tests "${tests[@]}"

# The symbols a 32-bit build without _FILE_OFFSET_BITS=64 or _TIME_BITS=64
# calls in the place of their large-file and 64-bit time forms.
narrow=(readdir stat fstat lstat fstatat stat64 fstat64 lstat64 fstatat64 open pread pwrite ftruncate fallocate
        fstatvfs getrlimit fcntl fcntl64 ioctl time clock_gettime localtime_r)

# arch TRIPLET QEMU: builds, checks and tests one architecture.
arch() {
    local name=$1 triplet=$2 qemu=$3
    local dir=build-$name
    cmake -S . -B "$dir" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release -DVELKTAG_STATIC=ON -DVELKTAG_WERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE="cmake/$triplet.cmake" >/dev/null
    cmake --build "$dir" -j $((jobs / 2 > 0 ? jobs / 2 : 1)) >/dev/null
    if [ "$name" = armhf ]; then
        local called
        called=$("$triplet-nm" -u "$dir/libvelk.a" "$dir/CMakeFiles/velktag.dir/src/main.cpp.o" |
            awk '$1 == "U" { print $2 }' | sort -u)
        for symbol in "${narrow[@]}"; do
            ! grep -qx "$symbol" <<<"$called" || {
                echo "test-arm: $name calls $symbol, not its large-file or 64-bit time form" >&2
                return 1
            }
        done
        grep -qx readdir64 <<<"$called" && grep -qx __localtime64_r <<<"$called" || {
            echo "test-arm: $name calls no readdir64 or __localtime64_r" >&2
            return 1
        }
    fi
    ! readelf -l "$dir/velktag" | grep -q INTERP || {
        echo "test-arm: $dir/velktag is not static" >&2
        return 1
    }

    # The program the Linux suite runs, by the name of the real one; qemu
    # keeps faketime's x86-64 library out of the guest.
    mkdir -p "$dir/under-qemu"
    printf '#!/bin/sh\nexec /usr/bin/%s -U LD_PRELOAD %q "$@"\n' "$qemu" "$PWD/$dir/velktag" >"$dir/under-qemu/velktag"
    chmod +x "$dir/under-qemu/velktag"
    VELKTAG_UNDER_TEST="$PWD/$dir/under-qemu/velktag" build/tests/velktag_tests --gtest_filter="$filter" \
        --gtest_brief=1

    (cd "$dir" && rm -f velktag-*.tar.gz && cpack -G TGZ >/dev/null)
    local tarball=$dir/velktag-$version-linux-$name.tar.gz
    local top=velktag-$version-linux-$name
    [ "$(tar -tzf "$tarball" | grep -v '/$' | sort | tr '\n' ' ')" = "$top/LICENSE $top/velktag $top/velktag.1 " ] || {
        echo "test-arm: $tarball holds $(tar -tzf "$tarball" | tr '\n' ' ')" >&2
        return 1
    }
    echo "$tarball: tested under $qemu"
}

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
arch arm64 aarch64-linux-gnu qemu-aarch64 >"$logs/arm64" 2>&1 &
arm64=$!
arch armhf arm-linux-gnueabihf qemu-arm >"$logs/armhf" 2>&1 &
armhf=$!
status=0
wait "$arm64" || status=1
wait "$armhf" || status=1
cat "$logs/arm64" "$logs/armhf"
[ "$status" -eq 0 ] || { echo "test-arm: failed" >&2; exit 1; }
echo "the ARM part took $((SECONDS - started)) s"
