#!/usr/bin/env python3
"""Crash-consistency test of the write-back, at the level of system calls.

One run of the program on each way of writing is recorded with strace,
with the data of every write. From the recording, every state that a cut
after any call can leave on the disk is made, under two models of what
reaches the disk:

- posix: a conservative POSIX model. A file's bytes are on the disk only
  after its fsync; until then each 512-byte sector is old or new on its
  own, and the length is any the file had since. Directory changes are
  on the disk only after the directory's fsync; until then any first
  part of them in order.
- ext4: ext4 with data=ordered. Metadata (names, lengths) is journaled in
  order: any first part of it, everything up to the last fsync. Data in
  4096-byte blocks: an overwritten block old or new, a new block as of
  the metadata's moment or later.

Each state is rebuilt as a directory, checked (SCHEDULE.BBS old or new,
or torn with a journal beside it or in the state directory; after the
run said "Exiting successfully.", the new file), and the program is run
on it once more: then the file must be the new one, with the run's own
answer (tagged, or the tag already present), no journal left, and no
hidden new or old file of a replace left, a removed one said on standard
error. The recorder refuses any call that could change a file or a
directory and that it does not model, and a recording with no write of
the new content. A mutation self-test proves that the check can fail:
each sync of the write-back dropped in turn (the new file's, the
directory's after the exchange, the journal's, the journal's directory's,
the file's in place) and the rename moved before the sync, each under
both models, must be caught by every model that does not make it good
with a later sync.

At the block level, the kernel's ext4 (data=ordered) runs the program on a
loop device over a FUSE file that logs every write (tests/logging_disk.cpp);
the image that a cut after each write leaves is mounted, which replays
ext4's journal as the next boot would, checked and run again the same way.

Usage: crash-test.py VELKTAG [JOBS [LOGGING_DISK]]. Ends with
"N passed, M failed".
"""
import concurrent.futures
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import zlib

FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
DAY = "@1991-03-15 12:00:00"
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "bbs")
COMPLETED = b"Exiting successfully.\r\n"
ALREADY = b"already present"
OTHER_UID = 61000 + os.getpid() % 1000
MAX_COMBINATIONS = 512


# ---- The journal's format, as the program writes it -----------------------

def decode_journal(data):
    """(path, old, new), or None for no whole journal; the path is empty in
    the first format, which named the file by its numbers."""
    if len(data) < 13 or data[-13:] != b"sum %08x\n" % zlib.crc32(data[:-13]):
        return None
    m = re.match(rb"velktag journal 1\nvolume \d+\nfile \d+\n()old (\d+) [0-9a-f]{8}\nnew (\d+) [0-9a-f]{8}\n\n",
                 data) or \
        re.match(rb"velktag journal 2\npath (\d+) [0-9a-f]{8}\nold (\d+) [0-9a-f]{8}\nnew (\d+) [0-9a-f]{8}\n\n", data)
    if not m:
        return None
    body = data[m.end():-13]
    path_len = int(m.group(1)) if m.group(1) else 0
    old_len, new_len = int(m.group(2)), int(m.group(3))
    if path_len + old_len + new_len != len(body):
        return None
    return body[:path_len], body[path_len:path_len + old_len], body[path_len + old_len:]


def encode_journal(path, old, new):
    part = lambda name, data: b"%s %d %08x\n" % (name, len(data), zlib.crc32(data))
    text = b"velktag journal 2\n" + part(b"path", path) + part(b"old", old) + part(b"new", new) + b"\n" + \
        path + old + new
    return text + b"sum %08x\n" % zlib.crc32(text)


def state_journal_name(path):
    """The name a journal of the file at path has in the state directory."""
    last = re.sub(rb"[^A-Za-z0-9._-]", b"_", path[path.rfind(b"/") + 1:][:64])
    if last.startswith(b"."):
        last = b"_" + last[1:]
    value = 0xcbf29ce484222325
    for byte in path:
        value = ((value ^ byte) * 0x100000001b3) & 0xffffffffffffffff
    return (last + b"-%016x.velktag-journal" % value).decode("latin-1")


def move_state_journals(place, old_root, new_root):
    """The file rebuilt under new_root stands for the recorded one under
    old_root: a journal in the state directory, named by the file's path
    and holding it, is named and made anew for the new path."""
    schedule = (new_root + "/BBS/SCHEDULE.BBS").encode()
    for directory, _, names in os.walk(place):
        if os.path.basename(directory) != "velktag":
            continue
        for name in names:
            if not name.endswith(".velktag-journal"):
                continue
            with open(os.path.join(directory, name), "rb") as f:
                data = f.read()
            whole = decode_journal(data)
            if whole and whole[0]:
                data = encode_journal(whole[0].replace(old_root.encode(), new_root.encode(), 1), whole[1],
                                      whole[2])
            made = os.stat(os.path.join(directory, name))
            os.remove(os.path.join(directory, name))
            with open(os.path.join(directory, state_journal_name(schedule)), "wb") as f:
                f.write(data)
            # With the owner and mode the run gave it.
            os.chown(os.path.join(directory, state_journal_name(schedule)), made.st_uid, made.st_gid)
            os.chmod(os.path.join(directory, state_journal_name(schedule)), stat.S_IMODE(made.st_mode))


# ---- Reading strace's record ------------------------------------------------

def split_arguments(text):
    parts, depth, current, quoted, i = [], 0, "", False, 0
    while i < len(text):
        c = text[i]
        if quoted:
            current += c
            if c == "\\":
                current += text[i + 1]
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted, current = True, current + c
        elif c in "[{(":
            depth, current = depth + 1, current + c
        elif c in "]})":
            depth, current = depth - 1, current + c
        elif c == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += c
        i += 1
    if current.strip():
        parts.append(current.strip())
    return parts


