// The file primitives on POSIX. Only plain files are opened, every one in
// its held directory (posix/held_directory.h) with the rights its owner
// allows; a file read or written back is noted with its directory and the
// rights it was reached with, for the write-back's primitives
// (posix/write_back.h). A file created gets mode 0666 less the umask.
#include "host/portable/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "host/posix/file_locks.h"
#include "host/posix/held_directory.h"
#include "host/posix/owned.h"
#include "host/posix/owner_identity.h"
#include "host/posix/posix_calls.h"
#include "host/posix/posix_errors.h"
#include "host/posix/posix_paths.h"
#include "host/posix/write_back.h"

void HostFileCloser::operator()(HostFile* file) const
{
    delete file;
}

namespace {

// A name looked up in its held directory, with the owner's rights taken
// there for the life of the object.
struct NameInHeld {
    const HeldDirectory* held = nullptr;
    std::string lastPart;
    std::string name;  // the entry's host name in the directory
    PosixEntry entry;
    std::optional<OwnerRights> rights;
};

DosStatus FindInHeld(const std::string& completedName, bool lastMayBeMissing, NameInHeld& found)
{
    DosStatus status = HoldDirectoryOf(completedName, DosAnswer(DosBadName), found.held, found.lastPart);
    if (DosFailed(status))
        return status;
    found.rights.emplace(found.held->identity);
    if (found.rights->error != 0)
        return WithCause(DosAnswer(DosAccessDenied), CauseRightsNotTaken);
    if (DosFailed(status = LockHeldDirectory(*found.held)))
        return status;
    return LookUpInHeld(*found.held, found.lastPart, lastMayBeMissing, found.name, found.entry);
}

// A name that holds nothing, as the lookup answers for a symbolic link
// whose target is missing: such a link at the name as spelt stays there
// until someone removes it, and no new file can take its place.
DosStatus AnswerForNothingAt(const NameInHeld& at, DosStatus missing)
{
    if (at.held == nullptr || !at.rights || at.rights->error != 0)
        return missing;
    struct stat info {};
    if (SysLinkStatAt(at.held->fd, at.lastPart, info) == 0 && S_ISLNK(info.st_mode))
        missing.cause = CauseLinkToNothing;
    return missing;
}

// Opens the plain file found, with flags, as file: identity is the file
// opened, reached the rights it was reached with.
DosStatus OpenFound(const NameInHeld& at, int flags, OwnedHostFile& file, FileIdentity& identity,
                    DirectoryIdentity& reached)
{
    file.reset(new HostFile);
    struct stat info {};
    DosStatus status = OpenPlainFileIn(*at.held, at.name, flags, file->fd.fd, info, reached);
    if (!DosFailed(status))
        identity = IdentityOf(info);
    return status;
}

}  // namespace

DosStatus HostOpenToRead(const std::string& completedName, OwnedHostFile& file, FileIdentity& identity,
                         bool untouched)
{
    NameInHeld at;
    DosStatus status = FindInHeld(completedName, false, at);
    if (status.error == DosFileNotFound)
        return AnswerForNothingAt(at, status);
    if (DosFailed(status))
        return status;
    // A FIFO, a socket or a device would be waited on or never end, and a
    // directory is no file.
    if (!S_ISREG(at.entry.info.st_mode))
        return WithCause(DosAnswer(DosAccessDenied), CauseNotPlainFile);
    DirectoryIdentity reached;
    if (DosFailed(status = OpenFound(at, O_RDONLY | (untouched ? O_NOATIME : 0), file, identity, reached)))
        return status;
    return NoteFileOpened(*file, at.held->fd, at.name, at.entry.symbolicLink, reached);
}

DosStatus HostOpenToWriteBack(const std::string& completedName, OwnedHostFile& file, FileIdentity& identity)
{
    NameInHeld at;
    DosStatus status = FindInHeld(completedName, false, at);
    if (DosFailed(status))
        return status;
    // A file without any write bit is read-only as the DOS attribute is,
    // for the superuser too. Only plain files are written.
    if (!S_ISREG(at.entry.info.st_mode))
        return WithCause(DosAnswer(DosAccessDenied), CauseNotPlainFile);
    if ((at.entry.info.st_mode & 0222) == 0)
        return WithCause(DosAnswer(DosAccessDenied), CauseReadOnly);
    // Opening the file for writing asks the host whether we may write it and
    // lets us take the exclusive lock; reading it keeps its old bytes for an
    // in-place write.
    DirectoryIdentity reached;
    if (DosFailed(status = OpenFound(at, O_RDWR, file, identity, reached)))
        return status;
    file->failing = HostCall::Finish;
    return NoteFileOpened(*file, at.held->fd, at.name, at.entry.symbolicLink, reached);
}

