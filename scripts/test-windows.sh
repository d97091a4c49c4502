#!/usr/bin/env bash
# Builds velktag.exe for 64-bit Windows with mingw-w64 and tests it under
# Wine: the portable unit tests and the Windows host tests through ctest,
# the end-to-end runs against the Linux build's velktag, then the zip
# (cpack -G ZIP) and one run of the velktag.exe it holds.
set -eu
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target velktag -j "$jobs"
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELKTAG_LINUX_BINARY="$PWD/build/velktag" >/dev/null
cmake --build build-windows -j "$jobs"

. scripts/wine-env.sh "$PWD/build-windows/wine"
wine_start
trap wine_stop EXIT
ctest --test-dir build-windows -j "$jobs" --output-on-failure

(cd build-windows && cpack -G ZIP >/dev/null)
zip=$(ls build-windows/velktag-*-win64.zip)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"; wine_stop' EXIT
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip")
[ "$(cd "$unpacked" && ls)" = "$(printf 'velktag.exe\nvelktag.txt')" ] || {
    echo "test-windows: $zip holds $(cd "$unpacked" && ls | tr '\n' ' ')" >&2
    exit 1
}
# Statically linked: it needs no DLL but those every Windows has.
imports=$(x86_64-w64-mingw32-objdump -p "$unpacked/velktag.exe" | sed -n 's/^\tDLL Name: //p' | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll msvcrt.dll " ] || {
    echo "test-windows: velktag.exe needs $imports" >&2
    exit 1
}
bash tests/win32/same_as_linux.sh "$unpacked/velktag.exe" build/velktag build-windows/wine >/dev/null
echo "$zip: velktag.exe (Windows' own DLLs only) and velktag.txt, the same runs as on Linux"
