# Wine for velktag's tests; sourced: . scripts/wine-env.sh PREFIX
# A Wine prefix of its own, nothing of Wine's on the program's streams, and
# the known traps avoided:
# - A new wineserver starts Wine's services with the first program, and
#   they keep that program's stdout open: ctest would wait for them, or
#   hang. wine_start warms every new server up with a program whose output
#   goes to /dev/null.
# - A crash must not start winedebugger, which writes to stdout.
# - Under faketime, Wine needs NO_FAKE_STAT=1 (it checks its prefix by file
#   times) and a wineserver started without faketime: call wine_start
#   before each faked run.
# - Wine reads Linux file names, and writes to a terminal, in the locale's
#   character set: a UTF-8 locale keeps "é" one character.
# - A prefix is made by the first program that needs it; the tests make
#   theirs afresh (scripts/test-windows.sh), so none of a machine's own is
#   used.
export WINEPREFIX=$(realpath -m "$1")
export WINEDEBUG=-all
export WINEDLLOVERRIDES='winedbg.exe=d;mscoree=;mshtml='
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
. "$(dirname "${BASH_SOURCE[0]}")/clock-files.sh"

# Starts this prefix's wineserver unless it is up; clears the way for a
# faked run. It ends by itself five
# minutes after its last program.
wine_start() {
    clear_dead_clock_files
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        # The server and its programs must not inherit the lock.
        if wineserver -p300 9>&- 2>/dev/null; then
            timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
        fi
    ) 9>"$WINEPREFIX.lock"
}

# Ends this prefix's wineserver and the programs it serves.
wine_stop() {
    wineserver -k 2>/dev/null || true
}
