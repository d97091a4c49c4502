#!/usr/bin/env python3
"""The measurements of scripts/benchmark.sh, which builds the binary first.

    scripts/benchmark.py binary repetitions directory
"""
import atexit, collections, os, random, re, shutil, statistics, subprocess, sys, time

binary, repetitions, base = sys.argv[1], int(sys.argv[2]), sys.argv[3]
big_repetitions = max(5, repetitions // 10)
devnull = os.open("/dev/null", os.O_RDWR)

def make_work_directory():
    while True:
        path = os.path.join(base, "vb" + "".join(random.choices("abcdefghijklmnopqrstuvwxyz0123456789", k=6)))
        try:
            os.mkdir(path, 0o700)
            return path
        except FileExistsError:
            pass

work = make_work_directory()
atexit.register(shutil.rmtree, work, True)

# A schedule file of exactly 50 lines: the five settings and 45 others.
lines = [b"NET=123", b"NODE=45", b"NAME=My BBS", b"CITY=Raleigh", b"AREA=919"]
lines += [b"EVENT%02d=0%d:00 MAIL ROUTE ALL" % (i, i % 10) for i in range(45)]
schedule = b"".join(line + b"\r\n" for line in lines)

def make_bbs(name, files=0, bags=0):
    path = os.path.join(work, name)
    os.mkdir(path)
    for i in range(files):
        os.close(os.open(os.path.join(path, "msg%05d.txt" % i), os.O_CREAT | os.O_WRONLY, 0o644))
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

small = make_bbs("SMALL")
copy = make_bbs("SEDCOPY")
print("making a directory of 100,000 files and 10 mail bags ...", flush=True)
big = make_bbs("LARGE", files=100000, bags=10)
find = shutil.which("find")
sed = shutil.which("sed")

# The edit that velktag makes, done once to learn the new NAME= line; sed
# is then given exactly that edit, and both must give the same file.
subprocess.run([binary, "/Z1"], env=velktag_env(small), stdout=subprocess.DEVNULL, check=True)
tagged = open(os.path.join(small, "SCHEDULE.BBS"), "rb").read()
name_line = next(l for l in tagged.split(b"\r\n") if l.startswith(b"NAME="))
assert not re.search(rb"[#&\\\n]", name_line)
sed_argv = [sed, "-i", b"s#^NAME=.*\r$#" + name_line + b"\r#", os.path.join(copy, "SCHEDULE.BBS")]
sed_env = {"LC_ALL": "C"}
timed(sed_argv, sed_env)
if open(os.path.join(copy, "SCHEDULE.BBS"), "rb").read() != tagged:
    sys.exit("sed did not make the same edit")
found = subprocess.run([find, big, "-maxdepth", "1", "-iname", "mbag???.com"],
                       capture_output=True, check=True).stdout.split()
if len(found) != 10:
    sys.exit("the large directory holds %d mail bags" % len(found))

def measure(contenders, count):
    """Runs each contender once per round, in an order that turns every
    round, and gives the median of each."""
    times = collections.defaultdict(list)
    for round_number in range(count):
        turn = round_number % len(contenders)
        for name, argv, env, prepare in contenders[turn:] + contenders[:turn]:
            if prepare:
                prepare()
            times[name].append(timed(argv, env))
    return {name: statistics.median(values) for name, values in times.items()}

print("timing %d rounds on the 50-line file and %d in the large directory ..." % (repetitions, big_repetitions),
      flush=True)
for _ in range(3):
    timed(["/bin/true"], {})
small_times = measure([
    ("/bin/true", ["/bin/true"], {}, None),
    ("velktag /Z1", [binary, "/Z1"], velktag_env(small), lambda: restore(small)),
    ("sed -i", sed_argv, sed_env, lambda: restore(copy)),
], repetitions)
big_times = measure([
    ("velktag /Z1 in 100,000 files", [binary, "/Z1"], velktag_env(big), lambda: restore(big)),
    ("find -maxdepth 1 -iname", [find, big, "-maxdepth", "1", "-iname", "mbag???.com"], {}, None),
], big_repetitions)

print()
print("%-32s %12s" % ("median wall time", "microseconds"))
for name, value in list(small_times.items()) + list(big_times.items()):
    print("%-32s %12.0f" % (name, value))

ratios = [
    ("velktag / true", small_times["velktag /Z1"] / small_times["/bin/true"], 1.2),
    ("velktag / sed -i", small_times["velktag /Z1"] / small_times["sed -i"], None),
    ("velktag search / find", big_times["velktag /Z1 in 100,000 files"] / big_times["find -maxdepth 1 -iname"], 1.0),
]
print()
missed = False
for name, ratio, target in ratios:
    verdict = ""
    if target is not None:
        verdict = "target <= %.1f: %s" % (target, "met" if ratio <= target else "MISSED")
        missed |= ratio > target
    print("%-32s %12.2f   %s" % (name, ratio, verdict))

def traced_calls(bbs):
    restore(bbs)
    trace = os.path.join(work, "trace")
    subprocess.run(["strace", "-f", "-qq", "-y", "-o", trace, binary, "/Z1"], env=velktag_env(bbs),
                   stdout=subprocess.DEVNULL, check=True)
    calls = [l for l in open(trace, errors="replace").read().splitlines() if re.match(r"\d+ +\w+\(", l)]
    return [re.sub(r"^\d+ +", "", l) for l in calls]

def count_by_name(calls):
    counts = collections.Counter(re.match(r"(\w+)\(", c).group(1) for c in calls)
    return ", ".join("%s %d" % item for item in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0])))

print()
small_calls = traced_calls(small)
print("system calls of one run on the 50-line file: %d" % len(small_calls))
print("  " + count_by_name(small_calls))
# The calls after the loader has done its work, one per line, data cut short.
first = next(i for i, c in enumerate(small_calls) if "QXPATH" in c or "SCHEDULE" in c or c.startswith("write(1"))
for call in small_calls[first:]:
    print("    " + re.sub(r'"(.{24}).*?"(\.\.\.)?', r'"\1"...', call))

big_calls = traced_calls(big)
print()
print("system calls of one run in the directory of 100,000 files: %d" % len(big_calls))
print("  " + count_by_name(big_calls))

# The schedule file's reads and writes: every read asks for a 512-byte
# block, every write but the last is one.
schedule_fd = r"\d+<[^>]*SCHEDULE\.BBS[^>]*>"
reads = [int(m.group(1)) for m in (re.match(r"read\(%s, .*, (\d+)\) +=" % schedule_fd, c) for c in small_calls) if m]
writes = [int(m.group(1)) for m in (re.match(r"write\(%s, .*, (\d+)\) +=" % schedule_fd, c) for c in small_calls) if m]
print()
print("schedule file: reads asked for %s bytes, writes of %s bytes" % (reads, writes))
if not reads or any(r != 512 for r in reads) or not writes or any(w != 512 for w in writes[:-1]) \
        or not 0 < writes[-1] <= 512:
    print("  MISSED: the file is read and written in 512-byte blocks")
    missed = True

# Directories read: only the mail-bag search reads one.
def directories_read(calls):
    return sorted({m.group(1) for m in (re.match(r"getdents64\(\d+<([^>]*)>", c) for c in calls) if m})

for label, calls in (("50-line run", small_calls), ("run in 100,000 files", big_calls)):
    read = directories_read(calls)
    print("directories read by the %s: %s" % (label, read))
    if len(read) != 1:
        print("  MISSED: the mail-bag search alone reads the directory")
        missed = True
sys.exit(1 if missed else 0)
