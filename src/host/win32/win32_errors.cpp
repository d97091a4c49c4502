// The Win32 error table. Win32 keeps the DOS numbers for the old codes;
// each is put in the class of failure its errno stands for.
#include "host/win32/win32_errors.h"

#include <windows.h>

#include "host/win32/posix_errno.h"

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which the mingw-w64 headers do not name.
constexpr DWORD DiskQuotaExceeded = 1295;

struct Win32Row {
    DWORD error;
    int classErrno;
};

// Anything not listed is a failure of no class of its own.
const Win32Row win32Table[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOTDIR},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_INVALID_ACCESS, EACCES},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_CANNOT_MAKE, ENOSPC},
    {DiskQuotaExceeded, EDQUOT},
    {ERROR_FILE_TOO_LARGE, EFBIG},
    {ERROR_INVALID_NAME, ENAMETOOLONG},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_BUFFER_OVERFLOW, ENAMETOOLONG},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_BAD_UNIT, ENXIO},
    {ERROR_DEV_NOT_EXIST, ENODEV},
    {ERROR_NOT_READY, ENOMEDIUM},
    {ERROR_NOT_DOS_DISK, EMEDIUMTYPE},
    {ERROR_CRC, EIO},
    {ERROR_SEEK, EIO},
    {ERROR_SECTOR_NOT_FOUND, EIO},
    {ERROR_WRITE_FAULT, EIO},
    {ERROR_READ_FAULT, EIO},
    {ERROR_GEN_FAILURE, EIO},
    {ERROR_IO_DEVICE, EIO},
};

int ClassErrno(DWORD error)
{
    for (const Win32Row& row : win32Table)
        if (row.error == error)
            return row.classErrno;
    return 0;
}

}  // namespace

HostAnswer AnswerForWin32Error(uint32_t error, HostCall call, bool characterDevice)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        HostAnswer answer;
        uint16_t extended = error == ERROR_SHARING_VIOLATION ? DosSharingViolation : DosLockViolation;
        answer.status = DosStatus{DosAccessDenied, extended};
        return answer;
    }
    return AnswerForErrno(ClassErrno(error), call, characterDevice);
}

DosStatus FailureForWin32Error(uint32_t error, HostCall call, bool characterDevice)
{
    return ReportHostFailure(AnswerForWin32Error(error, call, characterDevice));
}
