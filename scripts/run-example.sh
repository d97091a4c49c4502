#!/usr/bin/env bash
# Builds velktag and runs it on a copy of the bundled example BBS directory,
# so the example itself stays untagged; the copy is removed at the end.
set -eu
cd "$(dirname "$0")/.."

command -v cmake >/dev/null && command -v ninja >/dev/null && command -v g++ >/dev/null || bash scripts/install-deps.sh
cmake -S . -B build-example -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-example --target velktag -j "$(nproc)" >/dev/null

copy=$(mktemp -d /tmp/VTXXXXXX)
trap 'rm -rf "$copy"' EXIT
cp -p examples/bbs/* "$copy"
echo "BBS directory: $copy"
QXPATH="$copy" ./build-example/velktag /Z1
echo "--- NAME= line of $copy/SCHEDULE.BBS:"
grep -a '^NAME=' "$copy/SCHEDULE.BBS" | iconv -f CP437 -t UTF-8
echo "--- a second run on the same copy is refused:"
QXPATH="$copy" ./build-example/velktag /Z1
