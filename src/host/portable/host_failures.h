// The classes of host failure and their DOS answers, the same on every
// host: each host layer puts its own error codes in these classes.
#pragma once

#include <cstdint>

#include "host/portable/dos_status.h"

// What the failing host call was doing. The same failure means different
// things to an open and to a write.
enum class HostCall : uint8_t {
    Open,    // looking up or opening an existing entry
    Create,  // making a directory entry
    Read,
    Write,
    Finish,  // close, sync, rename: putting written data in place
};

enum class HostFailure : uint8_t {
    Missing,       // the entry is not there
    NotDirectory,  // a path part is not a directory
    Denied,        // permission, a directory, a busy program file
    Full,          // no space or quota left, or the file size limit
    NoMemory,
    TooMany,       // no free handle
    BadName,       // the host refuses the name
    BadHandle,
    // Device failures, answered with their critical error.
    WriteProtected,
    UnknownUnit,
    NotReady,
    BadMedia,
    DeviceFault,
    Other,         // a failure DOS has no class for
};

// The DOS answer of a failure of the class: a device failure's is
// DosFailOnInt24 with its critical error, for the caller above the host to
// raise. characterDevice says whether the call was on a character device
// (it changes the critical error only).
DosStatus AnswerForFailure(HostFailure failure, HostCall call, bool characterDevice = false);

// The status of a lock held by another process.
inline DosStatus LockConflict() { return WithCause(DosStatus{DosAccessDenied, DosLockViolation}, CauseLockHeld); }
