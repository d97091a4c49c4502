// The DOS answer of each class of failure. Every host call that fails is
// answered from here, so a class keeps one DOS meaning everywhere.
#include "host/portable/host_failures.h"

namespace {

// An open that fails for a reason DOS has no class for must land in "any
// other code" of the callers, not in file or path not found or access
// denied: DOS's own general failure is such a code.
constexpr DosErrorCode OtherOpenFailure = DosGeneralFailure;

bool IsOpening(HostCall call)
{
    return call == HostCall::Open || call == HostCall::Create;
}

struct DeviceRow {
    HostFailure failure;
    uint8_t criticalCode;
};

// The device failures and their critical error codes.
const DeviceRow DeviceFailures[] = {
    {HostFailure::WriteProtected, CriticalWriteProtected},
    {HostFailure::UnknownUnit, CriticalUnknownUnit},
    {HostFailure::NotReady, CriticalNotReady},
    {HostFailure::BadMedia, CriticalBadMedia},
    {HostFailure::DeviceFault, CriticalGeneralFailure},
};

// The critical error code of a device failure; false for any other class.
bool CriticalCodeOf(HostFailure failure, uint8_t& code)
{
    for (const DeviceRow& row : DeviceFailures) {
        if (row.failure == failure) {
            code = row.criticalCode;
            return true;
        }
    }
    return false;
}

uint16_t ErrorFor(HostFailure failure, HostCall call)
{
    switch (failure) {
    case HostFailure::Missing:
        if (call == HostCall::Open)
            return DosFileNotFound;
        // A create misses only when its directory went away.
        return call == HostCall::Create ? DosPathNotFound : DosAccessDenied;
    case HostFailure::NotDirectory:
        return IsOpening(call) ? DosPathNotFound : DosAccessDenied;
    case HostFailure::Denied:
        return DosAccessDenied;
    case HostFailure::Full:
        // No room is no room whatever the call: 61 once the file is open.
        if (IsOpening(call))
            return DosCannotMake;
        return DosDiskFull;
    case HostFailure::NoMemory:
        return DosOutOfMemory;
    case HostFailure::TooMany:
        return DosTooManyOpenFiles;
    case HostFailure::BadName:
        return IsOpening(call) ? DosBadName : DosAccessDenied;
    case HostFailure::BadHandle:
        return DosInvalidHandle;
    default:
        break;
    }
    return IsOpening(call) ? OtherOpenFailure : DosAccessDenied;
}

}  // namespace

DosStatus AnswerForFailure(HostFailure failure, HostCall call, bool characterDevice)
{
    uint8_t criticalCode = CriticalGeneralFailure;
    if (!CriticalCodeOf(failure, criticalCode)) {
        uint8_t cause = failure == HostFailure::TooMany   ? CauseNoHandles
                        : failure == HostFailure::NoMemory ? CauseNoMemory
                                                           : CauseUntold;
        return WithCause(DosAnswer(ErrorFor(failure, call)), cause);
    }
    DosStatus answer = DosAnswer(DosFailOnInt24);
    answer.critical.code = criticalCode;
    answer.critical.diskDevice = !characterDevice;
    // DOS reports a critical error's extended code as 13h plus its code.
    answer.critical.extended = static_cast<uint16_t>(0x13 + criticalCode);
    return answer;
}
