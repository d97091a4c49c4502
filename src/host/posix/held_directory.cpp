// One directory, held: found by a walk once, then only by its handle.
#include "host/posix/held_directory.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "host/dos_machine.h"
#include "host/dos_names.h"
#include "host/posix/file_locks.h"
#include "host/posix/posix_errors.h"
#include "host/posix/owned.h"
#include "host/posix/posix_calls.h"

namespace {

// The machine's part of the held directory.
struct Held {
    HeldDirectory directory;
    PathWalk walk;  // stands in directory.fd, and owns it
    OwnedFd locked;          // the directory opened to read, with the run's lock on it
    bool lockAsked = false;  // since the last write-back: locked, or it cannot be opened so
};

Held& TheHeld()
{
    return MachinePart<Held>();
}

void ForgetHeldDirectory()
{
    Held& held = TheHeld();
    held.locked = OwnedFd{};
    held.lockAsked = false;
    held.walk = PathWalk{};
    held.directory = HeldDirectory{};
}

// The directory walked to and held; a refusal is held too, so that it is
// told once.
DosStatus WalkToAndHold(const std::string& key, const NameParts& name, DosStatus refusal)
{
    PathWalk walk;
    std::string hostPath;
    size_t dosLength = 0;
    DosStatus looked = PosixLookUpDirectory(name, refusal, walk, hostPath, dosLength);
    if (DosFailed(looked) && walk.refused.empty())
        return looked;
    ForgetHeldDirectory();
    Held& held = TheHeld();
    held.directory.key = key;
    if (!walk.refused.empty()) {
        held.directory.identity.rights = Rights::Refused;
        held.directory.identity.unknownUser = walk.refusedUnknownUser;
        return DosStatus{};
    }
    held.walk = std::move(walk);
    held.directory.fd = WalkTop(held.walk).fd.fd;
    held.directory.hostPath = hostPath;
    held.directory.dosLength = dosLength;
    held.directory.identity = held.walk.identity;
    held.directory.way = &held.walk;
    return DosStatus{};
}

// What tells one held directory from another: the completed DOS directory
// and the drive root it was found under.
std::string HeldKeyOf(const std::string& completedName, const NameParts& name)
{
    return completedName.substr(0, completedName.rfind('\\')) + '\n' + name.root;
}

}  // namespace

bool HeldDirectoryRefused(const std::string& completedName)
{
    NameParts name;
    if (DosFailed(PartsOfCompletedName(completedName, name)))
        return false;
    const HeldDirectory& held = TheHeld().directory;
    return held.key == HeldKeyOf(completedName, name) && held.identity.rights == Rights::Refused;
}

DosStatus HoldDirectoryOf(const std::string& completedName, DosStatus refusal, const HeldDirectory*& found,
                          std::string& lastPart)
{
    found = nullptr;
    size_t slash = completedName.rfind('\\');
    if (slash == std::string::npos || completedName.size() < 3)
        return DosAnswer(DosBadName);
    lastPart = completedName.substr(slash + 1);
    NameParts name;
    DosStatus named = PartsOfCompletedName(completedName, name);
    if (DosFailed(named))
        return named;
    std::string key = HeldKeyOf(completedName, name);
    const HeldDirectory& held = TheHeld().directory;
    if (held.key != key) {
        DosStatus holding = WalkToAndHold(key, name, refusal);
        if (DosFailed(holding))
            return holding;
    }
    if (held.identity.rights == Rights::Refused)
        return WithCause(DosAnswer(DosAccessDenied),
                         held.identity.unknownUser ? CauseUnknownUserAbove : CauseDirectoryRefused);
    found = &held;
    return DosStatus{};
}

DosStatus LockHeldDirectory(const HeldDirectory& directory)
{
    Held& held = TheHeld();
    if (held.lockAsked)
        return DosStatus{};
    OwnedFd opened;
    int error = SysOpenAt(directory.fd, ".", O_RDONLY | O_DIRECTORY, 0, opened.fd);
    // A directory that may be searched but not read (0711) cannot be
    // locked, by the run or by a shell script.
    if (error == EACCES || error == EPERM) {
        held.lockAsked = true;
        return DosStatus{};
    }
    if (error == 0)
        error = LockDirectoryForOthers(opened.fd);
    if (error == EAGAIN)
        return WithCause(LockConflict(), CauseDirectoryLocked);
    if (error != 0)
        return FailureForErrno(error, HostCall::Open);
    held.locked = std::move(opened);
    held.lockAsked = true;
    return DosStatus{};
}

void UnlockHeldDirectory()
{
    Held& held = TheHeld();
    held.locked = OwnedFd{};
    held.lockAsked = false;
}

