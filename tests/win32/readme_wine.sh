#!/usr/bin/env bash
# The README's lines for velktag.exe under Wine, run as written by a user
# of their own: a home whose ~/.wine does not exist yet, only the
# environment the lines set, velktag.exe in the working directory and the
# example BBS as /srv/bbs. Each run starts with no wineserver up, as runs
# a night apart do. What the README says of Wine's own messages on
# standard error must hold:
# - the prefix made first by its wineboot line, the run line and the
#   faketime line leave standard error empty and tag the file;
# - a run that makes the prefix itself puts Wine's lines first and runs;
# - the faketime line without NO_FAKE_STAT=1 gets Wine's notice of an
#   update and runs, and the next run without faketime gets it again;
# - the nightly batch, unpacked with velktag.exe into C:\velktag, tags
#   C:\BBS from the master that VELKTAG_MASTER names each night, the master
#   unchanged, its log holding the report and the words, and its exit
#   status telling the outcome; a tagged master is refused in its log.
#   readme_wine.sh VELKTAG_EXE
set -eu
exe=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
readme=$here/../../README.md
example=$here/../../examples/bbs

work=$(mktemp -d /tmp/VTXXXXXX)
homes=()
finish() {
    for home in ${homes[@]+"${homes[@]}"}; do
        WINEPREFIX=$home/.wine wineserver -k 2>/dev/null || true
    done
    rm -rf "$work"
}
trap finish EXIT
mkdir "$work/zip" "$work/bbs"
cp "$exe" "$work/zip/velktag.exe"
bbs_dos="Z:$(printf '%s' "$work/bbs" | tr / '\\')"
failed=0

# The README's line that starts so, its indent and /srv/bbs in its DOS
# spelling replaced.
readme_line() {
    local line
    line=$(grep -m1 -F "    $1" "$readme" | sed 's/^    //') ||
        { echo "readme_wine: no README line starts with: $1" >&2; exit 1; }
    printf '%s\n' "${line//Z:\\srv\\bbs/$bbs_dos}"
}
wineboot_line=$(readme_line "WINEDEBUG=-all wineboot --init")
run_line=$(readme_line "WINEDEBUG=-all QXPATH='Z:\\srv\\bbs' wine velktag.exe /Z1")
faked_line=$(readme_line "NO_FAKE_STAT=1 WINEDEBUG=-all")
batch_line=$(readme_line "WINEDEBUG=-all wine cmd /c")
# The README's batch, from its first line to its exit, saved with CR LF.
batch=$(sed -n '/^    @echo off$/,/^    exit \/b/p' "$readme" | sed 's/^    //; s/$/\r/')
[ -n "$batch" ] || { echo "readme_wine: no README batch starts with @echo off" >&2; exit 1; }

