// The replace way's primitives on POSIX: the new file beside the file in
// the held directory, given the old one's owner, bits, attributes and
// flags, and exchanged with the name by renameat2(RENAME_EXCHANGE).
#include "host/posix/write_back.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "host/portable/beside_names.h"
#include "host/portable/dos_chars.h"
#include "host/portable/host_write_back.h"
#include "host/portable/lookup_rules.h"
#include "host/posix/directory_listing.h"
#include "host/posix/file_identity.h"
#include "host/posix/file_locks.h"
#include "host/posix/posix_calls.h"
#include "host/posix/posix_errors.h"

namespace {

// A new entry that is simply not allowed: no failure, only no new file.
bool NotAllowed(int error)
{
    return error == EACCES || error == EPERM;
}

HostStep NotHere()
{
    return HostStep{HostStepKind::NotHere, {}};
}

HostStep FailedStep(const HostFile& file, int error)
{
    return error == 0 ? HostStep{} : HostStep{HostStepKind::Failed, FailureOf(file, error)};
}

// A refusal that only means the new file cannot keep everything here.
HostStep StepFor(const HostFile& file, int error)
{
    return NotAllowed(error) ? NotHere() : FailedStep(file, error);
}

// Whether the file is on its directory's mount. A single file mounted onto
// its name (a bind mount) cannot be renamed over. Where the host does not
// tell mounts apart, the rename's own EBUSY says so later.
bool OnDirectorysMount(const HostFile& file, int& error)
{
    struct statx directory {};
    if ((error = SysFileStatx(file.directoryFd.fd, STATX_MNT_ID, directory)) != 0)
        return false;
    if (!(directory.stx_mask & STATX_MNT_ID) || !(file.target.stx_mask & STATX_MNT_ID))
        return true;
    return directory.stx_mnt_id == file.target.stx_mnt_id;
}

// The name with the case of its letters turned round.
std::string InOtherCase(const std::string& name)
{
    std::string turned = name;
    for (char& c : turned) {
        if (DosUpperCase(c) != c)
            c = DosUpperCase(c);
        else if (IsDosLetter(c))
            c = static_cast<char>(c - 'A' + 'a');
    }
    return turned;
}

// The entry of the directory that is name but for the case of its letters,
// when name itself is not there and exactly one such is: empty otherwise.
// refused: the directory may not be listed.
int EntrySpeltOtherwise(int directoryFd, const std::string& name, std::string& stored, bool& refused)
{
    stored.clear();
    OwnedListing listing;
    if (int error = OpenListingOf(directoryFd, std::string(), listing)) {
        refused = NotAllowed(error);
        return error;
    }
    Candidates found;
    int error = 0;
    for (;;) {
        const dirent* entry = nullptr;
        error = SysReadDirectory(listing.listing, entry);
        if (entry == nullptr)
            break;
        OfferCandidate(entry->d_name, name, "", found);
    }
    if (found.exact.empty() && found.sameNames == 1)
        stored = found.sameName;
    return error;
}

// A file system that ignores case finds the file under the spelling looked
// up, and a rename would store that spelling: the rename goes to the one
// the directory has. Such a file system is told by the name in the other
// case reaching an entry. refused as for EntrySpeltOtherwise.
int KeepStoredSpelling(HostFile& file, bool& refused)
{
    std::string other = InOtherCase(file.name);
    if (other == file.name)
        return 0;
    struct stat info {};
    if (int error = SysLinkStatAt(file.directoryFd.fd, other, info))
        return error == ENOENT ? 0 : error;
    std::string stored;
    if (int error = EntrySpeltOtherwise(file.directoryFd.fd, file.name, stored, refused))
        return error;
    if (!stored.empty())
        file.renameTo = stored;
    return 0;
}

// Creates the new file beside the file, readable too, so that its content
// can still go in place. One that is there already is no run's (the next
// read removes such a one): the content goes in place.
int CreateNewFile(HostFile& file)
{
    file.besideName = BesideNameOf(file.renameTo);
    return SysOpenAt(file.directoryFd.fd, file.besideName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600,
                     file.beside.fd);
}

// The spelling a name has in the directory: the old file goes aside under
// the new one's name, by the exchange.
const std::string& NameOf(const HostFile& file, HostName name)
{
    return name == HostName::File ? file.name : file.besideName;
}

// Exchange and rename of the new file with the name: each time, the new
// file is in place or not.
int Exchange(HostFile& file)
{
    int error = SysRenameAt(file.directoryFd.fd, file.besideName, file.renameTo, RENAME_EXCHANGE);
    if (error == 0)
        file.besideInPlace = !file.besideInPlace;
    return error;
}

bool CannotExchange(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// A rename to a name that holds nothing, never over what is there: where
// the file system cannot refuse to replace (a FUSE one of the old kind),
// the look that the name is free comes immediately before a plain rename.
int RenameWithoutReplacing(int directoryFd, const std::string& from, const std::string& to)
{
    int error = SysRenameAt(directoryFd, from, to, RENAME_NOREPLACE);
    if (!CannotExchange(error))
        return error;
    struct stat there {};
    error = SysLinkStatAt(directoryFd, to, there);
    if (error != ENOENT)
        return error == 0 ? EEXIST : error;
    return SysRenameAt(directoryFd, from, to, 0);
}

}  // namespace

FileIdentity IdentityOf(const struct stat& info)
{
    return FileIdentity{info.st_dev, info.st_ino, static_cast<uint64_t>(info.st_size), info.st_mtim.tv_sec,
                        info.st_mtim.tv_nsec};
}

DosStatus FailureOf(const HostFile& file, int error)
{
    return error == 0 ? DosStatus{} : FailureForErrno(error, file.failing);
}

DosStatus NoteFileOpened(HostFile& file, int directoryFd, const std::string& name, bool throughLink,
                         const DirectoryIdentity& identity)
{
    file.name = name;
    file.renameTo = name;
    file.throughLink = throughLink;
    file.identity = identity;
    file.noted = true;
    if (int error = SysDuplicate(directoryFd, file.directoryFd.fd))
        return FailureForErrno(error, HostCall::Open);
    if (int error = SysFileStatx(file.fd.fd, STATX_BASIC_STATS | STATX_MNT_ID, file.target))
        return FailureForErrno(error, HostCall::Open);
    // Only plain files are written.
    if (!S_ISREG(file.target.stx_mode))
        return DosAnswer(DosAccessDenied);
    return DosStatus{};
}

DosStatus HostNameHolds(HostFile& file, HostName name, HostSlot slot, bool& holds)
{
    holds = false;
    dev_t device = makedev(file.target.stx_dev_major, file.target.stx_dev_minor);
    ino_t inode = file.target.stx_ino;
    if (slot != HostSlot::File) {
        struct stat held {};
        if (int error = SysFileStat(slot == HostSlot::Beside ? file.beside.fd : file.anew.fd, held))
            return FailureOf(file, error);
        device = held.st_dev;
        inode = held.st_ino;
    }
    // Looked up anew, since another program may have put a file of its own
    // there, and by the spelling it was found by: fusefat tells the same
    // file by two spellings apart. A name that is a link to the file is
    // followed.
    struct stat now {};
    int directoryFd = file.directoryFd.fd;
    bool follow = name == HostName::File && file.throughLink;
    int error = follow ? SysStatAt(directoryFd, NameOf(file, name), now)
                       : SysLinkStatAt(directoryFd, NameOf(file, name), now);
    if (error != 0)
        return error == ENOENT ? DosStatus{} : FailureOf(file, error);
    holds = now.st_dev == device && now.st_ino == inode;
    return DosStatus{};
}

HostStep HostMakeBeside(HostFile& file)
{
    // Opened before the exchange, so that no refusal can come once the
    // file is replaced; a directory that can be written but not read (733)
    // cannot be synced.
    int directoryFd = file.directoryFd.fd;
    if (int error = SysOpenAt(directoryFd, ".", O_RDONLY | O_DIRECTORY, 0, file.syncFd.fd))
        return StepFor(file, error);
    int error = 0;
    if (!OnDirectorysMount(file, error))
        return error == 0 ? NotHere() : FailedStep(file, error);
    // A spelling that may not be listed cannot be kept by a rename.
    bool refused = false;
    if ((error = KeepStoredSpelling(file, refused)) != 0)
        return refused ? NotHere() : FailedStep(file, error);
    // A directory of another user, the file writable in it.
    if ((error = CreateNewFile(file)) != 0)
        return error == EEXIST ? NotHere() : StepFor(file, error);
    // Locked before anyone can open it by the name, and held until the run
    // is done: a program that opens the name after the exchange waits. One
    // that has taken it even so holds the file: it goes in place.
    if ((error = LockForOthers(file.beside.fd, true)) != 0)
        return error == EAGAIN ? NotHere() : StepFor(file, error);
    return HostStep{};
}

HostStep HostGiveOwner(HostFile& file)
{
    int error = GiveOwnerAndGroup(file.beside.fd, file.target, file.besideMode);
    // An owner or group that cannot be given: the file keeps its own. The
    // user whose rights the run took gives no more than that user may.
    if (error == 0 || IsDeviceFailure(error))
        return FailedStep(file, error);
    HostStep notHere = NotHere();
    if (file.identity.rights == Rights::Owner)
        notHere.status.cause = CauseNotLikeModelAsUser;
    return notHere;
}

HostStep HostGiveAttributes(HostFile& file)
{
    int error = GiveModeAndAttributes(file.beside.fd, file.besideMode, file.fd.fd, file.target, file.given);
    if (error == 0)
        error = GiveFlags(file.beside.fd, file.fd.fd, file.given);
    return error == 0 || IsDeviceFailure(error) ? FailedStep(file, error) : NotHere();
}

DosStatus HostStillAsGiven(HostFile& file, bool exchanged, bool& same)
{
    // The exchange moves the old file's change time itself.
    return FailureOf(file, StillAsGiven(file.fd.fd, file.target, file.given, !exchanged, same));
}

DosStatus HostDropBeside(HostFile& file)
{
    // Closed, and its locks let go, only once it is gone, so that a program
    // waiting on it then finds the name's own file.
    int error = 0;
    if (file.beside.fd >= 0) {
        if (!file.besideInPlace)
            error = SysUnlinkAt(file.directoryFd.fd, file.besideName);
        file.beside = OwnedFd{};
    }
    file.syncFd = OwnedFd{};
    return FailureOf(file, error);
}

HostExchange HostExchangeWithName(HostFile& file)
{
    int error = Exchange(file);
    if (CannotExchange(error))
        return HostExchange{HostExchangeKind::NoExchangeHere, {}};
    // A file mounted onto its name, where the mounts were not told apart.
    if (error == EBUSY)
        return HostExchange{HostExchangeKind::Refused, {}};
    if (error == ENOENT)
        return HostExchange{HostExchangeKind::NameGone, {}};
    if (error != 0)
        return HostExchange{HostExchangeKind::Failed, FailureOf(file, error)};
    return HostExchange{};
}

DosStatus HostExchangeBack(HostFile& file)
{
    return FailureOf(file, Exchange(file));
}

HostStep HostMoveIn(HostFile& file, HostName from, bool replace)
{
    int error = replace ? SysRenameAt(file.directoryFd.fd, NameOf(file, from), file.renameTo, 0)
                        : RenameWithoutReplacing(file.directoryFd.fd, NameOf(file, from), file.renameTo);
    if (error == 0 && from == HostName::Beside)
        file.besideInPlace = true;
    // A name that another program has taken meanwhile keeps its file.
    if (error == EEXIST)
        return HostStep{HostStepKind::Failed, ChangedSinceRead()};
    return error == EBUSY ? NotHere() : FailedStep(file, error);
}

DosStatus HostRemoveName(HostFile& file, HostName name)
{
    // The file's own name is never removed.
    if (name == HostName::File)
        return DosAnswer(DosAccessDenied);
    return FailureOf(file, SysUnlinkAt(file.directoryFd.fd, file.besideName));
}

DosStatus HostSyncDirectory(HostFile& file)
{
    int error = SysSync(file.syncFd.fd);
    // A file system that cannot sync a directory keeps it its own way.
    return error == EINVAL ? DosStatus{} : FailureOf(file, error);
}

std::string HostNameForWords(HostFile& file, HostName name)
{
    return NameOf(file, name);
}