def string_of(argument):
    """The bytes of a string argument as strace -xx prints it."""
    m = re.match(r'^"((?:\\x[0-9a-f]{2})*)"', argument)
    return bytes.fromhex(m.group(1).replace("\\x", "")) if m else None


def number_of(argument):
    try:
        return int(argument, 0)
    except ValueError:
        return None


def read_record(path, pid):
    """The calls of process pid that succeeded: (name, arguments, result)."""
    calls = []
    line_re = re.compile(r"^(\d+) +(\w+)\((.*)\) += (-?\d+|0x[0-9a-f]+)")
    with open(path, encoding="latin-1") as record:
        for line in record:
            m = line_re.match(line)
            if not m or int(m.group(1)) != pid:
                continue
            result = int(m.group(4), 0)
            if result < 0:
                continue
            calls.append((m.group(2), split_arguments(m.group(3)), result))
    return calls


# ---- The model: names, files and the operations that reach the disk -------

# Calls that change no file and no directory: looks, reads, locks, maps
# (a shared writable map of a file below the root is refused). Any call
# the recorder neither models nor lists here is refused, not skipped, so
# that a write through it cannot go unseen.
UNCHANGING = {"execve", "mmap", "newfstatat", "fstat", "lstat", "stat", "statx", "fstatfs", "statfs", "getdents64",
              "readlink", "readlinkat", "flock", "flistxattr", "fgetxattr", "listxattr", "llistxattr", "getxattr",
              "lgetxattr", "access", "faccessat", "faccessat2", "read", "pread64", "lseek", "close", "getcwd",
              "chdir", "fchdir", "close_range", "pipe2", "eventfd2", "epoll_create1", "poll", "ppoll", "select",
              "pselect6", "readv", "preadv", "fadvise64", "inotify_init1"}
# The metadata of a file the run made itself, before the file is at its
# name: the content model leaves it aside. On any other file it is refused.
OWN_METADATA = {"fchmod", "fchown", "fsetxattr"}
# Outside the root only the clock library preloaded into the program
# (faketime's semaphore and shared memory) may change anything.
OUTSIDE_CHANGES_ALLOWED = "/dev/shm/"
WRITING_FLAGS = ("O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND")

