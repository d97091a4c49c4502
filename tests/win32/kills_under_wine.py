#!/usr/bin/env python3
"""velktag.exe under Wine killed at each call of its write-back.

Wine carries out a Windows program's calls in the program's own Linux
process: its reads, writes and flushes of a file as pwrite64, fsync and
the like, and what its server does for it (opening, renaming, removing)
as a request written to the server. strace, outside the program, kills
that process with SIGKILL on the way into each of those calls, once per
run, from the report's first line of the tag (after which the write-back
comes) to "Exiting successfully.": every moment a cut can fall between
two of them. A first traced run lists the calls; strace counts a call's
occurrences per process and name, so each kill lands on the one planned,
which the trace of the killed run must show.

After each kill the BBS directory must hold SCHEDULE.BBS old or new, or
torn with its journal beside it, or, cut between the two renames of
ReplaceFileW, no SCHEDULE.BBS but the old file set aside and the new one
beside it. The next run, not traced, must leave the new file (tagged, or
the tag found already there), nothing hidden beside it, and say on
standard error what it mended. Both ways are killed: the replace, and in
place (a hard link).

Usage: kills_under_wine.py VELKTAG_EXE [JOBS], in the environment of
scripts/wine-env.sh with its wineserver started. Ends with "N passed, M
failed".
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples", "bbs")
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
DAY = "@1991-03-15 12:00:00"
COMPLETED = b"Exiting successfully.\r\n"
ALREADY = b"already carries a tag"
# The calls of the program's process that change a file or ask Wine's
# server to: every write (a request to the server is one), its flushes,
# cuts and the attributes Wine keeps in extended attributes.
KILLED = ["write", "writev", "pwrite64", "fsync", "fdatasync", "ftruncate", "fsetxattr"]
HIDDEN = (".velktag-new", ".velktag-old", ".velktag-journal")


class Way:
    def __init__(self, name, linked):
        self.name, self.linked = name, linked


WAYS = [Way("replace", False), Way("in place, a hard link", True)]


def make_bbs(root, way):
    bbs = os.path.join(root, "BBS")
    os.makedirs(bbs)
    for name in os.listdir(EXAMPLES):
        shutil.copy(os.path.join(EXAMPLES, name), bbs)
    if way.linked:
        os.link(os.path.join(bbs, "SCHEDULE.BBS"), os.path.join(bbs, "SCHEDULE.LNK"))
    return bbs


def command(bbs, traced=None, log=None):
    """The run in bbs on the day: under strace with the injections traced,
    or plain. The clock is faked for velktag.exe's process alone."""
    environment = dict(os.environ, QXPATH="Z:" + bbs.replace("/", "\\"), TZ="UTC", NO_FAKE_STAT="1")
    run = ["wine", EXE, "/Z1"]
    faked = ["LD_PRELOAD=" + FAKETIME_LIB, "FAKETIME=" + DAY]
    if traced is None:
        return ["env"] + faked + run, environment
    argv = ["strace", "-f", "-qq", "-o", log, "-e", "trace=" + ",".join(KILLED), "-e", "signal=none"]
    for injection in traced:
        argv += ["-e", "inject=" + injection]
    for setting in faked:
        argv += ["-E", setting]
    return argv + run, environment


def clear_dead_clock_files():
    """faketime refuses to start under a pid whose files a killed process
    of that pid left in /dev/shm (the suites kill many): those of processes
    that are gone go first."""
    for name in os.listdir("/dev/shm"):
        m = re.match(r"^(?:sem\.faketime_sem_|faketime_shm_)(\d+)$", name)
        if m and not os.path.exists("/proc/" + m.group(1)):
            try:
                os.unlink(os.path.join("/dev/shm", name))
            except FileNotFoundError:
                pass


def run(bbs, traced=None, log=None):
    clear_dead_clock_files()
    argv, environment = command(bbs, traced, log)
    return subprocess.run(argv, env=environment, cwd=bbs, capture_output=True, stdin=subprocess.DEVNULL,
                          timeout=120)


CALL = re.compile(r"^(\d+) +(\w+)\((\d*)(.*)$")


def calls_of(log):
    """The program's calls in its trace: (name, occurrence, fd, text), the
    occurrence counted per name as strace counts them."""
    calls, counts = [], {}
    with open(log, encoding="latin-1") as trace:
        for line in trace:
            m = CALL.match(line)
            if not m or m.group(2) not in KILLED:
                continue
            name = m.group(2)
            counts[name] = counts.get(name, 0) + 1
            calls.append((name, counts[name], m.group(3), m.group(4)))
    return calls


