// The places of the write-back's own files on POSIX: the held directory
// of the file (its journal, the left-overs of a cut replace), relative to
// its handle and with the rights the run uses there, and the state
// directory of the user who runs the program, "$XDG_STATE_HOME/velktag" (by
// default "$HOME/.local/state/velktag"), with that user's own rights.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "host/portable/host_write_back.h"
#include "host/posix/directory_listing.h"
#include "host/posix/directory_writers.h"
#include "host/posix/file_io.h"
#include "host/posix/held_directory.h"
#include "host/posix/owned.h"
#include "host/posix/owner_identity.h"
#include "host/posix/path_walk.h"
#include "host/posix/posix_calls.h"
#include "host/posix/posix_errors.h"
#include "host/posix/user_database.h"
#include "host/posix/volume_kind.h"
#include "host/posix/write_back.h"

struct HostPlace {
    int fd = -1;               // the directory: the file's held one, or owned
    OwnedFd owned;
    std::string path;          // the state directory's, for what is said; empty beside the file
    const OwnerRights* within = nullptr;  // the state directory: the rights its user's are taken back from
    std::optional<OwnerRights> rights;    // a directory of its own: the rights taken there
    HostCall call = HostCall::Open;
};

void HostPlaceCloser::operator()(HostPlace* place) const
{
    delete place;
}

