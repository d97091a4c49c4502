// From errno to DOS answers: the one table of the host layer.
#pragma once

#include <cstdint>

#include "host/dos_status.h"

// What the failing host call was doing. The same errno means different
// things to an open and to a write.
enum class HostCall : uint8_t {
    Open,    // looking up or opening an existing entry
    Create,  // making a directory entry
    Read,
    Write,
    Finish,  // close, fsync, rename: putting written data in place
};

struct HostAnswer {
    DosStatus status;               // the answer when there is no critical error
    bool critical = false;          // a device failure for the interrupt 24h handler
    DosCriticalError criticalError;
    bool shortWrite = false;        // a full disk on a write: report fewer bytes, not an error
};

// The DOS meaning of errno after a failed call. characterDevice says whether
// the call was on a character device (it changes the critical error only).
HostAnswer AnswerForErrno(int error, HostCall call, bool characterDevice = false);

// The DOS status of a failed call. A critical answer goes to the interrupt
// 24h handler first, so call this only once the call's own descriptors are
// released.
DosStatus ReportHostFailure(const HostAnswer& answer);

// AnswerForErrno then ReportHostFailure, for a call that holds nothing.
DosStatus FailureForErrno(int error, HostCall call, bool characterDevice = false);

// Whether errno is a device failure, which the interrupt 24h handler
// answers whatever the call; anything else is a refusal or a lack.
bool IsDeviceFailure(int error);

// The status of a lock held by another process.
inline DosStatus LockConflict() { return DosStatus{DosAccessDenied, DosLockViolation}; }