DosStatus HostPrepareLike(const std::string& completedName, const std::string& modelName, OwnedHostFile& file,
                          FileIdentity& identity)
{
    NameInHeld at, model;
    DosStatus status = FindInHeld(completedName, true, at);
    if (!DosFailed(status) && at.entry.exists)
        return ChangedSinceRead();
    if (!DosFailed(status) && AnswerForNothingAt(at, status).cause == CauseLinkToNothing)
        return WithCause(DosAnswer(DosAccessDenied), CauseLinkToNothing);
    if (DosFailed(status) || DosFailed(status = FindInHeld(modelName, false, model)))
        return status;
    if (!S_ISREG(model.entry.info.st_mode))
        return WithCause(DosAnswer(DosAccessDenied), CauseNotPlainFile);
    DirectoryIdentity reached;
    if (DosFailed(status = OpenFound(model, O_RDONLY, file, identity, reached)))
        return status;
    // Made in the held directory, with its rights: the model is only read.
    file->failing = HostCall::Finish;
    file->madeLike = true;
    if (DosFailed(status = NoteFileOpened(*file, at.held->fd, at.name, false, at.held->identity)))
        return status;
    // A read-only model (no write bit) makes no read-only file, as DOS's
    // COPY leaves the attribute behind: its owner may write it.
    if ((file->target.stx_mode & 0222) == 0)
        file->target.stx_mode |= S_IWUSR;
    return DosStatus{};
}

DosStatus HostCreateFile(const std::string& completedName, OwnedHostFile& file)
{
    NameInHeld at;
    DosStatus status = FindInHeld(completedName, true, at);
    if (DosFailed(status))
        return status;
    // An existing file is never emptied: its content would be lost before
    // anything new is written.
    if (at.entry.exists)
        return DosAnswer(DosAccessDenied);
    // O_NONBLOCK: an entry that turns out to be a FIFO or a device is never
    // waited on; on a plain file the flag changes nothing.
    file.reset(new HostFile);
    file->failing = HostCall::Write;
    int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK;
    if (int error = SysOpenAt(at.held->fd, at.name, flags, 0666, file->fd.fd))
        return error == EEXIST ? DosAnswer(DosAccessDenied) : FailureForErrno(error, HostCall::Create);
    return DosStatus{};
}

DosStatus HostLockFile(HostFile& file, bool exclusive)
{
    int error = LockForOthers(file.fd.fd, exclusive);
    if (error == EAGAIN)
        return LockConflict();
    return error == 0 ? DosStatus{} : FailureForErrno(error, HostCall::Open);
}

DosStatus HostReadFile(HostFile& file, char* buffer, uint16_t count, uint16_t& done)
{
    size_t got = 0;
    int error = SysRead(file.fd.fd, buffer, count, got);
    done = static_cast<uint16_t>(got);
    return error == 0 ? DosStatus{} : FailureForErrno(error, HostCall::Read);
}

DosStatus HostCloseFile(OwnedHostFile file)
{
    if (file == nullptr)
        return DosStatus{};
    // A file written back is on the disk by now: its close can lose
    // nothing. Its locks go first, then the directory's, so that a program
    // that waited on either finds the file the run left.
    if (file->failing == HostCall::Finish) {
        file.reset();
        UnlockHeldDirectory();
        return DosStatus{};
    }
    UnlockForOthers(file->fd.fd);
    int error = SysClose(file->fd.Release());
    return error == 0 ? DosStatus{} : FailureForErrno(error, HostCall::Finish);
}

bool HostIsCharacterDevice(int standardHandle)
{
    struct stat info;
    return SysFileStat(standardHandle, info) == 0 && S_ISCHR(info.st_mode);
}
