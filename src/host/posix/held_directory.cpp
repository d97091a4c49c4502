// One directory, held: found by path once, then only by its handle.
#include "host/posix/held_directory.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "host/dos_names.h"
#include "host/host_notices.h"
#include "host/posix/posix_errors.h"
#include "host/posix/owned.h"
#include "host/posix/posix_calls.h"

namespace {

HeldDirectory held;
OwnedFd heldHandle;  // owns held.fd

void LetGo()
{
    heldHandle = OwnedFd{};
    held = HeldDirectory{};
}

DosStatus Hold(const std::string& key, const std::string& hostPath, size_t dosLength)
{
    // A handle to work relative to, which needs no right to list it: one
    // that may be entered and written but not read (733) is held too.
    OwnedFd fd;
    if (int error = SysOpen(hostPath, O_PATH | O_DIRECTORY, 0, fd.fd))
        return FailureForErrno(error, HostCall::Open);
    struct stat info {};
    if (int error = SysFileStat(fd.fd, info))
        return FailureForErrno(error, HostCall::Open);
    LetGo();
    heldHandle = std::move(fd);
    held = HeldDirectory{heldHandle.fd, key, hostPath, dosLength, info, IdentityFor(info)};
    // Told once per directory: the refusal is the operator's to mend.
    if (held.identity.rights == Rights::Refused)
        TellHostNotice(HostNotice::DirectoryRefused, {hostPath, "", ""});
    return DosStatus{};
}

}  // namespace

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
    std::string key = completedName.substr(0, slash) + '\n' + name.root;
    if (held.fd < 0 || held.key != key) {
        std::string hostPath;
        size_t dosLength = 0;
        DosStatus looked = PosixLookUpDirectory(name, refusal, hostPath, dosLength);
        if (DosFailed(looked))
            return looked;
        DosStatus holding = Hold(key, hostPath, dosLength);
        if (DosFailed(holding))
            return holding;
    }
    if (held.identity.rights == Rights::Refused)
        return DosAnswer(DosAccessDenied);
    found = &held;
    return DosStatus{};
}

DosStatus LookUpInHeld(const HeldDirectory& directory, const std::string& spelling, bool lastMayBeMissing,
                       std::string& hostName, PosixEntry& entry)
{
    DosStatus status =
        PosixLookUpIn(directory.fd, directory.dosLength, spelling, lastMayBeMissing, hostName, entry);
    if (DosFailed(status) || !entry.symbolicLink)
        return status;
    if (!MayFollowLinkOf(directory.identity, entry.link.st_uid))
        return DosAnswer(DosAccessDenied);
    return status;
}

namespace {

// The handle of what a link at name points to, found through the link's
// own handle: the link checked is the link followed.
int FollowLink(const HeldDirectory& directory, int link, int& target)
{
    char buffer[4096];
    size_t length = 0;
    if (int error = SysReadLinkOf(link, buffer, sizeof buffer, length))
        return error;
    if (length == sizeof buffer)
        return ENAMETOOLONG;
    return SysOpenAt(directory.fd, std::string(buffer, length), O_PATH, 0, target);
}

// An O_PATH handle of the plain file at name: 0, or the errno; a handle of
// anything else is closed and answers EISDIR (no plain file).
int PathHandleOf(const HeldDirectory& directory, const std::string& name, OwnedFd& handle, struct stat& info)
{
    OwnedFd found;
    if (int error = SysOpenAt(directory.fd, name, O_PATH | O_NOFOLLOW, 0, found.fd))
        return error;
    int error = SysFileStat(found.fd, info);
    if (error == 0 && S_ISLNK(info.st_mode)) {
        // A handle that only names a file loses nothing at its close.
        OwnedFd target;
        error = MayFollowLinkOf(directory.identity, info.st_uid) ? FollowLink(directory, found.fd, target.fd)
                                                                 : EPERM;
        found = std::move(target);
        if (error == 0)
            error = SysFileStat(found.fd, info);
    }
    if (error == 0 && !S_ISREG(info.st_mode))
        error = EISDIR;
    if (error == 0)
        handle = std::move(found);
    return error;
}

// Opens the file an O_PATH handle holds, for reading or writing, through
// /proc; where there is none, by name once more, and only when that finds
// the same file (which it has then opened, whatever it was).
int Reopen(const HeldDirectory& directory, const std::string& name, int handle, const struct stat& info, int flags,
           OwnedFd& fd)
{
    OwnedFd opened;
    int error = SysOpen("/proc/self/fd/" + std::to_string(handle), flags | O_NONBLOCK, 0, opened.fd);
    if (error == ENOENT) {
        if ((error = SysOpenAt(directory.fd, name, flags | O_NONBLOCK, 0, opened.fd)) != 0)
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

// The plain file at name opened: 0 or the errno; its O_PATH handle is
// closed by then.
int OpenPlainFile(const HeldDirectory& directory, const std::string& name, int flags, OwnedFd& fd,
                  struct stat& info)
{
    OwnedFd handle;
    int error = PathHandleOf(directory, name, handle, info);
    if (error == 0)
        error = Reopen(directory, name, handle.fd, info, flags, fd);
    return error;
}

}  // namespace

DosStatus OpenPlainFileIn(const HeldDirectory& directory, const std::string& name, int flags, int& fd,
                          struct stat& info)
{
    OwnedFd opened;
    int error = OpenPlainFile(directory, name, flags, opened, info);
    fd = opened.Release();
    if (error == EISDIR || error == EPERM || error == ELOOP)
        return DosAnswer(DosAccessDenied);
    if (error != 0)
        return FailureForErrno(error, HostCall::Open);
    return DosStatus{};
}