class Recording:
    """The operations of one run on the files below root, in order:
    ('data', inode, kind, value...), ('dir', kind, paths...), ('sync', inode),
    ('syncdir', directory)."""

    def __init__(self, root):
        self.root = root
        self.names = {}      # path -> inode, at the start
        self.contents = {}   # inode -> bytes, at the start
        self.owners = {}     # inode -> (uid, gid, mode), at the start
        self.directories = {}  # path -> (uid, gid, mode), at the start
        for directory, subdirectories, files in os.walk(root):
            info = os.lstat(directory)
            self.directories[directory] = (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode))
            for name in files:
                path = os.path.join(directory, name)
                info = os.lstat(path)
                self.names[path] = info.st_ino
                self.owners[info.st_ino] = (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode))
                with open(path, "rb") as f:
                    self.contents[info.st_ino] = f.read()
        self.ops = []
        self.next_inode = -1
        self.refused = []  # the calls that could change something unmodelled

    def inside(self, path):
        return path == self.root or path.startswith(self.root + "/")

    def add_calls(self, calls, cwd):
        # fd -> [kind, inode or path, offset]: "file" and "dir" below the root,
        # "outside" for what lies above it (the walk from / opens every part).
        fds = {}
        names = dict(self.names)
        directories = set(self.directories)

        def resolve(dirfd, path):
            if path.startswith("/"):
                base = ""
            elif dirfd == "AT_FDCWD":
                base = cwd
            else:
                entry = fds.get(number_of(dirfd))
                if not entry or entry[0] == "file":
                    return None
                base = entry[1]
            full = os.path.normpath(os.path.join(base, path))
            return full

        def descriptor(argument):
            return fds.get(number_of(argument))

        def refuse(name, args, why):
            self.refused.append("%s(%s): %s" % (name, ", ".join(a[:60] for a in args[:3]), why))

        def allowed_outside(path):
            return path is not None and path.startswith(OUTSIDE_CHANGES_ALLOWED)

        def changes_outside(name, args, *paths):
            """Whether a change of names reaches outside the root, refused."""
            if all(p is not None and self.inside(p) for p in paths):
                return False
            if not all(allowed_outside(p) for p in paths):
                refuse(name, args, "a change of a name outside the root, or of one the recorder lost")
            return True

        for name, args, result in calls:
            if name in UNCHANGING:
                entry = descriptor(args[4]) if name == "mmap" and len(args) > 4 else None
                if entry and entry[0] == "file" and "MAP_SHARED" in args[3] and "PROT_WRITE" in args[2]:
                    refuse(name, args, "a shared writable map of a file")
                if name in ("read", "lseek") and descriptor(args[0]) and descriptor(args[0])[0] == "file":
                    entry = descriptor(args[0])
                    entry[2] = entry[2] + result if name == "read" else result
                continue
            if name in OWN_METADATA:
                entry = descriptor(args[0])
                if entry and entry[0] != "outside" and not (entry[0] == "file" and entry[1] < 0):
                    refuse(name, args, "the metadata of a file the run did not make")
                continue
            if name == "ioctl":
                entry = descriptor(args[0])
                if entry and entry[0] != "outside" and not args[1].endswith("GETFLAGS") and \
                        not (entry[0] == "file" and entry[1] < 0 and args[1] == "FS_IOC_SETFLAGS"):
                    refuse(name, args, "an ioctl the recorder does not model")
                continue
            if name == "fcntl":
                if args[1].startswith("F_DUPFD"):
                    entry = descriptor(args[0])
                    if entry:
                        fds[result] = entry
                elif args[1] == "F_SETFL" and "O_APPEND" in args[2]:
                    refuse(name, args, "appending writes, whose offsets the recorder does not follow")
                continue
            if name in ("open", "openat", "creat"):
                if name == "openat":
                    dirfd, path, flags = args[0], string_of(args[1]), args[2]
                else:
                    dirfd, path, flags = "AT_FDCWD", string_of(args[0]), args[1] if len(args) > 1 else ""
                    if name == "creat":
                        flags = "O_CREAT|O_WRONLY|O_TRUNC"
                if path is None:
                    if any(flag in flags for flag in WRITING_FLAGS):
                        refuse(name, args, "opened to write by a name the recorder cannot read")
                    continue
                path = path.decode("latin-1")
                m = re.match(r"^/proc/self/fd/(\d+)$", path)
                if m and int(m.group(1)) in fds:
                    fds[result] = list(fds[int(m.group(1))][:2]) + [0]
                    continue
                full = resolve(dirfd, path)
                writing = any(flag in flags for flag in WRITING_FLAGS)
                if full is None:
                    if writing:
                        refuse(name, args, "opened to write from a directory the recorder lost")
                    fds.pop(result, None)
                    continue
                if not self.inside(full):
                    if writing and not allowed_outside(full):
                        refuse(name, args, "opened to write outside the root")
                    fds[result] = ["outside", full, 0]
                    continue
                if full in directories:
                    fds[result] = ["dir", full, 0]
                    continue
                if full not in names and "O_CREAT" in flags:
                    inode = self.next_inode
                    self.next_inode -= 1
                    names[full] = inode
                    self.ops.append(("dir", "link", full, inode))
                elif full in names and "O_TRUNC" in flags:
                    self.ops.append(("data", names[full], "trunc", 0))
                if full in names:
                    fds[result] = ["file", names[full], 0]
            elif name in ("dup", "dup2", "dup3"):
                entry = descriptor(args[0])
                if entry:
                    fds[result] = entry
            elif name in ("write", "pwrite64", "ftruncate", "fallocate"):
                entry = descriptor(args[0])
                if name == "write" and number_of(args[0]) == 1 and string_of(args[1]) == COMPLETED:
                    # From here on a cut must leave the new file.
                    self.ops.append(("said", "success"))
                if not entry or entry[0] != "file":
                    # Standard output and error, and the clock library's own files.
                    if not (number_of(args[0]) in (1, 2) if entry is None else
                            entry[0] == "outside" and allowed_outside(entry[1])):
                        refuse(name, args, "a write the recorder cannot place")
                    continue
                inode = entry[1]
                if name == "write":
                    self.ops.append(("data", inode, "write", entry[2], string_of(args[1])[:result]))
                    entry[2] += result
                elif name == "pwrite64":
                    self.ops.append(("data", inode, "write", number_of(args[3]), string_of(args[1])[:result]))
                elif name == "ftruncate":
                    self.ops.append(("data", inode, "trunc", number_of(args[1])))
                elif name == "fallocate" and number_of(args[1]) == 0:
                    self.ops.append(("data", inode, "alloc", number_of(args[2]) + number_of(args[3])))
                elif name == "fallocate" and args[1] != "FALLOC_FL_KEEP_SIZE":
                    # Space kept beyond the end changes neither bytes nor length; any other mode does.
                    refuse(name, args, "a mode of fallocate the recorder does not model")
            elif name in ("fsync", "fdatasync"):
                entry = descriptor(args[0])
                if entry and entry[0] != "outside":
                    self.ops.append(("sync", entry[1]) if entry[0] == "file" else ("syncdir", entry[1]))
            elif name in ("rename", "renameat", "renameat2"):
                if name == "rename":
                    source, target, flags = resolve("AT_FDCWD", string_of(args[0]).decode("latin-1")), \
                        resolve("AT_FDCWD", string_of(args[1]).decode("latin-1")), ""
                else:
                    source = resolve(args[0], string_of(args[1]).decode("latin-1"))
                    target = resolve(args[2], string_of(args[3]).decode("latin-1"))
                    flags = args[4] if len(args) > 4 else ""
                if changes_outside(name, args, source, target):
                    continue
                if "RENAME_EXCHANGE" in flags:
                    names[source], names[target] = names[target], names[source]
                    self.ops.append(("dir", "exchange", source, target))
                elif source in names:
                    names[target] = names.pop(source)
                    self.ops.append(("dir", "rename", source, target))
                else:
                    refuse(name, args, "a rename of a name the recorder does not know")
            elif name in ("unlink", "unlinkat"):
                if name == "unlink":
                    path = resolve("AT_FDCWD", string_of(args[0]).decode("latin-1"))
                else:
                    path = resolve(args[0], string_of(args[1]).decode("latin-1"))
                if changes_outside(name, args, path):
                    continue
                if path in names and "AT_REMOVEDIR" not in "".join(args[2:]):
                    del names[path]
                    self.ops.append(("dir", "unlink", path))
                else:
                    refuse(name, args, "a removal the recorder does not model")
            elif name in ("link", "linkat"):
                if name == "link":
                    source, target = (resolve("AT_FDCWD", string_of(a).decode("latin-1")) for a in args[:2])
                else:
                    source = resolve(args[0], string_of(args[1]).decode("latin-1"))
                    target = resolve(args[2], string_of(args[3]).decode("latin-1"))
                if changes_outside(name, args, source, target):
                    continue
                if source in names:
                    names[target] = names[source]
                    self.ops.append(("dir", "link", target, names[source]))
                else:
                    refuse(name, args, "a link of a name the recorder does not know")
            elif name in ("mkdir", "mkdirat"):
                path = resolve("AT_FDCWD" if name == "mkdir" else args[0],
                               string_of(args[0 if name == "mkdir" else 1]).decode("latin-1"))
                if not changes_outside(name, args, path):
                    directories.add(path)
                    self.ops.append(("dir", "mkdir", path))
            else:
                refuse(name, args, "a call the recorder does not model")


