#!/usr/bin/env bash
# velktag.exe under Wine against the Linux build's velktag: each run on a
# fresh copy of the example BBS, the clock faked to the same day, must give
# byte for byte the same standard output, the same SCHEDULE.BBS and the same
# directory listing. The Windows decisions (names, drives, command line,
# attributes) have expected outputs of their own, made from a Linux run of
# what they stand for.
#   same_as_linux.sh VELKTAG_EXE LINUX_VELKTAG WINEPREFIX
set -eu
exe=$(realpath "$1")
linux=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
example=$here/../../examples/bbs
. "$here/../../scripts/wine-env.sh" "$3"
wine_start

work=$(mktemp -d /tmp/VTXXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
passed=0
failed=0

# A fresh BBS directory of the example's files, named for a side and a
# number so that every name is its own DOS form: bbs L|W -> its path.
bbs() {
    local dir
    dir=$work/$1$(find "$work" -mindepth 1 -maxdepth 1 -type d | wc -l)
    mkdir "$dir"
    cp -p "$example"/* "$dir"
    echo "$dir"
}

# run linux|windows DIR DATE [NAME=VALUE...] [-- ARGUMENT...]
# Runs one side in DIR on DATE, with QXPATH=DIR unless the assignments name
# QXPATH in any case, and keeps its standard output in DIR.out.
run() {
    local side=$1 dir=$2 date=$3
    shift 3
    local settings=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        settings+=("$1")
        shift
    done
    case " ${settings[*]}" in
    *" QXPATH="* | *" qxpath="*) ;;
    *) settings+=("QXPATH=$dir") ;;
    esac
    [ $# -gt 0 ] && shift
    local clean=(env -u QXPATH -u qxpath -u QXDRIVE_D TZ=UTC)
    if [ "$side" = linux ]; then
        (cd "$dir" && "${clean[@]}" "${settings[@]}" timeout 60 faketime "$date 12:00:00" "$linux" "$@" \
            </dev/null) >"$dir.out"
    else
        wine_start
        (cd "$dir" && "${clean[@]}" "${settings[@]}" NO_FAKE_STAT=1 timeout 60 \
            faketime "$date 12:00:00" wine "$exe" "$@" </dev/null) >"$dir.out"
    fi
}

# What a directory holds (types, link counts, names, link targets), the
# bytes of its schedule files, and the output of the run.
state() {
    (
        cd "$1" && find . -printf '%y %n %p %l\n' | sort
        # A FIFO would be waited on.
        for file in SCHEDULE.BBS OTHER.BBS; do
            [ -f "$file" ] && cat "$file"
        done
    ) | od -c
    od -c "$1.out"
}

# same NAME WINDOWS_DIR LINUX_DIR: the two runs left the same.
same() {
    if cmp -s <(state "$2") <(state "$3"); then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $1"
        diff <(state "$3") <(state "$2") | head -20
    fi
}

# both NAME DATE [NAME=VALUE...] [-- ARGUMENT...]: the same run on each side.
both() {
    local name=$1
    shift
    local l w
    l=$(bbs L)
    w=$(bbs W)
    prepare "$l"
    prepare "$w"
    run linux "$l" "$@"
    run windows "$w" "$@"
    same "$name" "$w" "$l"
}

prepare() { :; }

# Runs that hold on both hosts.
both tag 1991-03-15 -- /Z1
both lower-case-option 1999-12-31 -- /z2
both after-2099 2100-03-01 -- /Z1
both no-zone 1991-03-15
both no-qxpath 1991-03-15 QXPATH=
both missing-directory 1991-03-15 QXPATH=/tmp/VTNONE/BBS -- /Z1
prepare() { printf 'NET=1\r\n' >"$1/SCHEDULE.BBS"; }
both incomplete-settings 1991-03-15 -- /Z1
prepare() { for i in $(seq 51); do printf 'CITY=X\r\n'; done >"$1/SCHEDULE.BBS"; }
both too-many-lines 1991-03-15 -- /Z1
prepare() { rm "$1/SCHEDULE.BBS"; }
both no-schedule 1991-03-15 -- /Z1
# No write bit: Wine shows the read-only attribute.
prepare() { chmod a-w "$1/SCHEDULE.BBS"; }
both read-only 1991-03-15 -- /Z1
prepare() { mkdir "$1/MBAG003.COM"; }
both directory-no-mail-bag 1991-03-15 -- /Z1
# The host's spelling stays, and a link keeps pointing at the file.
prepare() { mv "$1/SCHEDULE.BBS" "$1/schedule.bbs"; }
both host-spelling 1991-03-15 -- /Z1
prepare() {
    mkdir "$1/REAL"
    mv "$1/SCHEDULE.BBS" "$1/REAL/Schedule.bbs"
    ln -s REAL/Schedule.bbs "$1/SCHEDULE.BBS"
}
both link 1991-03-15 -- /Z1
# Only a plain file is read: anything else is refused at once with 75.
prepare() { rm "$1/SCHEDULE.BBS" && mkfifo "$1/SCHEDULE.BBS"; }
both fifo 1991-03-15 -- /Z1
prepare() { rm "$1/SCHEDULE.BBS" && mkfifo "$1/FIFO" && ln -s FIFO "$1/SCHEDULE.BBS"; }
both link-to-fifo 1991-03-15 -- /Z1
prepare() { rm "$1/SCHEDULE.BBS" && ln -s /dev/zero "$1/SCHEDULE.BBS"; }
both link-to-dev-zero 1991-03-15 -- /Z1
prepare() { rm "$1/SCHEDULE.BBS" && mkdir "$1/SCHEDULE.BBS"; }
both directory-as-file 1991-03-15 -- /Z1
# A hard-linked file is written in place: both names get the tag.
prepare() { ln "$1/SCHEDULE.BBS" "$1/OTHER.BBS"; }
both hard-link 1991-03-15 -- /Z1
prepare() { :; }

# A control byte is no zone: the run ends silently, nothing written.
for zone in $'\x01' $'\x1a' $'\x1b' $'\x7f'; do
    both "control-byte-zone-$(printf %02x "'$zone")" 1991-03-15 -- "/Z$zone"
done
# The help words, and a command line that only looks like one.
both help 1991-03-15 -- --help
both help-slash 1991-03-15 -- '/?'
both version 1991-03-15 -- --version
both no-help-word 1991-03-15 -- --help x

# A reader that goes away: the output is dropped, the file still tagged.
for reader in true "head -c 1"; do
    l=$(bbs L)
    w=$(bbs W)
    (cd "$l" && env -u QXPATH TZ=UTC QXPATH="$l" timeout 60 faketime "1991-03-15 12:00:00" "$linux" /Z1 \
        </dev/null | $reader >/dev/null)
    wine_start
    (cd "$w" && env -u QXPATH TZ=UTC QXPATH="$w" NO_FAKE_STAT=1 timeout 60 faketime "1991-03-15 12:00:00" \
        wine "$exe" /Z1 </dev/null | $reader >/dev/null)
    : >"$l.out"
    : >"$w.out"
    same "reader-$reader" "$w" "$l"
done

# Standard output, or all three standard handles, closed: the file is
# tagged as always and nothing of the report reaches it. The shell closes
# them for the program alone; faketime needs its own.
for closed in ">&-" "<&- >&- 2>&-"; do
    l=$(bbs L)
    w=$(bbs W)
    (cd "$l" && env -u QXPATH TZ=UTC QXPATH="$l" timeout 60 faketime "1991-03-15 12:00:00" \
        sh -c "exec \"\$0\" /Z1 $closed" "$linux" </dev/null)
    wine_start
    (cd "$w" && env -u QXPATH TZ=UTC QXPATH="$w" NO_FAKE_STAT=1 timeout 60 faketime "1991-03-15 12:00:00" \
        sh -c "exec wine \"\$0\" /Z1 $closed" "$exe" </dev/null)
    : >"$l.out"
    : >"$w.out"
    same "closed-$closed" "$w" "$l"
done

# On a terminal, 50 columns wide: the code page 437 characters shown as
# such, the lines fitted to the width. Each side runs in a tmux of its own.
on_screen() {
    local side=$1 dir=$2 server=vt$$-$1
    local program=(faketime "1991-03-15 12:00:00" "$linux")
    [ "$side" = windows ] && program=(env NO_FAKE_STAT=1 faketime "1991-03-15 12:00:00" wine "$exe")
    local command
    printf -v command '%q ' env -u QXPATH TZ=UTC "QXPATH=$dir" "${program[@]}" /Z1
    tmux -u -L "$server" new-session -d -c "$dir" -x 50 -y 40 "timeout 60 $command; sleep 60"
    for _ in $(seq 100); do
        tmux -L "$server" capture-pane -p | grep -q 'Exiting successfully' && break
        sleep 0.2
    done
    tmux -L "$server" capture-pane -p >"$dir.out"
    tmux -L "$server" kill-server
}
l=$(bbs L)
w=$(bbs W)
wine_start
on_screen linux "$l"
on_screen windows "$w"
grep -qxF "$(printf '─%.0s' $(seq 50))" "$w.out" || echo "no underline of 50 columns on the screen" >>"$w.out"
same terminal "$w" "$l"

# A second run on the tagged file is refused on both.
l=$(bbs L)
w=$(bbs W)
run linux "$l" 1991-03-15 -- /Z1
run windows "$w" 1991-03-15 -- /Z1
run linux "$l" 1991-03-16 -- /Z1
run windows "$w" 1991-03-16 -- /Z1
same second-run "$w" "$l"

# Windows decisions, each against the Linux run of what it means there.
# Environment names are case-insensitive.
l=$(bbs L)
w=$(bbs W)
run linux "$l" 1991-03-15 -- /Z1
run windows "$w" 1991-03-15 "qxpath=$w" -- /Z1
same environment-names "$w" "$l"

# The command tail is the command line as it stands: a quoted argument keeps
# its quotes, so there is no zone.
l=$(bbs L)
w=$(bbs W)
run linux "$l" 1991-03-15 -- '"/Z1' 'extra"'
run windows "$w" 1991-03-15 -- '/Z1 extra'
same quoted-argument "$w" "$l"

# Drives are the real drive letters: QXDRIVE_D makes no drive D.
l=$(bbs L)
w=$(bbs W)
run linux "$l" 1991-03-15 'QXPATH=D:\' -- /Z1
run windows "$w" 1991-03-15 'QXPATH=D:\' "QXDRIVE_D=$w" -- /Z1
same real-drives "$w" "$l"

# A hidden file, by its attribute, is no mail bag.
l=$(bbs L)
w=$(bbs W)
cp -p "$w/MBAG002.COM" "$w/MBAG003.COM"
wine attrib +h "$(winepath -w "$w/MBAG003.COM")" >/dev/null 2>&1
run linux "$l" 1991-03-15 -- /Z1
run windows "$w" 1991-03-15 -- /Z1
cp "$w/MBAG003.COM" "$l/MBAG003.COM"
same hidden-attribute "$w" "$l"

# A host name is read in code page 437: "MBAGé01.COM" is a mail bag, é being
# one character there (82h) and two bytes of UTF-8 on Linux, which is one
# too many for MBAG???.COM.
l=$(bbs L)
w=$(bbs W)
rm "$l"/MBAG00?.COM "$w"/MBAG00?.COM
printf 'x' >"$w/MBAGé01.COM"
printf 'x' >"$l/MBAG"$'\x82'"01.COM"
run linux "$l" 1991-03-15 -- /Z1
run windows "$w" 1991-03-15 -- /Z1
mv "$w/MBAGé01.COM" "$w/MBAG"$'\x82'"01.COM"
same code-page-437-names "$w" "$l"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
