// The run's locks on a file, of both kinds other programs take.
#include "host/posix/file_locks.h"

#include <fcntl.h>

#include <cerrno>

#include "host/posix/posix_calls.h"

namespace {

// What a file system without the lock answers.
bool NoLocksHere(int error)
{
    return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP;
}

bool HeldByAnother(int error)
{
    return error == EAGAIN || error == EACCES;
}

// The open file's record lock; a kernel before those locks (EINVAL) gives
// the process's own, which the close of any descriptor of the file lets go.
int RecordLock(int fd, short type)
{
    int error = SysLockOpenFile(fd, type);
    return error == EINVAL ? SysLockWholeFile(fd, type) : error;
}

int Answered(int error)
{
    if (HeldByAnother(error))
        return EAGAIN;
    return NoLocksHere(error) ? 0 : error;
}

}  // namespace

void UnlockForOthers(int fd)
{
    // A lock that cannot be let go goes with the descriptor.
    SysUnlockOpenFile(fd);
}

int LockForOthers(int fd, bool exclusive)
{
    if (int error = Answered(RecordLock(fd, exclusive ? F_WRLCK : F_RDLCK)))
        return error;
    return Answered(SysFlock(fd, exclusive));
}

int LockToMend(int fd)
{
    if (int error = Answered(RecordLock(fd, F_RDLCK)))
        return error;
    int error = SysFlock(fd, true);
    return error == EBADF ? 0 : Answered(error);
}

int LockDirectoryForOthers(int fd)
{
    // NFS takes flock(2) as a record lock of the whole file, which a
    // directory, open to read only, cannot have exclusive.
    int error = SysFlock(fd, true);
    return error == EBADF ? 0 : Answered(error);
}