def apply_data(content, op):
    kind = op[2]
    if kind == "write":
        offset, data = op[3], op[4]
        if len(content) < offset:
            content += bytes(offset - len(content))
        return content[:offset] + data + content[offset + len(data):]
    if kind == "trunc":
        return content[:op[3]] + bytes(max(0, op[3] - len(content)))
    if kind == "alloc":
        return content + bytes(max(0, op[3] - len(content)))
    return content


def apply_dir(names, directories, op):
    kind = op[1]
    if kind == "link":
        names[op[2]] = op[3]
    elif kind == "unlink":
        names.pop(op[2], None)
    elif kind == "rename" and op[2] in names:
        names[op[3]] = names.pop(op[2])
    elif kind == "exchange" and op[2] in names and op[3] in names:
        names[op[2]], names[op[3]] = names[op[3]], names[op[2]]
    elif kind == "mkdir":
        directories.add(op[2])


def op_directories(op):
    if op[0] != "dir":
        return set()
    return {os.path.dirname(p) for p in op[2:] if isinstance(p, str)}


def content_at(recording, ops, inode, end):
    content = recording.contents.get(inode, b"")
    for op in ops[:end]:
        if op[0] == "data" and op[1] == inode:
            content = apply_data(content, op)
    return content


def mixes(first, second, size, unit, limit):
    """Contents of length size whose units are each from first or second."""
    length = max(len(first), len(second), size)
    first, second = first + bytes(length - len(first)), second + bytes(length - len(second))
    differing = [i for i in range(0, length, unit) if first[i:i + unit] != second[i:i + unit]]
    choices = []
    if 2 ** len(differing) <= limit:
        for mask in range(2 ** len(differing)):
            choices.append({d for bit, d in enumerate(differing) if mask >> bit & 1})
    else:
        # Too many to try all: every first part and last part of them, and each alone.
        for cut in range(len(differing) + 1):
            choices += [set(differing[:cut]), set(differing[cut:])]
        choices += [{d} for d in differing]
    results = set()
    for chosen in choices:
        content = bytearray(first)
        for i in chosen:
            content[i:i + unit] = second[i:i + unit]
        results.add(bytes(content[:size]))
    return results


def crash_states(recording, ops, model):
    """Every state a cut can leave: (names -> content) as frozen sets, with
    the directories, and whether the run had said "Exiting successfully."
    before the cut, deduplicated."""
    states = set()
    said = [i for i, op in enumerate(ops) if op == ("said", "success")]
    for cut in range(len(ops) + 1):
        done = ops[:cut]
        succeeded = bool(said) and cut > said[0]
        last_sync = {}
        last_any_sync = 0
        for i, op in enumerate(done):
            if op[0] == "sync":
                last_sync[op[1]] = i + 1
                last_any_sync = i + 1
            elif op[0] == "syncdir":
                last_sync[op[1]] = i + 1
                last_any_sync = i + 1
        if model == "posix":
            name_states = posix_names(recording, done, last_sync)
        else:
            name_states = ext4_names(recording, done, last_any_sync)
        for names, directories, moment in name_states:
            # A name in a directory whose own entry did not reach the disk is lost with it.
            names = {path: inode for path, inode in names.items() if os.path.dirname(path) in directories}
            per_inode = {}
            for inode in set(names.values()):
                if model == "posix":
                    per_inode[inode] = posix_contents(recording, done, inode, last_sync.get(inode, 0))
                else:
                    per_inode[inode] = ext4_contents(recording, done, inode, last_sync.get(inode, 0), moment)
            for combination in product_limited(per_inode):
                states.add((frozenset((path, combination[inode]) for path, inode in names.items()),
                            frozenset(directories),
                            frozenset((path, inode) for path, inode in names.items()), succeeded))
    return states


def product_limited(per_inode):
    combos = [{}]
    for inode, contents in per_inode.items():
        combos = [dict(c, **{str(inode): x}) for c in combos for x in sorted(contents)][:MAX_COMBINATIONS * 8]
    return [{int(k): v for k, v in c.items()} for c in combos]


def posix_names(recording, done, last_sync):
    forced, free = [], []
    for i, op in enumerate(done):
        if op[0] != "dir":
            continue
        if any(last_sync.get(d, 0) > i for d in op_directories(op)):
            forced.append(i)
        else:
            free.append(i)
    results = []
    for j in range(len(free) + 1):
        chosen = sorted(forced + free[:j])
        names, directories = dict(recording.names), set(recording.directories)
        for i in chosen:
            apply_dir(names, directories, done[i])
        results.append((names, directories, None))
    return results


def posix_contents(recording, done, inode, synced):
    durable = content_at(recording, done, inode, synced)
    final = content_at(recording, done, inode, len(done))
    sizes = {len(durable), len(final)}
    for i in range(synced, len(done)):
        if done[i][0] == "data" and done[i][1] == inode:
            sizes.add(len(content_at(recording, done, inode, i + 1)))
    results = set()
    for size in sizes:
        results |= mixes(durable, final, size, 512, MAX_COMBINATIONS)
    return results


def ext4_names(recording, done, committed):
    results = []
    for moment in range(committed, len(done) + 1):
        names, directories = dict(recording.names), set(recording.directories)
        for op in done[:moment]:
            if op[0] == "dir":
                apply_dir(names, directories, op)
        results.append((names, directories, moment))
    return results