# step NAME HOME LINE: runs the line in the user's shell on a fresh copy of
# the example, once the home's wineserver is gone; NAME.out, NAME.err and
# NAME.bbs in the work directory.
step() {
    local name=$1 home=$2 line=$3
    WINEPREFIX=$home/.wine wineserver -w 2>/dev/null || true
    cp "$example"/* "$work/bbs"
    (cd "$work/zip" && env -i PATH=/usr/bin:/bin HOME="$home" timeout 300 /bin/sh -c "$line" \
        </dev/null >"$work/$name.out" 2>"$work/$name.err") || {
        echo "readme_wine: $name: exit status $?: $(cat "$work/$name.err")" >&2
        failed=1
    }
    cp "$work/bbs/SCHEDULE.BBS" "$work/$name.bbs"
}

# expect NAME TAGGED-WITH ERR-HOLDS: the run tagged the file (its report
# ends so, the file holds the text), and standard error is empty ("") or
# holds the text.
expect() {
    local name=$1 tag=$2 err=$3
    local out
    out=$(tr -d '\r' <"$work/$name.out")
    if [ "${out##*$'\n'}" != "Exiting successfully." ] || ! grep -qaF "$tag" "$work/$name.bbs"; then
        echo "readme_wine: $name did not tag the file with $tag: $out" >&2
        failed=1
    fi
    if { [ -z "$err" ] && [ -s "$work/$name.err" ]; } || { [ -n "$err" ] && ! grep -qF "$err" "$work/$name.err"; }; then
        echo "readme_wine: $name: standard error should ${err:+hold \"$err\"}${err:-be empty}: $(cat "$work/$name.err")" >&2
        failed=1
    fi
}

# A run on the real clock: its tag, whatever the day.
today="~VELK Zone 1/919 - .J"
made="$work/made-by-the-run"
homes+=("$made")
mkdir "$made"
step unmade "$made" "$run_line"
expect unmade "$today" "wine: created the configuration directory"

home="$work/home"
homes+=("$home")
mkdir "$home"
step wineboot "$home" "$wineboot_line"
step run "$home" "$run_line"
expect run "$today" ""
# faketime's wrapper refuses to start under a pid whose files a killed
# process left.
. "$here/../../scripts/clock-files.sh"
clear_dead_clock_files
step faked "$home" "$faked_line"
expect faked ".J91074 .E1534 " ""

step stat_faked "$home" "${faked_line#NO_FAKE_STAT=1 }"
expect stat_faked ".J91074 .E1534 " "has been updated"
step after "$home" "$run_line"
expect after "$today" "has been updated"
step again "$home" "$run_line"
expect again "$today" ""

# night NAME STATUS: runs the README's batch line as the user, once the
# wineserver is gone; its exit status must be STATUS.
drive_c=$home/.wine/drive_c
night() {
    local name=$1 status=$2 got=0
    WINEPREFIX=$home/.wine wineserver -w 2>/dev/null || true
    (cd "$work/zip" && env -i PATH=/usr/bin:/bin HOME="$home" timeout 300 /bin/sh -c "$batch_line" \
        </dev/null >"$work/$name.out" 2>"$work/$name.err") || got=$?
    if [ "$got" != "$status" ]; then
        echo "readme_wine: night $name: exit status $got, not $status: $(cat "$work/$name.err")" >&2
        failed=1
    fi
}
mkdir -p "$drive_c/velktag" "$drive_c/BBS"
cp "$exe" "$drive_c/velktag/velktag.exe"
printf '%s\n' "$batch" >"$drive_c/velktag/nightly.bat"
cp "$example"/* "$drive_c/BBS"
cp "$example/SCHEDULE.BBS" "$drive_c/BBS/SCHEDULE.MST"
# No copy over the file first: the run tags from the master itself.
if grep -qiE '^(copy|xcopy|type) ' <<<"$batch"; then
    echo "readme_wine: the batch copies a file: $batch" >&2
    failed=1
fi
night first 0
night second 0
log=$drive_c/velktag/velktag.log
if [ "$(grep -c 'Exiting successfully' "$log")" != 2 ] || ! grep -qaF "$today" "$drive_c/BBS/SCHEDULE.BBS" ||
    ! cmp -s "$example/SCHEDULE.BBS" "$drive_c/BBS/SCHEDULE.MST"; then
    echo "readme_wine: the batch did not tag the file from its master each night: $(cat "$log")" >&2
    failed=1
fi
# A tagged master: nothing written, and the log says why.
cp "$drive_c/BBS/SCHEDULE.BBS" "$drive_c/BBS/SCHEDULE.MST"
night tagged 1
grep -qF "velktag: the name in C:\BBS\SCHEDULE.MST, the master copy that VELKTAG_MASTER names, already carries a tag" \
    "$log" || {
    echo "readme_wine: the batch's log lacks the words of a refusal: $(cat "$log")" >&2
    failed=1
}

[ "$failed" -eq 0 ] && echo "readme_wine: the README's Wine lines do as it says"
exit "$failed"