def kill_points(way, work):
    """The calls from the tag's report to the end of the clean run."""
    root = os.path.join(work, "clean-" + str(WAYS.index(way)))
    bbs = make_bbs(root, way)
    log = os.path.join(root, "trace")
    done = run(bbs, [], log)
    if not done.stdout.endswith(COMPLETED):
        raise RuntimeError("the clean run of %s failed: %r %r" % (way.name, done.stdout, done.stderr))
    with open(os.path.join(bbs, "SCHEDULE.BBS"), "rb") as f:
        new = f.read()
    calls = calls_of(log)
    start = next(i for i, c in enumerate(calls) if "~VELK Zone" in c[3])
    end = next(i for i, c in enumerate(calls) if "Exiting successfully." in c[3])
    return calls[start + 1:end + 1], new


def left(bbs):
    return sorted(n for n in os.listdir(bbs) if n.endswith(HIDDEN))


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def check_kill(way, point, old, new, work, index):
    """None when the kill at the call passes, else what is wrong; what the
    cut left ("torn", "between renames", "left-over" or ""); and whether
    the kill fell on another call than planned (Wine's requests to its
    server vary by one now and then), where the cut is checked all the
    same."""
    root = os.path.join(work, "kill-%d-%d" % (WAYS.index(way), index))
    try:
        bbs = make_bbs(root, way)
        name, occurrence, fd, _ = point
        log = os.path.join(root, "trace")
        run(bbs, ["%s:signal=SIGKILL:when=%d" % (name, occurrence)], log)
        calls = calls_of(log)
        if not calls:
            return "the killed run made none of the calls", "", True
        moved = calls[-1][:2] != point[:2]
        schedule = os.path.join(bbs, "SCHEDULE.BBS")
        before = read(schedule)
        hidden = left(bbs)
        what = ""
        if before is None:
            if read(os.path.join(bbs, ".SCHEDULE.BBS.velktag-old")) != old or \
                    read(os.path.join(bbs, ".SCHEDULE.BBS.velktag-new")) is None:
                return "no SCHEDULE.BBS, and not the old file set aside with the new one beside it: %s" % hidden, "", moved
            what = "between renames"
        elif before not in (old, new):
            if ".SCHEDULE.BBS.velktag-journal" not in hidden:
                return "torn, and no journal beside it", "", moved
            what = "torn"
        elif [n for n in hidden if not n.endswith(".velktag-journal")]:
            what = "left-over"
        done = run(bbs)
        if not done.stdout and not done.stderr:
            # Wine under load now and then ends a program before its first
            # byte: velktag.exe always says something, so it never ran.
            done = run(bbs)
        after = read(schedule)
        if after != new:
            return "not the new file after the next run (status %d): %r %r" % (
                done.returncode, done.stdout[-200:], done.stderr[-300:]), what, moved
        if not (done.stdout.endswith(COMPLETED) or ALREADY in done.stderr):
            return "the next run's answer: %r %r" % (done.stdout[-80:], done.stderr[-200:]), what, moved
        if left(bbs):
            return "left after the next run: %s" % left(bbs), what, moved
        words = {"torn": b"its old content was put back", "between renames": b"its old file was put back",
                 "left-over": b"which a run cut in the middle of writing"}
        if what and words[what] not in done.stderr:
            return "mended without a word (%s): %r" % (what, done.stderr[-300:]), what, moved
        if way.linked and read(os.path.join(bbs, "SCHEDULE.LNK")) != after:
            return "the hard link no longer holds the file", what, moved
        return None, what, moved
    finally:
        shutil.rmtree(root, ignore_errors=True)


def kill_way(way, work, jobs):
    points, new = kill_points(way, work)
    with open(os.path.join(EXAMPLES, "SCHEDULE.BBS"), "rb") as f:
        old = f.read()
    failures, mended, moved = [], {}, 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        answers = pool.map(lambda item: check_kill(way, item[1], old, new, work, item[0]), enumerate(points))
        for point, (wrong, what, elsewhere) in zip(points, answers):
            if what:
                mended[what] = mended.get(what, 0) + 1
            moved += elsewhere
            if wrong:
                failures.append("%s #%d: %s" % (point[0], point[1], wrong))
    return len(points), mended, moved, failures


def main():
    global EXE
    EXE = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    work = tempfile.mkdtemp(prefix="VTKILL")
    passed = failed = 0
    try:
        for way in WAYS:
            count, mended, moved, failures = kill_way(way, work, jobs)
            for failure in failures:
                print("WRONG %s: %s" % (way.name, failure))
            told = ", ".join("%d %s" % (n, what) for what, n in sorted(mended.items())) or "nothing mended"
            print("kills under Wine, %s: %d kill points, %d of them a call off (%s), %d wrong: %s" %
                  (way.name, count, moved, told, len(failures), "ok" if not failures else "WRONG"))
            if failures:
                failed += 1
            else:
                passed += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
