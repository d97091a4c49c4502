#!/usr/bin/env bash
# Builds velktag.exe for 64-bit Windows with mingw-w64 and tests it under
# Wine, in a Wine prefix made afresh in the build directory: through ctest
# the portable unit tests, the Windows host tests and the end-to-end runs
# (compared with the Linux build's, and the Linux suite's runs that hold on
# both hosts); then the zip (cpack -G ZIP) and one run of the velktag.exe
# it holds. Every Wine program runs with a time limit, so nothing hangs.
set -eu
cd "$(dirname "$0")/.."

started=$SECONDS
. scripts/linux-test-build.sh velktag velktag_tests
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKTAG_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELKTAG_LINUX_BINARY="$PWD/build/velktag" \
    -DVELKTAG_LINUX_TESTS="$PWD/build/tests/velktag_tests" >/dev/null
cmake --build build-windows -j "$jobs"

. scripts/wine-env.sh "$PWD/build-windows/wine"
unpacked=$(mktemp -d)
finish() {
    wine_stop
    rm -rf "$unpacked" "$WINEPREFIX" "$WINEPREFIX.lock"
}
trap finish EXIT
wine_stop
rm -rf "$WINEPREFIX"
wine_start
# Wine now and then ends a test program before its first byte under load
# (no output, a hundredth of a second): such a test runs once more, and
# one that fails twice fails the suite.
ctest --test-dir build-windows -j "$jobs" --timeout 300 --output-on-failure --no-tests=error --repeat until-pass:2 </dev/null

(cd build-windows && cpack -G ZIP >/dev/null)
zip=$(ls build-windows/velktag-*-win64.zip)
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip")
[ "$(cd "$unpacked" && ls)" = "$(printf 'velktag.exe\nvelktag.txt')" ] || {
    echo "test-windows: $zip holds $(cd "$unpacked" && ls | tr '\n' ' ')" >&2
    exit 1
}
# Statically linked: it needs no DLL but those every Windows has.
imports=$(x86_64-w64-mingw32-objdump -p "$unpacked/velktag.exe" | sed -n 's/^\tDLL Name: //p' | sort | tr '\n' ' ')
[ "$imports" = "ADVAPI32.dll KERNEL32.dll msvcrt.dll " ] || {
    echo "test-windows: velktag.exe needs $imports" >&2
    exit 1
}
grep -q '^NAME' "$unpacked/velktag.txt" && grep -q $'\r$' "$unpacked/velktag.txt" || {
    echo "test-windows: velktag.txt is no manual with CR LF line ends" >&2
    exit 1
}
# The velktag.exe of the zip tags the example as the Linux build does.
for side in linux windows; do
    mkdir "$unpacked/$side"
    cp -p examples/bbs/* "$unpacked/$side"
done
# The clock faked by faketime's library, preloaded, not by the faketime
# program, whose semaphore a killed run leaves in /dev/shm.
noon=(LD_PRELOAD="/usr/\$LIB/faketime/libfaketime.so.1" "FAKETIME=@1991-03-15 12:00:00")
(cd "$unpacked/linux" && env -i TZ=UTC QXPATH=. "${noon[@]}" "$OLDPWD/build/velktag" /Z1) \
    >"$unpacked/linux.out"
(cd "$unpacked/windows" && env -i PATH="$PATH" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
    WINEDLLOVERRIDES="$WINEDLLOVERRIDES" LC_ALL=C.UTF-8 TZ=UTC QXPATH=. NO_FAKE_STAT=1 \
    "${noon[@]}" timeout 60 wine "$unpacked/velktag.exe" /Z1 </dev/null) >"$unpacked/windows.out"
cmp "$unpacked/linux.out" "$unpacked/windows.out" && cmp "$unpacked/linux/SCHEDULE.BBS" "$unpacked/windows/SCHEDULE.BBS" || {
    echo "test-windows: the zip's velktag.exe does not tag the example as the Linux build does" >&2
    exit 1
}
echo "$zip: velktag.exe (Windows' own DLLs only) and velktag.txt; the Windows part took $((SECONDS - started)) s"
