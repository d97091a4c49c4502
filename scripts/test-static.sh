#!/usr/bin/env bash
# Builds the static velktag (-DVELKTAG_STATIC=ON) and tests it: the binary
# is a static PIE with packed relocations and no name service, the Linux
# suite's end-to-end tests that need no faketime (which cannot reach a
# static binary) pass against it, among them the date from the real clock,
# and cpack -G TGZ makes its tarball, whose binary runs.
set -eu
cd "$(dirname "$0")/.."

. scripts/linux-test-build.sh velktag velktag_tests
cmake -S . -B build-static -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKTAG_STATIC=ON -DVELKTAG_WERROR=ON >/dev/null
cmake --build build-static -j "$jobs"

fail() {
    echo "test-static: $*" >&2
    exit 1
}
binary=build-static/velktag
headers=$(readelf -W -h -l -d "$binary")
grep -q 'Type: *DYN ' <<<"$headers" && grep -q 'Flags: .*PIE' <<<"$headers" || fail "$binary is no static PIE"
! grep -q 'INTERP\|(NEEDED)' <<<"$headers" || fail "$binary needs a loader or a shared library"
grep -q '(RELR)' <<<"$headers" || fail "$binary has no packed relative relocations"
# The name service would load the system's own libraries at run time.
! nm "$binary" | grep -q ' __nss_' || fail "$binary holds the C library's name service"

# The end-to-end tests whose runs do not depend on the faked date.
tests=(
    HelpWords*.*
    Recipes*.TheDocumentsHoldThemAsTheyAreRunHere
    Recipes*.AFileWithLinuxLineEndsIsOneLineAndTheRunEndsSilently
    Recipes*.TheLineEndFixMendsTheFileInPlace
    Recipes*.TheMasterCopyRecipeTagsOnEveryRun
    ExampleOnFat*.*
    RunOnFat*.*
    RunFaults*.ADirectoryPutInTheFilesPlaceIsLeftAsItIs
    RunFaults*.AFileChangedAfterItWasReadIsLeftToTheOtherProgram
    RunIdentity*.*
    RunRights*.*
    RunOutputs*.*
    RunOddFiles*.*
    SearchFailures*.*
    RunGates*.EachRefusalShowsExactlyItsBytesAndLeavesTheFile
    RunGates*.MissingDirectorySettingWarns
    RunFailures*.EachFailureEndsWithItsNumber
    RunFailures*.AFileLockedByAnotherProcessIsAPermissionFailure
    RunFailures*.AFailureWhileEndingTheRunShowsItsMessage
    RunSuccess*.ASecondRunIsRefusedByTheMarker
    RunSuccess*.ZoneAndCommandTailRules
    RunSuccess*.DosStylePathsAndDrives
    SystemCalls*.*
    Terminal*.BellOfAWarningLeavesNoGlyph
    Terminal*.AFailureWhileEndingTheRunWaitsForAKey
    TerminalBytes*.*
    RunClock*.*
)
filter=$(IFS=:; echo "${tests[*]}")
bash scripts/test-names-match.sh build/tests/velktag_tests "${tests[@]}"
VELKTAG_UNDER_TEST="$PWD/$binary" build/tests/velktag_tests --gtest_filter="$filter" --gtest_brief=1

# The tarball: one directory of the binary, the man page and the licence.
(cd build-static && rm -f velktag-*.tar.gz && cpack -G TGZ >/dev/null)
version=$(build/velktag --version | sed 's/^velktag //')
name=velktag-$version-linux-amd64
[ -f "build-static/$name.tar.gz" ] || fail "no build-static/$name.tar.gz: $(ls build-static/*.tar.gz)"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
tar -xzf "build-static/$name.tar.gz" -C "$unpacked"
[ "$(cd "$unpacked" && find . -type f | sort | tr '\n' ' ')" = "./$name/LICENSE ./$name/velktag ./$name/velktag.1 " ] ||
    fail "$name.tar.gz holds $(cd "$unpacked" && find . -type f | tr '\n' ' ')"
cmp -s "$unpacked/$name/velktag.1" man/velktag.1 && cmp -s "$unpacked/$name/LICENSE" LICENSE ||
    fail "$name.tar.gz: another man page or licence"
nm "$unpacked/$name/velktag" 2>&1 | grep -q 'no symbols' || fail "$name.tar.gz: velktag is not stripped"
cp -p examples/bbs/* "$unpacked"
(cd "$unpacked" && env -i TZ=UTC QXPATH=. "$unpacked/$name/velktag" /Z1) | grep -q '^Exiting successfully' &&
    grep -q '~VELK Zone 1/' "$unpacked/SCHEDULE.BBS" || fail "the velktag of $name.tar.gz does not tag the example"
echo "build-static/$name.tar.gz: a static PIE, the man page and the licence, tested"