namespace {

// The run's own rights, for what is its user's (the state directory).
struct PlaceRights {
    explicit PlaceRights(const HostPlace& place)
    {
        if (place.within != nullptr)
            own.emplace(*place.within);
    }
    std::optional<RunsOwnRights> own;
};

DosStatus FailureIn(const HostPlace& place, int error)
{
    return error == 0 ? DosStatus{} : FailureForErrno(error, place.call);
}

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Without HOME (a service manager's job, env -i), the home the user
// database gives the user who runs the program.
std::string StateDirectory()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/velktag";
    const char* set = std::getenv("HOME");
    std::string home = set != nullptr && set[0] != '\0' ? set : HomeOfUser(SysEffectiveUser());
    if (!home.empty() && home[0] == '/')
        return home + "/.local/state/velktag";
    return "";
}

// A file system that cannot sync a directory keeps it its own way.
int SyncOpened(int fd)
{
    int error = SysSync(fd);
    return error == EINVAL ? 0 : error;
}

int SyncDirectory(int directoryFd)
{
    OwnedFd fd;
    if (int error = SysOpenAt(directoryFd, ".", O_RDONLY | O_DIRECTORY, 0, fd.fd))
        return error;
    return SyncOpened(fd.fd);
}

// Makes directory and the missing ones above it, for its owner only; each
// entry made lasts as the journal in it does.
int MakeDirectories(const std::string& directory)
{
    struct stat info {};
    if (SysStat(directory, info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    std::string parent = DirectoryOf(directory);
    if (parent != directory)
        if (int error = MakeDirectories(parent))
            return error;
    if (int error = SysMakeDirectory(directory, 0700))
        return error == EEXIST ? 0 : error;
    OwnedFd fd;
    if (int error = SysOpen(parent, O_RDONLY | O_DIRECTORY, 0, fd.fd))
        return error;
    return SyncOpened(fd.fd);
}

int WriteAll(int fd, const std::string& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        size_t put = 0;
        if (int error = SysWrite(fd, bytes.data() + at, bytes.size() - at, put))
            return error;
        if (put == 0)
            return ENOSPC;
        at += put;
    }
    return 0;
}

// Writes the file as name in directoryFd, new (never through a link
// planted there), and syncs it and the directory; nothing left behind on
// a failure. A directory that can be written but not read (733) cannot be
// synced: a journal there might not be found after a cut.
int PlaceFile(int directoryFd, const std::string& name, const std::string& bytes)
{
    OwnedFd fd;
    if (int error = SysOpenAt(directoryFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, fd.fd))
        return error;
    int error = WriteAll(fd.fd, bytes);
    if (error == 0)
        error = SysSync(fd.fd);
    int closed = SysClose(fd.Release());
    if (error == 0)
        error = closed;
    if (error == 0)
        error = SyncDirectory(directoryFd);
    if (error != 0)
        SysUnlinkAt(directoryFd, name);
    return error;
}

// Opens name in directoryFd only when it is a plain file: a handle that
// only names it first, its type asked of that, then the file reopened
// through it, so that nothing planted there (a link, a FIFO, a device) is
// ever followed or opened. EINVAL: no plain file.
int OpenPlainEntry(int directoryFd, const std::string& name, OwnedFd& fd, struct stat& info)
{
    OwnedFd handle;
    if (int error = SysOpenAt(directoryFd, name, O_PATH | O_NOFOLLOW, 0, handle.fd))
        return error;
    if (int error = SysFileStat(handle.fd, info))
        return error;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    return OpenAnew(handle.fd, O_RDONLY | O_NONBLOCK, fd.fd);
}

bool Unreadable(int error)
{
    return error == EACCES || error == EPERM || error == ELOOP || error == EINVAL;
}

// Whether the left-over has what a run gives its new file: the owner of
// the file named like (or, cut before it was given, the one the run makes
// files as here), and one link. EPERM: not so.
int HasWhatARunGives(const HostPlace& place, const struct stat& info, const std::string& like)
{
    if (info.st_nlink != 1)
        return EPERM;
    if (like.empty() || info.st_uid == SysFileSystemUser())
        return 0;
    struct stat model {};
    if (int error = SysLinkStatAt(place.fd, like, model))
        return error == ENOENT ? EPERM : error;
    return model.st_uid == info.st_uid ? 0 : EPERM;
}

// A left-over opened and proven to be a run's that is gone: a plain file
// with what a run gives its new file, which no process holds locked as a
// run holds its new file and its old one from their making to its end. Its
// flock is taken, so that a second run mends nothing with it. EBUSY: held,
// or it cannot be told; EINVAL: no plain file; EPERM: not a run's.
int TakeLeftOver(HostPlace& place, const std::string& name, const std::string& like, OwnedFd& fd)
{
    struct stat info {};
    if (int error = OpenPlainEntry(place.fd, name, fd, info))
        return error;
    if (int error = HasWhatARunGives(place, info, like))
        return error;
    bool held = false;
    if (int error = SysLockHeldByOther(fd.fd, F_WRLCK, held))
        return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP ? EBUSY : error;
    if (held)
        return EBUSY;
    int error = SysFlock(fd.fd, true);
    if (error == EAGAIN || error == ENOLCK || error == EINVAL || error == EOPNOTSUPP)
        return EBUSY;
    // Still at its name: only that is removed or moved.
    struct stat named {};
    if (error == 0 && (error = SysLinkStatAt(place.fd, name, named)) == 0 &&
        (named.st_dev != info.st_dev || named.st_ino != info.st_ino))
        error = ENOENT;
    return error;
}

// Whether no one but its owner may write the directory, by its mode and
// its ACL; the sticky bit is no exception, since a name planted there
// could stand in a journal's way.
int WrittenByOwnerAlone(int fd, const struct stat& directory, bool& alone)
{
    DirectoryWriters writers;
    if (int error = WritersOf(fd, directory, writers))
        return error;
    bool othersNamed = std::any_of(writers.users.begin(), writers.users.end(),
                                   [&](uid_t user) { return user != directory.st_uid; });
    alone = !writers.others && writers.groups.empty() && !othersNamed;
    return 0;
}

// The state directory is the run's user's alone: another user who could
// write it could remove a journal mid-write, or plant one. One of the
// user's own that others may write is made 0700, as it was made; one of
// another's is refused (cause: why).
int KeepToItsUser(int fd, const std::string& path, std::string& cause)
{
    struct stat info {};
    bool alone = false;
    int error = SysFileStat(fd, info);
    if (error == 0 && info.st_uid != SysFileSystemUser()) {
        cause = path + " belongs to user " + std::to_string(info.st_uid);
        return EACCES;
    }
    if (error == 0)
        error = WrittenByOwnerAlone(fd, info, alone);
    if (error == 0 && !alone) {
        OwnedFd opened;
        if ((error = SysOpenAt(fd, ".", O_RDONLY | O_DIRECTORY, 0, opened.fd)) == 0)
            error = SysChangeMode(opened.fd, 0700);
        if (error == 0 && (error = SysFileStat(fd, info)) == 0)
            error = WrittenByOwnerAlone(fd, info, alone);
        if (error == 0 && !alone) {
            cause = "other users may write " + path;
            return EACCES;
        }
    }
    cause = error == 0 ? "" : path + ": " + std::strerror(error);
    return error;
}

HostLeftOver LeftOverAfter(const HostPlace& place, int error, bool opened)
{
    switch (error) {
    case 0:
        return HostLeftOver{};
    case ENOENT:
    case EEXIST:
        return HostLeftOver{HostLeftOverKind::Gone, {}, ""};
    case EBUSY:
        return HostLeftOver{HostLeftOverKind::Held, {}, ""};
    case EINVAL:
    case ELOOP:
        return HostLeftOver{HostLeftOverKind::NotItsOwn, {}, ""};
    case EPERM:
        // Not a run's, or, once it was opened, a removal refused (a sticky
        // directory, an immutable file).
        if (!opened)
            return HostLeftOver{HostLeftOverKind::NotItsOwn, {}, ""};
        [[fallthrough]];
    case EACCES:
        return HostLeftOver{HostLeftOverKind::Refused, FailureIn(place, error), std::strerror(error)};
    default:
        return HostLeftOver{HostLeftOverKind::Failed, FailureIn(place, error), std::strerror(error)};
    }
}

}  // namespace

std::string PathForWords(int fd, const std::string& name)
{
    std::vector<char> buffer(4096);
    size_t length = 0;
    if (SysReadLink("/proc/self/fd/" + std::to_string(fd), buffer.data(), buffer.size(), length) == 0 &&
        length > 0 && length < buffer.size() && buffer[0] == '/')
        return std::string(buffer.data(), length);
    return name;
}

DosStatus HostJournalPlace(HostFile& file, OwnedHostPlace& place, std::string& name)
{
    place.reset(new HostPlace);
    place->fd = file.directoryFd.fd;
    place->call = file.failing;
    name = file.name;
    return DosStatus{};
}

DosStatus HostReplacePlace(HostFile& file, OwnedHostPlace& place, std::string& name)
{
    DosStatus status = HostJournalPlace(file, place, name);
    name = file.renameTo;
    return status;
}

DosStatus HostStatePlace(HostFile& file, bool make, OwnedHostPlace& place, std::string& cause)
{
    place.reset(new HostPlace);
    place->within = file.rights ? &*file.rights : nullptr;
    place->call = file.failing;
    PlaceRights own(*place);
    place->path = StateDirectory();
    int error = place->path.empty() ? ENOENT : 0;
    if (error == 0 && make)
        error = MakeDirectories(place->path);
    if (error == 0)
        error = SysOpen(place->path, O_PATH | O_DIRECTORY, 0, place->owned.fd);
    place->fd = place->owned.fd;
    if (error == 0)
        error = KeepToItsUser(place->fd, place->path, cause);
    else
        cause = place->path + ": " + std::strerror(error);
    if (place->path.empty())
        cause = "no XDG_STATE_HOME, no HOME and no home in the user database";
    return error == 0 ? DosStatus{} : FailureForErrno(error, HostCall::Open);
}

bool HostPathIsGone(HostPlace& place, const std::string& path)
{
    PlaceRights own(place);
    struct stat info {};
    int error = SysLinkStat(path, info);
    return error == ENOENT || error == ENOTDIR;
}

DosStatus HostPlaceOfMissing(const std::string& completedName, OwnedHostPlace& place, std::string& lastPart)
{
    const HeldDirectory* held = nullptr;
    DosStatus status = HoldDirectoryOf(completedName, DosAnswer(DosBadName), held, lastPart);
    if (DosFailed(status))
        return status;
    place.reset(new HostPlace);
    place->rights.emplace(held->identity);
    if (place->rights->error != 0)
        return DosAnswer(DosAccessDenied);
    place->fd = held->fd;
    return DosStatus{};
}

HostMade HostMakeIn(HostPlace& place, const std::string& name, const std::string& bytes)
{
    PlaceRights own(place);
    int error = PlaceFile(place.fd, name, bytes);
    HostMade made{HostMadeKind::Made, FailureIn(place, error), error == 0 ? "" : std::strerror(error)};
    if (error == EEXIST)
        made.kind = HostMadeKind::AlreadyThere;
    else if (error == EACCES || error == EPERM || error == EROFS)
        made.kind = HostMadeKind::NotWritable;
    else if (error != 0)
        made.kind = HostMadeKind::Failed;
    return made;
}

namespace {

// Neither root's nor of the user whose rights the run uses in the place:
// whoever else may add a name there did not make it a run's journal.
bool MadeByAnother(const struct stat& info)
{
    return info.st_uid != 0 && info.st_uid != SysFileSystemUser();
}

// What an entry that is no plain file is, in words.
std::string WhatEntryIs(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return "a symbolic link";
    if (S_ISDIR(info.st_mode))
        return "a directory";
    if (S_ISFIFO(info.st_mode))
        return "a FIFO";
    if (S_ISSOCK(info.st_mode))
        return "a socket";
    return S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device" : "no plain file";
}

// What a plain file has that a run's journal never has: a run makes it new
// (O_EXCL), so with one link, and 0600 (less what the umask takes), so
// that only its owner may read or write it. A name another user linked to
// a file of the owner's that they may write has more of either. On FAT
// every file has the mount's mode, so its mode tells nothing. Empty: a
// run's.
std::string UnlikeARunsJournal(int fd, const struct stat& info)
{
    if (info.st_nlink != 1)
        return "a file of " + std::to_string(info.st_nlink) + " links";
    mode_t mode = info.st_mode & 07777;
    if ((mode & ~mode_t{0600}) == 0 || OnFatVolume(fd, info.st_dev))
        return "";
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    return std::string("a file of mode ") + octal;
}

}  // namespace

HostFound HostReadIn(HostPlace& place, const std::string& name, size_t most, std::string& bytes)
{
    PlaceRights own(place);
    OwnedFd fd;
    struct stat info {};
    int error = OpenPlainEntry(place.fd, name, fd, info);
    // A link, a FIFO or a directory planted there is said for what it is.
    if (error == EINVAL && info.st_mode != 0)
        return HostFound{HostFoundKind::NotARunsOwn, {}, WhatEntryIs(info), false};
    bool byAnother = error == 0 && MadeByAnother(info);
    std::string owner = byAnother ? "owned by user " + std::to_string(info.st_uid) : "";
    std::string unlike = error == 0 && !byAnother ? UnlikeARunsJournal(fd.fd, info) : "";
    if (!unlike.empty())
        return HostFound{HostFoundKind::NotARunsOwn, {}, unlike, false};
    // Its length is looked at before a byte is read, and the read stops
    // past the most, in case it grows meanwhile.
    bool tooLarge = error == 0 && static_cast<uint64_t>(std::max<off_t>(info.st_size, 0)) > most;
    if (error == 0 && !byAnother && !tooLarge && (error = ReadAllOf(fd.fd, bytes, most + 1)) == 0)
        tooLarge = bytes.size() > most;
    if (error == ENOENT)
        return HostFound{HostFoundKind::Missing, {}, "", false};
    // One this user may not read is left as it is.
    if (Unreadable(error))
        return HostFound{HostFoundKind::Unreadable, {}, std::strerror(error), false};
    if (error != 0)
        return HostFound{HostFoundKind::Failed, FailureIn(place, error), std::strerror(error), false};
    if (tooLarge) {
        bytes.clear();
        return HostFound{HostFoundKind::TooLarge, {}, std::to_string(info.st_size) + " bytes", byAnother};
    }
    return HostFound{HostFoundKind::Read, {}, owner, byAnother};
}

DosStatus HostRemoveIn(HostPlace& place, const std::string& name, std::string& cause)
{
    PlaceRights own(place);
    int error = SysUnlinkAt(place.fd, name);
    if (error == 0)
        error = SyncDirectory(place.fd);
    cause = error == 0 ? "" : std::strerror(error);
    return FailureIn(place, error);
}

std::string HostPathForWordsIn(HostPlace& place, const std::string& name)
{
    if (!place.path.empty())
        return PosixJoin(place.path, name);
    return PosixJoin(PathForWords(place.fd, "."), name);
}

DosStatus HostListIn(HostPlace& place, const std::string& marker, std::vector<std::string>& names)
{
    PlaceRights own(place);
    OwnedListing listing;
    if (int error = OpenListingOf(place.fd, std::string(), listing))
        return FailureIn(place, error);
    for (;;) {
        const dirent* entry = nullptr;
        int error = SysReadDirectory(listing.listing, entry);
        if (entry == nullptr)
            return FailureIn(place, error);
        if (std::strstr(entry->d_name, marker.c_str()) != nullptr)
            names.push_back(entry->d_name);
    }
}

HostLeftOver HostRemoveLeftOver(HostPlace& place, const std::string& name, const std::string& like)
{
    PlaceRights own(place);
    OwnedFd fd;
    int error = TakeLeftOver(place, name, like, fd);
    bool taken = error == 0;
    if (taken && (error = SysUnlinkAt(place.fd, name)) == 0)
        SyncDirectory(place.fd);
    return LeftOverAfter(place, error, taken);
}

HostLeftOver HostMoveLeftOver(HostPlace& place, const std::string& from, const std::string& to,
                              const std::string& like)
{
    PlaceRights own(place);
    OwnedFd fd;
    int error = TakeLeftOver(place, from, like, fd);
    bool taken = error == 0;
    if (taken && (error = SysRenameAt(place.fd, from, to, RENAME_NOREPLACE)) == 0)
        error = SyncDirectory(place.fd);
    return LeftOverAfter(place, error, taken);
}

HostLeftOver HostLookAtLeftOver(HostPlace& place, const std::string& name, const std::string& like)
{
    PlaceRights own(place);
    OwnedFd fd;
    return LeftOverAfter(place, TakeLeftOver(place, name, like, fd), false);
}
