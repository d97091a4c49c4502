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

# The clock faked to noon of a day by faketime's library, preloaded: the
# faketime program would make a semaphore in /dev/shm, and one that a
# killed run left fails a later run of the same process id.
# at_noon DATE: sets clock to the words that start a program so.
at_noon() {
    clock=(env "LD_PRELOAD=/usr/\$LIB/faketime/libfaketime.so.1" "FAKETIME=@$1 12:00:00")
}

# A fresh BBS directory of the example's files, named for a side and a
# number so that every name is its own DOS form: bbs L|W -> its path.
bbs() {
    local dir
    dir=$work/$1$(find "$work" -mindepth 1 -maxdepth 1 -type d | wc -l)
    mkdir "$dir"
    cp -p "$example"/* "$dir"
    echo "$dir"
}

# command_line linux|windows DIR DATE [NAME=VALUE...] [-- ARGUMENT...]
# Sets cmd to one side's run in DIR on DATE: the clock faked, a time
# limit, only the environment named, QXPATH=DIR unless the assignments
# name QXPATH in any case.
command_line() {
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
    cmd=(env -u QXPATH -u qxpath -u QXDRIVE_D TZ=UTC "${settings[@]}")
    at_noon "$date"
    if [ "$side" = linux ]; then
        cmd+=(timeout 60 "${clock[@]}" "$linux" "$@")
    else
        cmd+=(NO_FAKE_STAT=1 timeout 60 "${clock[@]}" wine "$exe" "$@")
    fi
}

# run linux|windows DIR DATE [NAME=VALUE...] [-- ARGUMENT...]
# Runs one side as command_line has it, in DIR, and keeps its standard
# output in DIR.out.
run() {
    command_line "$@"
    [ "$1" = windows ] && wine_start
    (cd "$2" && "${cmd[@]}" </dev/null) >"$2.out"
}

# What a directory holds (types, link counts, names, link targets), the
# bytes of its schedule files, and the output of the run.
state() {
    (
        cd "$1" && find . -printf '%y %n %p %l\n' | sort
        # A FIFO would be waited on.
        for file in SCHEDULE.BBS OTHER.BBS SCHEDULE.MST; do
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

# both NAME DATE PREPARE [NAME=VALUE...] [-- ARGUMENT...]: the same run
# on each side, in a BBS directory that the function PREPARE made ready.
both() {
    local name=$1 date=$2 prepare=$3
    shift 3
    local l w
    l=$(bbs L)
    w=$(bbs W)
    "$prepare" "$l"
    "$prepare" "$w"
    run linux "$l" "$date" "$@"
    run windows "$w" "$date" "$@"
    same "$name" "$w" "$l"
}

# How a case changes the example's BBS directory.
as_is() { :; }
incomplete_settings() { printf 'NET=1\r\n' >"$1/SCHEDULE.BBS"; }
too_many_lines() { for i in $(seq 51); do printf 'CITY=X\r\n'; done >"$1/SCHEDULE.BBS"; }
no_schedule() { rm "$1/SCHEDULE.BBS"; }
# No write bit: Wine shows the read-only attribute.
read_only() { chmod a-w "$1/SCHEDULE.BBS"; }
directory_as_mail_bag() { mkdir "$1/MBAG003.COM"; }
# The host's spelling stays, and a link keeps pointing at the file.
host_spelling() { mv "$1/SCHEDULE.BBS" "$1/schedule.bbs"; }
link_to_file() {
    mkdir "$1/REAL"
    mv "$1/SCHEDULE.BBS" "$1/REAL/Schedule.bbs"
    ln -s REAL/Schedule.bbs "$1/SCHEDULE.BBS"
}
# Only a plain file is read: anything else is refused at once with 75.
fifo() { rm "$1/SCHEDULE.BBS" && mkfifo "$1/SCHEDULE.BBS"; }
link_to_fifo() { rm "$1/SCHEDULE.BBS" && mkfifo "$1/FIFO" && ln -s FIFO "$1/SCHEDULE.BBS"; }
link_to_dev_zero() { rm "$1/SCHEDULE.BBS" && ln -s /dev/zero "$1/SCHEDULE.BBS"; }
directory_as_file() { rm "$1/SCHEDULE.BBS" && mkdir "$1/SCHEDULE.BBS"; }
# A hard-linked file is written in place: both names get the tag.
hard_link() { ln "$1/SCHEDULE.BBS" "$1/OTHER.BBS"; }
# With VELKTAG_MASTER=SCHEDULE.MST: the example as the master, the file
# tagged the night before (by rename, or in place beside its other name),
# not there (made from a master without a write bit, which it is given),
# one file with the master, or the master tagged.
master_of() { cp "$1/SCHEDULE.BBS" "$1/SCHEDULE.MST"; }
tagged_night_before() {
    master_of "$1"
    sed -i 's/^\(   NAME=.*\)\r$/\1 ~VELK Zone 1\/919 -\r/' "$1/SCHEDULE.BBS"
}
tagged_in_place() { tagged_night_before "$1" && hard_link "$1"; }
made_from_master() { master_of "$1" && rm "$1/SCHEDULE.BBS" && chmod a-w "$1/SCHEDULE.MST"; }
master_is_file() { ln "$1/SCHEDULE.BBS" "$1/SCHEDULE.MST"; }
master_tagged() { tagged_night_before "$1" && cp "$1/SCHEDULE.BBS" "$1/SCHEDULE.MST"; }

# The runs that hold on both hosts, one a row: name, date, preparation,
# then the assignments and, after --, the arguments. A control byte is no
# zone: the run ends silently, nothing written. The help words, and a
# command line that only looks like one.
cases=(
    "tag                     1991-03-15 as_is -- /Z1"
    "lower-case-option       1999-12-31 as_is -- /z2"
    "after-2099              2100-03-01 as_is -- /Z1"
    "no-zone                 1991-03-15 as_is"
    "no-qxpath               1991-03-15 as_is QXPATH="
    "missing-directory       1991-03-15 as_is QXPATH=/tmp/VTNONE/BBS -- /Z1"
    "incomplete-settings     1991-03-15 incomplete_settings -- /Z1"
    "too-many-lines          1991-03-15 too_many_lines -- /Z1"
    "no-schedule             1991-03-15 no_schedule -- /Z1"
    "read-only               1991-03-15 read_only -- /Z1"
    "directory-no-mail-bag   1991-03-15 directory_as_mail_bag -- /Z1"
    "host-spelling           1991-03-15 host_spelling -- /Z1"
    "link                    1991-03-15 link_to_file -- /Z1"
    "fifo                    1991-03-15 fifo -- /Z1"
    "link-to-fifo            1991-03-15 link_to_fifo -- /Z1"
    "link-to-dev-zero        1991-03-15 link_to_dev_zero -- /Z1"
    "directory-as-file       1991-03-15 directory_as_file -- /Z1"
    "hard-link               1991-03-15 hard_link -- /Z1"
    "master                  1991-03-15 tagged_night_before VELKTAG_MASTER=SCHEDULE.MST -- /Z1"
    "master-in-place         1991-03-15 tagged_in_place VELKTAG_MASTER=SCHEDULE.MST -- /Z1"
    "master-made             1991-03-15 made_from_master VELKTAG_MASTER=schedule.mst -- /Z1"
    "master-missing          1991-03-15 tagged_night_before VELKTAG_MASTER=SCHEDULE.MSX -- /Z1"
    "master-is-the-file      1991-03-15 master_is_file VELKTAG_MASTER=SCHEDULE.MST -- /Z1"
    "master-tagged           1991-03-15 master_tagged VELKTAG_MASTER=SCHEDULE.MST -- /Z1"
    $'control-byte-zone-01    1991-03-15 as_is -- /Z\x01'
    $'control-byte-zone-1a    1991-03-15 as_is -- /Z\x1a'
    $'control-byte-zone-1b    1991-03-15 as_is -- /Z\x1b'
    $'control-byte-zone-7f    1991-03-15 as_is -- /Z\x7f'
    "help                    1991-03-15 as_is -- --help"
    "help-slash              1991-03-15 as_is -- /?"
    "version                 1991-03-15 as_is -- --version"
    "no-help-word            1991-03-15 as_is -- --help x"
)
for row in "${cases[@]}"; do
    read -ra fields <<<"$row"
    both "${fields[@]}"
done

# A reader that goes away: the output is dropped, the file still tagged.
for reader in true "head -c 1"; do
    l=$(bbs L)
    w=$(bbs W)
    for side in linux windows; do
        dir=$l
        [ "$side" = windows ] && dir=$w && wine_start
        command_line "$side" "$dir" 1991-03-15 -- /Z1
        (cd "$dir" && "${cmd[@]}" </dev/null | $reader >/dev/null)
        : >"$dir.out"
    done
    same "reader-$reader" "$w" "$l"
done

# Standard output, or all three standard handles, closed: the file is
# tagged as always and nothing of the report reaches it. The shell closes
# them for the program alone; the shell before it needs its own.
at_noon 1991-03-15
for closed in ">&-" "<&- >&- 2>&-"; do
    l=$(bbs L)
    w=$(bbs W)
    (cd "$l" && env -u QXPATH TZ=UTC QXPATH="$l" timeout 60 "${clock[@]}" \
        sh -c "exec \"\$0\" /Z1 $closed" "$linux" </dev/null)
    wine_start
    (cd "$w" && env -u QXPATH TZ=UTC QXPATH="$w" NO_FAKE_STAT=1 timeout 60 "${clock[@]}" \
        sh -c "exec wine \"\$0\" /Z1 $closed" "$exe" </dev/null)
    : >"$l.out"
    : >"$w.out"
    same "closed-$closed" "$w" "$l"
done

# On a terminal, 50 columns wide: the code page 437 characters shown as
# such, the lines fitted to the width. Each side runs in a tmux of its own.
on_screen() {
    local side=$1 dir=$2 server=vt$$-$1
    command_line "$side" "$dir" 1991-03-15 -- /Z1
    local line
    printf -v line '%q ' "${cmd[@]}"
    tmux -u -L "$server" new-session -d -c "$dir" -x 50 -y 40 "$line; sleep 60"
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