def ext4_contents(recording, done, inode, synced, moment):
    durable = content_at(recording, done, inode, synced)
    at_moment = content_at(recording, done, inode, moment)
    final = content_at(recording, done, inode, len(done))
    size = len(at_moment)
    results = set()
    # Blocks the file had when it was last synced (its last one, part
    # filled, among them) may be overwritten at any time; blocks added
    # later are written before the length that shows them.
    kept = -(-len(durable) // 4096) * 4096
    for first in ((durable + bytes(kept - len(durable))) + at_moment[kept:], at_moment):
        results |= mixes(first, final, size, 4096, MAX_COMBINATIONS)
    return results


def hex_string(text):
    return '"%s"' % "".join("\\x%02x" % c for c in text.encode())


def recorder_refuses(work):
    """The calls that could change the file and that the recorder does not
    model, each alone after an open of the file: those it did not refuse."""
    root = os.path.join(work, "recorder")
    os.makedirs(root)
    with open(os.path.join(root, "SCHEDULE.BBS"), "wb") as f:
        f.write(b"NAME=x\r\n")
    opened = ("openat", ["AT_FDCWD", hex_string(os.path.join(root, "SCHEDULE.BBS")), "O_RDWR"], 5)
    unknown = [("writev", ["5", "[{iov_base=\"\\x41\", iov_len=1}]", "1"], 1),
               ("copy_file_range", ["6", "NULL", "5", "NULL", "10", "0"], 10),
               ("fallocate", ["5", "FALLOC_FL_PUNCH_HOLE|FALLOC_FL_KEEP_SIZE", "0", "8"], 0),
               ("write", ["7", hex_string("A"), "1"], 1),
               ("openat", ["AT_FDCWD", hex_string("/etc/velktag-crash-test"), "O_WRONLY|O_CREAT"], 8),
               ("renameat2", ["AT_FDCWD", hex_string(os.path.join(root, "SCHEDULE.BBS")), "AT_FDCWD",
                              hex_string("/tmp/elsewhere"), "0"], 0),
               ("fchmod", ["5", "0600"], 0)]
    missed = []
    for call in unknown:
        recording = Recording(root)
        recording.add_calls([opened, call], root)
        if not recording.refused:
            missed.append(call[0])
    return len(unknown), missed


# ---- Rebuilding a state and running the program on it ----------------------

def left_overs(place):
    """The hidden new and old files of a cut replace below place."""
    return [os.path.join(d, n) for d, _, files in os.walk(place) for n in files
            if n.endswith(".velktag-new") or n.endswith(".velktag-old")]


def left_over_words(before, done, place):
    """None when what a cut replace left was removed, and said so."""
    if left_overs(place):
        return "a hidden file of the replace left after the next run: %s" % left_overs(place)
    if before and b"which a run cut in the middle of writing" not in done.stderr:
        return "a hidden file of the replace removed without a word"
    return None


def rebuild(recording, state, place, expected_name):
    contents, directories, inodes = state[:3]
    mapping = {}
    for directory in sorted(directories, key=len):
        target = place + directory[len(recording.root):]
        os.makedirs(target, exist_ok=True)
    made = {}
    inode_of = dict(inodes)
    for path, content in sorted(contents):
        target = place + path[len(recording.root):]
        inode = inode_of[path]
        if inode in made:
            os.link(made[inode], target)
            continue
        with open(target, "wb") as f:
            f.write(content)
        made[inode] = target
        owner = recording.owners.get(inode)
        if owner is None:
            original = recording.owners[recording.names[expected_name]]
            owner = original if path == expected_name else (original[0], original[1], 0o600)
        os.chown(target, owner[0], owner[1])
        os.chmod(target, owner[2])
        mapping[inode] = os.lstat(target)
    for directory in sorted(directories, key=len, reverse=True):
        target = place + directory[len(recording.root):]
        owner = recording.directories.get(directory)
        if owner is None:  # the state directory, made by the run
            owner = recording.directories[os.path.dirname(directory)]
            owner = (owner[0], owner[1], 0o700)
        os.chown(target, owner[0], owner[1])
        os.chmod(target, owner[2])
    move_state_journals(place, recording.root, place)


class Way:
    def __init__(self, name, make, user=0, settings=None):
        # settings: the way's own environment settings for every run of it.
        self.name, self.make, self.user, self.settings = name, make, user, settings or {}


def example_schedule(extra=b""):
    with open(os.path.join(EXAMPLES, "SCHEDULE.BBS"), "rb") as f:
        return f.read() + extra


def put_example(root, schedule):
    bbs = os.path.join(root, "BBS")
    os.mkdir(bbs)
    for name in os.listdir(EXAMPLES):
        shutil.copy(os.path.join(EXAMPLES, name), os.path.join(bbs, name))
    with open(os.path.join(bbs, "SCHEDULE.BBS"), "wb") as f:
        f.write(schedule)
    os.mkdir(os.path.join(root, "state"))
    return bbs


def make_rename(root):
    put_example(root, example_schedule())


def make_hard_link(root):
    bbs = put_example(root, example_schedule())
    os.link(os.path.join(bbs, "SCHEDULE.BBS"), os.path.join(root, "SCHEDULE.LNK"))


def make_other_owner(root):
    bbs = put_example(root, example_schedule())
    os.chown(os.path.join(bbs, "SCHEDULE.BBS"), OTHER_UID, OTHER_UID)
    os.chown(os.path.join(root, "state"), OTHER_UID, OTHER_UID)
    os.chmod(os.path.join(root, "state"), 0o700)
    os.chmod(bbs, 0o755)


def make_shrinking(root):
    # Blanks around each line go: the file comes out shorter, in place.
    lines = example_schedule().split(b"\r\n")
    bbs = put_example(root, b"\r\n".join(b"    " + line + b"        " if line else line for line in lines))
    os.link(os.path.join(bbs, "SCHEDULE.BBS"), os.path.join(root, "SCHEDULE.LNK"))


def make_from_master(root):
    # Tagged the night before; each run tags afresh from the master.
    tagged = example_schedule().replace(b"NAME=The Velvet Lantern BBS\r\n",
                                        b"NAME=The Velvet Lantern BBS ~VELK Zone 1/919 -\r\n")
    assert tagged != example_schedule()
    bbs = put_example(root, tagged)
    shutil.copy(os.path.join(EXAMPLES, "SCHEDULE.BBS"), os.path.join(bbs, "SCHEDULE.MST"))


WAYS = [Way("rename", make_rename), Way("in place, a hard link", make_hard_link),
        Way("another owner, the directory unwritable", make_other_owner, OTHER_UID),
        Way("in place, the file shrinks", make_shrinking),
        Way("from the master, renamed", make_from_master, settings={"VELKTAG_MASTER": "SCHEDULE.MST"})]


def command(binary, root, user, settings=None):
    environment = {"QXPATH": os.path.join(root, "BBS"), "TZ": "UTC", "XDG_STATE_HOME": os.path.join(root, "state"),
                   "PATH": "/usr/bin:/bin", **(settings or {})}
    # The clock is faked for the program alone, under its own user.
    argv = ["/usr/bin/env", "LD_PRELOAD=" + FAKETIME_LIB, "FAKETIME=" + DAY, binary, "/Z1"]
    if user:
        argv = ["/usr/bin/setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups", "--"] + argv
    return argv, environment


def run_program(binary, root, user, cwd, settings=None):
    argv, environment = command(binary, root, user, settings)
    return subprocess.run(argv, env=environment, cwd=cwd, capture_output=True, timeout=20)


def record_way(binary, way, work):
    root = os.path.join(work, "record-" + str(WAYS.index(way)))
    os.mkdir(root)
    os.chmod(root, 0o755)
    way.make(root)
    recording = Recording(root)
    log = os.path.join(work, "strace-%d.log" % WAYS.index(way))
    argv, environment = command(binary, root, way.user, way.settings)
    # The program's own process only: strace starts it, so its pid is the first.
    done = subprocess.run(["/usr/bin/strace", "-f", "-qq", "-xx", "-s", "10000000", "-e", "abbrev=none",
                           "-e", "trace=%file,%desc,fsync,fdatasync", "-o", log] + argv,
                          env=environment, cwd=root, capture_output=True, timeout=60)
    if not done.stdout.endswith(COMPLETED):
        raise RuntimeError("the recorded run of %s did not complete: %r %r" % (way.name, done.stdout, done.stderr))
    with open(log, encoding="latin-1") as f:
        pid = int(f.readline().split()[0])
    recording.add_calls(read_record(log, pid), root)
    if recording.refused:
        raise RuntimeError("the recording of %s holds calls that could change a file or a directory and that the "
                           "recorder does not model:\n    %s" % (way.name, "\n    ".join(recording.refused[:10])))
    if ("said", "success") not in recording.ops:
        raise RuntimeError("the recording of %s holds no \"Exiting successfully.\"" % way.name)
    with open(os.path.join(root, "BBS", "SCHEDULE.BBS"), "rb") as f:
        new = f.read()
    # A recording that saw no write of the new content saw none of the
    # write-back: its states would prove nothing.
    if not any(op[0] == "data" and op[2] == "write" and op[4] == new[:len(op[4])] and op[4] for op in recording.ops):
        raise RuntimeError("the recording of %s holds no write of the new content: the recorder lost the "
                           "descriptors" % way.name)
    return recording, new


def check_state(binary, way, recording, state, old, new, work, index):
    """None when the state passes, else what is wrong."""
    place = os.path.join(work, "state-%d" % index)
    os.mkdir(place)
    os.chmod(place, 0o755)
    try:
        schedule = os.path.join(recording.root, "BBS", "SCHEDULE.BBS")
        rebuild(recording, state, place, schedule)
        contents = dict(state[0])
        before = contents.get(schedule)
        journals = [p for p in contents if p.endswith(".velktag-journal")]
        whole = [j for j in journals if decode_journal(contents[j])]
        if before is None:
            return "no SCHEDULE.BBS"
        torn = before not in (old, new)
        if state[3] and before != new:
            return "%s after \"Exiting successfully.\"" % ("torn" if torn else "old")
        if torn and not whole:
            return "torn, and no whole journal to put it back"
        strays = left_overs(place)
        done = run_program(binary, place, way.user, place, way.settings)
        with open(os.path.join(place, "BBS", "SCHEDULE.BBS"), "rb") as f:
            after = f.read()
        if after != new:
            return "not the new file after one more run (%s before it) %r" % ("torn" if torn else
                                                                            "old" if before == old else "new", done.stderr[-200:])
        if not (done.stdout.endswith(COMPLETED) or ALREADY in done.stdout):
            return "the next run's answer: %r" % done.stdout[-80:]
        if torn and b"was put back" not in done.stderr:
            return "a journal was put back without a word"
        if left_over_words(strays, done, place):
            return left_over_words(strays, done, place)
        if torn:
            return "torn"
        left = [os.path.join(d, n) for d, _, files in os.walk(place) for n in files if n.endswith(".velktag-journal")]
        if left:
            return "a journal left after the next run: %s" % left
        return None
    finally:
        shutil.rmtree(place, ignore_errors=True)


def check_states(binary, way, recording, ops, model, old, new, work, jobs):
    states = sorted(crash_states(recording, ops, model), key=repr)
    failures, torn = [], 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        answers = pool.map(lambda item: check_state(binary, way, recording, item[1], old, new, work, item[0]),
                           enumerate(states))
        for answer in answers:
            if answer == "torn":
                torn += 1
            elif answer is not None:
                failures.append(answer)
    return len(states), torn, failures


def without(ops, i):
    return ops[:i] + ops[i + 1:]


def first(indices):
    return indices[0] if indices else None


def mutations(recording):
    """The recorded calls made wrong on purpose: (what, operations, the
    models that must catch it). Each sync of the write-back is dropped in
    turn. Under ext4 with data=ordered a new file's data reaches the disk
    before the entry that names it, and an fsync commits every change of
    names before it, so only the POSIX model need catch a dropped sync
    that a later one makes good there."""
    ops = recording.ops
    schedule = os.path.join(recording.root, "BBS", "SCHEDULE.BBS")
    file_inode = recording.names[schedule]
    both, posix = ("posix", "ext4"), ("posix",)
    made = []
    renames = [i for i, op in enumerate(ops) if op[0] == "dir" and op[1] in ("rename", "exchange") and schedule in op]
    for r in renames:
        s = first([i for i in range(r) if ops[i][0] == "sync"][-1:])
        if s is not None:
            made.append(("the new file's sync removed", without(ops, s), posix))
            made.append(("the rename moved before the sync", ops[:s] + [ops[r]] + ops[s:r] + ops[r + 1:], posix))
        d = first([i for i in range(r + 1, len(ops)) if ops[i][0] == "syncdir"])
        if d is not None:
            made.append(("the directory's sync after the exchange removed", without(ops, d), both))
    journals = [op for op in ops if op[:2] == ("dir", "link") and op[2].endswith(".velktag-journal")]
    if journals and not renames:
        journal, place = journals[0][3], os.path.dirname(journals[0][2])
        written = first([i for i, op in enumerate(ops) if op[0] == "data" and op[1] == file_inode])
        j = first([i for i, op in enumerate(ops) if op == ("sync", journal)])
        if j is not None:
            made.append(("the journal's sync removed", without(ops, j), posix))
        d = first([i for i in range(written or 0) if ops[i] == ("syncdir", place)])
        if d is not None:
            made.append(("the journal's directory's sync removed", without(ops, d), posix))
        f = first([i for i, op in enumerate(ops) if op == ("sync", file_inode)])
        if f is not None:
            made.append(("the file's sync in place removed", without(ops, f), both))
    return made


# ---- The block level: ext4 itself on a disk whose every write is logged ----

IMAGE_SIZE = 16 << 20


def tool(argv, **options):
    return subprocess.run(argv, capture_output=True, check=True, timeout=60, **options)


class Attached:
    """An image on a loop device, mounted as ext4 at mount point."""

    def __init__(self, image, mount_point, direct=False):
        argv = ["/usr/sbin/losetup", "-f", "--show"] + (["--direct-io=on"] if direct else []) + [image]
        self.device = tool(argv).stdout.decode().strip()
        self.mount_point = mount_point
        try:
            tool(["/usr/bin/mount", "-t", "ext4", "-o", "data=ordered", self.device, mount_point])
        except subprocess.CalledProcessError:
            tool(["/usr/sbin/losetup", "-d", self.device])
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for attempt in range(50):
            if subprocess.run(["/usr/bin/umount", self.mount_point], capture_output=True).returncode == 0:
                break
        subprocess.run(["/usr/sbin/losetup", "-d", self.device], capture_output=True)


def read_write_log(path):
    """The writes as the disk took them, each cut into the 4096-byte blocks
    that a cut can part: (offset, bytes)."""
    writes = []
    with open(path, "rb") as log:
        data = log.read()
    at = 0
    while at < len(data):
        kind = data[at:at + 1]
        at += 1
        if kind == b"F":
            continue
        offset = int.from_bytes(data[at:at + 8], "little")
        length = int.from_bytes(data[at + 8:at + 16], "little")
        for piece in range(0, length, 4096):
            writes.append((offset + piece, data[at + 16 + piece:at + 16 + min(length, piece + 4096)]))
        at += 16 + length
    return writes


def record_blocks(binary, logging_disk, way, work):
    """The image before the run and every write of the run on it (the
    mount and the unmount around it included)."""
    place = os.path.join(work, "block-%d" % WAYS.index(way))
    os.mkdir(place)
    base = os.path.join(place, "base.img")
    with open(base, "wb") as f:
        f.truncate(IMAGE_SIZE)
    tool(["/usr/sbin/mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", base])
    mount_point = os.path.join(place, "mnt")
    os.mkdir(mount_point)
    with Attached(base, mount_point):
        os.chmod(mount_point, 0o755)
        way.make(mount_point)
    with open(base, "rb") as f:
        image = f.read()

    fuse_point = os.path.join(place, "fuse")
    os.mkdir(fuse_point)
    log = os.path.join(place, "writes.log")
    server = subprocess.Popen([logging_disk, base, log, fuse_point, "-f", "-s"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        disk = os.path.join(fuse_point, "disk")
        for attempt in range(100):
            if os.path.exists(disk):
                break
            subprocess.run(["sleep", "0.02"])
        with Attached(disk, mount_point, direct=True):
            done = run_program(binary, mount_point, way.user, mount_point, way.settings)
            if not done.stdout.endswith(COMPLETED):
                raise RuntimeError("the run on the logged disk did not complete: %r" % done.stderr)
            with open(os.path.join(mount_point, "BBS", "SCHEDULE.BBS"), "rb") as f:
                new = f.read()
    finally:
        subprocess.run(["/usr/bin/fusermount", "-u", fuse_point], capture_output=True)
        server.wait(timeout=20)
    return image, read_write_log(log), new, place


def check_image(binary, way, image, writes, cut, old, new, place):
    """None when the image that a cut after the write cut leaves passes."""
    state = os.path.join(place, "cut-%d" % cut)
    os.mkdir(state)
    file = state + ".img"
    try:
        with open(file, "wb") as f:
            f.write(image)
            for offset, data in writes[:cut]:
                f.seek(offset)
                f.write(data)
        # The mount replays ext4's journal, as the next boot does.
        with Attached(file, state):
            move_state_journals(state, os.path.join(place, "mnt"), state)
            schedule = os.path.join(state, "BBS", "SCHEDULE.BBS")
            try:
                with open(schedule, "rb") as f:
                    before = f.read()
            except FileNotFoundError:
                return "no SCHEDULE.BBS"
            journals = [os.path.join(d, n) for d, _, files in os.walk(state) for n in files
                        if n.endswith(".velktag-journal")]
            whole = []
            for journal in journals:
                with open(journal, "rb") as f:
                    if decode_journal(f.read()):
                        whole.append(journal)
            torn = before not in (old, new)
            if torn and not whole:
                return "torn, and no whole journal to put it back"
            strays = left_overs(state)
            done = run_program(binary, state, way.user, state, way.settings)
            with open(schedule, "rb") as f:
                after = f.read()
            if after != new:
                return "not the new file after one more run"
            if not (done.stdout.endswith(COMPLETED) or ALREADY in done.stdout):
                return "the next run's answer: %r" % done.stdout[-80:]
            left = [n for d, _, files in os.walk(state) for n in files if n.endswith(".velktag-journal")]
            if left:
                return "a journal left after the next run: %s" % left
            return left_over_words(strays, done, state) or ("torn" if torn else None)
    except subprocess.CalledProcessError as error:
        return "the image does not mount: %r" % error.stderr[-200:]
    finally:
        if os.path.exists(file):
            os.unlink(file)
        shutil.rmtree(state, ignore_errors=True)


def block_level(binary, logging_disk, way, work, jobs):
    image, writes, new, place = record_blocks(binary, logging_disk, way, work)
    old = example_schedule() if way.make not in (make_shrinking, make_from_master) else None
    if old is None:
        with Attached_copy(image, place) as mounted:
            with open(os.path.join(mounted, "BBS", "SCHEDULE.BBS"), "rb") as f:
                old = f.read()
    failures, torn = [], 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        answers = pool.map(lambda cut: check_image(binary, way, image, writes, cut, old, new, place),
                           range(len(writes) + 1))
        for answer in answers:
            if answer == "torn":
                torn += 1
            elif answer is not None:
                failures.append(answer)
    return len(writes) + 1, torn, failures


class Attached_copy:
    """The image, as a file of its own, mounted: its mount point."""

    def __init__(self, image, place):
        self.file = os.path.join(place, "copy.img")
        self.mount_point = os.path.join(place, "copy")
        with open(self.file, "wb") as f:
            f.write(image)
        os.mkdir(self.mount_point)
        self.attached = Attached(self.file, self.mount_point)

    def __enter__(self):
        return self.mount_point

    def __exit__(self, *details):
        self.attached.__exit__(*details)
        os.unlink(self.file)


def block_level_possible():
    """Why the block level cannot run here, or None."""
    if os.geteuid() != 0:
        return "not root"
    for needed in ("/dev/loop-control", "/dev/fuse"):
        if not os.path.exists(needed):
            return "no " + needed
    return None


def report(line, failures):
    """Prints the line with its verdict and the first failures: whether it passed."""
    print("%s, %d wrong: %s" % (line, len(failures), "ok" if not failures else "FAILED"))
    for failure in sorted(set(failures))[:5]:
        print("    " + failure)
    sys.stdout.flush()
    return not failures


def main():
    binary = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    logging_disk = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    old_umask = os.umask(0o022)
    passed = failed = 0
    work = tempfile.mkdtemp(prefix="velktag-crash-")
    os.chmod(work, 0o755)
    try:
        count, missed = recorder_refuses(work)
        print("recorder self-test: %d calls it does not model, %d not refused: %s" %
              (count, len(missed), "ok" if not missed else "FAILED " + ", ".join(missed)))
        passed, failed = passed + (not missed), failed + bool(missed)
        for way in WAYS:
            recording, new = record_way(binary, way, work)
            old = recording.contents[recording.names[os.path.join(recording.root, "BBS", "SCHEDULE.BBS")]]
            calls = len(recording.ops)
            for model in ("posix", "ext4"):
                count, torn, failures = check_states(binary, way, recording, recording.ops, model, old, new, work,
                                                     jobs)
                ok = report("crash states, %s, %s model: %d operations, %d states (%d torn, put back)" %
                            (way.name, model, calls, count, torn), failures)
                passed, failed = passed + ok, failed + (not ok)
            if way.name in ("rename", "in place, a hard link"):
                for what, ops, must in mutations(recording):
                    for model in ("posix", "ext4"):
                        count, _, failures = check_states(binary, way, recording, ops, model, old, new, work, jobs)
                        caught = len(failures) > 0
                        verdict = "caught" if caught else "NOT CAUGHT" if model in must else \
                            "not caught: ext4 makes it durable with a later sync"
                        print("mutation self-test, %s, %s, %s model: %d of %d states wrong: %s" %
                              (way.name, what, model, len(failures), count, verdict))
                        ok = caught or model not in must
                        passed, failed = passed + ok, failed + (not ok)
        why_not = block_level_possible() if logging_disk else "no logging disk built (libfuse3-dev)"
        for way in WAYS:
            if why_not:
                print("block level, %s: cannot run here: %s" % (way.name, why_not))
                failed += 1
                continue
            count, torn, failures = block_level(binary, logging_disk, way, work, min(jobs, 4))
            ok = report("block level, %s, ext4 on a logged disk: %d images (%d torn, put back)" %
                        (way.name, count, torn), failures)
            passed, failed = passed + ok, failed + (not ok)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        os.umask(old_umask)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
