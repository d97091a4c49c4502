// The errno table: the class of failure of each errno.
#include "host/posix/posix_errors.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "host/posix/posix_calls.h"

namespace {

// An errno becomes a DOS status in two steps: the table gives its class of failure, then
// AnswerForFailure weighs that class with the call and the kind of device. WriteFailure comes
// before this and may swap the errno itself; IsDeviceFailure runs both steps and tests the status.
struct ErrnoRow {
    int error;
    HostFailure failure;
};

// Anything not listed is HostFailure::Other.
const ErrnoRow ErrnoTable[] = {
    {ENOENT, HostFailure::Missing},
    {ENOTDIR, HostFailure::NotDirectory},
    {EACCES, HostFailure::Denied},
    {EPERM, HostFailure::Denied},
    {EISDIR, HostFailure::Denied},
    {ETXTBSY, HostFailure::Denied},
    {ENOSPC, HostFailure::Full},
    {EDQUOT, HostFailure::Full},
    {EFBIG, HostFailure::Full},
    {ENOMEM, HostFailure::NoMemory},
    {EMFILE, HostFailure::TooMany},
    {ENFILE, HostFailure::TooMany},
    {ENAMETOOLONG, HostFailure::BadName},
    {EBADF, HostFailure::BadHandle},
    {EROFS, HostFailure::WriteProtected},
    {ENXIO, HostFailure::UnknownUnit},
    {ENODEV, HostFailure::UnknownUnit},
    {ENOMEDIUM, HostFailure::NotReady},
    {EMEDIUMTYPE, HostFailure::BadMedia},
    {EIO, HostFailure::DeviceFault},
};

HostFailure FailureOf(int error)
{
    for (const ErrnoRow& row : ErrnoTable)
        if (row.error == error)
            return row.failure;
    return HostFailure::Other;
}

}  // namespace

DosStatus FailureForErrno(int error, HostCall call, bool characterDevice)
{
    return AnswerForFailure(FailureOf(error), call, characterDevice);
}

int WriteFailure(int fd, int error)
{
    struct statvfs room {};
    // The file system is asked only after EPERM. With no free block left, EPERM becomes ENOSPC, so
    // its class is Full, not Denied; if blocks remain or the query fails, EPERM stands.
    if (error == EPERM && SysFileSystemStat(fd, room) == 0 && room.f_bfree == 0)
        return ENOSPC;
    return error;
}

bool IsDeviceFailure(int error)
{
    // Asking the finished status keeps the table the one place where errnos are classed.
    return DosDeviceFailed(FailureForErrno(error, HostCall::Finish));
}
