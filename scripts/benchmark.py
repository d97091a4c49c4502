#!/usr/bin/env python3
"""The measurements of scripts/benchmark.sh, which builds the binaries first.

    scripts/benchmark.py repetitions disk-directory tmpfs-directory NAME=BINARY...

Each binary is timed as a fresh copy of its bytes: the file the linker
wrote has a page-cache history of its own (written, rewritten, read by the
tests), and a fresh copy of the same bytes starts up to 17% faster, so
figures of the linker's file drift from build to build. An installed
binary is such a fresh copy too.
"""
import atexit, collections, os, random, re, shutil, statistics, subprocess, sys, tempfile, time

repetitions, disk, tmpfs = int(sys.argv[1]), sys.argv[2], sys.argv[3]
big_repetitions = max(5, repetitions // 10)
devnull = os.open("/dev/null", os.O_RDWR)

def make_work_directory(base):
    while True:
        path = os.path.join(base, "vb" + "".join(random.choices("abcdefghijklmnopqrstuvwxyz0123456789", k=6)))
        try:
            os.mkdir(path, 0o700)
            atexit.register(shutil.rmtree, path, True)
            return path
        except FileExistsError:
            pass

def fresh_copy(name, binary):
    copies = make_work_directory(disk)
    path = os.path.join(copies, "velktag-" + name)
    shutil.copyfile(binary, path)
    os.chmod(path, 0o755)
    return path

builds = [(name, fresh_copy(name, binary)) for name, binary in (a.split("=", 1) for a in sys.argv[4:])]
reference = builds[0][1]

# A schedule file of exactly 50 lines: the five settings and 45 others.
lines = [b"NET=123", b"NODE=45", b"NAME=My BBS", b"CITY=Raleigh", b"AREA=919"]
lines += [b"EVENT%02d=0%d:00 MAIL ROUTE ALL" % (i, i % 10) for i in range(45)]
schedule = b"".join(line + b"\r\n" for line in lines)

def make_bbs(work, name, files=0, bags=0):
    path = os.path.join(work, name)
    os.mkdir(path)
    for i in range(files):
        os.close(os.open(os.path.join(path, "msg%06d.txt" % i), os.O_CREAT | os.O_WRONLY, 0o644))
        if bags and i % (files // bags) == files // bags // 2:
            os.close(os.open(os.path.join(path, "MBAG%03d.COM" % (i * bags // files + 1)),
                             os.O_CREAT | os.O_WRONLY, 0o644))
    with open(os.path.join(path, "SCHEDULE.BBS"), "wb") as f:
        f.write(schedule)
    return path

def restore(path):
    """A fresh untagged schedule file, on the disk before the timing starts."""
    fd = os.open(os.path.join(path, "SCHEDULE.BBS"), os.O_WRONLY | os.O_TRUNC | os.O_CREAT, 0o644)
    os.write(fd, schedule)
    os.fsync(fd)
    os.close(fd)

def timed(argv, env):
    """Wall time of fork, exec and wait, in microseconds."""
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1),
               (os.POSIX_SPAWN_DUP2, devnull, 2)]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter_ns() - start
    if status != 0:
        sys.exit("%s failed with %d" % (argv, status))
    return elapsed / 1000.0

def velktag_env(bbs):
    return {"QXPATH": bbs, "LANG": "C"}

def tagged_by(binary, bbs):
    """What one run shows and leaves in the file."""
    restore(bbs)
    shown = subprocess.run([binary, "/Z1"], env=velktag_env(bbs), capture_output=True, check=True).stdout
    return shown, open(os.path.join(bbs, "SCHEDULE.BBS"), "rb").read()

def same_on_every_build(bbs):
    outcomes = {name: tagged_by(binary, bbs) for name, binary in builds}
    if len(set(outcomes.values())) != 1:
        sys.exit("the builds do not tag %s alike" % bbs)
    return outcomes[builds[0][0]][1]

def measure(contenders, count):
    """Runs each contender once per round, in an order that turns every
    round, and gives the median of each."""
    times = collections.defaultdict(list)
    for _ in range(3):
        timed(["/bin/true"], {})
    for round_number in range(count):
        turn = round_number % len(contenders)
        for name, argv, env, prepare in contenders[turn:] + contenders[:turn]:
            if prepare:
                prepare()
            times[name].append(timed(argv, env))
    return {name: statistics.median(values) for name, values in times.items()}

sed, find = shutil.which("sed"), shutil.which("find")
places = [("disk", disk), ("tmpfs", tmpfs)]
sizes = [10000, 100000]
figures = {}
for place, base in places:
    work = make_work_directory(base)
    small = make_bbs(work, "SMALL")
    copy = make_bbs(work, "SEDCOPY")
    # The edit that velktag makes, learnt from one run; sed is then given
    # exactly that edit, and both must give the same file.
    tagged = same_on_every_build(small)
    name_line = next(l for l in tagged.split(b"\r\n") if l.startswith(b"NAME="))
    assert not re.search(rb"[#&\\\n]", name_line)
    sed_argv = [sed, "-i", b"s#^NAME=.*\r$#" + name_line + b"\r#", os.path.join(copy, "SCHEDULE.BBS")]
    timed(sed_argv, {"LC_ALL": "C"})
    if open(os.path.join(copy, "SCHEDULE.BBS"), "rb").read() != tagged:
        sys.exit("sed did not make the same edit")
    print("%s: timing %d rounds on the 50-line file ..." % (place, repetitions), flush=True)
    contenders = [("/bin/true", ["/bin/true"], {}, None),
                  ("sed -i", sed_argv, {"LC_ALL": "C"}, lambda: restore(copy))]
    contenders += [("velktag " + name, [binary, "/Z1"], velktag_env(small), lambda: restore(small))
                   for name, binary in builds]
    figures[place] = measure(contenders, repetitions)
    for size in sizes:
        print("%s: a directory of %d files and 10 mail bags, %d rounds ..." % (place, size, big_repetitions),
              flush=True)
        big = make_bbs(work, "LARGE%d" % size, files=size, bags=10)
        same_on_every_build(big)
        found = subprocess.run([find, big, "-maxdepth", "1", "-iname", "mbag???.com"],
                               capture_output=True, check=True).stdout.split()
        if len(found) != 10:
            sys.exit("the large directory holds %d mail bags" % len(found))
        contenders = [("find", [find, big, "-maxdepth", "1", "-iname", "mbag???.com"], {}, None)]
        contenders += [("velktag " + name, [binary, "/Z1"], velktag_env(big), lambda big=big: restore(big))
                       for name, binary in builds]
        figures[(place, size)] = measure(contenders, big_repetitions)
        shutil.rmtree(big)

def row(label, values):
    print("| %s | %s |" % (label, " | ".join(values)))

# The tables, in Markdown, as docs/performance.md shows them.
print()
row("median, µs", [place for place, _ in places])
row("---", ["---:"] * len(places))
for name in ["/bin/true", "sed -i"] + ["velktag " + n for n, _ in builds]:
    row("`%s`, 50-line file" % name, ["{:,.0f}".format(figures[p][name]) for p, _ in places])
for size in sizes:
    for name in ["find"] + ["velktag " + n for n, _ in builds]:
        row("`%s` in {:,} files".format(size) % name, ["{:,.0f}".format(figures[(p, size)][name]) for p, _ in places])

print()
row("ratio", [place for place, _ in places])
row("---", ["---:"] * len(places))
for name, _ in builds:
    for against in ["/bin/true", "sed -i"]:
        row("velktag %s / `%s`" % (name, against),
            ["%.2f" % (figures[p]["velktag " + name] / figures[p][against]) for p, _ in places])
    for size in sizes:
        row("velktag %s / `find`, {:,} files".format(size) % name,
            ["%.2f" % (figures[(p, size)]["velktag " + name] / figures[(p, size)]["find"]) for p, _ in places])

# The goals, as figures only: a timing is never a test here.
goals = [("static", "tmpfs", "/bin/true", 1.15), ("static", "disk", "sed -i", 0.9),
         ("default", "tmpfs", "/bin/true", 1.45)]
print()
for name, place, against, goal in goals:
    if "velktag " + name in figures[place]:
        ratio = figures[place]["velktag " + name] / figures[place][against]
        print("goal: velktag %s at most %.2f x %s on %s: %.2f, %s" %
              (name, goal, against, place, ratio, "met" if ratio <= goal else "missed"))

def traced_calls(binary, bbs):
    restore(bbs)
    trace = os.path.join(work, "trace")
    subprocess.run(["strace", "-f", "-qq", "-y", "-o", trace, binary, "/Z1"], env=velktag_env(bbs),
                   stdout=subprocess.DEVNULL, check=True)
    calls = [l for l in open(trace, errors="replace").read().splitlines() if re.match(r"\d+ +\w+\(", l)]
    return [re.sub(r"^\d+ +", "", l) for l in calls]

def count_by_name(calls):
    counts = collections.Counter(re.match(r"(\w+)\(", c).group(1) for c in calls)
    return ", ".join("%s %d" % item for item in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0])))

