// From errno to DOS answers: the class of failure of each errno.
#pragma once

#include "host/portable/host_failures.h"

// The DOS answer of errno after a failed call, by its class of failure.
// characterDevice says whether the call was on a character device (it
// changes the critical error only).
DosStatus FailureForErrno(int error, HostCall call, bool characterDevice = false);

// The errno of a write to fd that failed with error: a full disk where a
// file system answers it otherwise. fusefat refuses a write with EPERM when
// no cluster is left.
int WriteFailure(int fd, int error);

// Whether errno is a device failure, answered as one whatever the call;
// anything else is a refusal or a lack.
bool IsDeviceFailure(int error);
