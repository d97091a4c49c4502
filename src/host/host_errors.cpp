// The errno table. Every host call that fails is answered from here, so a
// class of failure keeps one DOS meaning everywhere.
#include "host/host_errors.h"

#ifndef _WIN32
#include <sys/statvfs.h>
#endif

#include <cerrno>

#include "host/dos_critical.h"

namespace {

enum class Failure : uint8_t {
    Missing,       // the entry is not there
    NotDirectory,  // a path part is not a directory
    Denied,        // permission, a directory, a busy program file
    Full,          // no space or quota left
    NoMemory,
    TooMany,       // no free descriptor
    BadName,       // the host refuses the name
    BadHandle,
    Device,        // a device failure: goes to the critical handler
    Other,
};

struct ErrnoRow {
    int error;
    Failure failure;
    uint8_t criticalCode;  // for Device rows
};

// errno → class of failure. Anything not listed is Other.
const ErrnoRow errnoTable[] = {
    {ENOENT, Failure::Missing, 0},
    {ENOTDIR, Failure::NotDirectory, 0},
    {EACCES, Failure::Denied, 0},
    {EPERM, Failure::Denied, 0},
    {EISDIR, Failure::Denied, 0},
    {ETXTBSY, Failure::Denied, 0},
    {ENOSPC, Failure::Full, 0},
    {EDQUOT, Failure::Full, 0},
    {EFBIG, Failure::Full, 0},
    {ENOMEM, Failure::NoMemory, 0},
    {EMFILE, Failure::TooMany, 0},
    {ENFILE, Failure::TooMany, 0},
    {ENAMETOOLONG, Failure::BadName, 0},
    {EBADF, Failure::BadHandle, 0},
    {EROFS, Failure::Device, CriticalWriteProtected},
    {ENXIO, Failure::Device, CriticalUnknownUnit},
    {ENODEV, Failure::Device, CriticalUnknownUnit},
    {ENOMEDIUM, Failure::Device, CriticalNotReady},
    {EMEDIUMTYPE, Failure::Device, CriticalBadMedia},
    {EIO, Failure::Device, CriticalGeneralFailure},
};

// An open that fails for a reason DOS has no class for must land in "any
// other code" of the callers, not in file or path not found or access
// denied: DOS's own general failure is such a code.
constexpr DosErrorCode OtherOpenFailure = DosGeneralFailure;

bool IsOpening(HostCall call)
{
    return call == HostCall::Open || call == HostCall::Create;
}

uint16_t ErrorFor(Failure failure, HostCall call)
{
    switch (failure) {
    case Failure::Missing:
        if (call == HostCall::Open)
            return DosFileNotFound;
        // A create misses only when its directory went away.
        return call == HostCall::Create ? DosPathNotFound : DosAccessDenied;
    case Failure::NotDirectory:
        return IsOpening(call) ? DosPathNotFound : DosAccessDenied;
    case Failure::Denied:
        return DosAccessDenied;
    case Failure::Full:
        // No room is no room whatever the call: 61 once the file is open.
        if (IsOpening(call))
            return DosCannotMake;
        return DosDiskFull;
    case Failure::NoMemory:
        return DosOutOfMemory;
    case Failure::TooMany:
        return DosTooManyOpenFiles;
    case Failure::BadName:
        return IsOpening(call) ? DosBadName : DosAccessDenied;
    case Failure::BadHandle:
        return DosInvalidHandle;
    case Failure::Device:
    case Failure::Other:
        break;
    }
    return IsOpening(call) ? OtherOpenFailure : DosAccessDenied;
}

}  // namespace

HostAnswer AnswerForErrno(int error, HostCall call, bool characterDevice)
{
    Failure failure = Failure::Other;
    uint8_t criticalCode = CriticalGeneralFailure;
    for (const ErrnoRow& row : errnoTable) {
        if (row.error == error) {
            failure = row.failure;
            criticalCode = row.criticalCode;
            break;
        }
    }

    HostAnswer answer;
    if (failure == Failure::Device) {
        answer.critical = true;
        answer.criticalError.code = criticalCode;
        answer.criticalError.diskDevice = !characterDevice;
        // DOS reports a critical error's extended code as 13h plus its code.
        answer.criticalError.extended = static_cast<uint16_t>(0x13 + criticalCode);
        answer.status = DosStatus{DosFailOnInt24, DosFailOnInt24};
        return answer;
    }
    if (failure == Failure::Full && call == HostCall::Write) {
        answer.shortWrite = true;
        return answer;
    }
    uint16_t code = ErrorFor(failure, call);
    answer.status = DosStatus{code, code};
    return answer;
}

DosStatus ReportHostFailure(const HostAnswer& answer)
{
    if (answer.critical)
        return DosRaiseCritical(answer.criticalError);
    return answer.status;
}

DosStatus FailureForErrno(int error, HostCall call, bool characterDevice)
{
    return ReportHostFailure(AnswerForErrno(error, call, characterDevice));
}

#ifndef _WIN32
// Only the POSIX layer writes to descriptors.
int WriteFailure(int fd, int error)
{
    struct statvfs room {};
    if (error == EPERM && RetryInterrupted([&] { return fstatvfs(fd, &room); }) == 0 && room.f_bfree == 0)
        return ENOSPC;
    return error;
}
#endif

bool IsDeviceFailure(int error)
{
    return AnswerForErrno(error, HostCall::Finish).critical;
}