# The checks that are no timing: the file read in blocks of 512 bytes and
# written whole by one call, one directory read.
missed = False
schedule_fd = r"\d+<[^>]*SCHEDULE\.BBS[^>]*>"
for name, binary in builds:
    calls = traced_calls(binary, small)
    print()
    print("system calls of one run of velktag %s on the 50-line file: %d" % (name, len(calls)))
    print("  " + count_by_name(calls))
    reads = [int(m.group(1)) for m in (re.match(r"read\(%s, .*, (\d+)\) +=" % schedule_fd, c) for c in calls) if m]
    writes = [int(m.group(1)) for m in (re.match(r"p?write(?:64)?\(%s, .*?, (\d+)(?:, \d+)?\) +=" % schedule_fd, c)
                                        for c in calls) if m]
    print("  schedule file: reads asked for %s bytes, writes of %s bytes" % (reads, writes))
    if not reads or any(r != 512 for r in reads) or len(writes) != 1 or writes[0] != len(tagged):
        print("  MISSED: the file is read in 512-byte blocks and written whole by one call")
        missed = True
    read = sorted({m.group(1) for m in (re.match(r"getdents64\(\d+<([^>]*)>", c) for c in calls) if m})
    print("  directories read: %s" % read)
    if len(read) != 1:
        print("  MISSED: the mail-bag search alone reads the directory")
        missed = True
sys.exit(1 if missed else 0)
