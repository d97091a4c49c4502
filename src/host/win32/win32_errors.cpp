// The Win32 error table: the class of failure of each Win32 error. Win32
// keeps the DOS numbers for the old codes; each is put in the class the
// errno of the same meaning has on the other host.
#include "host/win32/win32_errors.h"

#include <windows.h>

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which the mingw-w64 headers do not name.
constexpr DWORD DiskQuotaExceeded = 1295;

struct Win32Row {
    DWORD error;
    HostFailure failure;
};

// Anything not listed is HostFailure::Other.
const Win32Row Win32Table[] = {
    {ERROR_FILE_NOT_FOUND, HostFailure::Missing},
    {ERROR_PATH_NOT_FOUND, HostFailure::NotDirectory},
    {ERROR_DIRECTORY, HostFailure::NotDirectory},
    {ERROR_ACCESS_DENIED, HostFailure::Denied},
    {ERROR_INVALID_ACCESS, HostFailure::Denied},
    {ERROR_NOT_ENOUGH_MEMORY, HostFailure::NoMemory},
    {ERROR_OUTOFMEMORY, HostFailure::NoMemory},
    {ERROR_TOO_MANY_OPEN_FILES, HostFailure::TooMany},
    {ERROR_INVALID_HANDLE, HostFailure::BadHandle},
    {ERROR_HANDLE_DISK_FULL, HostFailure::Full},
    {ERROR_DISK_FULL, HostFailure::Full},
    {ERROR_CANNOT_MAKE, HostFailure::Full},
    {DiskQuotaExceeded, HostFailure::Full},
    {ERROR_FILE_TOO_LARGE, HostFailure::Full},
    {ERROR_INVALID_NAME, HostFailure::BadName},
    {ERROR_FILENAME_EXCED_RANGE, HostFailure::BadName},
    {ERROR_BUFFER_OVERFLOW, HostFailure::BadName},
    {ERROR_WRITE_PROTECT, HostFailure::WriteProtected},
    {ERROR_BAD_UNIT, HostFailure::UnknownUnit},
    {ERROR_DEV_NOT_EXIST, HostFailure::UnknownUnit},
    {ERROR_NOT_READY, HostFailure::NotReady},
    {ERROR_NOT_DOS_DISK, HostFailure::BadMedia},
    {ERROR_CRC, HostFailure::DeviceFault},
    {ERROR_SEEK, HostFailure::DeviceFault},
    {ERROR_SECTOR_NOT_FOUND, HostFailure::DeviceFault},
    {ERROR_WRITE_FAULT, HostFailure::DeviceFault},
    {ERROR_READ_FAULT, HostFailure::DeviceFault},
    {ERROR_GEN_FAILURE, HostFailure::DeviceFault},
    {ERROR_IO_DEVICE, HostFailure::DeviceFault},
};

HostFailure FailureOfWin32Error(DWORD error)
{
    for (const Win32Row& row : Win32Table)
        if (row.error == error)
            return row.failure;
    return HostFailure::Other;
}

}  // namespace

DosStatus FailureForWin32Error(uint32_t error, HostCall call, bool characterDevice)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        if (error == ERROR_LOCK_VIOLATION)
            return LockConflict();
        return WithCause(DosStatus{DosAccessDenied, DosSharingViolation}, CauseInUse);
    }
    return AnswerForFailure(FailureOfWin32Error(error), call, characterDevice);
}