DosStatus LookUpInHeld(const HeldDirectory& directory, const std::string& spelling, bool lastMayBeMissing,
                       std::string& hostName, PosixEntry& entry)
{
    return PosixLookUpIn(*directory.way, directory.dosLength, spelling, lastMayBeMissing, hostName, entry);
}

namespace {

// An O_PATH handle of the plain file at name, a link followed on a walk of
// its own: 0, or the errno; anything else answers EISDIR (no plain file).
// identity: the rights it was reached with.
int PathHandleOf(const HeldDirectory& directory, const std::string& name, OwnedFd& handle, struct stat& info,
                 DirectoryIdentity& identity)
{
    Reached reached;
    if (int error = ReachEntryFrom(*directory.way, name, reached, identity))
        return error;
    if (!S_ISREG(reached.info.st_mode))
        return EISDIR;
    info = reached.info;
    handle = std::move(reached.fd);
    return 0;
}

// Opens name in directoryFd, never waiting on it. O_NOATIME is the file's
// owner's to ask for: another's file is read with its access time going
// as the file system keeps it.
int OpenByName(int directoryFd, const std::string& name, int flags, OwnedFd& opened)
{
    int error = SysOpenAt(directoryFd, name, flags | O_NONBLOCK, 0, opened.fd);
    if (error == EPERM && (flags & O_NOATIME))
        error = SysOpenAt(directoryFd, name, (flags & ~O_NOATIME) | O_NONBLOCK, 0, opened.fd);
    return error;
}

// Opens the file an O_PATH handle holds, for reading or writing, through
// /proc, with the rights it was reached with; where there is no /proc, by
// name once more, and only when that finds the same file (which it has
// then opened, whatever it was).
int Reopen(const HeldDirectory& directory, const std::string& name, int handle, const struct stat& info, int flags,
           const DirectoryIdentity& identity, OwnedFd& fd)
{
    OwnerRights rights(identity);
    if (rights.error != 0)
        return rights.error;
    OwnedFd opened;
    int error = OpenByName(AT_FDCWD, "/proc/self/fd/" + std::to_string(handle), flags, opened);
    if (error == ENOENT) {
        if ((error = OpenByName(directory.fd, name, flags, opened)) != 0)
            return error;
        struct stat reopened {};
        error = SysFileStat(opened.fd, reopened);
        if (error == 0 && (reopened.st_dev != info.st_dev || reopened.st_ino != info.st_ino))
            error = EISDIR;
    }
    if (error == 0)
        fd = std::move(opened);
    return error;
}

// Why a file may not be opened by the user whose rights the run has: it
// is another's in that user's directory (the owner could give it back),
// the directory is another's too, or it is the run's own (root's) and
// another user's rights were taken there (by its ACL, or a link's owner).
uint8_t CauseOfRefusal(const HeldDirectory& directory, const struct stat& info, const DirectoryIdentity& identity)
{
    uid_t user = identity.rights == Rights::Owner ? identity.uid : SysEffectiveUser();
    uid_t owner = WalkTop(*directory.way).info.st_uid;
    if (owner != user && identity.rights == Rights::Owner && (owner == 0 || owner == SysEffectiveUser()))
        return CauseRightsOfAnother;
    if (owner != user)
        return CauseNotTheUsers;
    return info.st_uid != user ? CauseOwnedByAnother : CauseUntold;
}

// An open refused: no plain file, a link the rules do not follow, or the
// user's rights short of the file.
DosStatus RefusedOpen(const HeldDirectory& directory, int error, bool reached, const struct stat& info,
                      const DirectoryIdentity& identity)
{
    DosStatus status = FailureForErrno(error, HostCall::Open);
    if (error == EISDIR)
        return WithCause(DosAnswer(DosAccessDenied), CauseNotPlainFile);
    if (error == EPERM || error == ELOOP) {
        OwnerRights rights(identity);
        return WithCause(DosAnswer(DosAccessDenied), rights.error != 0 ? CauseRightsNotTaken : CauseLinkRefused);
    }
    if (error == EACCES && reached)
        status.cause = CauseOfRefusal(directory, info, identity);
    return status;
}

}  // namespace

DosStatus OpenPlainFileIn(const HeldDirectory& directory, const std::string& name, int flags, int& fd,
                          struct stat& info, DirectoryIdentity& identity)
{
    OwnedFd handle, opened;
    int error = PathHandleOf(directory, name, handle, info, identity);
    bool reached = error == 0;
    if (reached)
        error = Reopen(directory, name, handle.fd, info, flags, identity, opened);
    fd = opened.Release();
    return error == 0 ? DosStatus{} : RefusedOpen(directory, error, reached, info, identity);
}
