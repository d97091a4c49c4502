// The write-back's open files on POSIX: the file, the descriptors opened
// anew of it, the new file beside it; what the file is, and what a
// write-back holds while it works.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "host/portable/host_failures.h"
#include "host/portable/host_write_back.h"
#include "host/posix/file_io.h"
#include "host/posix/file_locks.h"
#include "host/posix/path_walk.h"
#include "host/posix/posix_calls.h"
#include "host/posix/posix_errors.h"
#include "host/posix/volume_kind.h"
#include "host/posix/write_back.h"

namespace {

OwnedFd& OwnerOf(HostFile& file, HostSlot slot)
{
    switch (slot) {
    case HostSlot::Writer:
        return file.writer;
    case HostSlot::Anew:
        return file.anew;
    case HostSlot::Beside:
        return file.beside;
    default:
        return file.fd;
    }
}

// fusefat answers EINVAL to a reservation that keeps the size.
bool CannotReserve(int error)
{
    return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

int DescriptorOf(HostFile& file, HostSlot slot)
{
    return OwnerOf(file, slot).fd;
}

// Whether a write takes away what the file's mode or a file capability
// gives: the kernel clears set-user-ID, and set-group-ID with the group's
// execute bit, and drops security.capability, on a write. 0 or the errno.
int WriteTakesRights(const HostFile& file, bool& takes)
{
    mode_t mode = file.target.stx_mode;
    takes = (mode & S_ISUID) || ((mode & S_ISGID) && (mode & S_IXGRP));
    size_t length = 0;
    int error = SysGetAttribute(file.fd.fd, "security.capability", nullptr, 0, length);
    if (error == 0)
        takes = true;
    return error == ENODATA || error == ENOTSUP ? 0 : error;
}

}  // namespace

DosStatus HostFactsOf(HostFile& file, HostFileFacts& facts)
{
    // A file reached through a link is written where it is, so that no step
    // works in another directory; FAT's entries hold the DOS names.
    facts.links = static_cast<uint32_t>(file.target.stx_nlink);
    facts.elsewhere = file.throughLink;
    dev_t device = makedev(file.target.stx_dev_major, file.target.stx_dev_minor);
    facts.entriesHoldDosNames = OnFatVolume(file.fd.fd, device);
    facts.syncsNothing = facts.entriesHoldDosNames && OnFuseFat(file.fd.fd, device);
    return FailureOf(file, WriteTakesRights(file, facts.writeTakesRights));
}

DosStatus HostTakeRights(HostFile& file)
{
    file.rights.emplace(file.identity);
    if (file.rights->error == 0)
        return DosStatus{};
    int error = file.rights->error;
    file.rights.reset();
    DosStatus status = file.failing == HostCall::Finish ? FailureForErrno(error, HostCall::Finish)
                                                        : DosAnswer(DosAccessDenied);
    return WithCause(status, CauseRightsNotTaken);
}

void HostGiveBackRights(HostFile& file)
{
    file.rights.reset();
}

void HostHoldEndingSignals(HostFile& file)
{
    file.signals.emplace();
}

void HostLetEndingSignalsGo(HostFile& file)
{
    file.signals.reset();
}

void HostEndWriteBack(HostFile& file)
{
    file.beside = OwnedFd{};
    file.syncFd = OwnedFd{};
    file.writer = OwnedFd{};
    file.anew = OwnedFd{};
    file.directoryFd = OwnedFd{};
    file.signals.reset();
    file.rights.reset();
}

DosStatus HostIdentityOf(HostFile& file, HostSlot slot, FileIdentity& identity)
{
    struct stat now {};
    int error = SysFileStat(DescriptorOf(file, slot), now);
    if (error == 0)
        identity = IdentityOf(now);
    return FailureOf(file, error);
}

DosStatus HostSizeOf(HostFile& file, HostSlot slot, uint64_t& size)
{
    struct stat now {};
    int error = SysFileStat(DescriptorOf(file, slot), now);
    size = error == 0 && now.st_size > 0 ? static_cast<uint64_t>(now.st_size) : 0;
    return FailureOf(file, error);
}

DosStatus HostReadAt(HostFile& file, HostSlot slot, uint64_t offset, char* bytes, size_t count, size_t& got)
{
    return FailureOf(file, SysReadAt(DescriptorOf(file, slot), bytes, count, static_cast<off_t>(offset), got));
}

DosStatus HostWriteAt(HostFile& file, HostSlot slot, uint64_t offset, const char* bytes, size_t count, size_t& done)
{
    int fd = DescriptorOf(file, slot);
    int error = SysWriteAt(fd, bytes, count, static_cast<off_t>(offset), done);
    return FailureOf(file, error == 0 ? 0 : WriteFailure(fd, error));
}

DosStatus HostCutAt(HostFile& file, HostSlot slot, uint64_t length)
{
    return FailureOf(file, SysTruncate(DescriptorOf(file, slot), static_cast<off_t>(length)));
}

DosStatus HostSync(HostFile& file, HostSlot slot)
{
    return FailureOf(file, SysSync(DescriptorOf(file, slot)));
}

HostStep HostReserve(HostFile& file, HostSlot slot, uint64_t length)
{
    // The holes of the old content are reserved too (FALLOC_FL_KEEP_SIZE
    // from the start), so that a full disk fails with the file untouched.
    int error = SysReserve(DescriptorOf(file, slot), static_cast<off_t>(length));
    if (CannotReserve(error))
        return HostStep{HostStepKind::NotHere, {}};
    return error == 0 ? HostStep{} : HostStep{HostStepKind::Failed, FailureOf(file, error)};
}

DosStatus HostFitsSizeLimit(HostFile& file, uint64_t size)
{
    // ulimit -f would stop a write part way, after old bytes were
    // overwritten: a file that would pass it is refused whole.
    rlimit limit {};
    int error = SysFileSizeLimit(limit);
    if (error == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
        error = EFBIG;
    return FailureOf(file, error);
}

DosStatus HostOpenAnew(HostFile& file, HostSlot slot, bool writing)
{
    OwnedFd opened;
    int error = OpenAnew(file.fd.fd, writing ? O_RDWR : O_RDONLY, opened.fd);
    if (error == 0)
        OwnerOf(file, slot) = std::move(opened);
    return FailureOf(file, error);
}

DosStatus HostCloseSlot(HostFile& file, HostSlot slot)
{
    OwnedFd& owner = OwnerOf(file, slot);
    return owner.fd < 0 ? DosStatus{} : FailureOf(file, SysClose(owner.Release()));
}

DosStatus HostReopenToRead(HostFile& file)
{
    OwnedFd fresh;
    int error = OpenAnew(file.fd.fd, O_RDONLY | O_NONBLOCK, fresh.fd);
    if (error == 0)
        file.fd = std::move(fresh);
    return FailureOf(file, error);
}

DosStatus HostLockToMend(HostFile& file)
{
    int error = LockToMend(file.fd.fd);
    return error == EAGAIN ? LockConflict() : FailureOf(file, error);
}

std::string HostPathForWords(HostFile& file)
{
    if (file.madeLike)
        return PosixJoin(PathForWords(file.directoryFd.fd, "."), file.name);
    return PathForWords(file.fd.fd, file.name);
}
